#include "tools/KeywordEdit.h"

#include "core/BackupStore.h"
#include "core/SaveService.h"
#include "core/qmIptcText.h"
#include "imaging/ImageIO.h"

bool ReadMetadataRecord(const QString& path, TImageIO& image, QString& reason)
{
    if (image.ReadParamsFromFile(path))
        return true;
    reason = image.errorString().isEmpty() ? QStringLiteral("the file cannot be read") : image.errorString();
    return false;
}

TIptcValues IptcValuesOf(const TIOParamsVals& record, int codePage)
{
    return ReadIptcValues(record.IPTC_INFO, codePage, LocaleFormats::Current());
}

bool StoreIptcFields(const QString& path, const std::vector<TFieldEdit>& fields, int codePage, bool backup,
                     QString& reason, TBackupStore* backups)
{
    TMetaEdit edit;
    edit.Iptc = fields;
    edit.IptcCodePage = codePage;
    TPreparedSave save;
    if (!PrepareSave(path, edit, save, reason))
        return false;
    if (!save.Changes)
        return true;
    if (backup && !backups) {
        reason = QStringLiteral("The backup could not be stored: the catalogue is not open");
        return false;
    }
    if (backup && !backups->StoreOnce(path, save.OldLines, reason))
        return false;
    const bool written = save.Write(reason);
    save.Finish();
    return written;
}
