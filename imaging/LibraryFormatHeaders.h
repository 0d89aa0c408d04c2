// The headers of the formats whose pixels the decoder child decodes (PCX, DCX and Photoshop through
// ImageMagick, DICOM through DCMTK), read by us: a parameters-only read needs no decoder, and the
// libraries do not give the details the information panel shows (the PCX version and encoding, the
// Photoshop layers, the DICOM elements in file order).
#pragma once

#include "imaging/DicomTags.h"

class TImageIO;
class TImageSource;

// Fills io's size, samples, resolution, image count and format details from the header of the
// format io.Params.FILETYPE names; a DCX file's page is io.Params.IMAGEINDEX (kept within the pages).
// False when the header is not one of that format, or (with the reason in io.ReaderReason) when a
// DICOM header's walk runs out of its time before the picture's size.
bool ReadLibraryFormatHeader(TImageIO& io, TImageSource& source, const TDicomBudget& budget = {});
