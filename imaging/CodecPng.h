// Reader of PNG files: libpng.
#pragma once

#include "imaging/FormatRegistry.h"

bool ReadPngFile(TImageIO& io, TImageSource& source, const TReadRequest& request);
