// The camera-raw plug-in: LibRaw for pixels and previews, the TIFF structure inside the file for the
// metadata (the Exif of raw files, read as the JPEG reader reads an Exif block).
#pragma once

#include "imaging/FormatRegistry.h"

bool ReadRawFile(TImageIO& io, TImageSource& source, const TReadRequest& request);

// Registers the plug-in's two formats (raw files that are not TIFF-structured, then the
// TIFF-structured ones) and returns the number of the TIFF-structured format.
int RegisterCameraRawPlugin(TFormatRegistry& registry);
