// Fuzz target: arbitrary bytes written to a file and read with TImageIO::ReadParamsFromFile. The
// first byte picks the file's extension, so every reader (and the extension/content rules) is
// reached; the Exif thumbnail is decoded as the panels would show it.
#include "imaging/Codecs.h"
#include "imaging/ImageIO.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first input byte modulo the 18 entries picks the extension. For example, byte 20 gives 20 %
// 18 = 2, which is ".png".
constexpr const char* Extensions[] = {".jpg", ".tif", ".png", ".jp2", ".j2k",  ".bmp",
                                      ".gif", ".ico", ".tga", ".ppm", ".wbmp", ".nef",
                                      ".crw", ".cur", ".pcx", ".dcx", ".psd",  ".dcm"};
// The count is derived from the array, so a new extension is picked up without further edits.
constexpr size_t ExtensionCount = sizeof Extensions / sizeof Extensions[0];

struct TSetUp
{
    // As a function-local static it runs once, on the first input. The folder name carries the
    // process id so that parallel fuzz jobs never share a file.
    TSetUp()
    {
        TFormatRegistry& registry = TFormatRegistry::Instance();
        RegisterCodecs(registry);
        registry.Unregister(FormatVideo);
        registry.Unregister(FormatCameraRaw);
        RegisterPluginLibrary("dcrawlib.dll");
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/read_params_fuzz_" + std::to_string(getpid());
        mkdir(folder.c_str(), 0700);
    }
    ~TSetUp() { rmdir(folder.c_str()); }
    std::string folder;
};

// Touches every value the read left, so that a bad value is read, not just stored.
size_t Consume(const TImageIO& io)
{
    const TIOParamsVals& p = io.Params;
    size_t sum = size_t(p.FILETYPE) + size_t(p.WIDTH) + size_t(p.HEIGHT) + size_t(p.DPIX) + size_t(p.DPIY);
    for (const auto& f : ExifTextFields())
        sum += (p.*f.Member).size();
    for (const auto& f : ExifWideTextFields())
        sum += (p.*f.Member).size();
    for (const auto& f : ExifIntegerFields())
        sum += size_t(p.*f.Member);
    // Real values are only tested against zero, because converting an arbitrary double such as NaN
    // or a huge value to size_t is undefined.
    for (const auto& f : ExifRealFields())
        sum += size_t(p.*f.Member != 0.0);
    for (int i = 0; i < p.IPTC_INFO.Count(); ++i)
        sum += p.IPTC_INFO.GetText(i).size();
    for (int i = 0; i < p.JPEG_MARKERLIST.Count(); ++i)
        sum += size_t(p.JPEG_MARKERLIST.GetLength(i));
    sum += p.XMP_INFO.size();
    const TImageFormatParams& f = io.Format;
    sum += size_t(f.GIF_COMMENTS.join(QString()).size() + f.PXM_COMMENTS.join(QString()).size() +
                  f.TGA_AUTHOR.size() + f.TGA_IMAGENAME.size() + f.GIF_VERSION.size());
    sum += size_t(f.Background.red() + f.GIF_TRANSPCOLOR.blue() + f.TGA_DATE.day() + f.CUR_XHOTSPOT);
    sum += size_t(f.PCX_VERSION + f.PCX_COMPRESSION + f.PSD_LOADLAYERS + f.IMAGECOUNT);
    for (const QString& tag : f.DICOM_TAGS)
        sum += size_t(tag.size());
    for (const QSize& s : f.ICO_SIZES)
        sum += size_t(s.width());
    // Decodes the Exif thumbnail as well, so thumbnail bytes from the input reach the decoder.
    const QImage thumbnail = io.ExifThumbnail();
    sum += size_t(thumbnail.width());
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TSetUp setUp;
    // An empty input has no byte to choose the extension.
    if (size == 0)
        return 0;
    const std::string path = setUp.folder + "/input" + Extensions[data[0] % ExtensionCount];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    // The byte after the selector is the first byte of the file, so the file holds size - 1 bytes.
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    TImageIO io;
    io.ReadParamsFromFile(QString::fromStdString(path));
    // The volatile store keeps Consume's reads from being discarded.
    volatile size_t sink = Consume(io);
    (void)sink;
    std::remove(path.c_str());
    return 0;
}
