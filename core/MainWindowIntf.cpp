#include "core/MainWindowIntf.h"

#include "base/MultiLang.h"
#include "core/BatchWrites.h"
#include "core/qmGougeForm.h"

#include <QLabel>
#include <QPointer>
#include <cmath>
#include <exception>

TMainWindowIntf* MainWindow = nullptr;

namespace {

// Closes the wait form (it frees itself) or frees it when it never showed, and resets the status-bar
// progress, however the loop is left.
class TBatchEnd
{
public:
    TBatchEnd(TMainWindowIntf& window, TfmGouge* form) : window_(window), form_(form) {}
    ~TBatchEnd()
    {
        if (form_) {
            if (form_->isVisible())
                form_->close();
            else
                delete form_.data();
        }
        window_.ResetStatusProgress();
    }
    TBatchEnd(const TBatchEnd&) = delete;
    TBatchEnd& operator=(const TBatchEnd&) = delete;

private:
    TMainWindowIntf& window_;
    QPointer<TfmGouge> form_;
};

QString Text(const QString& key)
{
    return LangObj ? LangObj->Translate(key) : key;
}

} // namespace

TBatchRun TMainWindowIntf::RunBatch(const QStringList& files, const QString& captionKey,
                                    const TBatchWork& work, TBatchWrites* writes)
{
    TBatchRun run;
    const auto count = [&](const QString& path, TBatchResult result, const QString& reason) {
        if (result == TBatchResult::Done) {
            ++run.Done;
        } else if (result == TBatchResult::Failed) {
            ++run.Failed;
            ShowFileError(path, reason);
        }
    };
    const auto countWrites = [&](const std::vector<TBatchWrites::TOutcome>& outcomes) {
        for (const TBatchWrites::TOutcome& outcome : outcomes)
            count(outcome.Path, outcome.Ok ? TBatchResult::Done : TBatchResult::Failed, outcome.Error);
    };
    const auto runOne = [&](const QString& path) {
        QString reason;
        TBatchResult result = TBatchResult::Failed;
        try {
            result = work(path, reason);
        } catch (const std::exception& error) {
            reason = QString::fromUtf8(error.what());
        }
        // Failures are told in the order of the files: the writes handed over before this file first.
        if (writes)
            countWrites(result == TBatchResult::Failed ? writes->WaitAll() : writes->TakeFinished());
        count(path, result, reason);
    };
    // The files handed over are written before the form goes, also when the loop is left early.
    const auto finishWrites = [&] {
        if (writes)
            countWrites(writes->WaitAll());
    };

    const int n = int(files.size());
    if (n < 2) {
        const TBatchEnd end(*this, nullptr);
        for (const QString& path : files)
            runOne(path);
        finishWrites();
        return run;
    }

    const double step = 100.0 / (n - 1);
    int remaining = n;
    const QPointer<TfmGouge> form = CreateWaitForm();
    const TBatchEnd end(*this, form);
    SetWaitFormMax(n, form);
    // Window-modal before the first file: nothing in the main window can start a second batch meanwhile.
    ShowWaitForm(form);
    const QString caption = captionKey.isEmpty() ? QString() : Text(captionKey);
    const QString of = Text(QStringLiteral("text_of"));
    for (int i = 0; i < n; ++i) {
        // A form gone from under the loop (its owner closed) ends it as Cancel does.
        if (!form || form->Cancelled) {
            run.Cancelled = true;
            break;
        }
        StepWaitForm(form, true);
        runOne(files[i]);
        // Rounded to the nearest, ties to even.
        SetStatusProgress(int(std::lrint(i * step)));
        --remaining;
        if (form)
            form->lbCaption->setText(caption + u'\n' + QString::number(n - remaining) + u' ' + of + u' ' +
                                     QString::number(n));
    }
    finishWrites();
    return run;
}
