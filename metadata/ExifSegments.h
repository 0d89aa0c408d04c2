// An Exif block that its writer split over several APP1 segments of a JPEG.
#pragma once

#include <cstdint>
#include <vector>

class TMarkerList;

// How many APP1 segments right after the Exif APP1 at index first continue its block. A block over
// one segment's size is split by some writers (exiftool): every segment but the last is full, and
// each that follows again starts "Exif" and two NUL bytes, then the block's next bytes, with no TIFF
// header of its own.
int ExifContinuationCount(const TMarkerList& markers, int first);
// The payload of the Exif APP1 at index first with the bytes of its continuations appended.
std::vector<uint8_t> JoinedExifPayload(const TMarkerList& markers, int first);
