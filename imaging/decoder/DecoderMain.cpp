// quillon-decoder: decodes the pixels of one PCX, DCX, Photoshop or DICOM file for Quillon, in a
// process of its own that the program can kill (imaging/DecoderFrame.h has the protocol). The file
// comes as descriptor 3; the limits come from the command line and from the parent (RLIMIT_AS,
// the deadline, a private temporary folder as TMPDIR).
#include "imaging/DecoderFrame.h"
#include "imaging/DicomPixels.h"

#include <Magick++.h>
#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int InputDescriptor = 3;
constexpr MagickCore::MagickSizeType MaxSide = 65535;
// A DCX page table holds at most 1024 pages.
constexpr MagickCore::MagickSizeType MaxFrames = 1024;
// The Photoshop coder counts the layers against the list length before it skips them to the merged
// picture, which is all we read: the format's own bound (a signed 16-bit count), so that no layer
// count refuses the file.
constexpr MagickCore::MagickSizeType MaxPsdLayers = 32768;

struct TArgs
{
    std::string Coder;
    int Page = 0;
    int TargetWidth = 0;
    int TargetHeight = 0;
    uint64_t MaxPixels = 0;
    uint64_t MemoryMiB = 0;
    uint64_t DiskMiB = 0;
};

bool ParseNumber(const char* text, uint64_t& value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno || end == text || *end || text[0] == '-')
        return false;
    value = n;
    return true;
}

bool ParseArgs(int argc, char** argv, TArgs& args)
{
    if (argc != 8)
        return false;
    uint64_t page, width, height;
    args.Coder = argv[1];
    return ParseNumber(argv[2], page) && page < MaxFrames && ParseNumber(argv[3], width) && width < 65536 &&
           ParseNumber(argv[4], height) && height < 65536 && ParseNumber(argv[5], args.MaxPixels) &&
           ParseNumber(argv[6], args.MemoryMiB) && ParseNumber(argv[7], args.DiskMiB) &&
           (args.Page = int(page), args.TargetWidth = int(width), args.TargetHeight = int(height), true);
}

bool WriteAll(const void* data, size_t n)
{
    const auto* at = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t done = ::write(STDOUT_FILENO, at, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        at += done;
        n -= size_t(done);
    }
    return true;
}

// Async-signal-safe enough for the fatal handler: no allocation.
void WriteRefusal(TDecoderRefusal refusal, const char* reason, const char* more = nullptr)
{
    char text[MaxDecoderReason];
    size_t length = 0;
    for (const char* part : {reason, more ? ": " : nullptr, more}) {
        for (; part && *part && length < sizeof text; ++part)
            text[length++] = *part;
    }
    TDecoderFrameHeader header;
    header.Refusal = uint32_t(refusal);
    header.ReasonLength = uint32_t(length);
    WriteAll(&header, sizeof header);
    WriteAll(text, length);
}

// ImageMagick ends the process on a fatal error (a policy's time limit): the parent gets the reason
// before it does.
void OnFatalError(const MagickCore::ExceptionType, const char* reason, const char* description)
{
    WriteRefusal(TDecoderRefusal::Fatal, reason ? reason : "fatal error of ImageMagick", description);
    ::_exit(3);
}

bool WriteHeader(uint32_t width, uint32_t height, TDecoderPixels pixels, uint32_t pages)
{
    TDecoderFrameHeader header;
    header.Width = width;
    header.Height = height;
    header.Pixels = uint32_t(pixels);
    header.Pages = pages;
    return WriteAll(&header, sizeof header);
}

double ThumbnailFactor(const TArgs& args, size_t width, size_t height)
{
    if (args.TargetWidth <= 0 || args.TargetHeight <= 0 || width == 0 || height == 0)
        return 1.0;
    return std::max(double(args.TargetWidth) / double(width), double(args.TargetHeight) / double(height));
}

