// Thumbnail catalogue: storing the rows of one 10,000-file folder and loading that folder back.
// Targets: at least 5,000 stored rows per second; a 10,000-row folder loaded in under 0.5 s.
#include "TestSupport.h"
#include "core/qmDm.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Rows per pass; BM_LoadFolder also expects exactly this many entries back.
constexpr int Rows = 10000;
constexpr int ThumbBytes = 8 * 1024; // a 160-pixel JPEG thumbnail

// Built once through TheFolder: an isolated environment, Rows stub files on disk, one thumbnail
// item and one recorded write time per file, and a connected catalogue.
struct Folder
{
    testsupport::TempDir dir;
    fs::path photos = dir / "photos";
    std::unique_ptr<TDM> dm;
    std::vector<TThumbInfo> items;
    TFileWriteTimes times;

    Folder()
    {
        testsupport::IsolateEnvironment();
        // Set before the TDM below is constructed, so that whatever it reads of XDG_DATA_HOME
        // points into dir.
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        fs::create_directories(photos);
        QByteArray thumb(ThumbBytes, '\0');
        // Every item shares this one buffer's contents.
        for (int i = 0; i < ThumbBytes; ++i)
            thumb[i] = char((i * 7919) >> 3);
        for (int i = 0; i < Rows; ++i) {
            const fs::path file = photos / ("IMG_" + std::to_string(10000 + i) + ".JPG");
            // Only the SOI and EOI markers: the file has to exist and carry a write time.
            testsupport::WriteFileBytes(file, {0xFF, 0xD8, 0xFF, 0xD9});
            TThumbInfo item;
            item.FileName = QString::fromStdString(file.string());
            item.ImageWidth = 4000;
            item.ImageHeight = 3000;
            item.ThumbStream = thumb;
            items.push_back(item);
            // Keyed by the bare file name, with the time read back from the file just written;
            // BM_LoadFolder hands these to LoadThumbnails.
            times.insert(QString::fromStdString(file.filename().string()),
                         ReadFileTimes(item.FileName).Write);
        }
        const QString program =
            QString::fromStdString(fs::read_symlink("/proc/self/exe").parent_path().string());
        // Constructed only after the files and the environment are in place; a failed connection
        // throws out of the static set-up.
        dm = std::make_unique<TDM>(nullptr, program);
        if (!dm->Connected)
            throw std::runtime_error("catalogue not connected");
    }

    // Empties FILES so that every Store starts from no rows.
    void Clear() { dm->Catalog().Exec("DELETE FROM FILES"); }
    void Store()
    {
        // Each item is saved, then FlushThumbnails runs, so the measured time includes the flush.
        for (const TThumbInfo& item : items)
            dm->SaveThumbnail(item, false);
        dm->FlushThumbnails();
    }
};

Folder& TheFolder()
{
    // Built on first use and shared by both benchmarks for the rest of the run.
    static Folder folder;
    return folder;
}

void BM_StoreFolderRows(benchmark::State& state)
{
    Folder& f = TheFolder();
    for (auto _ : state) {
        // The clearing is kept out of the timing; only the Rows saves and the flush are measured.
        state.PauseTiming();
        f.Clear();
        state.ResumeTiming();
        f.Store();
    }
    // kIsRate divides by the elapsed time: 10,000 rows in 2 s per iteration gives 5,000 rows per
    // second, the target.
    state.counters["rows_per_s"] =
        benchmark::Counter(double(Rows) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreFolderRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFolder(benchmark::State& state)
{
    Folder& f = TheFolder();
    // Refilled once before the loop, so the catalogue holds Rows rows whatever the store benchmark
    // left behind.
    f.Clear();
    f.Store();
    for (auto _ : state) {
        TThumbsCache cache;
        QString reason;
        if (!f.dm->LoadThumbnails(cache, QString::fromStdString(f.photos.string()), f.times, true, reason)) {
            state.SkipWithError(reason.toStdString().c_str());
            break;
        }
        // Fewer entries than Rows counts as a failure and ends the run.
        if (cache.size() != size_t(Rows)) {
            state.SkipWithError("not every row came back");
            break;
        }
        // Keeps the loaded cache from being optimised away.
        benchmark::DoNotOptimize(cache.data());
    }
}
BENCHMARK(BM_LoadFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
