// Reader of JPEG files for the registry: the parameters-only read walks the segments
// (JpegMetaReader.h), a load decodes with libjpeg (CodecJpeg.h); both fill the record the same way.
#pragma once

#include "imaging/FormatRegistry.h"

bool ReadJpegFile(TImageIO& io, TImageSource& source, const TReadRequest& request);
