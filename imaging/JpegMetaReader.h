// The metadata steps of the JPEG reader (markers, IPTC, Exif, XMP, JFIF density), the Exif of
// camera-raw files, and the format readers that the registry calls for JPEG.
#pragma once

#include "imaging/FormatRegistry.h"

#include <cstdint>
#include <optional>
#include <span>

class TImageIO;
class TImageSource;
class TIOParamsVals;

enum TJpegReadFlags : unsigned
{
    JpegParamsOnly = 1,   // no pixel decoding
    JpegReadMetadata = 2, // take IPTC, Exif and XMP from the markers
};

// Reads a JPEG from the source's start into io: header, kept markers, DPI, warnings, and with
// JpegReadMetadata the IPTC, Exif and XMP blocks; decodes the pixels into io.Bitmap unless
// JpegParamsOnly (at a reduced scale for the request's target size). Sets io.Aborting on failure.
void ReadJpegStream(TImageIO& io, TImageSource& source, unsigned flags, const TReadRequest& request = {});

// True when the payload is an Exif APP1 ("Exif" and two NUL bytes) and its TIFF block was loaded
// into record (Exif fields, EXIF_HASEXIF, the thumbnail's JPEG bytes when it is at most 400 x 400).
bool LoadExifFromApp1(std::span<const uint8_t> payload, TIOParamsVals& record);

// Offset of the XMP packet in an APP1 payload (after the namespace identifier's NUL), or none.
std::optional<size_t> FindXmpPacket(std::span<const uint8_t> payload);
// True when an XMP packet was found and stored in XMP_INFO.
bool LoadXmpFromApp1(std::span<const uint8_t> payload, TIOParamsVals& record);

// Position of the first TIFF header ("II" or "MM", magic 42, 0x4F52 or 0x5352, first offset inside
// the source) in the first 128 KiB from start; -1 when none.
int64_t FindTiffHeader(TImageSource& source, uint64_t start = 0);
// Reads the Exif of the TIFF structure whose header is at headerPos into record, and picks the
// smaller of its first two directories' JPEG images as the thumbnail. Always true.
bool LoadExifFromRawStream(TImageSource& source, uint64_t headerPos, TIOParamsVals& record);

// The JPEG bytes of a TIFF block's thumbnail directory (IFD1: JPEGInterchangeFormat and its length),
// or of the directory at index 0 or 1 for raw files; empty when there is none or it lies outside.
std::span<const uint8_t> TiffDirectoryJpeg(std::span<const uint8_t> tiff, int directoryIndex);

// Registry reader for format 3.
bool ReadJpegFile(TImageIO& io, TImageSource& source, const TReadRequest& request);

// The one call into the TIFF directory reader: fills record from the TIFF structure at the start
// of tiff (parameters only, the directory chosen by TIFF_IMAGEINDEX). False when the structure is
// malformed or its directory has no image size (the abort flag). Without keepForSave the record gets
// neither the tree nor the values read (TTiffReadOptions::KeepForSave). Defined in ImageIOTiffHook.cpp.
bool ReadTiffMetadata(std::span<const uint8_t> tiff, TIOParamsVals& record, bool keepForSave = true);
// True: the directory reader is linked in (kept for tests written while it was a stand-in).
bool HaveTiffMetadataReader();
