// The Exif thumbnail of a losslessly transformed JPEG, turned the same way as the picture: a copied
// Exif block would otherwise show the old orientation to every browser that trusts the thumbnail.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Transforms one JPEG exactly (no edge trimmed); nullopt when that cannot be done losslessly.
using TThumbTransform = std::function<std::optional<std::vector<uint8_t>>(std::span<const uint8_t>)>;

// What jpeg (a whole JPEG file) becomes: nullopt when it has no Exif thumbnail to turn (the file stays
// as it is); else the file with its thumbnail transformed, or, when the thumbnail cannot be turned or
// no longer fits its segment, with the thumbnail directory left out. A quarter turn also swaps the
// thumbnail directory's image width and length. Every other byte of the Exif block stays as stored.
std::optional<std::vector<uint8_t>> TurnExifThumbnail(std::span<const uint8_t> jpeg, bool quarterTurn,
                                                      const TThumbTransform& transform);
