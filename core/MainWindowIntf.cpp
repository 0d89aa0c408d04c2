#include "core/MainWindowIntf.h"

#include "base/MultiLang.h"
#include "core/BatchWrites.h"

#include <cmath>
#include <exception>

TMainWindowIntf* MainWindow = nullptr;

namespace {

// Ends what a batch showed, however the loop is left: the wait form goes when there was one, and
// the status-bar progress is reset.
class TBatchEnd
{
public:
    TBatchEnd(TBatchProgress& progress, bool withForm) : progress_(progress), withForm_(withForm) {}
    ~TBatchEnd()
    {
        if (withForm_)
            emit progress_.Finished();
        emit progress_.PercentReset();
    }
    TBatchEnd(const TBatchEnd&) = delete;
    TBatchEnd& operator=(const TBatchEnd&) = delete;

private:
    TBatchProgress& progress_;
    const bool withForm_;
};

// The batch runs until this goes, also when work threw: then the window catches up with what it held
// back.
class TBatchHeld
{
public:
    explicit TBatchHeld(TBatchProgress& progress) : progress_(progress) {}
    ~TBatchHeld() { progress_.Leave(); }
    TBatchHeld(const TBatchHeld&) = delete;
    TBatchHeld& operator=(const TBatchHeld&) = delete;

private:
    TBatchProgress& progress_;
};

QString Text(const QString& key)
{
    return LangObj ? LangObj->Translate(key) : key;
}

} // namespace

void TMainWindowIntf::AfterBatch(QObject* context, const std::function<void()>& what)
{
    if (!BatchRunning()) {
        what();
        return;
    }
    // Ended comes once the batch's caller is through: a batch begun meanwhile holds it again.
    QObject::connect(
        &batchProgress_, &TBatchProgress::Ended, context,
        [this, context, what] { AfterBatch(context, what); }, Qt::SingleShotConnection);
}

TBatchRun TMainWindowIntf::RunBatch(const QStringList& files, const QString& captionKey,
                                    const TBatchWork& work, TBatchWrites* writes, TBatchForm form,
                                    TBatchReport report)
{
    TBatchRun run;
    // A batch asked for between the files of another (a question answered while its events ran)
    // would write the same files twice and replace the other's form.
    if (!batchProgress_.Enter()) {
        run.Refused = true;
        run.Cancelled = true;
        return run;
    }
    const TBatchHeld held(batchProgress_);
    // Files an error box told about already.
    int told = 0;
    const auto count = [&](const QString& path, TBatchResult result, const QString& reason) {
        if (result == TBatchResult::Done) {
            ++run.Done;
        } else if (result == TBatchResult::Failed) {
            ++run.Failed;
            ++told;
            run.Unchanged.append({path, reason});
            ShowFileError(path, reason);
        } else if (result == TBatchResult::Unchanged) {
            run.Unchanged.append({path, reason});
        }
    };
    const auto countWrites = [&](const std::vector<TBatchWrites::TOutcome>& outcomes) {
        for (const TBatchWrites::TOutcome& outcome : outcomes)
            count(outcome.Path,
                  outcome.Ok     ? TBatchResult::Done
                  : outcome.Left ? TBatchResult::Unchanged
                                 : TBatchResult::Failed,
                  outcome.Error);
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
    const bool withForm = n > 1 || (n == 1 && form == TBatchForm::Always);
    {
        const TBatchEnd end(batchProgress_, withForm);
        if (!withForm) {
            for (const QString& path : files)
                runOne(path);
        } else {
            RunSteps(files, captionKey, runOne, run);
        }
        finishWrites();
    }
    // Once the form is gone. A single file's error box said it all.
    if (report == TBatchReport::Unchanged && !run.Unchanged.isEmpty() && (n > 1 || told == 0))
        emit batchProgress_.UnchangedFiles(run.Unchanged);
    return run;
}

void TMainWindowIntf::RunSteps(const QStringList& files, const QString& captionKey,
                               const std::function<void(const QString&)>& runOne, TBatchRun& run)
{
    const int n = int(files.size());
    const double step = n > 1 ? 100.0 / (n - 1) : 100.0;
    int remaining = n;
    // The form is window-modal before the first file: nothing in the main window can start a second
    // batch meanwhile.
    batchProgress_.Begin(n);
    const QString caption = captionKey.isEmpty() ? QString() : Text(captionKey);
    const QString of = Text(QStringLiteral("text_of"));
    for (int i = 0; i < n; ++i) {
        if (batchProgress_.IsCancelled()) {
            run.Cancelled = true;
            break;
        }
        emit batchProgress_.Stepping();
        runOne(files[i]);
        // Rounded to the nearest, ties to even.
        SetStatusProgress(int(std::lrint(i * step)));
        --remaining;
        emit batchProgress_.CaptionChanged(caption + u'\n' + QString::number(n - remaining) + u' ' + of +
                                           u' ' + QString::number(n));
    }
}
