/*
 * Reads an image file's basic parameters into Params and Format without decoding pixels. The
 * format comes from the file's extension weighed against a probe of its first bytes, and picks a
 * reader from a table that has only JPEG and TIFF. Every other format, a failed reader or an
 * exception leaves FILETYPE unknown, and error_ then holds the reason.
 */
#include "imaging/ParamsRead.h"

#include "imaging/FormatDetect.h"
#include "imaging/ImageIOSource.h"
#include "imaging/JpegMetaReader.h"
#include "imaging/TiffParams.h"
#include "metadata/Utf8.h"
#include "platform/ReadOnlyFile.h"

#include <optional>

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

// nullptr for any format without a row, which ReadParamsFromFile turns into FormatUnknown.
TBasicReader BasicReaderOf(int format)
{
    for (const auto& row : BasicReaders)
        if (row.Format == format)
            return row.Reader;
    return nullptr;
}

} // namespace

// Checks run in order, so an unopened file outranks an unknown format, and that outranks a failed
// read. A JPEG whose reader failed has format FormatJpeg but filetype FormatUnknown, which gives
// the damaged-file reason. A read that succeeded gives an empty string.
std::string ReadFailureReason(int format, int filetype, const platform::TOpenFailure* unopened)
{
    if (unopened)
        return platform::UnreachableReason(*unopened);
    if (format == FormatUnknown)
        return "not an image file of a known format";
    if (filetype == FormatUnknown)
        return "the file cannot be read or is damaged";
    return {};
}

int TParamsReader::FileFormatOf(const std::string& path, TImageSource& source)
{
    uint8_t head[ContentProbeSize];
    // A file shorter than the probe gives fewer bytes, and the span covers only those.
    const size_t got = source.ReadAt(0, head, sizeof head);
    return ChooseFileFormat(BuiltInFormatOfExtension(FileSuffix(path)), false,
                            DetectFormatFromContent(std::span<const uint8_t>(head, got)));
}

bool TParamsReader::ReadParamsFromFile(const std::string& path)
{
    int format = FormatUnknown;
    bool aborting = false;
    std::optional<platform::TOpenFailure> unopened;
    try {
        // Reset first, so a failed read keeps nothing from the previous file.
        Params.ResetMetadata();
        Format = TBasicFormatParams();
        platform::TOpenFailure failure;
        const auto source = TImageSource::OpenFile(path, nullptr, &failure);
        if (!source)
            unopened = failure;
        format = source ? FileFormatOf(path, *source) : FormatUnknown;
        const TBasicReader reader = BasicReaderOf(format);
        if (!reader)
            format = FormatUnknown;
        Params.FILETYPE = format;
        // A reader exists only for a known format, which needs an opened source, so source is
        // never null here.
        if (reader)
            aborting = !reader(*source, Params, Format);
    } catch (...) {
        // Any failure inside a reader (allocation above all): the file reads as unknown.
        aborting = true;
    }
    // Only FILETYPE is cleared; format keeps the detected value for the failure reason.
    if (aborting)
        Params.FILETYPE = FormatUnknown;
    Params.FILENAME = Utf8ToUtf16(path); // file names are UTF-8 bytes
    error_ = ReadFailureReason(format, Params.FILETYPE, unopened ? &*unopened : nullptr);
    return Params.FILETYPE != FormatUnknown;
}
