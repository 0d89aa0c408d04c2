#include "imaging/JpegTransform.h"

#include "imaging/ExifThumbTurn.h"
#include "platform/LargeBuffer.h"
#include "platform/ReadOnlyFile.h"
#include "platform/SafeWrite.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <turbojpeg.h>

namespace {

// TurboJPEG numbers its operations differently from ours; map them by name, never by value.
struct TOpEntry
{
    TJpegTransformOp Op;
    int TjOp;
};
constexpr TOpEntry OpTable[] = {
    {TJpegTransformOp::Rotate90, TJXOP_ROT90},        {TJpegTransformOp::Rotate180, TJXOP_ROT180},
    {TJpegTransformOp::Rotate270, TJXOP_ROT270},      {TJpegTransformOp::FlipHorizontal, TJXOP_HFLIP},
    {TJpegTransformOp::FlipVertical, TJXOP_VFLIP},    {TJpegTransformOp::Transpose, TJXOP_TRANSPOSE},
    {TJpegTransformOp::Transverse, TJXOP_TRANSVERSE},
};

struct THandleCloser
{
    void operator()(void* handle) const { tjDestroy(handle); }
};
using THandle = std::unique_ptr<void, THandleCloser>;

struct TTjFree
{
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

using TTjBuffer = std::unique_ptr<unsigned char, TTjFree>;

// The transformed JPEG in a TurboJPEG buffer, handed on without a copy; in a buffer of ours once its
// Exif block had to change.
struct TTransformed
{
    TTjBuffer Data;
    size_t Size = 0;
    std::optional<std::vector<uint8_t>> Changed;
    std::span<const uint8_t> View() const
    {
        return Changed ? std::span<const uint8_t>(*Changed) : std::span<const uint8_t>(Data.get(), Size);
    }
};

bool QuarterTurn(TJpegTransformOp op)
{
    return op == TJpegTransformOp::Rotate90 || op == TJpegTransformOp::Rotate270 ||
           op == TJpegTransformOp::Transpose || op == TJpegTransformOp::Transverse;
}

std::optional<TTransformed> Transform(std::span<const uint8_t> jpeg, const TJpegTransformOptions& options,
                                      std::string& reason)
{
    if (jpeg.empty()) {
        reason = "empty file";
        return std::nullopt;
    }
    tjtransform transform{};
    for (const auto& entry : OpTable)
        if (entry.Op == options.Op)
            transform.op = entry.TjOp;
    transform.options = (options.Trim ? TJXOPT_TRIM : 0) | (options.Gray ? TJXOPT_GRAY : 0) |
                        (options.Perfect ? TJXOPT_PERFECT : 0) |
                        (options.CopyAllMarkers ? 0 : TJXOPT_COPYNONE);

    THandle handle(tjInitTransform());
    if (!handle) {
        reason = tjGetErrorStr2(nullptr);
        return std::nullopt;
    }
    // A lossless transform writes about as many bytes as it reads. Left to itself TurboJPEG starts
    // from 4 KB and doubles, copying every time: for a 12-megapixel photo several megabytes of
    // copies into fresh pages. A larger result still grows the buffer.
    const unsigned long capacity = std::min<unsigned long>(jpeg.size() + jpeg.size() / 8 + 65536, INT_MAX);
    // TurboJPEG frees with free(), so the buffer may come from the large-buffer helper.
    TTjBuffer initial(static_cast<unsigned char*>(platform::AllocateLargeBuffer(capacity)));
    unsigned char* out = initial.get();
    unsigned long outSize = initial ? capacity : 0;
    // A warning (for example a truncated scan) would leave a silently damaged picture: stop and
    // count it as a failure.
    const int rc = tjTransform(handle.get(), jpeg.data(), jpeg.size(), 1, &out, &outSize, &transform,
                               TJFLAG_STOPONWARNING);
    // Grown, the result lies in a buffer of the library's own, and ours is left to us to free.
    TTransformed result{out == initial.get() ? std::move(initial) : TTjBuffer(out), size_t(outSize), {}};
    if (rc != 0 || !out || outSize == 0) {
        reason = tjGetErrorStr2(handle.get());
        return std::nullopt;
    }
    if (options.CopyAllMarkers)
        result.Changed =
            TurnExifThumbnail(result.View(), QuarterTurn(options.Op), [&options](auto thumbnail) {
                // The thumbnail turns exactly or not at all: a trimmed one would no longer match the picture.
                TJpegTransformOptions exact = options;
                exact.Trim = false;
                exact.Perfect = true;
                std::string unused;
                return TransformJpeg(thumbnail, exact, unused);
            });
    return result;
}

} // namespace

std::optional<std::vector<uint8_t>> TransformJpeg(std::span<const uint8_t> jpeg,
                                                  const TJpegTransformOptions& options, std::string& reason)
{
    const std::optional<TTransformed> result = Transform(jpeg, options, reason);
    if (!result)
        return std::nullopt;
    return std::vector<uint8_t>(result->View().begin(), result->View().end());
}

bool TransformJpegFile(const std::string& path, const TJpegTransformOptions& options, std::string& reason)
{
    const auto file = platform::TReadOnlyFile::Open(path, &reason);
    platform::TFileBytes original;
    if (!file || !file->ReadWhole(original, &reason))
        return false;
    const auto identity = file->Identity(&reason);
    if (!identity)
        return false;
    const std::optional<TTransformed> result = Transform(original.View(), options, reason);
    return result &&
           platform::ReplaceFileContents(*identity, result->View(), &reason, platform::TFileTimes::New);
}
