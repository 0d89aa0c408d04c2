// Loads report how far they have come: rising percentages that end at 100 and one end signal, only
// for loads that take long enough to notice, and across threads as queued signals.
#include "TestSupport.h"
#include "imaging/ImageIO.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

struct TRecorder
{
    std::vector<int> Percents;
    int Finished = 0;

    void Listen(TLoadProgress& progress, QObject* context)
    {
        QObject::connect(&progress, &TLoadProgress::Progress, context,
                         [this](int p) { Percents.push_back(p); });
        QObject::connect(&progress, &TLoadProgress::FinishWork, context, [this] { ++Finished; });
    }
};

// A picture saved through the layer's own writers: a striped TIFF and a baseline JPEG.
QString SavePicture(const testsupport::TempDir& dir, const char* name)
{
    TImageIO io;
    io.Bitmap = QImage(300, 400, QImage::Format_RGB32);
    io.Bitmap.fill(qRgb(30, 120, 200));
    const QString path = QString::fromStdString((dir / name).string());
    EXPECT_TRUE(io.SaveNewFile(path, false)) << io.errorString().toStdString();
    return path;
}

TEST(LoadProgress, PercentagesRiseToAHundredAndTheEndIsToldOnce)
{
    testsupport::TempDir dir;
    for (const char* name : {"striped.tif", "baseline.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = SavePicture(dir, name);
        TImageIO io;
        io.Progress.ShowAfterMs = 0;
        QObject context;
        TRecorder recorder;
        recorder.Listen(io.Progress, &context);
        ASSERT_TRUE(io.LoadFromFile(path));
        ASSERT_GE(recorder.Percents.size(), 2u);
        EXPECT_TRUE(
            std::is_sorted(recorder.Percents.begin(), recorder.Percents.end(), std::less_equal<int>()) &&
            std::adjacent_find(recorder.Percents.begin(), recorder.Percents.end()) ==
                recorder.Percents.end());
        EXPECT_EQ(recorder.Percents.back(), 100);
        EXPECT_EQ(recorder.Finished, 1);

        // A parameters-only read is no load.
        recorder = {};
        ASSERT_TRUE(io.ReadParamsFromFile(path));
        EXPECT_TRUE(recorder.Percents.empty());
        EXPECT_EQ(recorder.Finished, 0);
    }
}

// A load shorter than the threshold shows nothing, and so needs no clearing either.
TEST(LoadProgress, AShortLoadShowsNothing)
{
    testsupport::TempDir dir;
    const QString path = SavePicture(dir, "small.tif");
    TImageIO io;
    io.Progress.ShowAfterMs = 3600 * 1000;
    QObject context;
    TRecorder recorder;
    recorder.Listen(io.Progress, &context);
    ASSERT_TRUE(io.LoadFromFile(path));
    EXPECT_TRUE(recorder.Percents.empty());
    EXPECT_EQ(recorder.Finished, 0);
}

// A worker's load reaches a receiver of the window thread through its event queue, never by a call
// on the worker's thread.
TEST(LoadProgress, AWorkersLoadReachesTheWindowThreadQueued)
{
    testsupport::TempDir dir;
    const QString path = SavePicture(dir, "worker.tif");
    // Queued signals need this thread's event queue.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app.emplace(argc, argv);
    TImageIO io;
    io.Progress.ShowAfterMs = 0;
    QObject context; // lives on this thread
    std::vector<Qt::HANDLE> threads;
    TRecorder recorder;
    recorder.Listen(io.Progress, &context);
    QObject::connect(&io.Progress, &TLoadProgress::Progress, &context,
                     [&threads](int) { threads.push_back(QThread::currentThreadId()); });
    bool loaded = false;
    std::thread worker([&] { loaded = io.LoadFromFile(path); });
    worker.join();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(recorder.Percents.empty()); // nothing delivered before the queue runs
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.Finished, 1);
    ASSERT_FALSE(threads.empty());
    for (Qt::HANDLE t : threads)
        EXPECT_EQ(t, QThread::currentThreadId());
}

} // namespace
