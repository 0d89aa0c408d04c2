// Rewrites a TIFF file compactly: every directory reachable from the header (the page chain, SubIFDs,
// the Exif, GPS and interoperability directories) is written once, and the values and image data
// (strips, tiles, old-style JPEG streams and tables) it points at are copied as stored. Nothing that no
// directory reaches any more (a replaced directory, its old values) is carried into the new file.
//
// The file keeps its byte order; every entry keeps its tag, type, count and value bytes, only the
// offsets change. A maker note stays at its offset from the header, with the data its own offsets reach
// past its byte count, so that the offsets inside it, which many makers count from the header, stay
// right.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// False, with a reason in error and out left empty, for a file that is not a classic TIFF, a damaged
// chain (a loop, a directory outside the file), image data or a value that lies outside the file, a
// tag of unknown type (its size, and whether it points anywhere, is unknown), or a result of 4 GiB
// or more.
bool CompactTiff(std::span<const uint8_t> file, std::vector<uint8_t>& out, std::string& error);
