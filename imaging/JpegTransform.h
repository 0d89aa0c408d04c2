// Lossless JPEG transforms (rotations and flips of the compressed data, no recompression).
#pragma once

#include <cstdint>
#include <functional>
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

// Transforms the file at path in place:
//  1. the file is renamed to path + n, for the first n from 0 on whose name is free (an existing
//     file is never overwritten);
//  2. the renamed file is read and transformed, and the result is written under the file's own
//     name, created anew with the original's mode bits;
//  3. on success the renamed file is deleted; on any failure the new file is deleted and the
//     renamed file goes back to its own name, so the file is left as it was.
// A symbolic link is followed: the file it points to is transformed and the link kept.
bool TransformJpegFile(const std::string& path, const TJpegTransformOptions& options,
                       std::string* error = nullptr);

// Test hook: when set, called with the temporary name once the file has been renamed to it;
// returning false makes the transform fail at that point. Pass an empty function to clear.
void SetJpegTransformFileHook(std::function<bool(const std::string& tempPath)> hook);
