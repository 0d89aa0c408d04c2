// What a batch loop over files tells the user, as signals: the main window connects its wait form,
// the status-bar progress and the error box, and hands Cancel back. The loop never calls into the
// window, and a batch with nothing connected simply runs.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

// A file a batch could not change, and why.
struct TBatchFile
{
    QString Path;
    QString Reason;
    bool operator==(const TBatchFile&) const = default;
};

class TBatchProgress : public QObject
{
    Q_OBJECT

public:
    // A batch of total files begins: a Cancel left from an earlier one is forgotten.
    void Begin(int total);
    bool IsCancelled() const { return cancelled_; }
    // A batch runs, from before its first file until its closing message was seen.
    bool IsRunning() const { return running_; }
    // Marks the batch running; false when one runs already.
    bool Enter();
    // The batch is over: Ended goes out once the event loop runs again.
    void Leave();

public slots:
    // The user cancelled, or the wait form went: the loop stops before the next file, and work that
    // waits (a transfer) ends at once.
    void Cancel()
    {
        cancelled_ = true;
        emit Cancelled();
    }

signals:
    void Cancelled();
    // The wait form for total files shows window-modal over the main window, without the focus.
    void Started(int total);
    // Before each file: queued events run (that is where a Cancel click is seen), then the form
    // steps on.
    void Stepping();
    // After each file: the form's caption.
    void CaptionChanged(const QString& caption);
    // The status-bar progress; shown when a non-zero multiple of 10 that differs from what is shown.
    void PercentChanged(int percent);
    void PercentReset();
    // The wait form goes: closed when it shows (it frees itself), freed otherwise.
    void Finished();
    // Some work failed: the text of "mess_error", the path when there is one, and the reason.
    void FileFailed(const QString& path, const QString& reason);
    // The batch's closing message: every file it could not change, with the reason. The form is gone.
    void UnchangedFiles(const QList<TBatchFile>& files);
    // The batch has ended, its message was seen and the code that ran it has settled what it changed
    // (it returned to the event loop): what was held back meanwhile may run now, in the order it came.
    void Ended();

private:
    bool cancelled_ = false;
    bool running_ = false;
    bool endPending_ = false;
};

// The closing message of a batch: every file not changed under its reason, files of one kind of
// reason together (a reason that names its file counts with its path left out, shown as "…"); names
// only when all lie in one folder. After limit names (0: 60 names, or 20 whole
// paths, which take lines of their own) or 12 reasons, "... and K more": a list of thousands stays a
// box that fits on the screen.
QString UnchangedFilesText(const QList<TBatchFile>& files, int limit = 0);
