// Thumbnail browser over a folder of 1,000 camera-sized JPEGs without Exif thumbnails (made once in
// /tmp): the time until every thumbnail is made and stored, against libjpeg-turbo's 1/8-scaled
// decodes of the same files on all cores in the same run; then a second opening from the catalogue.
// Targets: ratio_to_eighth_decodes <= 1.5; the second opening under 500 ms; max_block_ms (the
// longest the window thread did not get to its events) under 50 in both. The result list over
// 10,000 found files shown again (every entry looked at on the disk): under 100 ms.
#include "BenchPictures.h"
#include "TestSupport.h"
#include "core/qmDm.h"
#include "ui/ThumbLoader.h"
#include "ui/qmFrBrowser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <turbojpeg.h>

namespace fs = std::filesystem;

namespace {

constexpr int Files = 1000;
constexpr int Width = 4000;
constexpr int Height = 3000;
const fs::path Folder = "/tmp/quillon-bench-browser";

std::vector<fs::path> FilePaths()
{
    std::vector<fs::path> paths;
    for (int i = 0; i < Files; ++i)
        paths.push_back(Folder / ("IMG_" + std::to_string(1000 + i) + ".jpg"));
    return paths;
}

// A smooth picture with some detail, different for every file, as a camera's JPEG at quality 90.
void MakeFolder();

// Every file read once, so that both contenders find them in the page cache.
void WarmFolder()
{
    static bool warm = false;
    if (warm)
        return;
    MakeFolder();
    std::vector<char> buffer(1 << 20);
    for (const fs::path& path : FilePaths()) {
        std::ifstream in(path, std::ios::binary);
        while (in.read(buffer.data(), std::streamsize(buffer.size())))
            ;
    }
    warm = true;
}

void MakeFolder()
{
    const fs::path done = Folder / ".complete";
    if (fs::exists(done))
        return;
    fs::create_directories(Folder);
    const std::vector<fs::path> paths = FilePaths();
    bench::MakeJpegs(Files, Width, Height, [&](int i, std::span<const uint8_t> jpeg) {
        std::ofstream(paths[size_t(i)], std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), long(jpeg.size()));
    });
    std::ofstream(done).put('1');
}

struct Catalogue
{
    testsupport::TempDir dir;
    std::unique_ptr<TDM> dm;

    Catalogue()
    {
        testsupport::IsolateEnvironment();
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        bench::App();
        const QString program =
            QString::fromStdString(fs::read_symlink("/proc/self/exe").parent_path().string());
        dm = std::make_unique<TDM>(nullptr, program);
        if (!dm->Connected)
            throw std::runtime_error("catalogue not connected");
        DM = dm.get();
    }
};

Catalogue& TheCatalogue()
{
    static Catalogue catalogue;
    return catalogue;
}

double eighthDecodeSeconds = 0;

