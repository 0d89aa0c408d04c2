#include "core/SaveJob.h"

#include "core/BackupStore.h"
#include "core/BatchWrites.h"

#include <memory>
#include <optional>
#include <utility>

namespace {

void SetOutcome(TSaveOutcome& outcome, bool ok, const QString& reason)
{
    outcome.State = ok ? TSaveState::Done : TSaveState::Failed;
    outcome.Reason = reason;
}

} // namespace

void TSaveJob::Settle(TSaveOutcome& outcome, bool written, const QString& reason,
                      const TPreparedSave& save) const
{
    SetOutcome(outcome, written, reason);
    if (!written && policy_.UnsaveableAtEnd && save.NoLongerAsRead())
        outcome.State = TSaveState::Unchanged;
}

TSaveJob::TSaveJob(QStringList files, TMetaEdit edit, TSavePolicy policy, TBackupStore* backups)
    : files_(std::move(files)), edit_(std::move(edit)), policy_(std::move(policy)), backups_(backups),
      outcomes_(size_t(files_.size()))
{
    for (qsizetype i = 0; i < files_.size(); ++i)
        outcomes_[size_t(i)].Path = files_[i];
}

TSaveJob::TSaveJob(QStringList files, TEditOf editOf, TSavePolicy policy, TBackupStore* backups)
    : TSaveJob(std::move(files), TMetaEdit(), std::move(policy), backups)
{
    editOf_ = std::move(editOf);
}

TBatchRun TSaveJob::Run(TMainWindowIntf& window, const QString& captionKey, TMainWindowIntf::TBatchForm form)
{
    // Writes that must finish before the file's times go back run on the loop's thread.
    std::optional<TBatchWrites> writes;
    if (!policy_.AfterWrite)
        writes.emplace();
    TBatchWrites* queue = writes ? &*writes : nullptr;
    const TBatchRun run = window.RunBatch(
        files_, captionKey,
        [&](const QString& path, QString& reason) { return SaveNext(path, reason, queue); }, queue, form,
        TMainWindowIntf::TBatchReport::Unchanged);
    KeepBackupOwners();
    return run;
}

void TSaveJob::RunHere()
{
    std::optional<TBatchWrites> writes;
    if (!policy_.AfterWrite)
        writes.emplace();
    for (const QString& path : files_) {
        QString reason;
        SaveNext(path, reason, writes ? &*writes : nullptr);
    }
    if (writes)
        writes->WaitAll();
    KeepBackupOwners();
}

void TSaveJob::KeepBackupOwners()
{
    if (!backups_)
        return;
    for (const TSaveOutcome& outcome : outcomes_) {
        // The save wrote a new file in the old one's place: without this the restore would take the
        // saved photo for another file. A failure only makes that restore ask; the save stands.
        QString unused;
        if (outcome.State == TSaveState::Done && outcome.Rewritten)
            backups_->KeepOwner(outcome.Path, unused);
    }
}

TBatchResult TSaveJob::SaveNext(const QString& path, QString& reason, TBatchWrites* writes)
{
    // The loop hands the files over in the order given, each once.
    TSaveOutcome& outcome = outcomes_[next_++];
    outcome.State = TSaveState::Skipped;
    if (policy_.UnsaveableAtEnd && !CanSaveInto(path)) {
        // Gone, renamed away or a folder by now, or of a type a batch does not write: named at the
        // batch's end with the reason the file's read gives. The edit is not made (a tool's may ask a
        // server).
        TPreparedSave read;
        if (PrepareSave(path, TMetaEdit(), read, reason))
            reason = QStringLiteral("metadata is not written into files of this type in a batch");
        outcome.State = TSaveState::Unchanged;
        outcome.Reason = reason;
        return TBatchResult::Unchanged;
    }
    const platform::TFileIdentity* shown =
        policy_.Shown && path == policy_.ShownPath ? &*policy_.Shown : nullptr;
    // Shared: a queued write is a copyable function.
    auto save = std::make_shared<TPreparedSave>();
    bool ok = editOf_ ? PrepareSave(path, editOf_, *save, reason, shown)
                      : PrepareSave(path, edit_, *save, reason, shown);
    if (ok && save->Skipped)
        return TBatchResult::Skipped;
    if (ok && save->Changes && policy_.BackupOnce) {
        // Only what the file really holds, read for this save, becomes its backup.
        if (!backups_)
            reason = QStringLiteral("The backup could not be stored: the catalogue is not open");
        if (!backups_ || !backups_->StoreOnce(path, save->OldLines, reason)) {
            SetOutcome(outcome, false, reason);
            return TBatchResult::Failed;
        }
    }
    outcome.Rewritten = ok && save->Changes;
    if (outcome.Rewritten && policy_.AfterRead)
        policy_.AfterRead(path);
    if (outcome.Rewritten && save->AnyThread && writes) {
        // The write needs nothing of the loop any more: it goes to disk while the next file is read.
        // The outcome stays where it is; the loop reads it only once every write finished.
        writes->Add(path, [this, save, &outcome](QString& why, bool& left) {
            const bool written = save->Write(why);
            Settle(outcome, written, why, *save);
            save->Finish();
            left = outcome.State == TSaveState::Unchanged;
            return written;
        });
        return TBatchResult::Queued;
    }
    ok = ok && save->Write(reason);
    Settle(outcome, ok, reason, *save);
    if (policy_.AfterWrite)
        policy_.AfterWrite(outcome);
    save->Finish();
    return ok ? TBatchResult::Done : BatchResultOf(outcome);
}

TBatchResult BatchResultOf(const TSaveOutcome& outcome)
{
    switch (outcome.State) {
    case TSaveState::Done:
        return TBatchResult::Done;
    case TSaveState::Failed:
        return TBatchResult::Failed;
    case TSaveState::Unchanged:
        return TBatchResult::Unchanged;
    case TSaveState::Skipped:
    case TSaveState::Cancelled:
        break;
    }
    return TBatchResult::Skipped;
}

bool SaveEdit(const QString& path, const TMetaEdit& edit, QString& reason)
{
    TSavePolicy policy;
    policy.UnsaveableAtEnd = false;
    TSaveJob job({path}, edit, std::move(policy));
    job.RunHere();
    reason = job.Outcomes().front().Reason;
    return job.Outcomes().front().State == TSaveState::Done;
}
