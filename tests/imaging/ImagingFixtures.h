// Small builders for image files shaped to expose one fault each: JPEG streams with chosen
// segments, little-endian TIFF blocks with chosen entries.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace imgfix {

using TBytes = std::vector<uint8_t>;

TBytes Text(const std::string& text);
void Append(TBytes& out, const TBytes& more);

// A JPEG of the given size and colour (TurboJPEG; subsampling and flags as TurboJPEG takes them,
// 4:2:0 baseline by default), with its JFIF segment.
TBytes EncodeJpeg(int width, int height, QRgb color = qRgb(200, 40, 40), int quality = 90,
                  int subsampling = 2, int flags = 0);

struct TSegment
{
    uint8_t Marker;
    TBytes Payload;
};

// SOI, then the given segments, then the base JPEG from its first segment that is not APPn/COM on
// (so the base's own JFIF and other application segments are dropped).
TBytes BuildJpeg(const TBytes& base, const std::vector<TSegment>& segments);

// The APP0 JFIF payload with a density unit and densities.
TBytes JfifPayload(uint8_t unit, uint16_t xDensity, uint16_t yDensity);
TBytes XmpPayload(const std::string& packet);
// "Photoshop 3.0" resource block; with datasets a 0x0404 resource holding them (record 2 texts),
// without them only an unrelated resource (0x0425).
TBytes Photoshop(const std::vector<std::pair<int, std::string>>& datasets);

struct TEntry
{
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    TBytes Value; // count x size bytes, little-endian
};

TEntry Short(uint16_t tag, uint16_t value);
TEntry Long(uint16_t tag, uint32_t value);
TEntry Rational(uint16_t tag, uint32_t num, uint32_t den);
TEntry Ascii(uint16_t tag, const std::string& text);

// A little-endian TIFF block: the IFDs in a chain. An entry whose tag is 513 or 273 and whose value
// is empty is filled with the offset of the blob given for that IFD (514 and 279 with its length).
struct TIfd
{
    std::vector<TEntry> Entries;
    TBytes Blob; // placed after the IFD, e.g. a thumbnail JPEG
};
TBytes BuildTiff(const std::vector<TIfd>& ifds);

// "Exif" NUL NUL followed by the TIFF block.
TBytes ExifPayload(const TBytes& tiff);

// IFD0 with XResolution/YResolution and optional orientation, and IFD1 holding a JPEG thumbnail
// of the given size (none when thumbWidth is 0).
TBytes ExifWithThumbnail(int thumbWidth, int thumbHeight, uint32_t xres = 72, int orientation = 1);

} // namespace imgfix
