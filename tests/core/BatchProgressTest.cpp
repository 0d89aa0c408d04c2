/*
 * Checks how a batch run on a fake main window reports itself through the TBatchProgress signals.
 * TProgressLog turns each signal into a short string in Events. Each test appends a "back" marker
 * once RunBatch returns and then processes pending events, so the expected lists pin down the
 * order of signals relative to the return. In every expected list, "ended" follows "back", so
 * Ended arrives only through the event loop. The cases cover failing, cancelled, throwing,
 * single-file, reported, refused nested batches, and the wording of the closing message for
 * unchanged files.
 */
#include "core/BatchProgress.h"

#include "FakeMainWindow.h"
#include "GuiTestApp.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// What a batch tells the window, in order; Cancel is pressed during step CancelAt (from 1).
class TProgressLog
{
public:
    // Connects with no context object, so every lambda stays connected for as long as progress
    // lives and writes into this log.
    TProgressLog(TBatchProgress& progress, int cancelAt)
    {
        QObject::connect(&progress, &TBatchProgress::Started,
                         [this](int total) { Events << QStringLiteral("start %1").arg(total); });
        // steps_ starts at 0 and is pre-incremented, so the first Stepping makes it 1. A cancelAt
        // of 0 therefore never cancels, and a cancelAt of 2 cancels during the second step.
        QObject::connect(&progress, &TBatchProgress::Stepping, [this, &progress, cancelAt] {
            Events << QStringLiteral("step");
            if (++steps_ == cancelAt)
                progress.Cancel();
        });
        // The caption's count of files done.
        QObject::connect(&progress, &TBatchProgress::CaptionChanged, [this](const QString& caption) {
            // Takes the first space-separated word of the caption's second line. A caption whose
            // second line starts with "2 " logs "done 2"; a one-line caption logs "done " with
            // nothing after it.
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
        // Logs every reported file as "path: reason", comma-joined in the order the list holds
        // them.
        QObject::connect(&progress, &TBatchProgress::UnchangedFiles, [this](const QList<TBatchFile>& files) {
            QStringList named;
            for (const TBatchFile& file : files)
                named << file.Path + QStringLiteral(": ") + file.Reason;
            Events << QStringLiteral("unchanged ") + named.join(QStringLiteral(", "));
        });
        QObject::connect(&progress, &TBatchProgress::Ended, [this] { Events << QStringLiteral("ended"); });
    }
    // Filled in signal order; the tests themselves add the "back" marker.
    QStringList Events;

private:
    // Number of Stepping signals seen so far, compared with cancelAt.
    int steps_ = 0;
};

struct TProgressCase
{
    const char* Name;
    QStringList Files;
    // The file whose work fails, and the one whose work throws something that is no std::exception.
    QString FailOn, ThrowOn;
    // 0 means no cancel, because steps are counted from 1.
    int CancelAt;
    // The exact expected sequence, including "back" where RunBatch returned.
    QStringList Events;
    // Expected Done and Failed of the TBatchRun; for a throwing case, run is never assigned, so
    // these are compared with its default values.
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
    // Throws an int rather than a std::exception. A failed file sets error, which the log shows as
    // "failed <path>: disk full".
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
    // When work throws, RunBatch must pass the int on, and run keeps its defaults, hence Done 0,
    // Failed 0 and Cancelled false in that case.
    if (c.ThrowOn.isEmpty())
        run = window.RunBatch(c.Files, QString(), work);
    else
        EXPECT_THROW(window.RunBatch(c.Files, QString(), work), int);
    // What ran the batch settles its own state before anything held back meanwhile runs.
    log.Events << QStringLiteral("back");
    // Delivers what the run queued, which is where "ended" comes from in every case.
    QCoreApplication::processEvents();

    // Prints the actual sequence on failure so the differing step can be seen.
    EXPECT_EQ(log.Events, c.Events) << log.Events.join(u',').toStdString();
    EXPECT_EQ(run.Done, c.Done);
    EXPECT_EQ(run.Failed, c.Failed);
    EXPECT_EQ(run.Cancelled, c.Cancelled);
}

// Percents run 0, 50, 100 over three files, and "failed b" sits between b's "step" and its
// percent. Cancelling at step 2 still completes b (Done 2) and never starts c. A single file gets
// no start, step or percent events. Work that throws at b still logs "finish" and "reset" but no
// "failed".
INSTANTIATE_TEST_SUITE_P(
    Batches, BatchProgressTest,
    ::testing::Values(TProgressCase{"AFailingFileIsToldAndTheRestGoOn",
                                    {"a", "b", "c"},
                                    "b",
                                    {},
                                    0,
                                    {"start 3", "step", "0%", "done 1", "step", "failed b: disk full", "50%",
                                     "done 2", "step", "100%", "done 3", "finish", "reset", "back", "ended"},
                                    2,
                                    1,
                                    false},
                      TProgressCase{"CancelFinishesTheFileInHandOnly",
                                    {"a", "b", "c"},
                                    {},
                                    {},
                                    2,
                                    {"start 3", "step", "0%", "done 1", "step", "50%", "done 2", "finish",
                                     "reset", "back", "ended"},
                                    2,
                                    0,
                                    true},
                      TProgressCase{"OneFileHasNoFormAndNoSteps",
                                    {"a"},
                                    "a",
                                    {},
                                    0,
                                    {"failed a: disk full", "reset", "back", "ended"},
                                    0,
                                    1,
                                    false},
                      TProgressCase{"WorkThatThrowsStillEndsTheForm",
                                    {"a", "b", "c"},
                                    {},
                                    "b",
                                    0,
                                    {"start 3", "step", "0%", "done 1", "step", "finish", "reset", "back", "ended"},
                                    0,
                                    0,
                                    false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Cancelling in the first step leaves Done at 1. The following batch must then do all three files
// uncancelled, so a cancel must not carry over to the next batch.
TEST(BatchProgress, ACancelEndsOnlyTheBatchItWasPressedIn)
{
    testsupport::TFakeMainWindow window;
    const auto work = [](const QString&, QString&) { return TBatchResult::Done; };
    QObject::connect(&window.BatchProgress(), &TBatchProgress::Stepping,
                     [&] { window.BatchProgress().Cancel(); });
    EXPECT_EQ(window.RunBatch({"a", "b", "c"}, QString(), work).Done, 1);
    // Drops every Stepping connection, the cancelling lambda included, before the second run.
    QObject::disconnect(&window.BatchProgress(), &TBatchProgress::Stepping, nullptr, nullptr);

    const TBatchRun next = window.RunBatch({"a", "b", "c"}, QString(), work);
    EXPECT_EQ(next.Done, 3);
    EXPECT_FALSE(next.Cancelled);
}

// One report case: the files, the closing-message kind and form kind passed to RunBatch, and the
// expected log.
struct TReportCase
{
    const char* Name;
    QStringList Files;
    TMainWindowIntf::TBatchReport Report;
    TMainWindowIntf::TBatchForm Form;
    QStringList Events;
};

class BatchReportTest : public ::testing::TestWithParam<TReportCase>
{
};

// Files named "gone..." cannot be changed, "bad..." fail while written; the rest are done.
TEST_P(BatchReportTest, OneClosingMessageNamesEveryFileNotChangedOnceTheFormIsGone)
{
    const TReportCase& c = GetParam();
    testsupport::TFakeMainWindow window;
    TProgressLog log(window.BatchProgress(), 0);
    // gone → Unchanged, bad → Failed, same → Skipped, anything else → Done. Each of these still
    // advances the "done" count in the caption.
    const auto work = [](const QString& path, QString& error) {
        if (path.startsWith(QStringLiteral("gone"))) {
            error = QStringLiteral("no longer exists");
            return TBatchResult::Unchanged;
        }
        if (path.startsWith(QStringLiteral("bad"))) {
            error = QStringLiteral("disk full");
            return TBatchResult::Failed;
        }
        return path.startsWith(QStringLiteral("same")) ? TBatchResult::Skipped : TBatchResult::Done;
    };
    // The nullptr sits between the work and the form kind; the form and report come from the case.
    const TBatchRun run = window.RunBatch(c.Files, QString(), work, nullptr, c.Form, c.Report);
    log.Events << QStringLiteral("back");
    QCoreApplication::processEvents();
    EXPECT_EQ(log.Events, c.Events) << log.Events.join(u',').toStdString();
    // run.Unchanged must list the gone and bad files in file order; skipped "same" files are not
    // in it.
    QStringList unchanged;
    for (const TBatchFile& file : run.Unchanged)
        unchanged << file.Path;
    QStringList expected;
    for (const QString& path : c.Files)
        if (path.startsWith(QStringLiteral("gone")) || path.startsWith(QStringLiteral("bad")))
            expected << path;
    EXPECT_EQ(unchanged, expected);
}

using enum TMainWindowIntf::TBatchReport;
constexpr auto FromTwo = TMainWindowIntf::TBatchForm::FromTwoFiles;

// With Unchanged, one "unchanged" line comes after "reset" and before "back", naming gone and
// failed files alike. None gives no such line. A lone file under FromTwo shows no form: a gone
// file is still named, but a bad one is not, since "failed" already told of it. Under Always, the
// lone file gets start, step and 0%.
INSTANTIATE_TEST_SUITE_P(
    Batches, BatchReportTest,
    ::testing::Values(
        TReportCase{"GoneAndFailedFilesInOrderAfterTheForm",
                    {"a", "gone1", "bad", "same", "gone2"},
                    Unchanged,
                    FromTwo,
                    {"start 5",
                     "step",
                     "0%",
                     "done 1",
                     "step",
                     "25%",
                     "done 2",
                     "step",
                     "failed bad: disk full",
                     "50%",
                     "done 3",
                     "step",
                     "75%",
                     "done 4",
                     "step",
                     "100%",
                     "done 5",
                     "finish",
                     "reset",
                     "unchanged gone1: no longer exists, bad: disk full, gone2: no longer exists",
                     "back", "ended"}},
        TReportCase{
            "EveryFileChangedOrLeftAsItWasNeedsNoMessage",
            {"a", "same"},
            Unchanged,
            FromTwo,
            {"start 2", "step", "0%", "done 1", "step", "100%", "done 2", "finish", "reset", "back", "ended"}},
        TReportCase{"AnExportHasNoClosingMessage",
                    {"gone", "bad"},
                    None,
                    FromTwo,
                    {"start 2", "step", "0%", "done 1", "step", "failed bad: disk full", "100%", "done 2",
                     "finish", "reset", "back", "ended"}},
        TReportCase{"ASingleGoneFileIsNamed",
                    {"gone"},
                    Unchanged,
                    FromTwo,
                    {"reset", "unchanged gone: no longer exists", "back", "ended"}},
        TReportCase{"ASingleFileTheErrorBoxToldIsNotNamedAgain",
                    {"bad"},
                    Unchanged,
                    FromTwo,
                    {"failed bad: disk full", "reset", "back", "ended"}},
        TReportCase{
            "ASingleFileUnderTheFormTheErrorBoxToldIsNotNamedAgain",
            {"bad"},
            Unchanged,
            TMainWindowIntf::TBatchForm::Always,
            {"start 1", "step", "failed bad: disk full", "0%", "done 1", "finish", "reset", "back", "ended"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A batch asked for while one runs is refused, and the running one finishes all its files.
TEST(BatchProgress, NoBatchStartsInsideAnotherAndTheFirstRunsToItsEnd)
{
    testsupport::TFakeMainWindow window;
    TProgressLog log(window.BatchProgress(), 0);
    QStringList worked;
    const auto work = [&](const QString& path, QString&) {
        worked << path;
        return TBatchResult::Done;
    };
    TBatchRun inner;
    bool runningInside = false;
    // As a question answered between the files would: a second batch asked for during the second file.
    int steps = 0;
    // On the second step it records BatchRunning and then asks for a one-file and a two-file
    // batch; inner keeps the result of the last.
    QObject::connect(&window.BatchProgress(), &TBatchProgress::Stepping, [&] {
        if (++steps != 2)
            return;
        runningInside = window.BatchRunning();
        for (const QStringList& files : {QStringList{"x"}, QStringList{"x", "y"}})
            inner = window.RunBatch(files, QString(), work, nullptr,
                                    TMainWindowIntf::TBatchForm::FromTwoFiles, Unchanged);
    });
    const TBatchRun outer = window.RunBatch({"a", "b", "c"}, QString(), work);
    QCoreApplication::processEvents();

    EXPECT_TRUE(runningInside);
    // A refusal is reported as both Refused and Cancelled, with nothing done.
    EXPECT_TRUE(inner.Refused);
    EXPECT_TRUE(inner.Cancelled);
    EXPECT_EQ(inner.Done, 0);
    // Only the outer files reach work, so the refused batches ran no work at all.
    EXPECT_EQ(worked, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(outer.Done, 3);
    EXPECT_FALSE(outer.Cancelled || outer.Refused);
    // One form, one end: the refused batches showed nothing and ended nothing.
    EXPECT_EQ(log.Events.count(QStringLiteral("start 3")), 1);
    EXPECT_EQ(log.Events.filter(QStringLiteral("start")).size(), 1);
    EXPECT_EQ(log.Events.count(QStringLiteral("finish")), 1);
    EXPECT_EQ(log.Events.count(QStringLiteral("ended")), 1);
    EXPECT_EQ(log.Events.last(), QStringLiteral("ended"));
    EXPECT_FALSE(window.BatchRunning());

    // Once it has ended, the next batch runs; also after work that threw.
    const auto throws = [](const QString&, QString&) -> TBatchResult { throw 1; };
    // The throwing work needs an explicit TBatchResult return type to match the work signature.
    // After the throw, BatchRunning must be false again so the next batch is accepted.
    EXPECT_THROW(window.RunBatch({"a", "b"}, QString(), throws), int);
    EXPECT_FALSE(window.BatchRunning());
    worked.clear();
    EXPECT_EQ(window.RunBatch({"d"}, QString(), work).Done, 1);
    EXPECT_EQ(worked, QStringList{"d"});
}

// UnchangedFilesText groups files under each reason in the order reasons first appear.
TEST(BatchProgress, TheClosingMessageGroupsFilesByReasonAndStaysShort)
{
    const QList<TBatchFile> oneFolder = {
        {"/p/a.jpg", "no longer exists"}, {"/p/b.jpg", "disk full"}, {"/p/c.jpg", "no longer exists"}};
    // All files in one folder: only their file names are shown, comma-joined under their reason.
    EXPECT_EQ(UnchangedFilesText(oneFolder),
              "These files could not be changed:\n\nno longer exists\na.jpg, c.jpg\n\ndisk full\nb.jpg");
    // Files of several folders (search results) keep their folders; a long list ends in a count.
    const QList<TBatchFile> several = {{"/p/a.jpg", "gone"}, {"/q/a.jpg", "gone"}, {"/q/b.jpg", "gone"}};
    // Files from two folders keep full paths. With 2 as the limit, two paths are shown and the
    // third is counted as "... and 1 more".
    EXPECT_EQ(UnchangedFilesText(several, 2),
              "These files could not be changed:\n\ngone\n/p/a.jpg, /q/a.jpg\n\n... and 1 more");
    // A reason that names its file is one kind for all the files it is about; a longer path that
    // starts with the file's stays as it is.
    const QList<TBatchFile> naming = {
        {"/p/a.jpg", "no name leads to the file read as /p/a.jpg: No such file or directory"},
        {"/p/b.jpg", "no name leads to the file read as /p/b.jpg: No such file or directory"},
        {"/p/c.jpg", "/p/c.jpg is no longer the file that was read: the name now leads to /p/c.jpg.bak"},
        {"/p/d.jpg", "/p/d.jpg is no longer the file that was read: the name now leads to /p/d.jpg.bak"}};
    // The file's own path inside a reason becomes "…", so a and b share one reason. "/p/c.jpg.bak"
    // only starts with c's path and stays, which keeps c and d in separate groups.
    EXPECT_EQ(UnchangedFilesText(naming),
              QStringLiteral("These files could not be changed:\n\n"
                             "no name leads to the file read as \u2026: No such file or directory\na.jpg, b.jpg\n\n"
                             "\u2026 is no longer the file that was read: the name now leads to /p/c.jpg.bak\nc.jpg\n\n"
                             "\u2026 is no longer the file that was read: the name now leads to /p/d.jpg.bak\nd.jpg"));
    // Reasons that differ for each file: a reason's lines count too.
    QList<TBatchFile> reasons;
    for (int i = 0; i < 100; ++i)
        reasons.append({QStringLiteral("/p/%1.jpg").arg(i), QStringLiteral("cannot be reached: %1").arg(i)});
    // A hundred different reasons, one file each: the expected text shows files 0 to 11 and counts
    // the other 88, because each reason's line counts toward the limit as well as the names.
    const QString text = UnchangedFilesText(reasons);
    EXPECT_TRUE(text.contains(QStringLiteral("cannot be reached: 11\n11.jpg")));
    EXPECT_FALSE(text.contains(QStringLiteral("cannot be reached: 12")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("... and 88 more")));
}

} // namespace