int DecodeDicom(const TArgs& args)
{
    QImage image;
    std::string reason;
    const std::string path = "/proc/self/fd/" + std::to_string(InputDescriptor);
    if (!DecodeDicomPixels(path, args.Page, args.MaxPixels, image, reason)) {
        WriteRefusal(TDecoderRefusal::Damaged, reason.c_str());
        return 0;
    }
    const double factor = ThumbnailFactor(args, size_t(image.width()), size_t(image.height()));
    if (factor < 0.5)
        image = image.scaled(int(std::ceil(image.width() * factor)), int(std::ceil(image.height() * factor)),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    TDecoderPixels pixels = TDecoderPixels::Rgba;
    if (image.format() == QImage::Format_Grayscale8) {
        pixels = TDecoderPixels::Grey;
    } else if (image.format() == QImage::Format_RGB888) {
        pixels = TDecoderPixels::Rgb;
    } else {
        image = image.convertToFormat(QImage::Format_RGBA8888);
    }
    if (image.isNull()) {
        WriteRefusal(TDecoderRefusal::Memory, "no memory for the decoded picture");
        return 0;
    }
    const size_t row = size_t(image.width()) * DecoderBytesPerPixel(pixels);
    if (!WriteHeader(uint32_t(image.width()), uint32_t(image.height()), pixels, 1))
        return 1;
    for (int y = 0; y < image.height(); ++y) {
        if (!WriteAll(image.constScanLine(y), row))
            return 1;
    }
    return 0;
}

void StartMagick(const TArgs& args)
{
    Magick::InitializeMagick(nullptr);
    MagickCore::SetFatalErrorHandler(OnFatalError);
    // Our limits, within the system policy's (which the library lets lower them only: Debian's holds
    // 256 MiB of memory and 1 GiB of disk). Beyond the memory limits the pixel cache goes to the
    // private temporary folder, removed with the process.
    const MagickCore::MagickSizeType mib = 1 << 20;
    Magick::ResourceLimits::width(MaxSide);
    Magick::ResourceLimits::height(MaxSide);
    Magick::ResourceLimits::area(args.MaxPixels);
    Magick::ResourceLimits::memory(args.MemoryMiB * mib);
    Magick::ResourceLimits::map(args.MemoryMiB * mib);
    Magick::ResourceLimits::disk(args.DiskMiB * mib);
    Magick::ResourceLimits::listLength(args.Coder == "PSD" ? MaxPsdLayers : MaxFrames);
    Magick::ResourceLimits::thread(1);
}

// The limits in force: ours, or the system policy's where it holds lower ones (the library keeps the
// lower of the two).
std::string LimitReason(const std::string& what)
{
    const MagickCore::MagickSizeType mib = 1 << 20;
    return "beyond the decoder's limits (" + std::to_string(Magick::ResourceLimits::memory() / mib) +
           " MiB of memory, " + std::to_string(Magick::ResourceLimits::disk() / mib) + " MiB of disk, " +
           std::to_string(Magick::ResourceLimits::area() / 1000000) + " megapixels, " +
           std::to_string(Magick::ResourceLimits::width()) + " x " +
           std::to_string(Magick::ResourceLimits::height()) + " pixels at most): " + what;
}

// The pixel cache's refusal comes as a cache error, not a resource one.
bool IsLimit(const Magick::Exception& e)
{
    const std::string what = e.what();
    return dynamic_cast<const Magick::ErrorResourceLimit*>(&e) ||
           what.find("resources exhausted") != std::string::npos ||
           what.find("exceeds limit") != std::string::npos;
}

int DecodeMagick(const TArgs& args)
{
    StartMagick(args);
    std::vector<Magick::Image> frames;
    try {
        Magick::ReadOptions options;
        options.quiet(true);
        MagickCore::ImageInfo* info = options.imageInfo();
        // The coder is named: the library does not look at the content to choose one. Frames up to
        // the one shown: the DCX page asked for (a damaged later page is never read), a Photoshop
        // file's merged image (its layers are then skipped, however many there are).
        info->scene = 0;
        info->number_scenes = size_t(args.Page) + 1;
        if (args.Coder == "PSD")
            options.imageInfo()->number_scenes = 1;
        const std::string name = args.Coder + ":fd:" + std::to_string(InputDescriptor);
        Magick::readImages(&frames, name, options);
    } catch (const Magick::Error& e) {
        const std::string what = e.what();
        if (IsLimit(e)) {
            // An allocation that failed ran into the address space, which the client names; the
            // library's own limits are named only when one of them refused.
            if (what.find("emory allocation failed") != std::string::npos)
                WriteRefusal(TDecoderRefusal::Memory, what.c_str());
            else
                WriteRefusal(TDecoderRefusal::Limit, LimitReason(what).c_str());
            return 0;
        }
        // A later frame's damage still leaves the one asked for.
        if (size_t(args.Page) >= frames.size()) {
            WriteRefusal(TDecoderRefusal::Damaged, e.what());
            return 0;
        }
    } catch (const Magick::Exception&) {
        // Warnings: the frames are there.
    }
    const size_t index = args.Coder == "PSD" ? 0 : size_t(args.Page);
    if (index >= frames.size() || frames[index].columns() == 0 || frames[index].rows() == 0) {
        WriteRefusal(TDecoderRefusal::Damaged, "the file holds no such picture");
        return 0;
    }
    const uint32_t pages = uint32_t(frames.size());
    Magick::Image image = frames[index];
    frames.clear();
    bool started = false;
    try {
        if (image.colorSpace() == MagickCore::CMYKColorspace)
            image.colorSpace(MagickCore::sRGBColorspace);
        const double factor = ThumbnailFactor(args, image.columns(), image.rows());
        if (factor < 0.5) {
            // A thumbnail: shrunk by area averaging to the smallest size that covers the target,
            // before the pixels are copied (twice as fast as the library's own thumbnail filter).
            Magick::Geometry size(size_t(std::ceil(double(image.columns()) * factor)),
                                  size_t(std::ceil(double(image.rows()) * factor)));
            size.aspect(true);
            image.scale(size);
        }
        const size_t width = image.columns(), height = image.rows();
        // Opaque pictures need no alpha: views and the thumbnail encoder take the cheaper path.
        const TDecoderPixels pixels = image.matte() ? TDecoderPixels::Rgba : TDecoderPixels::Rgbx;
        // A band of rows at a time: the child never holds a second copy of a large picture.
        const size_t band = std::max<size_t>(1, (size_t(4) << 20) / (width * 4));
        std::vector<uint8_t> rows(std::min(band, height) * width * 4);
        for (size_t y = 0; y < height; y += band) {
            const size_t n = std::min(band, height - y);
            image.write(0, ssize_t(y), width, n, "RGBA", Magick::CharPixel, rows.data());
            if (!started && !WriteHeader(uint32_t(width), uint32_t(height), pixels, pages))
                return 1;
            started = true;
            if (!WriteAll(rows.data(), n * width * 4))
                return 1;
        }
    } catch (const Magick::Exception& e) {
        if (started)
            return 1; // the parent sees the pixels end early
        if (IsLimit(e))
            WriteRefusal(TDecoderRefusal::Limit, LimitReason(e.what()).c_str());
        else
            WriteRefusal(TDecoderRefusal::Damaged, e.what());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    TArgs args;
    if (!ParseArgs(argc, argv, args)) {
        WriteRefusal(TDecoderRefusal::Unsupported, "wrong arguments for the decoder");
        return 2;
    }
    try {
        if (args.Coder == "DCM")
            return DecodeDicom(args);
        if (args.Coder == "PCX" || args.Coder == "DCX" || args.Coder == "PSD")
            return DecodeMagick(args);
        WriteRefusal(TDecoderRefusal::Unsupported, "not a format of the decoder");
        return 2;
    } catch (const std::bad_alloc&) {
        WriteRefusal(TDecoderRefusal::Memory, "no memory while decoding");
    } catch (const std::exception& e) {
        WriteRefusal(TDecoderRefusal::Damaged, e.what());
    }
    return 0;
}
