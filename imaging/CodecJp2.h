// Reader of JPEG 2000 files: OpenJPEG, for the JP2 box format (13) and the bare code stream (14).
#pragma once

#include "imaging/FormatRegistry.h"

bool ReadJp2File(TImageIO& io, TImageSource& source, const TReadRequest& request);
