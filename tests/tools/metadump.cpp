// metadump FILE...: the record of a parameters-only read of each file, one JSON object a line, for
// tests that compare our reading with other tools. --count reads every file and prints only how
// many were read with a FILETYPE other than 0. --makernotes prints the maker-notes panel's lines of
// each file instead of the record.
#include "imaging/ImageIO.h"
#include "metadata/ExifReader.h"
#include "metadata/MakerNoteLines.h"

#include <QString>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

bool ValidUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size())).toUtf8() ==
           QByteArray(s.data(), qsizetype(s.size()));
}

// 8-bit texts are UTF-8 when they are valid UTF-8, else Latin-1; control bytes (NUL included) escaped.
std::string JsonText(std::string_view bytes)
{
    std::string utf8 = ValidUtf8(bytes)
                           ? std::string(bytes)
                           : QString::fromLatin1(bytes.data(), qsizetype(bytes.size())).toStdString();
    std::string out = "\"";
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string JsonText(const std::u16string& wide)
{
    return JsonText(QString::fromStdU16String(wide).toStdString());
}

std::string JsonNumber(double v)
{
    if (!std::isfinite(v))
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

std::string JsonNumber(int32_t v)
{
    return std::to_string(v);
}

class TLine
{
public:
    void Add(const char* name, const std::string& json)
    {
        text_ += text_.empty() ? "{" : ",";
        text_ += '"';
        text_ += name;
        text_ += "\":";
        text_ += json;
    }
    std::string Done() { return text_.empty() ? "{}" : text_ + "}"; }

private:
    std::string text_;
};

template <class T> std::string JsonArray(std::span<const T> values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i)
        out += (i ? "," : "") + JsonNumber(values[i]);
    return out + "]";
}

std::string Dump(TImageIO& io)
{
    const TIOParamsVals& p = io.Params;
    TLine line;
    line.Add("FILETYPE", JsonNumber(p.FILETYPE));
    line.Add("FILENAME", JsonText(p.FILENAME));
    line.Add("WIDTH", JsonNumber(p.WIDTH));
    line.Add("HEIGHT", JsonNumber(p.HEIGHT));
    line.Add("DPIX", JsonNumber(p.DPIX));
    line.Add("DPIY", JsonNumber(p.DPIY));
    line.Add("EXIF_HASEXIF", p.EXIF_HASEXIF ? "true" : "false");
    for (const auto& f : ExifTextFields())
        line.Add(f.Name, JsonText(p.*f.Member));
    for (const auto& f : ExifWideTextFields())
        line.Add(f.Name, JsonText(p.*f.Member));
    for (const auto& f : ExifIntegerFields())
        line.Add(f.Name, JsonNumber(p.*f.Member));
    for (const auto& f : ExifRealFields())
        line.Add(f.Name, JsonNumber(p.*f.Member));
    for (const auto& f : ExifIntegerArrayFields())
        line.Add(f.Name, JsonArray(f.ConstValues(p)));
    for (const auto& f : ExifRealArrayFields())
        line.Add(f.Name, JsonArray(f.ConstValues(p)));
    std::string iptc = "[";
    for (int i = 0; i < p.IPTC_INFO.Count(); ++i) {
        iptc += i ? "," : "";
        iptc += "[" + std::to_string(p.IPTC_INFO.GetRecord(i)) + "," +
                std::to_string(p.IPTC_INFO.GetDataset(i)) + "," + JsonText(p.IPTC_INFO.GetText(i)) + "]";
    }
    line.Add("IPTC", iptc + "]");
    line.Add("XMP_INFO", std::to_string(p.XMP_INFO.size()));
    return line.Done();
}

std::string DumpMakerNotes(const TIOParamsVals& p, TimgData& reader)
{
    std::string lines = "[";
    for (const TMakerNoteLine& l : MakerNoteLines(p, reader, '.')) {
        TLine line;
        line.Add("Tag", std::to_string(l.Tag));
        line.Add("Element", std::to_string(l.Element));
        line.Add("Caption", JsonText(l.Caption));
        line.Add("Value", JsonText(l.Value));
        lines += (lines.size() > 1 ? "," : "") + line.Done();
    }
    TLine line;
    line.Add("FILENAME", JsonText(p.FILENAME));
    line.Add("MakerNotes", lines + "]");
    return line.Done();
}

// The program's own set-up of the format registry (the main window does the same at start).
void SetUpFormats()
{
    TFormatRegistry& registry = TFormatRegistry::Instance();
    registry.Unregister(FormatVideo);
    registry.Unregister(FormatCameraRaw);
    RegisterPluginLibrary("dcrawlib.dll");
}

} // namespace

int main(int argc, char** argv)
{
    bool count = false;
    bool makerNotes = false;
    bool badOption = false;
    bool optionsDone = false;
    std::vector<QString> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsDone && arg == "--")
            optionsDone = true;
        else if (!optionsDone && arg == "--count")
            count = true;
        else if (!optionsDone && arg == "--makernotes")
            makerNotes = true;
        else if (!optionsDone && arg.size() > 1 && arg[0] == '-')
            badOption = true;
        else
            files.push_back(QString::fromLocal8Bit(argv[i]));
    }
    if (badOption || files.empty() || (count && makerNotes)) {
        std::fprintf(stderr, "usage: metadump [--count | --makernotes] FILE...\n");
        return 2;
    }
    SetUpFormats();
    long read = 0;
    TimgData reader(255);
    for (const QString& file : files) {
        // A fresh object per file: the format fields of a failed read would otherwise be the last file's.
        TImageIO io;
        bool failed = false;
        try {
            io.ReadParamsFromFile(file);
        } catch (...) {
            failed = true;
        }
        if (!failed && io.Params.FILETYPE != 0)
            ++read;
        // --count times the reads alone: no JSON is built for it.
        if (count)
            continue;
        std::string json;
        try {
            if (!failed)
                json = makerNotes ? DumpMakerNotes(io.Params, reader) : Dump(io);
        } catch (...) {
            failed = true;
        }
        if (failed)
            json = makerNotes ? "{\"FILENAME\":" + JsonText(file.toStdString()) + ",\"MakerNotes\":[]}"
                              : "{\"FILETYPE\":0,\"FILENAME\":" + JsonText(file.toStdString()) + "}";
        // Written with its length: a NUL inside must never end the line early.
        json += '\n';
        std::fwrite(json.data(), 1, json.size(), stdout);
    }
    if (count)
        std::printf("%ld\n", read);
    return 0;
}
