// Reader of TIFF files: libtiff; any page by TIFF_IMAGEINDEX.
#pragma once

#include "imaging/FormatRegistry.h"

#include <cstdint>
#include <span>

bool ReadTiffFile(TImageIO& io, TImageSource& source, const TReadRequest& request);

class TImageSource;

// The TIFF structure whose header lies at headerPos, read through the source's fetched view: the
// header, every directory of the chain and those its entries point at (SubIFDs, Exif, GPS,
// interoperability), every entry's value up to a limit, the JPEG streams of the first two directories
// (raw thumbnails) and the data a maker note's own offsets reach. Image data is not read. The view
// from headerPos on; empty when it cannot be made.
std::span<const uint8_t> FetchTiffStructure(TImageSource& source, uint64_t headerPos);
