// The viewer's first screen: 100 camera-sized JPEGs (6000 × 4000, made once in /tmp) opened in the
// viewer in turn, each timed from making it current until its reduced picture is painted, against
// libjpeg-turbo's own decode of the same file at the same DCT scale, file by file in the same run.
// Target: ratio_to_turbo <= 1.5. Also reported: the longest the window thread was held by one
// opening (it must stay within a frame, the decode runs on a worker) and the time until the whole
// picture replaced the first screen.
#include "BenchPictures.h"
#include "TestSupport.h"
#include "core/qmDm.h"
#include "tools/qmViewer.h"
#include "widgets/ImageView.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <turbojpeg.h>

namespace fs = std::filesystem;

namespace {

constexpr int Files = 100;
constexpr int Width = 6000;
constexpr int Height = 4000;
const fs::path Folder = "/tmp/quillon-bench-viewer";
// The picture area of a docked viewer on a 1920 × 1080 screen.
const QSize ViewSize(1300, 800);

std::vector<fs::path> FilePaths()
{
    std::vector<fs::path> paths;
    for (int i = 0; i < Files; ++i)
        paths.push_back(Folder / ("DSC_" + std::to_string(1000 + i) + ".jpg"));
    return paths;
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

std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::vector<uint8_t> bytes(size_t(fs::file_size(path)));
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// libjpeg-turbo alone: read the file, decode at the smallest DCT scale that still covers the view.
double TurboScaledDecodeMs(tjhandle handle, const fs::path& path)
{
    QElapsedTimer clock;
    clock.start();
    const std::vector<uint8_t> bytes = ReadAll(path);
    int width = 0, height = 0, sub = 0, space = 0;
    if (tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &sub, &space) != 0)
        throw std::runtime_error(tjGetErrorStr2(handle));
    int denominator = 8;
    while (denominator > 1 && ((width + denominator - 1) / denominator < ViewSize.width() ||
                               (height + denominator - 1) / denominator < ViewSize.height()))
        denominator /= 2;
    const int w = (width + denominator - 1) / denominator, h = (height + denominator - 1) / denominator;
    std::vector<uint8_t> out(size_t(w) * h * 4);
    if (tjDecompress2(handle, bytes.data(), bytes.size(), out.data(), w, 0, h, TJPF_BGRX, 0) != 0)
        throw std::runtime_error(tjGetErrorStr2(handle));
    benchmark::DoNotOptimize(out.data());
    return clock.nsecsElapsed() / 1e6;
}

// Waits until sender emits signal (or ms pass); true when it did.
template <class Sender, class Signal> bool WaitFor(Sender* sender, Signal signal, bool& fired, int ms = 20000)
{
    if (fired)
        return true;
    QEventLoop loop;
    const auto connection = QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return fired;
}

void BM_ViewerFirstScreen(benchmark::State& state)
{
    testsupport::IsolateEnvironment();
    bench::App();
    MakeFolder();
    const std::vector<fs::path> paths = FilePaths();
    for (const fs::path& path : paths)
        benchmark::DoNotOptimize(ReadAll(path).size()); // both contenders find the files cached
    testsupport::TempDir dir;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    TDM dm(nullptr, QString::fromStdString(fs::read_symlink("/proc/self/exe").parent_path().string()));
    DM = &dm;
    TfmViewer viewer;
    viewer.resize(ViewSize + QSize(0, 37));
    viewer.show();
    QCoreApplication::processEvents();
    tjhandle handle = tjInitDecompress();

    double viewerMs = 0, turboMs = 0, blockMs = 0, wholeMs = 0;
    for (auto _ : state) {
        viewerMs = turboMs = blockMs = wholeMs = 0;
        for (const fs::path& path : paths) {
            turboMs += TurboScaledDecodeMs(handle, path);

            bool shown = false, whole = false;
            QElapsedTimer clock;
            const auto first = QObject::connect(&viewer, &TfmViewer::ImageShown, &viewer, [&] {
                viewer.ImageView->repaint();
                viewerMs += clock.nsecsElapsed() / 1e6;
                shown = true;
            });
            const auto rest = QObject::connect(&viewer, &TfmViewer::FullImageShown, &viewer, [&] {
                wholeMs += clock.nsecsElapsed() / 1e6;
                whole = true;
            });
            clock.start();
            // What the main window does on the window thread: the file's parameters, then the viewer.
            DM->ImageMain.Bitmap = QImage();
            DM->ImageMain.ReadParamsFromFile(QString::fromStdString(path.string()));
            viewer.ShowCurrentImage(true);
            blockMs = std::max(blockMs, clock.nsecsElapsed() / 1e6);
            if (!WaitFor(&viewer, &TfmViewer::ImageShown, shown) ||
                !WaitFor(&viewer, &TfmViewer::FullImageShown, whole))
                state.SkipWithError("the viewer showed nothing");
            QObject::disconnect(first);
            QObject::disconnect(rest);
        }
    }
    tjDestroy(handle);
    DM = nullptr;
    state.counters["first_screen_ms"] = viewerMs / Files;
    state.counters["turbo_scaled_ms"] = turboMs / Files;
    state.counters["ratio_to_turbo"] = viewerMs / turboMs;
    state.counters["window_block_max_ms"] = blockMs;
    state.counters["whole_picture_ms"] = wholeMs / Files;
}
BENCHMARK(BM_ViewerFirstScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
