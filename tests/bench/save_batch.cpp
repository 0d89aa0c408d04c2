// A batch save of one Exif and one IPTC edit into 1,000 camera-sized JPEGs that carry real cameras'
// metadata (made once in /tmp), through the main window as the Save button runs it: wait form, the
// save service's read of each file, backup, one rewrite per file, times and mode put back. Against
// replacing the same files with their own bytes through the safe-write helper on the batch's writers
// in the same run (the least a durable rewrite of these files costs on this disk: every rewrite
// flushes), and, for reference, against copying them plainly and durably.
// Target: ratio_to_replace <= 1.1.
#include "BenchPictures.h"
#include "TestSupport.h"
#include "core/BatchWrites.h"
#include "core/qmDm.h"
#include "mainwindow/qmMainForm.h"
#include "platform/SafeWrite.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "widgets/MetaGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int Files = 1000;
constexpr int Width = 3000;
constexpr int Height = 2000;
const fs::path Source = "/tmp/quillon-bench-save/source";

// The camera files of the corpus whose metadata segments the pictures carry, in turn.
const char* const Cameras[] = {"Canon_40D.jpg",          "Canon_PowerShot_S40.jpg", "DSCN0010.jpg",
                               "Kodak_CX7530.jpg",       "Nikon_COOLPIX_P1.jpg",    "Olympus_C8080WZ.jpg",
                               "Panasonic_DMC-FZ30.jpg", "Pentax_K10D.jpg",         "Sony_HDR-HC3.jpg",
                               "sanyo-vpcg250.jpg"};

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (int i = 0; i < Files; ++i)
        names.push_back("IMG_" + std::to_string(1000 + i) + ".jpg");
    return names;
}

// The APPn segments of a JPEG, SOI excluded.
std::vector<uint8_t> AppSegments(const std::vector<uint8_t>& jpeg)
{
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF)
        at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    return {jpeg.begin() + 2, jpeg.begin() + long(std::min(at, jpeg.size()))};
}

void MakeSource()
{
    const fs::path done = Source / ".complete";
    if (fs::exists(done))
        return;
    fs::create_directories(Source);
    std::vector<std::vector<uint8_t>> headers;
    for (const char* camera : Cameras)
        headers.push_back(AppSegments(testsupport::ReadFileBytes(testsupport::CorpusDir() / camera)));
    const std::vector<std::string> names = Names();
    bench::MakeJpegs(Files, Width, Height, [&](int i, std::span<const uint8_t> jpeg) {
        // SOI, the camera's segments, then the picture after its own JFIF segment.
        const std::vector<uint8_t>& header = headers[size_t(i) % headers.size()];
        const size_t afterJfif = 4 + (size_t(jpeg[4]) << 8 | jpeg[5]);
        std::vector<uint8_t> out;
        out.reserve(2 + header.size() + jpeg.size());
        out.push_back(0xFF);
        out.push_back(0xD8);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), jpeg.begin() + long(afterJfif), jpeg.end());
        testsupport::WriteFileBytes(Source / names[size_t(i)], out);
    });
    std::ofstream(done).put('1');
}

class TBenchMain : public TfmMain
{
public:
    static TBenchMain* Make()
    {
        if (!LoadLanguages({}))
            return nullptr;
        auto* window = new TBenchMain;
        window->AfterConstruction();
        return window;
    }
    using TfmMain::SaveChanges;
    int Errors = 0;

private:
    TBenchMain() : TfmMain(nullptr)
    {
        // Failures are counted instead of shown in a box.
        disconnect(&BatchProgress(), &TBatchProgress::FileFailed, this, nullptr);
        connect(&BatchProgress(), &TBatchProgress::FileFailed, this, [this] { ++Errors; });
    }
};

// The catalogue, the window and a working copy of the source folder.
struct TSetup
{
    testsupport::TempDir dir;
    fs::path work = dir / "photos";
    fs::path copies = dir / "copies";
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TBenchMain> window;
    QStringList paths;

