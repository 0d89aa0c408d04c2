// The catalogue at start: connecting a catalogue of 40,000 thumbnails, with the check of every page
// that finds a damaged file before it is used, and the two checks the engine offers, each alone.
// Target: the start stays under half a second.
#include "TestSupport.h"
#include "core/SqliteDb.h"
#include "core/qmDm.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr int Rows = 40000;
constexpr int ThumbBytes = 8 * 1024; // a 160-pixel JPEG thumbnail
constexpr int FolderRows = 500;      // thumbnails per folder

// Built once: Rows thumbnails spread over Rows / FolderRows = 80 folders, written through a TDM
// that is destroyed when the constructor ends, leaving only the catalogue path for the benchmarks.
struct Catalogue
{
    testsupport::TempDir dir;
    // The directory of the running benchmark binary, passed to every TDM made here.
    QString program = QString::fromStdString(fs::read_symlink("/proc/self/exe").parent_path().string());
    QString path;

    Catalogue()
    {
        testsupport::IsolateEnvironment();
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        TDM dm(nullptr, program);
        if (!dm.Connected)
            throw std::runtime_error("catalogue not connected");
        QByteArray thumb(ThumbBytes, '\0');
        for (int i = 0; i < ThumbBytes; ++i)
            thumb[i] = char((i * 7919) >> 3);
        for (int i = 0; i < Rows; ++i) {
            TThumbInfo item;
            // Integer division puts 500 consecutive items in each folder: item 1234 goes to
            // /photos/2/IMG_1234.JPG.
            item.FileName = QStringLiteral("/photos/%1/IMG_%2.JPG").arg(i / FolderRows).arg(i);
            // These paths are not on disk; every row gets the same date value 1.
            item.FileDateTime = 1;
            item.ImageWidth = 4000;
            item.ImageHeight = 3000;
            item.ThumbStream = thumb;
            dm.SaveThumbnail(item, false);
        }
        // Flushed before the TDM goes out of scope, so all 40,000 rows are in the file whose path
        // is kept.
        dm.FlushThumbnails();
        path = dm.GetCatalogPath();
    }
};

Catalogue& TheCatalogue()
{
    static Catalogue catalogue;
    return catalogue;
}

// Each iteration constructs and destroys a whole TDM over the filled catalogue, so the time covers
// the full start.
void BM_StartWithCatalogue(benchmark::State& state)
{
    Catalogue& c = TheCatalogue();
    for (auto _ : state) {
        TDM dm(nullptr, c.program);
        if (!dm.Connected) {
            state.SkipWithError("catalogue not connected");
            break;
        }
    }
    // The file size in megabytes, to set the start time against how much it has to read.
    state.counters["file_MB"] = double(fs::file_size(c.path.toStdString())) / 1e6;
}
BENCHMARK(BM_StartWithCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime();

void Check(benchmark::State& state, const char* pragma)
{
    Catalogue& c = TheCatalogue();
    TSqliteDb db;
    db.FileName = c.path;
    QString reason;
    if (!db.Connect(reason)) {
        state.SkipWithError(reason.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        TSqliteStatement check = db.Prepare(pragma);
        // No row, or any answer other than ok, fails the benchmark.
        if (!check.Step() || check.Text(0) != QLatin1String("ok")) {
            state.SkipWithError("the check did not answer ok");
            break;
        }
    }
}

void BM_QuickCheck(benchmark::State& state)
{
    Check(state, "PRAGMA quick_check(1)");
}
BENCHMARK(BM_QuickCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IntegrityCheck(benchmark::State& state)
{
    Check(state, "PRAGMA integrity_check(1)");
}
BENCHMARK(BM_IntegrityCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
