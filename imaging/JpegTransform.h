// Lossless JPEG transforms (rotations and flips of the compressed data, no recompression).
#pragma once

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
    // Refuse rather than trim or leave an edge block unmoved.
    bool Perfect = false;
};

// Transforms a JPEG held in memory. With the markers copied, an Exif thumbnail is turned with the
// picture (or left out when it cannot be turned exactly). nullopt when the data is rejected, including data
// the library only warns about (a truncated file): a warning means the result may be damaged. The reason is
// the library's message.
std::optional<std::vector<uint8_t>> TransformJpeg(std::span<const uint8_t> jpeg,
                                                  const TJpegTransformOptions& options, std::string& reason);

// Transforms the file at path through the safe write (platform::ReplaceFileContents): its name holds
// the original or the whole result at every moment, and on any failure the file is left as it was.
// The result keeps the file's mode bits, group and extended attributes and takes the time of the
// write, so that thumbnail caches see the new picture. A symbolic link is followed: the file it points
// to is transformed and the link kept.
bool TransformJpegFile(const std::string& path, const TJpegTransformOptions& options, std::string& reason);