    TSetup()
    {
        MakeSource();
        testsupport::IsolateEnvironment();
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        bench::App();
        dm = std::make_unique<TDM>(
            nullptr, QString::fromStdString(fs::read_symlink("/proc/self/exe").parent_path().string()));
        if (!dm->Connected)
            throw std::runtime_error("catalogue not connected");
        DM = dm.get();
        window.reset(TBenchMain::Make());
        if (!window)
            throw std::runtime_error("no language files");
        fs::create_directories(work);
        fs::create_directories(copies);
        for (const std::string& name : Names()) {
            fs::copy_file(Source / name, work / name);
            paths.append(QString::fromStdString((work / name).string()));
        }
        window->findChild<TfrExif*>("ExifPanel")->SetReadOnly(false);
        window->findChild<TfrIPTC*>("IptcPanel")->SetReadOnly(false);
    }

    // What the user types into the multi-selection before Save.
    void Edit(int round)
    {
        const QString value = QStringLiteral("Bench %1").arg(round);
        for (auto [model, field] :
             {std::pair{window->findChild<TfrExif*>("ExifPanel")->StrGrid->Model(), "Artist"},
              std::pair{window->findChild<TfrIPTC*>("IptcPanel")->StrGrid->Model(), "Headline"}}) {
            const int row = model->FindRow(QString::fromLatin1(field));
            model->setData(model->index(row, 1), value, Qt::EditRole);
        }
    }
};

std::unique_ptr<TSetup> setup;

TSetup& Setup()
{
    if (!setup)
        setup = std::make_unique<TSetup>();
    return *setup;
}

double copySeconds = 0;

void CopyAll(bool durable)
{
    TSetup& s = Setup();
    for (const std::string& name : Names()) {
        fs::copy_file(s.work / name, s.copies / name, fs::copy_options::overwrite_existing);
        if (durable) {
            const int fd = ::open((s.copies / name).c_str(), O_RDONLY);
            ::fsync(fd);
            ::close(fd);
        }
    }
}

void BM_CopyFilesOnce(benchmark::State& state)
{
    Setup();
    QElapsedTimer timer;
    double total = 0;
    for (auto _ : state) {
        timer.start();
        CopyAll(false);
        total += timer.nsecsElapsed() / 1e9;
    }
    copySeconds = total / double(state.iterations());
}
BENCHMARK(BM_CopyFilesOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CopyFilesDurably(benchmark::State& state)
{
    Setup();
    for (auto _ : state)
        CopyAll(true);
}
BENCHMARK(BM_CopyFilesDurably)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

double replaceSeconds = 0;

// What any safe rewrite of these files costs at the least: each read whole and replaced by its own
// bytes through the safe-write helper (temporary file, flush, rename, folder flush), on the batch's
// writers. The batch adds the reading of the metadata, the backups and the segment rewrites to this.
void BM_ReplaceFilesDurably(benchmark::State& state)
{
    TSetup& s = Setup();
    QElapsedTimer timer;
    double total = 0;
    for (auto _ : state) {
        timer.start();
        TBatchWrites writes;
        for (const std::string& name : Names()) {
            const fs::path file = s.work / name;
            writes.Add(QString::fromStdString(file.string()), [file](QString&, bool&) {
                return platform::ReplaceFileContents(file.string(), testsupport::ReadFileBytes(file));
            });
        }
        for (const TBatchWrites::TOutcome& outcome : writes.WaitAll())
            if (!outcome.Ok)
                state.SkipWithError("a file was not replaced");
        total += timer.nsecsElapsed() / 1e9;
    }
    replaceSeconds = total / double(state.iterations());
}
BENCHMARK(BM_ReplaceFilesDurably)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BatchSaveExifAndIptc(benchmark::State& state)
{
    TSetup& s = Setup();
    int round = 0;
    double total = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        // A new value each round, so that every round rewrites every file.
        s.Edit(++round);
        timer.start();
        if (!s.window->SaveChanges(s.paths) || s.window->Errors)
            state.SkipWithError("a file was not saved");
        total += timer.nsecsElapsed() / 1e9;
    }
    const double seconds = total / double(state.iterations());
    state.counters["files"] = Files;
    state.counters["ms_per_file"] = seconds * 1000 / Files;
    if (copySeconds > 0)
        state.counters["ratio_to_copy"] = seconds / copySeconds;
    if (replaceSeconds > 0)
        state.counters["ratio_to_replace"] = seconds / replaceSeconds;
}
BENCHMARK(BM_BatchSaveExifAndIptc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

// The window goes before the program's exit tears down Qt's own statics (a window destroyed after
// them crashes, and the working copies of the photographs would stay behind).
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup.reset();
    return 0;
}
