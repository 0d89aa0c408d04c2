// Lossless JPEG transforms (rotations and flips of the compressed data, no recompression).
#pragma once

#include "platform/ReplaceAside.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class TJpegTransformOp
{
    Rotate90, // clockwise
    Rotate180,
    Rotate270, // clockwise, that is 90 degrees counter-clockwise
    FlipHorizontal,
    FlipVertical,
    Transpose,
    Transverse,
};

struct TJpegTransformOptions
{
    TJpegTransformOp Op = TJpegTransformOp::Rotate90;
    bool Gray = false;          // drop the colour components
    bool CopyAllMarkers = true; // carry every APPn and COM segment into the result
    // Partial blocks at the right or bottom edge cannot move losslessly; trimming drops them
    // (rotating 90 trims the bottom edge, 270 the right edge, 180 both).
    bool Trim = true;
};

// Transforms a JPEG held in memory. nullopt when the data is rejected, including data the
// library only warns about (a truncated file): a warning means the result may be damaged.
// error, when given, receives the library's message.
std::optional<std::vector<uint8_t>> TransformJpeg(std::span<const uint8_t> jpeg,
                                                  const TJpegTransformOptions& options,
                                                  std::string* error = nullptr);

// Transforms the file at path in place, moving the original aside until the result is on disk
// (platform::ReplaceAside): on any failure the file is left as it was. A symbolic link is followed:
// the file it points to is transformed and the link kept. observer, when given, may interrupt it
// once the original lies aside.
bool TransformJpegFile(const std::string& path, const TJpegTransformOptions& options,
                       std::string* error = nullptr, platform::TReplaceAsideObserver* observer = nullptr);
