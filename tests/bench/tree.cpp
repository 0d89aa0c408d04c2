// The folder tree while a folder it shows expanded is busy: a folder of 1,000 files, expanded in the
// tree, where another thread creates and deletes 100 files a second each (a download, a copy from a
// card). Reports the window thread's processor use in percent of one core (target: below 5) and the
// longest the window thread did not get to its events (max_block_ms, target: below 50); the same
// figures for the tree left alone (idle_cpu_pct) show what the measuring itself costs.
#include "BenchPictures.h"
#include "ui/qmFrTree.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <time.h>

namespace fs = std::filesystem;

namespace {

constexpr int Files = 1000;
constexpr int ChangesPerSecond = 100;
constexpr int Seconds = 10;
const fs::path Root = "/tmp/quillon-bench-tree";
const fs::path Busy = Root / "busy";

void MakeFolder()
{
    fs::remove_all(Root);
    fs::create_directories(Busy);
    for (const char* sub : {"albums", "raw", "sorted"})
        fs::create_directories(Busy / sub);
    for (int i = 0; i < Files; ++i)
        std::ofstream(Busy / ("IMG_" + std::to_string(1000 + i) + ".jpg")) << "x";
}

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct TFigures
{
    double CpuPct = 0;
    double MaxBlockMs = 0;
};

// Runs the window thread's events for Seconds while churn (when set) creates and deletes files in
// the busy folder on a thread of its own.
TFigures Run(bool churn)
{
    std::atomic<bool> stop{false};
    std::thread worker;
    if (churn) {
        worker = std::thread([&stop] {
            auto next = std::chrono::steady_clock::now();
            const auto step = std::chrono::microseconds(1000000 / ChangesPerSecond);
            for (long i = 0; !stop; ++i) {
                const fs::path made = Busy / ("part_" + std::to_string(i) + ".tmp");
                std::ofstream(made) << "x";
                if (i >= 10)
                    fs::remove(Busy / ("part_" + std::to_string(i - 10) + ".tmp"));
                next += step;
                std::this_thread::sleep_until(next);
            }
        });
    }
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(5);
    qint64 longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    const double cpuBefore = ThreadCpuSeconds();
    clock.start();
    sinceTick.start();
    tick.start();
    while (clock.elapsed() < Seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    tick.stop();
    stop = true;
    if (worker.joinable())
        worker.join();
    for (const auto& entry : fs::directory_iterator(Busy)) {
        if (entry.path().extension() == ".tmp")
            fs::remove(entry.path());
    }
    return {cpu / wall * 100, double(longest) / 1e6};
}

void BM_TreeOverABusyFolder(benchmark::State& state)
{
    bench::App();
    MakeFolder();
    auto tree = std::unique_ptr<TFrTree>(TFrParent::Create<TFrTree>());
    tree->resize(300, 700);
    tree->show();
    const QString busy = QString::fromStdString(Busy.string());
    if (!tree->BrowseTo(busy)) {
        state.SkipWithError("the busy folder is not in the tree");
        return;
    }
    // The tree settles (folders read, sub-folders of the busy one shown) before anything is measured.
    QTest::qWait(2000);
    const TFigures idle = Run(false);
    TFigures busyFigures;
    for (auto _ : state)
        busyFigures = Run(true);
    if (!tree->VET->isExpanded(tree->VET->currentIndex()))
        state.SkipWithError("the busy folder was not kept expanded");
    state.counters["window_cpu_pct"] = busyFigures.CpuPct;
    state.counters["max_block_ms"] = busyFigures.MaxBlockMs;
    state.counters["idle_cpu_pct"] = idle.CpuPct;
    state.counters["idle_max_block_ms"] = idle.MaxBlockMs;
}
BENCHMARK(BM_TreeOverABusyFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
