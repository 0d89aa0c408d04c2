// What a batch loop over files tells the user, as signals: the main window connects its wait form,
// the status-bar progress and the error box, and hands Cancel back. The loop never calls into the
// window, and a batch with nothing connected simply runs.
#pragma once

#include <QObject>
#include <QString>

class TBatchProgress : public QObject
{
    Q_OBJECT

public:
    // A batch of total files begins: a Cancel left from an earlier one is forgotten.
    void Begin(int total);
    bool IsCancelled() const { return cancelled_; }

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

private:
    bool cancelled_ = false;
};
