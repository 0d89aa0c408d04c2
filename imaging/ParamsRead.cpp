#include "imaging/ParamsRead.h"

#include "imaging/FormatDetect.h"
#include "imaging/ImageIOSource.h"
#include "imaging/JpegMetaReader.h"
#include "imaging/TiffParams.h"

namespace {

using TBasicReader = bool (*)(TImageSource& source, TIOParamsVals& record, TBasicFormatParams& details);

const struct
{
    int Format;
    TBasicReader Reader;
} BasicReaders[] = {
    {FormatJpeg, ReadJpegParams},
    {FormatTiff, ReadTiffParams},
};

TBasicReader BasicReaderOf(int format)
{
    for (const auto& row : BasicReaders)
        if (row.Format == format)
            return row.Reader;
    return nullptr;
}

// File names are UTF-8 bytes; a byte that starts no valid sequence reads as U+FFFD.
std::u16string FileNameText(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const size_t n = b < 0x80                ? 1
                         : b >= 0xC2 && b < 0xE0 ? 2
                         : b >= 0xE0 && b < 0xF0 ? 3
                         : b >= 0xF0 && b < 0xF5 ? 4
                                                 : 0;
        char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        bool valid = n != 0 && i + n <= bytes.size();
        for (size_t k = 1; valid && k < n; ++k) {
            const auto t = static_cast<unsigned char>(bytes[i + k]);
            valid = (t & 0xC0) == 0x80;
            c = c << 6 | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        valid = valid && !(n == 3 && c < 0x800) && !(n == 4 && (c < 0x10000 || c > 0x10FFFF)) &&
                !(c >= 0xD800 && c <= 0xDFFF);
        if (!valid) {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += n;
    }
    return out;
}

} // namespace

std::string ReadFailureReason(int format, int filetype)
{
    if (format == FormatUnknown)
        return "not an image file of a known format";
    if (filetype == FormatUnknown)
        return "the file cannot be read or is damaged";
    return {};
}

int TParamsReader::FileFormatOf(const std::string& path, TImageSource& source)
{
    uint8_t head[ContentProbeSize];
    const size_t got = source.ReadAt(0, head, sizeof head);
    return ChooseFileFormat(BuiltInFormatOfExtension(FileSuffix(path)), false,
                            DetectFormatFromContent(std::span<const uint8_t>(head, got)));
}

bool TParamsReader::ReadParamsFromFile(const std::string& path)
{
    int format = FormatUnknown;
    bool aborting = false;
    try {
        Params.ResetMetadata();
        Format = TBasicFormatParams();
        const auto source = path.empty() ? nullptr : TImageSource::OpenFile(path);
        format = source ? FileFormatOf(path, *source) : FormatUnknown;
        const TBasicReader reader = BasicReaderOf(format);
        if (!reader)
            format = FormatUnknown;
        Params.FILETYPE = format;
        if (reader)
            aborting = !reader(*source, Params, Format);
    } catch (...) {
        // Any failure inside a reader (allocation above all): the file reads as unknown.
        aborting = true;
    }
    if (aborting)
        Params.FILETYPE = FormatUnknown;
    Params.FILENAME = FileNameText(path);
    error_ = ReadFailureReason(format, Params.FILETYPE);
    return Params.FILETYPE != FormatUnknown;
}
