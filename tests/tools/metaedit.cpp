// metaedit FILE NAME=VALUE...: reads the file's parameters as the program does, sets record fields by
// their record names (EXIF_ARTIST=..., EXIF_GPSLATITUDEDEGREES=..., EXIF_ISOSPEEDRATINGS=100,0) and IPTC
// datasets (IPTC:2:25+=word appends one, IPTC:2:120=text replaces every 2:120 by one, an empty text
// removes them), then writes them back through the program's writer for the file's type (JPEG: both
// segments in one rewrite; TIFF: the whole save; TIFF-structured raw files: in place). Prints "ok", or
// the failure and exits 1. Values are taken as bytes, except the XP texts, which are UTF-8.
#include "core/SaveService.h"
#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

int Fail(const std::string& why)
{
    std::printf("%s\n", why.c_str());
    return 1;
}

bool ParseInt(const std::string& text, int32_t& out)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = int32_t(v);
    return true;
}

bool ParseReal(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// Sets one Exif, GPS or XP field by its record name; false for an unknown name or a bad value.
bool SetExifField(TIOParamsVals& rec, const std::string& name, const std::string& value, std::string& why)
{
    for (const auto& f : ExifTextFields())
        if (name == f.Name) {
            rec.*f.Member = value;
            return true;
        }
    for (const auto& f : ExifWideTextFields())
        if (name == f.Name) {
            rec.*f.Member = QString::fromUtf8(value.data(), qsizetype(value.size())).toStdU16String();
            return true;
        }
    for (const auto& f : ExifIntegerFields())
        if (name == f.Name) {
            int32_t v = 0;
            if (!ParseInt(value, v))
                return why = "not a whole number: " + value, false;
            // Orientation is kept in two fields; the setter writes both.
            if (name == "EXIF_ORIENTATION")
                rec.SetExifOrientation(v);
            else
                rec.*f.Member = v;
            return true;
        }
    for (const auto& f : ExifRealFields())
        if (name == f.Name) {
            double v = 0;
            if (!ParseReal(value, v))
                return why = "not a number: " + value, false;
            if (name == "EXIF_XRESOLUTION")
                rec.SetExifXResolution(v);
            else if (name == "EXIF_YRESOLUTION")
                rec.SetExifYResolution(v);
            else
                rec.*f.Member = v;
            return true;
        }
    // An array field takes its values comma-separated, from the first element on.
    const auto setArray = [&](auto values, auto parse, const char* kind) {
        const auto parts = SplitCommas(value);
        if (parts.size() > values.size())
            return why = "too many values for " + name, false;
        for (size_t i = 0; i < parts.size(); ++i)
            if (!parse(parts[i], values[i]))
                return why = std::string(kind) + parts[i], false;
        return true;
    };
    for (const auto& f : ExifIntegerArrayFields())
        if (name == f.Name)
            return setArray(f.Values(rec), ParseInt, "not a whole number: ");
    for (const auto& f : ExifRealArrayFields())
        if (name == f.Name)
            return setArray(f.Values(rec), ParseReal, "not a number: ");
    why = "unknown field: " + name;
    return false;
}

// IPTC:R:D=text or IPTC:R:D+=text.
bool SetIptc(TIPTCInfoList& iptc, const std::string& name, bool append, const std::string& value,
             std::string& why)
{
    const size_t colon = name.find(':', 5);
    int32_t record = 0, dataset = 0;
    if (colon == std::string::npos || !ParseInt(name.substr(5, colon - 5), record) ||
        !ParseInt(name.substr(colon + 1), dataset) || record < 1 || record > 255 || dataset < 0 ||
        dataset > 255)
        return why = "bad IPTC dataset: " + name, false;
    if (!append) {
        // Replacing: the list is rebuilt without the dataset's items, keeping the others in order.
        TIPTCInfoList kept;
        for (int i = 0; i < iptc.Count(); ++i) {
            if (iptc.GetRecord(i) == record && iptc.GetDataset(i) == dataset)
                continue;
            kept.AddText(iptc.GetRecord(i), iptc.GetDataset(i), iptc.GetText(i));
        }
        iptc.Assign(&kept); // sets the user-changed flag, so a removal alone is written too
        if (value.empty())
            return true;
    }
    iptc.AddText(record, dataset, value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: metaedit FILE NAME=VALUE...\n");
        return 2;
    }
    // The program registers its camera-raw plug-in at start-up; raw files get their plug-in format.
    RegisterPluginLibrary("dcrawlib.dll");
    const QString path = QString::fromLocal8Bit(argv[1]);
    const auto io = std::make_shared<TImageIO>();
    if (!io->ReadParamsFromFile(path))
        return Fail("cannot read the file");
    TIOParamsVals& rec = io->Params;

    bool exifChanged = false, iptcChanged = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos || eq == 0)
            return Fail("not NAME=VALUE: " + arg);
        std::string name = arg.substr(0, eq);
        const std::string value = arg.substr(eq + 1);
        std::string why;
        if (name.rfind("IPTC:", 0) == 0) {
            const bool append = name.back() == '+';
            if (append)
                name.pop_back();
            if (!SetIptc(rec.IPTC_INFO, name, append, value, why))
                return Fail(why);
            iptcChanged = true;
        } else {
            if (!SetExifField(rec, name, value, why))
                return Fail(why);
            exifChanged = true;
        }
    }

    // The program's own writer for the file's type, one write for both blocks.
    QString error;
    if (!WriteRecord(io, exifChanged, iptcChanged, error))
        return Fail("write failed: " + error.toStdString());
    std::printf("ok\n");
    return 0;
}
