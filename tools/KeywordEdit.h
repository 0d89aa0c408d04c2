// What the two keyword tools share: the file's own IPTC values read without the panels, and one
// IPTC edit written through the save service after the file's old lines went into its backup.
#pragma once

#include "core/qmIptcFields.h"

#include <QString>
#include <vector>

class TBackupStore;
class TImageIO;
class TIOParamsVals;
struct TFieldEdit;

// Reads the metadata record of path into image; false with the reason when it cannot be read.
bool ReadMetadataRecord(const QString& path, TImageIO& image, QString& reason);
// Every IPTC field of record in display form, decoded as the setting IptcCodePage says.
TIptcValues IptcValuesOf(const TIOParamsVals& record, int codePage);

// Writes fields (IPTC names and display texts) into path. With backup, the file's Exif and IPTC lines
// as read for this write are stored in backups first, unless it has a backup already: the first
// stored state of a file stays its backup. False with the reason, the file then unchanged; also when
// a backup is asked for and there is no store.
bool StoreIptcFields(const QString& path, const std::vector<TFieldEdit>& fields, int codePage, bool backup,
                     QString& reason, TBackupStore* backups = nullptr);
