// What the two keyword tools share: the file's own IPTC values read without the panels, and the save
// jobs they submit, each file's old lines stored in its backup first when asked.
#pragma once

#include "core/SaveJob.h"
#include "core/qmIptcFields.h"

#include <QString>
#include <functional>
#include <vector>

class TBackupStore;
class TImageIO;
class TIOParamsVals;
struct TFieldEdit;

// Reads the metadata record of path into image; false with the reason when it cannot be read.
bool ReadMetadataRecord(const QString& path, TImageIO& image, QString& reason);
// Every IPTC field of record in display form, decoded as the setting IptcCodePage says.
TIptcValues IptcValuesOf(const TIOParamsVals& record, int codePage);

// Run after a tool wrote a file, before its times go back (the window reloads its current file there).
using TAfterToolWrite = std::function<void(const TSaveOutcome& outcome)>;
// How the keyword tools save: files the program cannot write into (gone, a folder, another type) are
// named in the batch's closing message; with backup, the file's Exif and IPTC lines as read for the
// write go into the store first, unless it has a backup already.
TSavePolicy KeywordSavePolicy(bool backup, TAfterToolWrite afterWrite = {});

// Writes fields (IPTC names and display texts) into path. With backup, the file's lines are stored in
// backups first, unless it has a backup already: the first stored state of a file stays its backup.
// False with the reason, the file then unchanged; also when a backup is asked for and there is no
// store.
bool StoreIptcFields(const QString& path, const std::vector<TFieldEdit>& fields, int codePage, bool backup,
                     QString& reason, TBackupStore* backups = nullptr);
