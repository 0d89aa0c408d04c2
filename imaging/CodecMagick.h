// Reader of the formats whose pixels a library we cannot bound decodes: PCX, DCX and Photoshop
// (ImageMagick) and DICOM (DCMTK). The headers are read here by our own readers
// (LibraryFormatHeaders.h), and a parameters-only read ends there; pixels come from the decoder
// child (DecoderClient.h), which reads the file itself, always with the file's format named, so
// that no library picks a coder by content.
#pragma once

#include "imaging/FormatRegistry.h"

bool ReadMagickFile(TImageIO& io, TImageSource& source, const TReadRequest& request);
