// The size and format details of a TIFF file's first directory, read by our own walk when the directory
// is plainly formed, so that a parameters-only read need not open the file with libtiff: its open costs
// more than the rest of the read (it builds and sorts its field table and fetches each value on its own).
// Whether any other directory reads at all, and what it gives, libtiff decides as before.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

class TImageSource;

// What the panels show of the image directory, as libtiff reports it (TIFF numbering).
struct TTiffImageFacts
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint16_t BitsPerSample = 1;
    uint16_t SamplesPerPixel = 1;
    uint16_t Compression = 1;
    uint16_t Planar = 1;
    std::optional<uint16_t> Photometric;
    bool Group3TwoDimensional = false; // Group 3 fax coded in two dimensions
    std::optional<float> XResolution;
    std::optional<float> YResolution;
    std::optional<float> XPosition;
    std::optional<float> YPosition;
    std::optional<std::pair<uint16_t, uint16_t>> Page; // page number and count
    std::optional<int> JpegQuality;
};

// The facts of the first directory when libtiff's open would take it as it stands: a classic header, at
// most 4096 entries in ascending tag order, each of a known type; a strip image of plain grey, RGB or
// CMYK samples (one depth for all), uncompressed or LZW, Deflate or PackBits compressed, whose strip
// tables lie inside the file and match its size; resolutions and positions as non-zero rationals.
// Everything else in the image-structure range (tiles, colour maps, extra samples, sample formats, JPEG
// and YCbCr tables, fax options) gives nullopt. Reads only through the source's fetched view.
std::optional<TTiffImageFacts> ReadPlainImageDirectory(TImageSource& source);
