// The metadata steps of the JPEG reader (markers, IPTC, Exif, XMP, JFIF density) and the Exif of
// camera-raw files, without Qt. The registry's JPEG reader (CodecJpeg.h) runs them.
#pragma once

#include "imaging/TiffMetadata.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

class TImageSource;
class TIOParamsVals;
struct TBasicFormatParams;
struct TJpegHeader;

// Parses a JPEG stream's header from its start (SOI) on: JpegScanHeader, or the decoder, which also
// gives the pixels.
using TJpegHeaderParse = std::function<bool(uint64_t start, TJpegHeader& header)>;

// Reads the JPEG stream whose SOI lies within the source's first 150 bytes into record and details:
// the header through parse, the size, the kept markers, DPI, warnings, and the IPTC, Exif and XMP
// blocks. exif (when given) receives whether an Exif block was taken. False when there is no SOI or
// parse fails (the abort flag; the warnings are kept).
bool ReadJpegWith(TImageSource& source, const TJpegHeaderParse& parse, TIOParamsVals& record,
                  TBasicFormatParams& details, bool* exif = nullptr);
// The parameters-only read: ReadJpegWith by a walk of the segments, nothing past the scan header.
bool ReadJpegParams(TImageSource& source, TIOParamsVals& record, TBasicFormatParams& details);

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
