// The search thread: the walk, the hand-over in blocks, stopping, and restarting while it runs.
#include "SearchFixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace searchfixture;

namespace {

// count empty ".jpg" files named prefix + n in folder; a file-name search reads none of them.
void WriteEmptyFiles(const fs::path& folder, const std::string& prefix, int count)
{
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i)
        testsupport::WriteFileBytes(folder / (prefix + std::to_string(i) + ".jpg"), {});
}

TSearchJob NameJob(const fs::path& root, const char* text)
{
    TSearchJob job = MakeSearchJob({Condition("Filename", 0, QString::fromLatin1(text))}, 1,
                                   {QString::fromStdString(root.string())});
    return job;
}

struct TCollected
{
    std::vector<QStringList> Batches;
    QStringList Rest;
    int Ends = 0;
};

void Collect(TSearchRun& run, TCollected& collected)
{
    QObject::connect(&run, &TSearchRun::Progress,
                     [&](const QStringList& paths) { collected.Batches.push_back(paths); });
    QObject::connect(&run, &TSearchRun::Ended, [&](const QStringList& paths) {
        collected.Rest = paths;
        ++collected.Ends;
    });
}

TEST(SearchRun, HandsHitsOverInBlocksOfAHundred)
{
    testsupport::TempDir dir;
    WriteEmptyFiles(dir / "one", "hit", 180);
    WriteEmptyFiles(dir / "two", "hit", 170);
    WriteEmptyFiles(dir / "two", "miss", 40);
    TSearchRun run;
    TCollected collected;
    Collect(run, collected);
    run.Start(NameJob(dir.path(), "hit"), 1);
    ASSERT_TRUE(WaitEnded(run));
    QSet<QString> all;
    for (const QStringList& batch : collected.Batches) {
        EXPECT_EQ(batch.size() % TSearchWorker::BlockSize, 0) << batch.size();
        all.unite(QSet<QString>(batch.begin(), batch.end()));
    }
    all.unite(QSet<QString>(collected.Rest.begin(), collected.Rest.end()));
    EXPECT_EQ(all.size(), 350);
    EXPECT_EQ(collected.Ends, 1);
    EXPECT_FALSE(run.Running());
}

// A restart while a search runs ends that search first and drops what it had not handed over:
// nothing of an earlier search reaches the list after a restart.
TEST(SearchRun, RestartDropsTheRunningSearch)
{
    testsupport::TempDir dir;
    for (int folder = 0; folder < 6; ++folder) {
        WriteEmptyFiles(dir / ("f" + std::to_string(folder)), "old", 150);
        WriteEmptyFiles(dir / ("f" + std::to_string(folder)), "new", 150);
    }
    TSearchRun run;
    QString current;
    int stale = 0;
    int ends = 0;
    QSet<QString> lastFound;
    QObject::connect(&run, &TSearchRun::Progress, [&](const QStringList& paths) {
        for (const QString& path : paths) {
            stale += QFileInfo(path).fileName().startsWith(current) ? 0 : 1;
            lastFound.insert(path);
        }
    });
    QObject::connect(&run, &TSearchRun::Ended, [&](const QStringList& paths) {
        ++ends;
        for (const QString& path : paths) {
            stale += QFileInfo(path).fileName().startsWith(current) ? 0 : 1;
            lastFound.insert(path);
        }
    });
    for (int round = 0; round < 40; ++round) {
        current = round % 2 ? QStringLiteral("new") : QStringLiteral("old");
        lastFound.clear();
        run.Start(NameJob(dir.path(), round % 2 ? "new" : "old"), 1);
        // Let the thread get somewhere (or nowhere) before the next restart.
        usleep(useconds_t(round * 150));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitEnded(run));
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(lastFound.size(), 900);
    // Restarts end the old search silently; only the last one ends with Ended (sometimes an earlier
    // one ended on its own before it was replaced).
    EXPECT_GE(ends, 1);
}

TEST(SearchRun, StopEndsTheSearchAndKeepsItsHits)
{
    testsupport::TempDir dir;
    for (int folder = 0; folder < 20; ++folder)
        WriteEmptyFiles(dir / ("f" + std::to_string(folder)), "hit", 200);
    TSearchRun run;
    TCollected collected;
    Collect(run, collected);
    run.Start(NameJob(dir.path(), "hit"), 50);
    run.Stop();
    EXPECT_FALSE(run.Running());
    EXPECT_EQ(collected.Ends, 1);
    run.Stop();
    EXPECT_EQ(collected.Ends, 1) << "a second Stop reports nothing";
}

// Links are never followed (a loop would never end) nor taken as files (a file would count twice).
TEST(SearchRun, WalkSkipsSymbolicLinks)
{
    testsupport::TempDir dir;
    WriteEmptyFiles(dir / "a", "hit", 3);
    WriteEmptyFiles(dir / "a" / "b", "hit", 2);
    fs::create_directory_symlink(dir.path(), dir / "a" / "b" / "loop");
    fs::create_symlink(dir / "a" / "hit0.jpg", dir / "a" / "hitlink.jpg");
    fs::create_directory_symlink(dir / "a", dir / "outside");
    const QStringList found = RunToEnd(NameJob(dir.path(), "hit"));
    EXPECT_EQ(Relative(found, dir.path()),
              (QSet<QString>{"a/hit0.jpg", "a/hit1.jpg", "a/hit2.jpg", "a/b/hit0.jpg", "a/b/hit1.jpg"}));
    // A root that is a link is what the user chose: it is walked, the links below it are not.
    EXPECT_EQ(RunToEnd(NameJob(dir / "outside", "hit")).size(), 5);
}

} // namespace
