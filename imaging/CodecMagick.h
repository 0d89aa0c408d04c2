// Reader of the formats whose pixels ImageMagick decodes for us: PCX, DCX, Photoshop and DICOM. The
// headers are read by our own readers (LibraryFormatHeaders.h); the library sees a file only to
// decode its pixels, always with the coder of the file's format named, so it never picks a coder by
// content (a JPEG or TIFF renamed to .pcx is not decoded by it).
#pragma once

#include "imaging/FormatRegistry.h"

bool ReadMagickFile(TImageIO& io, TImageSource& source, const TReadRequest& request);
