// What the tools and panels may ask of the main window. The main window implements this; nothing
// outside it includes the main window's own header.
#pragma once

#include "core/BatchProgress.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// The product's web site: the status bar's link, help and home page.
inline constexpr const char* ProductWebSite = "https://quillon.norvale.org";

class TBatchWrites;

// What the work of one file of a batch came to. Skipped: nothing to do for it (a file the operation
// does not handle, or one the edit leaves as it is). Failed tells the user at once and the batch goes
// on. Unchanged: the file could not be changed (gone, renamed away, a folder now) and is only named in
// the batch's closing message. Queued: the file's write was handed to the batch's writers and counts
// as Done or Failed once it finished.
enum class TBatchResult
{
    Skipped,
    Done,
    Failed,
    Queued,
    Unchanged,
};

// The work for one file; on Failed it may leave the reason in error.
using TBatchWork = std::function<TBatchResult(const QString& path, QString& error)>;

struct TBatchRun
{
    int Done = 0;
    int Failed = 0;
    bool Cancelled = false;
    // Another batch was running: this one did nothing (Cancelled is set too).
    bool Refused = false;
    // Every file that failed or was left unchanged, with its reason, in the order of the files.
    QList<TBatchFile> Unchanged;
};

class TMainWindowIntf
{
public:
    virtual ~TMainWindowIntf() = default;

    // Field names that the panels, information sheets, CSV export and automatic keywords leave out.
    virtual QStringList& GetHiddenFields() = 0;
    // The viewer is docked and shown.
    virtual bool GetViewerMode() const = 0;
    // Panels open their cell editor when the mouse enters the grid.
    virtual bool GetAutoShowEditor() const = 0;
    virtual void SetAutoShowEditor(bool value) = 0;
    // Re-reads the viewer and histogram settings (after the preferences were saved).
    virtual void ApplyViewerSettings() = 0;
    // Re-captions the main window and every registered window.
    virtual void LocalizeAll() = 0;
    // Re-colours the main window and every registered window with the current scheme.
    virtual void ReapplyDesign() = 0;

    // The batch protocol: the wait form over the main window with its progress bar and Cancel, the
    // progress panel of the status bar and the error box. The window connects to these signals.
    TBatchProgress& BatchProgress() { return batchProgress_; }
    // Shows percent when it is a non-zero multiple of 10 that differs from what is shown.
    void SetStatusProgress(int percent) { emit batchProgress_.PercentChanged(percent); }
    void ResetStatusProgress() { emit batchProgress_.PercentReset(); }
    // Tells the user that the work of one file failed: the text of "mess_error" and the reason.
    void ShowFileError(const QString& path, const QString& reason)
    {
        emit batchProgress_.FileFailed(path, reason);
    }

    // The browser's folder watch stops while files are written, so the program's own writes are
    // not taken for changes made by others.
    virtual void PauseFolderWatch() = 0;
    virtual void ResumeFolderWatch() = 0;
    // Stores the panels' Exif and IPTC lines as the backup of path, replacing one stored before;
    // false when the backup was not stored, and then path must not be changed.
    virtual bool BackupMetadata(const QString& path) = 0;

    // Whether a batch ends with one message naming every file it left unchanged (work that changes
    // files), or not (exports, whose failures the error box tells).
    enum class TBatchReport
    {
        None,
        Unchanged
    };

    // When the wait form of a batch shows: from two files on, or for a single file too (work that
    // waits on a server, whose Cancel is the only way to end the wait early).
    enum class TBatchForm
    {
        FromTwoFiles,
        Always
    };

    // Runs work for each of files in order. With two or more files (or the form Always) the wait
    // form shows before the first one, Cancel is looked at before each file (the file in hand is
    // finished, and waiting work ends at once), and the caption reads the text of captionKey, then
    // "done of total"; otherwise a single file runs without form or progress. A failing file is
    // reported through ShowFileError and the loop goes on. The form is gone and the progress reset
    // when this returns, also when work threw. With writes, work may hand a file's write over to them
    // (Queued); their failures are reported as they come in, and every write has finished when this
    // returns. With the report Unchanged, the files that failed or were left unchanged are named in
    // one message once the form is gone (a single file only when no error box told it).
    // Only one batch runs at a time: a batch asked for while one runs (from an event handled between
    // its files) is refused and touches nothing; the window holds back what the selection does until
    // the batch has ended.
    TBatchRun RunBatch(const QStringList& files, const QString& captionKey, const TBatchWork& work,
                       TBatchWrites* writes = nullptr, TBatchForm form = TBatchForm::FromTwoFiles,
                       TBatchReport report = TBatchReport::None);
    bool BatchRunning() const { return batchProgress_.IsRunning(); }
    // Runs what at once when no batch runs; otherwise once the batch has ended and the window has
    // settled what it did (after the batch's own message), in the order things were held. Dropped
    // when context goes first.
    void AfterBatch(QObject* context, const std::function<void()>& what);

    // The selection and the current image, for the tools.
    // The selected files of the active list that can be read, in list order.
    virtual QStringList GetSelectedFiles() const = 0;
    // The browser's focused (first selected) file; empty when none.
    virtual QString GetFocusedPath() const = 0;
    // The current image, whose record the panels show; empty when none.
    virtual QString GetCurrentPath() const = 0;
    // Makes path the current image whose record the panels show; false when it cannot be read.
    virtual bool LoadFile(const QString& path) = 0;
    // Scanner: makes path, a file just written into the folder shown, the current file: selected in
    // the browser and shown in the viewer.
    virtual void ShowAcquiredFile(const QString& path) = 0;

    // Files moved, copied or trashed by the folder tree and the browser: the files whose edits are
    // not saved yet, and the question about them (saved or dropped), asked before they go; false
    // stops the operation.
    virtual QStringList PendingEditFiles() const { return {}; }
    virtual bool SettlePendingEdits() { return true; }

    // Preferences: the hidden fields re-applied by the panels, and the browser's lists paused while
    // the file associations change.
    virtual void ApplyHiddenFields() = 0;
    virtual void DeactivateLists() = 0;
    virtual void ActivateLists() = 0;

private:
    // The loop of a batch with its wait form.
    void RunSteps(const QStringList& files, const QString& captionKey,
                  const std::function<void(const QString&)>& runOne, TBatchRun& run);

    TBatchProgress batchProgress_;
};

// The one main window while it exists, else none.
extern TMainWindowIntf* MainWindow;
