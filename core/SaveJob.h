// The one way metadata reaches files. A job takes the files, an edit (or how to make each file's edit
// from what the file holds) and a policy, and for each file in turn checks it, reads its own record,
// applies the edit, stores its backup before its first change, writes it with the writer of its type
// through the safe write and puts its times and mode back, leaving one outcome with its reason. The
// window's saves, deletion and the keyword tools only submit jobs.
#pragma once

#include "core/MainWindowIntf.h"
#include "core/MetaEdit.h"
#include "core/SaveService.h"
#include "platform/FileIdentity.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TBackupStore;
class TBatchWrites;

enum class TSaveState
{
    Done,      // written, or the edit left the file as it was
    Skipped,   // the edit chose to leave it
    Failed,    // the file is as it was; Reason says why
    Unchanged, // the file could not be changed (gone, a folder now, a type not written); Reason says
               // why, in the batch's closing message rather than a box of its own
    Cancelled, // the job was cancelled before the file
};

struct TSaveOutcome
{
    QString Path;
    TSaveState State = TSaveState::Cancelled;
    // Why the file was not changed; for Done, what the write had to give up of the edit (a text cut
    // to the length a raw file holds), empty when nothing.
    QString Reason;
    // The edit changed the file's record: a write was made, or tried when Failed.
    bool Rewritten = false;
};

struct TSavePolicy
{
    // What each file held before its first change goes into the job's backup store, unless it has a
    // backup already; a file whose backup cannot be stored is not changed.
    bool BackupOnce = false;
    // The file ShownPath led to when the record the edit was made on was read: a save through that
    // name is refused when it now leads elsewhere (a link put in its place, a folder renamed).
    QString ShownPath;
    std::optional<platform::TFileIdentity> Shown;
    // A file the program cannot write into (gone, renamed away, a folder, another type) is left
    // Unchanged and named, with the reason its read gives, in the batch's closing message; otherwise
    // (a single file asked for) it Fails with that reason.
    bool UnsaveableAtEnd = true;
    // Runs on the job's thread once a file was read, its edit applied and its backup stored, right
    // before its write is made or handed to the batch's writers: whatever happens to the file there
    // happens between its read and its write.
    std::function<void(const QString& path)> AfterRead;
    // Runs on the job's thread once a file was read and written, or its read, edit or write failed,
    // before its times and mode go back: a reload of the file there is no access by the user. Not
    // after a skip or a backup that failed, which leave the file untouched. Its writes are not queued.
    std::function<void(const TSaveOutcome& outcome)> AfterWrite;
};

class TSaveJob
{
public:
    TSaveJob(QStringList files, TMetaEdit edit, TSavePolicy policy = {}, TBackupStore* backups = nullptr);
    TSaveJob(QStringList files, TEditOf editOf, TSavePolicy policy = {}, TBackupStore* backups = nullptr);

    // Every file under window's batch protocol: wait form and Cancel, progress, the error box for each
    // failure, and one closing message naming every file not changed. A file's write goes to the batch's
    // writers when it owns all it needs, while the next file is read.
    TBatchRun Run(TMainWindowIntf& window, const QString& captionKey,
                  TMainWindowIntf::TBatchForm form = TMainWindowIntf::TBatchForm::FromTwoFiles);
    // Every file in turn without a window (command-line tools): no progress, no Cancel.
    void RunHere();
    // One per file, in the order given; a file not reached is Cancelled.
    const std::vector<TSaveOutcome>& Outcomes() const { return outcomes_; }

private:
    // The next file; its write goes to writes when there are any and the write owns what it needs.
    TBatchResult SaveNext(const QString& path, QString& reason, TBatchWrites* writes);
    // Once every write finished: the backups of the files written belong to the new files now.
    void KeepBackupOwners();
    // The outcome of a file's write. A write refused because another program removed, replaced or
    // changed the file since its read is no failure of the disk: in a batch the file is named at the
    // end (Unchanged), as a file gone before its turn is.
    void Settle(TSaveOutcome& outcome, bool written, const QString& reason, const TPreparedSave& save) const;

    QStringList files_;
    TMetaEdit edit_;
    TEditOf editOf_;
    TSavePolicy policy_;
    TBackupStore* backups_;
    std::vector<TSaveOutcome> outcomes_;
    size_t next_ = 0;
};

// What one file of a job came to, for a tool's own batch count.
TBatchResult BatchResultOf(const TSaveOutcome& outcome);
