// Reader of TIFF files: libtiff; any page by TIFF_IMAGEINDEX.
#pragma once

#include "imaging/FormatRegistry.h"

bool ReadTiffFile(TImageIO& io, TImageSource& source, const TReadRequest& request);
