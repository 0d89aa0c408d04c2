// The imaging layer's one call into the TIFF directory reader (metadata/), defined in
// ImageIOTiffHook.cpp.
#pragma once

#include <cstdint>
#include <span>

class TIOParamsVals;

// The one call into the TIFF directory reader: fills record from the TIFF structure at the start
// of tiff (parameters only, the directory chosen by TIFF_IMAGEINDEX). False when the structure is
// malformed or its directory has no image size (the abort flag). Without keepForSave the record gets
// neither the tree nor the values read (TTiffReadOptions::KeepForSave).
bool ReadTiffMetadata(std::span<const uint8_t> tiff, TIOParamsVals& record, bool keepForSave = true);
// True: the directory reader is linked in (kept for tests written while it was a stand-in).
bool HaveTiffMetadataReader();
