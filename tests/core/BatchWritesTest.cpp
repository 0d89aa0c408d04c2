/*
 * Tests TBatchWrites, which runs each added write callback off the calling thread and hands
 * outcomes back in the order the files were added. A callback fills an error string and returns
 * success, and an exception it throws becomes a failed outcome carrying the exception's message.
 * The first test holds back the first write to show that finished later outcomes stay hidden
 * behind it. The second checks the cap on writes running at once and that writes of one path never
 * overlap and keep their order. The third drives RunBatch on a recording window and checks its
 * counts and failure reports.
 */
#include "core/BatchWrites.h"

#include "FakeMainWindow.h"
#include "GuiTestApp.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Collects the paths of the outcomes in their given order so a whole sequence is checked in one
// assertion.
QStringList Paths(const std::vector<TBatchWrites::TOutcome>& outcomes)
{
    QStringList paths;
    for (const auto& outcome : outcomes)
        paths.append(outcome.Path);
    return paths;
}

TEST(BatchWrites, OutcomesComeInTheOrderOfTheFilesWithTheirReasons)
{
    TBatchWrites writes(4, 8);
    std::atomic<bool> release{false}, lastDone{false};
    // The first write waits until the test lets it go: the later ones, finished, wait behind it.
    writes.Add(QStringLiteral("a"), [&](QString&, bool&) {
        while (!release)
            std::this_thread::sleep_for(1ms);
        return true;
    });
    writes.Add(QStringLiteral("b"), [](QString& error, bool&) {
        error = QStringLiteral("cannot write the file");
        return false;
    });
    writes.Add(QStringLiteral("c"),
               [](QString&, bool&) -> bool { throw std::runtime_error("out of memory"); });
    writes.Add(QStringLiteral("d"), [&](QString&, bool&) {
        lastDone = true;
        return true;
    });
    // Waiting for d and then 5 ms more lets b, c and d finish, so an empty TakeFinished shows that
    // finished outcomes are held behind a's unfinished one.
    while (!lastDone)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(writes.TakeFinished().empty()) << "outcomes handed back before the first file's";
    release = true;

    // WaitAll blocks until every write has run; c's exception text becomes its Error just like b's
    // filled-in reason.
    const auto outcomes = writes.WaitAll();
    ASSERT_EQ(Paths(outcomes), (QStringList{"a", "b", "c", "d"}));
    EXPECT_TRUE(outcomes[0].Ok);
    EXPECT_FALSE(outcomes[1].Ok);
    EXPECT_EQ(outcomes[1].Error, QStringLiteral("cannot write the file"));
    EXPECT_FALSE(outcomes[2].Ok);
    EXPECT_EQ(outcomes[2].Error, QStringLiteral("out of memory"));
    EXPECT_TRUE(outcomes[3].Ok);
    // Outcomes are handed back once: after the first WaitAll nothing is left.
    EXPECT_TRUE(writes.WaitAll().empty());
}

TEST(BatchWrites, AtMostMaxPendingRunAndOneFileIsWrittenOnceAtATimeInOrder)
{
    constexpr int MaxPending = 3;
    std::atomic<int> running{0}, mostRunning{0};
    std::mutex mutex;
    std::map<QString, int> writing;            // writes of a path under way
    std::map<QString, std::vector<int>> order; // the writes of a path, as they ran
    bool overlapped = false;
    {
        TBatchWrites writes(6, MaxPending);
        // Thirty writes spread round-robin over four paths, each recording how many writes run at
        // once and, per path, how many are under way and in what order the indices ran.
        for (int i = 0; i < 30; ++i) {
            const QString path = QStringLiteral("file%1").arg(i % 4);
            writes.Add(path, [&, path, i](QString&, bool&) {
                const int now = ++running;
                // Raises mostRunning to now: a failed compare-exchange reloads seen, and the loop
                // ends once the stored maximum is at least now.
                for (int seen = mostRunning; now > seen && !mostRunning.compare_exchange_weak(seen, now);) {
                }
                {
                    const std::lock_guard lock(mutex);
                    // A count above zero before this write's increment means another write of the
                    // same path had started and not yet finished.
                    overlapped |= writing[path]++ > 0;
                    order[path].push_back(i);
                }
                // The sleep keeps each write alive long enough for overlaps and the running count
                // to show.
                std::this_thread::sleep_for(2ms);
                {
                    const std::lock_guard lock(mutex);
                    --writing[path];
                }
                --running;
                return true;
            });
        }
        // The destructor waits for every write.
    }
    EXPECT_LE(mostRunning.load(), MaxPending);
    EXPECT_FALSE(overlapped);
    for (const auto& [path, runs] : order) {
        SCOPED_TRACE(path.toStdString());
        // i % 4 gives file0 and file1 eight writes (up to i = 28 and 29) and file2 and file3
        // seven: 30 / 4 is 7, plus one for the two paths that sort below file2.
        EXPECT_EQ(runs.size(), 30u / 4 + (path < QStringLiteral("file2") ? 1 : 0));
        EXPECT_TRUE(std::is_sorted(runs.begin(), runs.end()));
    }
}

// A main window that keeps the reported failures.
class TRecordingWindow : public testsupport::TFakeMainWindow
{
public:
    // Records each failure the batch progress reports as "path: reason".
    TRecordingWindow()
    {
        QObject::connect(&BatchProgress(), &TBatchProgress::FileFailed,
                         [this](const QString& path, const QString& reason) {
                             Errors.append(path + QStringLiteral(": ") + reason);
                         });
    }
    QStringList Errors;
};

TEST(BatchWrites, ABatchTellsEveryFailureInFileOrderAndReturnsOnlyWhenAllIsWritten)
{
    if (!EnsureGuiApp())
        GTEST_SKIP() << "no QApplication";
    TRecordingWindow window;
    TBatchWrites writes;
    std::atomic<int> written{0};
    // b fails in the work itself, e is skipped, and the rest queue a write that fails for a and d:
    // written is 4 (a, c, d, f), Done is 2 (c, f), Failed is 3 (a, b, d).
    const auto work = [&](const QString& path, QString& error) {
        if (path == QStringLiteral("b")) {
            error = QStringLiteral("cannot read the file");
            return TBatchResult::Failed;
        }
        if (path == QStringLiteral("e"))
            return TBatchResult::Skipped;
        writes.Add(path, [&, path](QString& reason, bool&) {
            // a fails only after b was found unreadable on the loop's thread.
            std::this_thread::sleep_for(path == QStringLiteral("a") ? 30ms : 1ms);
            ++written;
            reason = QStringLiteral("disk full");
            return path != QStringLiteral("a") && path != QStringLiteral("d");
        });
        return TBatchResult::Queued;
    };
    const TBatchRun run =
        window.RunBatch({"a", "b", "c", "d", "e", "f"}, QStringLiteral("mess_saving_data"), work, &writes);

    EXPECT_EQ(written.load(), 4);
    EXPECT_EQ(run.Done, 2);
    EXPECT_EQ(run.Failed, 3);
    EXPECT_FALSE(run.Cancelled);
    // a's failure arrives after b's, yet the report list follows file order.
    EXPECT_EQ(window.Errors, (QStringList{"a: disk full", "b: cannot read the file", "d: disk full"}));
}

} // namespace
