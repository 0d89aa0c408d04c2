/*
 * Helpers around the image reader and the save job: reading a record with a reason that is never
 * empty, decoding IPTC with the current locale formats, building the keyword save policy, and
 * writing the IPTC fields of one file synchronously through a save job.
 */
#include "tools/KeywordEdit.h"

#include "core/qmIptcText.h"
#include "imaging/ImageIO.h"

bool ReadMetadataRecord(const QString& path, TImageIO& image, QString& reason)
{
    if (image.ReadParamsFromFile(path))
        return true;
    // An empty error text from the reader is replaced, so a failure always carries a reason.
    reason = image.errorString().isEmpty() ? QStringLiteral("the file cannot be read") : image.errorString();
    return false;
}

TIptcValues IptcValuesOf(const TIOParamsVals& record, int codePage)
{
    return ReadIptcValues(record.IPTC_INFO, codePage, LocaleFormats::Current());
}

TSavePolicy KeywordSavePolicy(bool backup, TAfterToolWrite afterWrite)
{
    TSavePolicy policy;
    policy.BackupOnce = backup;
    policy.AfterWrite = std::move(afterWrite);
    return policy;
}

bool StoreIptcFields(const QString& path, const std::vector<TFieldEdit>& fields, int codePage, bool backup,
                     QString& reason, TBackupStore* backups)
{
    TMetaEdit edit;
    edit.Iptc = fields;
    edit.IptcCodePage = codePage;
    TSavePolicy policy = KeywordSavePolicy(backup);
    // Asked for one file, which says why it cannot be written.
    policy.UnsaveableAtEnd = false;
    TSaveJob job({path}, std::move(edit), std::move(policy), backups);
    // RunHere runs the job on this thread, so the outcome for the single path is ready on the next
    // line.
    job.RunHere();
    reason = job.Outcomes().front().Reason;
    return job.Outcomes().front().State == TSaveState::Done;
}
