// Saving metadata into TIFF files: the whole-file save of TIFF files (format 1) and the in-place patches
// of TIFF-structured camera-raw files (format 4097). Each builds the new file in memory and replaces the
// file through the safe-write helper, so a failure leaves the file as it was.
#pragma once

#include "platform/FileIdentity.h"

#include <QString>
#include <string>

class TIOParamsVals;

// Writes the record into the directory TIFF_IMAGEINDEX of the TIFF file at path, in the file's byte
// order. A record read from this file changes only the entries of the fields edited since (its tree as
// read, merged); a record without one (its metadata deleted) gives the directory only what it holds
// beside the image tags as stored. The file is written compactly around it: every page, sub-directory
// and block of image data copied as stored (not decoded), the old directory and what only it pointed at
// left out. False, with the file untouched and the reason, when the file is not a classic
// TIFF (BigTIFF included), changed since the record read it, the page has no image data inside the
// file, or the file cannot be replaced. After a save the record's tree and read values describe the new
// file, so the record can be edited and saved again. With read (which file an earlier read of path
// found; may be nullptr), also false when the name no longer holds that file as it was read
// (platform::StillTheFileRead): the record's blocks never go into another file.
bool SaveTiffFile(TIOParamsVals& record, const QString& path, const platform::TFileIdentity* read,
                  QString& reason);

// In-place patches of the file named by the record's FILENAME (see metadata/TiffInject.h); false with
// the reason and the file untouched, also when the name no longer holds the file read (when not
// nullptr) found, as it found it. A written Exif patch leaves in cut the texts it had to cut to their
// stored length, by field and what was kept; cut is empty when all fit.
bool WriteExifIntoTiffFile(const TIOParamsVals& record, const platform::TFileIdentity* read, QString& cut,
                           QString& reason);
bool WriteIptcIntoTiffFile(const TIOParamsVals& record, const platform::TFileIdentity* read, QString& reason);
// Both in one replacement of the file: both go in, or neither.
bool WriteExifAndIptcIntoTiffFile(const TIOParamsVals& record, const platform::TFileIdentity* read, QString& cut,
                                  QString& reason);
