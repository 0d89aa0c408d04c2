// metadump FILE...: the record of a parameters-only read of each file, one JSON object a line, for
// tests that compare our reading with other tools. --count reads every file and prints only how
// many were read with a FILETYPE other than 0. --makernotes prints the maker-notes panel's lines of
// each file instead of the record.
//
// It links no Qt, so that it starts fast: it reads JPEG and TIFF files through the same readers as
// TImageIO, with the built-in formats' extension and content rules. A file of any other format (PNG,
// GIF, JPEG 2000, camera raw, ...) is not read: its line is that of a file that cannot be read
// (FILETYPE 0, no metadata, no maker-note lines), and --count does not count it.
#include "imaging/ParamsRead.h"
#include "metadata/ExifReader.h"
#include "metadata/MakerNoteLines.h"
#include "metadata/Utf8.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// 8-bit texts are UTF-8 when they are valid UTF-8, else Latin-1; control bytes (NUL included) escaped.
std::string JsonText(std::string_view bytes)
{
    const std::string utf8 = Utf16ToUtf8(Utf8OrLatin1ToUtf16(bytes));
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

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string JsonText(const std::u16string& wide)
{
    return JsonText(Utf16ToUtf8(wide));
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

std::string Dump(const TIOParamsVals& p)
{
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

} // namespace

int main(int argc, char** argv)
{
    bool count = false;
    bool makerNotes = false;
    bool badOption = false;
    bool optionsDone = false;
    std::vector<std::string> files;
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
            files.emplace_back(arg);
    }
    if (badOption || files.empty() || (count && makerNotes)) {
        std::fprintf(stderr, "usage: metadump [--count | --makernotes] FILE...\n");
        return 2;
    }
    long read = 0;
    TimgData makerNoteReader(255);
    for (const std::string& file : files) {
        // A fresh reader per file: the fields a failed read leaves alone (size, DPI) would otherwise be
        // the last file's.
        TParamsReader reader;
        bool failed = false;
        try {
            reader.ReadParamsFromFile(file);
        } catch (...) {
            failed = true;
        }
        if (!failed && reader.Params.FILETYPE != 0)
            ++read;
        // --count times the reads alone: no JSON is built for it.
        if (count)
            continue;
        std::string json;
        try {
            if (!failed)
                json = makerNotes ? DumpMakerNotes(reader.Params, makerNoteReader) : Dump(reader.Params);
        } catch (...) {
            failed = true;
        }
        if (failed)
            json = makerNotes ? "{\"FILENAME\":" + JsonText(file) + ",\"MakerNotes\":[]}"
                              : "{\"FILETYPE\":0,\"FILENAME\":" + JsonText(file) + "}";
        // Written with its length: a NUL inside must never end the line early.
        json += '\n';
        std::fwrite(json.data(), 1, json.size(), stdout);
    }
    if (count)
        std::printf("%ld\n", read);
    return 0;
}
