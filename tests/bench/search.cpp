// The metadata search over 10,000 camera JPEGs (small pictures carrying the Exif blocks and maker
// notes of the sample cameras), for a Model and an ISO condition. Measured in the same run:
//  - BM_BareParamsReads: the parameters-only reads of the same files, nothing else;
//  - BM_Search/0: the search thread with the window thread's 50 ms hand-over; /1 the same with the
//    hits going into the browser's result list, as in the program;
//  - BM_ExiftoolFastIf: exiftool -fast -if with the same conditions over the same tree.
// Compare files_per_s; max_stall_ms is the longest gap of a 2 ms timer on the window thread
// while the search ran (the window is blocked for that long at most).
#include "BenchPictures.h"
#include "TestSupport.h"
#include "core/ParentFrame.h"
#include "imaging/ImageIO.h"
#include "tools/SearchWorker.h"
#include "ui/qmFrBrowser.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr int FileCount = 10000;
constexpr int PerFolder = 100;

struct TTree
{
    std::unique_ptr<testsupport::TempDir> Dir;
    std::vector<QString> Paths;
    bool Ok = false;
};

// Small pictures with the Exif of each sample camera, copied round-robin into 100 folders.
const TTree& Tree()
{
    static const TTree tree = [] {
        // Settings and data of this run stay in its own folders.
        testsupport::IsolateEnvironment();
        TTree t;
        t.Dir = std::make_unique<testsupport::TempDir>();
        const std::vector<std::vector<uint8_t>> templates = bench::CameraPictures(t.Dir->path());
        if (templates.empty())
            return t;
        for (int i = 0; i < FileCount; ++i) {
            const fs::path folder = t.Dir->path() / "photos" / ("folder" + std::to_string(i / PerFolder));
            if (i % PerFolder == 0)
                fs::create_directories(folder);
            const fs::path file = folder / ("IMG_" + std::to_string(i) + ".jpg");
            testsupport::WriteFileBytes(file, templates[size_t(i) % templates.size()]);
            t.Paths.push_back(QString::fromStdString(file.string()));
        }
        t.Ok = true;
        return t;
    }();
    return tree;
}

TSearchConditions Conditions()
{
    TSearchCondition model;
    model.FieldName = QStringLiteral("Model");
    model.Text = QStringLiteral("canon");
    model.Choice = 0; // contains
    TSearchCondition iso;
    iso.FieldName = QStringLiteral("ISOSpeedRatings");
    iso.IntValue = 50;
    iso.Choice = 1; // greater than
    return {model, iso};
}

void BM_BareParamsReads(benchmark::State& state)
{
    const TTree& tree = Tree();
    if (!tree.Ok) {
        state.SkipWithError("no corpus or no exiftool");
        return;
    }
    TImageIO io;
    int64_t read = 0;
    for (auto _ : state)
        for (const QString& path : tree.Paths)
            read += io.ReadParamsFromFile(path) ? 1 : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * FileCount);
    state.counters["files_per_s"] =
        benchmark::Counter(double(state.iterations()) * FileCount, benchmark::Counter::kIsRate);
    state.counters["readable"] = double(read) / double(state.iterations());
}
BENCHMARK(BM_BareParamsReads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Search(benchmark::State& state)
{
    bench::App();
    const TTree& tree = Tree();
    if (!tree.Ok) {
        state.SkipWithError("no corpus or no exiftool");
        return;
    }
    std::unique_ptr<TFrBrowser> browser;
    if (state.range(0) == 1) {
        browser.reset(TFrParent::Create<TFrBrowser>());
        browser->SetListMode(1);
    }
    const QString root = QString::fromStdString((tree.Dir->path() / "photos").string());
    int64_t hits = 0;
    qint64 maxStall = 0;
    for (auto _ : state) {
        if (browser)
            browser->SetResultFiles({});
        TSearchRun run;
        int found = 0;
        QObject::connect(&run, &TSearchRun::Progress, [&](const QStringList& paths) {
            found += int(paths.size());
            if (browser)
                browser->AddResultFiles(paths);
        });
        QEventLoop loop;
        QObject::connect(&run, &TSearchRun::Ended, [&](const QStringList& paths) {
            found += int(paths.size());
            if (browser)
                browser->AddResultFiles(paths);
            loop.quit();
        });
        QTimer stallTimer;
        QElapsedTimer clock;
        qint64 last = 0;
        QObject::connect(&stallTimer, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            maxStall = std::max(maxStall, now - last);
            last = now;
        });
        clock.start();
        stallTimer.start(2);
        run.Start(MakeSearchJob(Conditions(), 1, {root}), 50);
        loop.exec();
        stallTimer.stop();
        maxStall = std::max(maxStall, clock.elapsed() - last);
        hits = found;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FileCount);
    state.counters["files_per_s"] =
        benchmark::Counter(double(state.iterations()) * FileCount, benchmark::Counter::kIsRate);
    state.counters["hits"] = double(hits);
    state.counters["max_stall_ms"] = double(maxStall);
}
BENCHMARK(BM_Search)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ExiftoolFastIf(benchmark::State& state)
{
    const TTree& tree = Tree();
    if (!tree.Ok) {
        state.SkipWithError("no corpus or no exiftool");
        return;
    }
    int64_t hits = 0;
    for (auto _ : state) {
        std::string output;
        testsupport::RunProgram({"exiftool", "-fast", "-q", "-q", "-r", "-if",
                                 "$Model =~ /canon/i and $ISO > 50", "-p", "$FilePath",
                                 (tree.Dir->path() / "photos").string()},
                                &output);
        hits = std::count(output.begin(), output.end(), '\n');
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FileCount);
    state.counters["files_per_s"] =
        benchmark::Counter(double(state.iterations()) * FileCount, benchmark::Counter::kIsRate);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_ExiftoolFastIf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
