// Maker-note decoding of the reader library: picks a tag table by the camera make, walks the maker's
// private directory with the right start, base and byte order and adds one entry (table id 1) per
// known tag to the TImageInfo; some Canon tags are split into several text entries.
#pragma once

#include "metadata/TagTable.h"

#include <cstdint>
#include <span>
#include <string>

class TImageInfo;

extern const std::span<const TTagRow> NikonType1Table; // 29 rows
extern const std::span<const TTagRow> NikonType3Table; // 63 rows
extern const std::span<const TTagRow> OlympusTable;    // 101 rows
extern const std::span<const TTagRow> CasioType1Table; // 26 rows
extern const std::span<const TTagRow> CasioQvcTable;   // 45 rows
extern const std::span<const TTagRow> FujifilmTable;   // 18 rows
extern const std::span<const TTagRow> CanonTable;      // 16 rows
extern const std::span<const TTagRow> SeikoTable;      // 12 rows
extern const std::span<const TTagRow> SanyoTable;      // 6 rows
extern const std::span<const TTagRow> MinoltaTable;    // 2 rows

class TmsInfo
{
public:
    TmsInfo(bool tiffMode, TImageInfo* parent);

    // True when the make is one the library decodes, even when nothing could be walked.
    bool ReadMakerNote();

    bool TiffMode = false;
    TImageInfo* Parent = nullptr;
    // The maker-note value's position in the directory data, shifted so that a TIFF offset o (counted
    // from the file's TIFF header) lies at position o + 10 - M of the maker-note bytes.
    int64_t M = 0;
};

std::string FormatNikonColorMode(const std::string& text, TFormatContext& ctx);
std::string FormatNikonShootingMode(const std::string& text, TFormatContext& ctx);
std::string FormatNikonLensType(const std::string& text, TFormatContext& ctx);
std::string FormatNikonLensInfo(const std::string& text, TFormatContext& ctx);
std::string FormatNikonIso(const std::string& text, TFormatContext& ctx);
std::string FormatOlympusWhiteBalance(const std::string& text, TFormatContext& ctx);
std::string FormatOlympusSpecialMode(const std::string& text, TFormatContext& ctx);
std::string DecodeCanonCameraSettings(const std::string& text, TFormatContext& ctx);
std::string DecodeCanonShotInfo(const std::string& text, TFormatContext& ctx);
std::string DecodeCanonCustomFunctions(const std::string& text, TFormatContext& ctx);
