// Saving metadata into TIFF files: the whole-file save of TIFF files (format 1) and the in-place patches
// of TIFF-structured camera-raw files (format 4097). Each builds the new file in memory and replaces the
// file through the safe-write helper, so a failure leaves the file as it was.
#pragma once

#include <QString>

class TIOParamsVals;

// Writes the record into the directory TIFF_IMAGEINDEX of the TIFF file at path. The directory is
// written anew (metadata from the record, image tags copied as stored, the pixel data left where it
// is, not decoded) and linked in place of the old one, in the file's byte order; every other page and
// sub-directory stays as it is. False, with the file untouched, when the file is not a TIFF, the
// directory has no image data it can locate, or the file cannot be replaced.
bool SaveTiffFile(const TIOParamsVals& record, const QString& path);

// In-place patches of the file named by the record's FILENAME (see metadata/TiffInject.h).
bool WriteExifIntoTiffFile(const TIOParamsVals& record);
bool WriteIptcIntoTiffFile(const TIOParamsVals& record);
