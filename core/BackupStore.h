// Where a save keeps what a file held before the program changed it for the first time, so that it
// can be restored: the first stored state of a file stays its backup.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class TBackupStore
{
public:
    virtual ~TBackupStore() = default;

    // Whether path has a backup; none, with the reason, when the store cannot tell.
    virtual std::optional<bool> Has(const QString& path, QString& reason) = 0;
    // Stores lines (Exif and IPTC name=value lines) as the backup of path, replacing any; false with
    // the reason, and then path must not be changed as if it had one.
    virtual bool Store(const QString& path, const QStringList& lines, QString& reason) = 0;

    // The program saved path: its backup (when it has one) now belongs to the file written there, so
    // that a restore knows it for the same photo. Stores without such a record keep nothing.
    virtual bool KeepOwner(const QString& path, QString& reason);

    // Store, unless path has a backup already.
    bool StoreOnce(const QString& path, const QStringList& lines, QString& reason);
};

// The backups in the data module's catalogue. Only the values a file has are stored: a restore must
// not write the zeros a panel shows for what the file lacks. The lines hold the zeros the file has
// written out (ExifStoredValue), and are stored with the mark that says so (BackupLinesToStore).
class TCatalogBackups : public TBackupStore
{
public:
    std::optional<bool> Has(const QString& path, QString& reason) override;
    bool Store(const QString& path, const QStringList& lines, QString& reason) override;
    bool KeepOwner(const QString& path, QString& reason) override;
};
