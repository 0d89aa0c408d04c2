/*
 * Implements the backup store over the data module's catalogue through TDataHelper, and StoreOnce,
 * which asks Has first and stores only when no backup exists. Without an open catalogue, Has
 * answers false and KeepOwner succeeds, so only Store reports that the catalogue is missing.
 */
#include "core/BackupStore.h"

#include "core/BusyCursor.h"
#include "core/MetaLines.h"
#include "core/qmDataHelper.h"
#include "core/qmDm.h"

namespace {

QString NotStored(const QString& why)
{
    return QStringLiteral("The backup could not be stored: ") + why;
}

bool CatalogOpen()
{
    return DM && DM->Connected;
}

} // namespace

bool TBackupStore::StoreOnce(const QString& path, const QStringList& lines, QString& reason)
{
    const std::optional<bool> has = Has(path, reason);
    // When Has cannot tell, the call stops here with its reason. A backup that exists is left as
    // it is and counts as success.
    if (!has)
        return false;
    return *has || Store(path, lines, reason);
}

bool TBackupStore::KeepOwner(const QString&, QString&)
{
    return true;
}

std::optional<bool> TCatalogBackups::Has(const QString& path, QString& reason)
{
    // Without a catalogue the store says why when asked to store.
    if (path.isEmpty() || !CatalogOpen())
        return false;
    QString why;
    if (TDataHelper().HasBackup(path, why))
        return true;
    // A false from HasBackup with an empty reason means there is no backup; with a reason, the
    // check itself failed.
    if (!why.isEmpty()) {
        reason = NotStored(why);
        return std::nullopt;
    }
    return false;
}

bool TCatalogBackups::Store(const QString& path, const QStringList& lines, QString& reason)
{
    if (path.isEmpty() || !CatalogOpen()) {
        reason = NotStored(QStringLiteral("the catalogue is not open"));
        return false;
    }
    // The busy cursor lasts until Store returns, so it covers the catalogue write.
    const TBusyCursor busy;
    QString why;
    if (!TDataHelper().StoreBackup(path, BackupLinesToStore(lines), why)) {
        reason = NotStored(why);
        return false;
    }
    return true;
}

bool TCatalogBackups::KeepOwner(const QString& path, QString& reason)
{
    if (path.isEmpty() || !CatalogOpen())
        return true;
    QString why;
    if (!TDataHelper().KeepBackupOwner(path, why)) {
        reason = QStringLiteral("The backup could not be kept with the file: ") + why;
        return false;
    }
    return true;
}
