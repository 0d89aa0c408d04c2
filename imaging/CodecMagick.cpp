#include "imaging/CodecMagick.h"

#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"
#include "imaging/LibraryFormatHeaders.h"

#include <Magick++.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Limits for files a photo browser decodes: anything beyond is damaged or hostile. ImageMagick
// checks them while it reads, before it allocates.
constexpr uint64_t MaxFileSize = uint64_t(512) << 20;
constexpr MagickCore::MagickSizeType MaxSide = 16384;
constexpr MagickCore::MagickSizeType MaxArea = MagickCore::MagickSizeType(128) << 20; // pixels
constexpr MagickCore::MagickSizeType MaxMemory = MagickCore::MagickSizeType(256) << 20;
constexpr MagickCore::MagickSizeType MaxMappedMemory = MagickCore::MagickSizeType(512) << 20;
constexpr MagickCore::MagickSizeType MaxFrames = 1024;
// A read still going after this is given up through the progress monitor: the library's own time
// limit ends the whole process with a fatal error.
constexpr auto MaxDecodeTime = std::chrono::seconds(20);

void StartLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        Magick::ResourceLimits::width(MaxSide);
        Magick::ResourceLimits::height(MaxSide);
        Magick::ResourceLimits::area(MaxArea);
        Magick::ResourceLimits::memory(MaxMemory);
        Magick::ResourceLimits::map(MaxMappedMemory);
        // No pixel cache on disk: an image that does not fit the memory limits is refused.
        Magick::ResourceLimits::disk(0);
        Magick::ResourceLimits::listLength(MaxFrames);
        // Thumbnails decode on a pool of their own; threads inside each decode would only compete.
        Magick::ResourceLimits::thread(1);
    });
}

const char* CoderOf(int format)
{
    switch (format) {
    case FormatPcx:
        return "PCX";
    case FormatDcx:
        return "DCX";
    case FormatPsd:
        return "PSD";
    case FormatDicom:
        return "DCM";
    default:
        return nullptr;
    }
}

struct TMonitor
{
    TLoadProgress* Progress = nullptr;
    std::chrono::steady_clock::time_point Deadline;
};

MagickCore::MagickBooleanType Monitor(const char* tag, const MagickCore::MagickOffsetType offset,
                                      const MagickCore::MagickSizeType extent, void* data)
{
    const auto* monitor = static_cast<const TMonitor*>(data);
    if (std::chrono::steady_clock::now() > monitor->Deadline)
        return MagickCore::MagickFalse; // the coder stops and the read fails
    if (monitor->Progress && tag && std::strncmp(tag, "Load", 4) == 0)
        monitor->Progress->ReportFraction(double(offset) + 1, double(extent));
    return MagickCore::MagickTrue;
}

QImage ToQImage(Magick::Image& image)
{
    if (image.colorSpace() == MagickCore::CMYKColorspace)
        image.colorSpace(MagickCore::sRGBColorspace);
    const size_t width = image.columns(), height = image.rows();
    QImage out(int(width), int(height), QImage::Format_RGBA8888);
    if (out.isNull() || size_t(out.bytesPerLine()) != width * 4)
        return QImage();
    image.write(0, 0, width, height, "RGBA", Magick::CharPixel, out.bits());
    // Opaque pictures need no alpha: views and the thumbnail encoder take the cheaper path.
    if (!image.matte())
        out.reinterpretAsFormat(QImage::Format_RGBX8888);
    return out;
}

} // namespace

bool ReadMagickFile(TImageIO& io, TImageSource& source, const TReadRequest& request)
{
    const char* coder = CoderOf(io.Params.FILETYPE);
    if (!coder || !ReadLibraryFormatHeader(io, source))
        return false;
    if (request.ParamsOnly)
        return true;
    if (source.Size() > MaxFileSize)
        return false;
    StartLibrary();
    const std::span<const uint8_t> bytes = source.All();
    if (bytes.size() != source.Size())
        return false;
    TMonitor monitor{request.Progress, std::chrono::steady_clock::now() + MaxDecodeTime};
    try {
        Magick::ReadOptions options;
        options.quiet(true);
        MagickCore::ImageInfo* info = options.imageInfo();
        // The coder is named: the library does not look at the content to choose one.
        std::strncpy(info->magick, coder, sizeof info->magick - 1);
        MagickCore::SetImageInfoProgressMonitor(info, Monitor, &monitor);
        // Frames up to the one shown: the DCX page asked for, a Photoshop file's merged image (its
        // layers are then not decoded), a DICOM file's first frame.
        const int index = io.Params.FILETYPE == FormatDcx ? io.Params.IMAGEINDEX : 0;
        info->scene = 0;
        info->number_scenes = size_t(index) + 1;
        std::vector<Magick::Image> frames;
        Magick::readImages(&frames, Magick::Blob(bytes.data(), bytes.size()), options);
        if (size_t(index) >= frames.size())
            return false;
        Magick::Image& image = frames[size_t(index)];
        if (image.columns() == 0 || image.rows() == 0)
            return false;
        const double factor = request.TargetWidth > 0 && request.TargetHeight > 0
                                  ? std::max(double(request.TargetWidth) / double(image.columns()),
                                             double(request.TargetHeight) / double(image.rows()))
                                  : 1.0;
        if (factor < 0.5) {
            // A thumbnail: shrunk by area averaging to the smallest size that covers the target, before
            // the pixels are copied (twice as fast as the library's own thumbnail filter).
            Magick::Geometry size(size_t(std::ceil(double(image.columns()) * factor)),
                                  size_t(std::ceil(double(image.rows()) * factor)));
            size.aspect(true);
            image.scale(size);
        }
        io.Bitmap = ToQImage(image);
    } catch (const std::exception&) {
        // Damaged data, a limit reached, the time given up: the file reads as unknown.
        return false;
    }
    return !io.Bitmap.isNull();
}
