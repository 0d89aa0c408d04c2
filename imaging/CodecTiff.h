// Reader of TIFF files: libtiff; any page by TIFF_IMAGEINDEX. The parameters come from the read
// without Qt (TiffParams.h); a load then decodes the pixels of that page.
#pragma once

#include "imaging/FormatRegistry.h"

bool ReadTiffFile(TImageIO& io, TImageSource& source, const TReadRequest& request);
