#include "core/BatchProgress.h"

#include "FakeMainWindow.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// What a batch tells the window, in order; Cancel is pressed during step CancelAt (from 1).
class TProgressLog
{
public:
    TProgressLog(TBatchProgress& progress, int cancelAt)
    {
        QObject::connect(&progress, &TBatchProgress::Started,
                         [this](int total) { Events << QStringLiteral("start %1").arg(total); });
        QObject::connect(&progress, &TBatchProgress::Stepping, [this, &progress, cancelAt] {
            Events << QStringLiteral("step");
            if (++steps_ == cancelAt)
                progress.Cancel();
        });
        // The caption's count of files done.
        QObject::connect(&progress, &TBatchProgress::CaptionChanged, [this](const QString& caption) {
            Events << QStringLiteral("done ") + caption.section(u'\n', 1).section(u' ', 0, 0);
        });
        QObject::connect(&progress, &TBatchProgress::PercentChanged,
                         [this](int percent) { Events << QStringLiteral("%1%").arg(percent); });
        QObject::connect(&progress, &TBatchProgress::PercentReset,
                         [this] { Events << QStringLiteral("reset"); });
        QObject::connect(&progress, &TBatchProgress::Finished,
                         [this] { Events << QStringLiteral("finish"); });
        QObject::connect(&progress, &TBatchProgress::FileFailed,
                         [this](const QString& path, const QString& reason) {
                             Events << QStringLiteral("failed ") + path + QStringLiteral(": ") + reason;
                         });
    }
    QStringList Events;

private:
    int steps_ = 0;
};

struct TProgressCase
{
    const char* Name;
    QStringList Files;
    // The file whose work fails, and the one whose work throws something that is no std::exception.
    QString FailOn, ThrowOn;
    int CancelAt;
    QStringList Events;
    int Done, Failed;
    bool Cancelled;
};

class BatchProgressTest : public ::testing::TestWithParam<TProgressCase>
{
};

TEST_P(BatchProgressTest, TheWindowHearsEachStepAndTheEndHoweverTheBatchEnds)
{
    const TProgressCase& c = GetParam();
    testsupport::TFakeMainWindow window;
    TProgressLog log(window.BatchProgress(), c.CancelAt);
    const auto work = [&](const QString& path, QString& error) {
        if (path == c.ThrowOn)
            throw 1;
        if (path == c.FailOn) {
            error = QStringLiteral("disk full");
            return TBatchResult::Failed;
        }
        return TBatchResult::Done;
    };
    TBatchRun run;
    if (c.ThrowOn.isEmpty())
        run = window.RunBatch(c.Files, QString(), work);
    else
        EXPECT_THROW(window.RunBatch(c.Files, QString(), work), int);

    EXPECT_EQ(log.Events, c.Events) << log.Events.join(u',').toStdString();
    EXPECT_EQ(run.Done, c.Done);
    EXPECT_EQ(run.Failed, c.Failed);
    EXPECT_EQ(run.Cancelled, c.Cancelled);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, BatchProgressTest,
    ::testing::Values(
        TProgressCase{"AFailingFileIsToldAndTheRestGoOn",
                      {"a", "b", "c"},
                      "b",
                      {},
                      0,
                      {"start 3", "step", "0%", "done 1", "step", "failed b: disk full", "50%", "done 2",
                       "step", "100%", "done 3", "finish", "reset"},
                      2,
                      1,
                      false},
        TProgressCase{"CancelFinishesTheFileInHandOnly",
                      {"a", "b", "c"},
                      {},
                      {},
                      2,
                      {"start 3", "step", "0%", "done 1", "step", "50%", "done 2", "finish", "reset"},
                      2,
                      0,
                      true},
        TProgressCase{
            "OneFileHasNoFormAndNoSteps", {"a"}, "a", {}, 0, {"failed a: disk full", "reset"}, 0, 1, false},
        TProgressCase{"WorkThatThrowsStillEndsTheForm",
                      {"a", "b", "c"},
                      {},
                      "b",
                      0,
                      {"start 3", "step", "0%", "done 1", "step", "finish", "reset"},
                      0,
                      0,
                      false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(BatchProgress, ACancelEndsOnlyTheBatchItWasPressedIn)
{
    testsupport::TFakeMainWindow window;
    const auto work = [](const QString&, QString&) { return TBatchResult::Done; };
    QObject::connect(&window.BatchProgress(), &TBatchProgress::Stepping,
                     [&] { window.BatchProgress().Cancel(); });
    EXPECT_EQ(window.RunBatch({"a", "b", "c"}, QString(), work).Done, 1);
    QObject::disconnect(&window.BatchProgress(), &TBatchProgress::Stepping, nullptr, nullptr);

    const TBatchRun next = window.RunBatch({"a", "b", "c"}, QString(), work);
    EXPECT_EQ(next.Done, 3);
    EXPECT_FALSE(next.Cancelled);
}

} // namespace