void BM_TurboJpegEighthDecodes(benchmark::State& state)
{
    WarmFolder();
    const std::vector<fs::path> paths = FilePaths();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < std::max(1, QThread::idealThreadCount()); ++w) {
            workers.emplace_back([&] {
                tjhandle handle = tjInitDecompress();
                std::vector<uint8_t> out;
                for (int i = next++; i < Files; i = next++) {
                    std::ifstream in(paths[size_t(i)], std::ios::binary);
                    std::vector<uint8_t> bytes(size_t(fs::file_size(paths[size_t(i)])));
                    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
                    int width = 0, height = 0, sub = 0, space = 0;
                    if (tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &sub,
                                            &space) != 0)
                        continue;
                    const int w8 = (width + 7) / 8;
                    const int h8 = (height + 7) / 8;
                    out.resize(size_t(w8) * h8 * 4);
                    tjDecompress2(handle, bytes.data(), bytes.size(), out.data(), w8, 0, h8, TJPF_BGRX, 0);
                }
                tjDestroy(handle);
            });
        }
        for (std::thread& w : workers)
            w.join();
        eighthDecodeSeconds = double(clock.nsecsElapsed()) / 1e9;
    }
}
BENCHMARK(BM_TurboJpegEighthDecodes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One core, file by file in turn: the thumbnail as the browser's workers make it (read, decode,
// fit, encode for the catalogue) against libjpeg-turbo's 1/8 decode of the same file. On a shared
// machine this ratio holds steadier than the one over all cores, and it shows the work beyond the
// decode.
void BM_OneCoreThumbnailVsEighthDecode(benchmark::State& state)
{
    WarmFolder();
    bench::App();
    const std::vector<fs::path> paths = FilePaths();
    constexpr int Sample = 100;
    tjhandle handle = tjInitDecompress();
    std::vector<uint8_t> out;
    double turboNs = 0, makeNs = 0;
    for (auto _ : state) {
        for (int i = 0; i < Sample; ++i) {
            const fs::path& path = paths[size_t(i * (Files / Sample))];
            // Each goes first for half the files: the one after finds the caches warmer.
            const auto turbo = [&] {
                QElapsedTimer clock;
                clock.start();
                std::ifstream in(path, std::ios::binary);
                std::vector<uint8_t> bytes(size_t(fs::file_size(path)));
                in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
                int width = 0, height = 0, sub = 0, space = 0;
                if (tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &sub, &space) ==
                    0) {
                    out.resize(size_t((width + 7) / 8) * ((height + 7) / 8) * 4);
                    tjDecompress2(handle, bytes.data(), bytes.size(), out.data(), (width + 7) / 8, 0,
                                  (height + 7) / 8, TJPF_BGRX, 0);
                }
                turboNs += double(clock.nsecsElapsed());
            };
            if (i % 2 == 0)
                turbo();
            QElapsedTimer clock;
            clock.start();
            const TThumbResult made = MakeThumbnail(QString::fromStdString(path.string()));
            makeNs += double(clock.nsecsElapsed());
            if (i % 2 == 1)
                turbo();
            if (made.Image.isNull())
                state.SkipWithError("no thumbnail made");
        }
    }
    tjDestroy(handle);
    const double files = double(state.iterations()) * Sample;
    state.counters["turbo_eighth_ms"] = turboNs / files / 1e6;
    state.counters["thumbnail_ms"] = makeNs / files / 1e6;
    state.counters["ratio_to_eighth_decode"] = makeNs / turboNs;
}
BENCHMARK(BM_OneCoreThumbnailVsEighthDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Opens the folder in a new browser and runs the event loop until done() holds; the longest the
// window thread was away from its events goes to maxBlockMs.
double OpenFolder(const std::function<bool(TFrBrowser&)>& done, double& maxBlockMs)
{
    auto browser = std::unique_ptr<TFrBrowser>(TFrParent::Create<TFrBrowser>());
    browser->resize(1000, 700);
    browser->show();
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(2);
    qint64 longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    clock.start();
    sinceTick.start();
    tick.start();
    browser->SetFolder(QString::fromStdString(Folder.string()));
    // Sleeps until an event comes (the tick at the latest): with a time limit processEvents
    // returns at once when nothing is pending, and the loop would spin on the window thread.
    while (!done(*browser))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    maxBlockMs = std::max(maxBlockMs, double(longest) / 1e6);
    return seconds;
}

bool AllReady(TFrBrowser& b)
{
    return b.ThumbnailsReady() == Files && b.ThumbnailsIdle();
}

void BM_BrowserMakesAllThumbnails(benchmark::State& state)
{
    WarmFolder();
    Catalogue& c = TheCatalogue();
    double maxBlockMs = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.dm->Catalog().Exec("DELETE FROM FILES");
        state.ResumeTiming();
        seconds += OpenFolder(AllReady, maxBlockMs);
        c.dm->FlushThumbnails();
    }
    state.counters["max_block_ms"] = maxBlockMs;
    if (eighthDecodeSeconds > 0)
        state.counters["ratio_to_eighth_decodes"] =
            seconds / double(state.iterations()) / eighthDecodeSeconds;
}
BENCHMARK(BM_BrowserMakesAllThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_BrowserSecondOpening(benchmark::State& state)
{
    WarmFolder();
    TheCatalogue();
    double maxBlockMs = 0;
    int made = 0;
    for (auto _ : state) {
        OpenFolder(
            [&](TFrBrowser& b) {
                made = b.ThumbnailsMade();
                return AllReady(b);
            },
            maxBlockMs);
    }
    state.counters["max_block_ms"] = maxBlockMs;
    state.counters["thumbnails_made"] = made;
}
BENCHMARK(BM_BrowserSecondOpening)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Choosing the result list looks at each entry on the disk, on the window thread. Files of a kind
// that gets no thumbnail: the thumbnail workers would only add noise to the window thread's time.
void BM_ResultListShownAgain(benchmark::State& state)
{
    constexpr int Results = 10000;
    const fs::path folder = "/tmp/quillon-bench-results";
    fs::create_directories(folder);
    QStringList paths;
    for (int i = 0; i < Results; ++i) {
        const fs::path path = folder / ("found_" + std::to_string(10000 + i) + ".txt");
        if (!fs::exists(path))
            std::ofstream(path).put('x');
        paths.append(QString::fromStdString(path.string()));
    }
    bench::App();
    TFrBrowser browser;
    browser.SetListMode(1);
    browser.SetResultFiles(paths);
    for (auto _ : state) {
        browser.SetListMode(0);
        QElapsedTimer clock;
        clock.start();
        browser.SetListMode(1);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    if (browser.ResultFiles().size() != Results)
        state.SkipWithError("entries were dropped");
}
BENCHMARK(BM_ResultListShownAgain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace
