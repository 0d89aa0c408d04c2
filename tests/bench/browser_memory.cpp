// Memory of the thumbnail browser over folders of 10,000 and 40,000 small camera JPEGs (320 x 240
// pictures carrying the Exif and maker notes of the sample cameras, made once in /tmp). Each folder
// is opened twice in the real browser frame, each opening in a child process of its own so that
// peaks do not mix: first with an empty catalogue (every thumbnail made and stored), then from the
// catalogue. An opening ends when every thumbnail is done.
// Counters per opening: peak_mb (the child's peak resident memory), stays_kb_per_file (resident
// memory when done minus before the folder was opened, per file). BM_Slope gives the peak's growth
// per file between the two folders, and of the memory held when done: the figures that have to
// stay small for memory to be flat (the per-opening ones also share out what does not grow).
// Targets: first opening of 40,000 under 300 MB; under 3 KB per file.
#include "BenchPictures.h"
#include "TestSupport.h"
#include "core/ParentFrame.h"
#include "core/qmDm.h"
#include "ui/qmFrBrowser.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path Root = "/tmp/quillon-bench-memory";
// An opening that has not finished by then has lost thumbnails.
constexpr qint64 TimeLimitMs = 600'000;

fs::path FolderOf(int files)
{
    return Root / std::to_string(files);
}

// Small pictures with the Exif of each sample camera, the cameras taken in turn.
bool MakeFolder(int files)
{
    const fs::path folder = FolderOf(files);
    const fs::path done = folder / ".complete";
    if (fs::exists(done))
        return true;
    fs::remove_all(folder);
    const std::vector<std::vector<uint8_t>> templates = bench::CameraPictures(folder);
    if (templates.empty())
        return false;
    for (int i = 0; i < files; ++i) {
        const std::string name = "IMG_" + std::to_string(100000 + i) + ".jpg";
        testsupport::WriteFileBytes(folder / name, templates[size_t(i) % templates.size()]);
    }
    std::ofstream(done).put('1');
    return true;
}

// A value of /proc/self/status in kilobytes ("VmHWM", "VmRSS").
int64_t StatusKb(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::stoll(line.substr(key.size() + 1));
    }
    return 0;
}

// Resident memory once the allocator has given back what it can: what is really held.
int64_t HeldKb()
{
    malloc_trim(0);
    return StatusKb("VmRSS");
}

struct TOpening
{
    double PeakKb = 0;
    double BeforeKb = 0;
    double DoneKb = 0;
    double Seconds = 0;
    int Ready = 0;
    int Made = 0;
    bool Ok = false;
};

// In the child: the catalogue in XDG_DATA_HOME, a browser showing the folder until every thumbnail
// is done.
TOpening Open(int files)
{
    TOpening result;
    // A start-up error ends the opening instead of waiting in a message box.
    TDM::ShowFatalMessage = [](const QString& message) { qWarning("%s", qPrintable(message)); };
    bench::App();
    const QString program = QString::fromStdString(fs::read_symlink("/proc/self/exe").parent_path().string());
    auto dm = std::make_unique<TDM>(nullptr, program);
    if (!dm->Connected)
        return result;
    DM = dm.get();
    auto browser = std::unique_ptr<TFrBrowser>(TFrParent::Create<TFrBrowser>());
    browser->resize(1000, 700);
    browser->show();
    QCoreApplication::processEvents();
    result.BeforeKb = double(HeldKb());
    QElapsedTimer clock;
    clock.start();
    browser->SetFolder(QString::fromStdString(FolderOf(files).string()));
    while (!(browser->ThumbnailsReady() == files && browser->ThumbnailsIdle())) {
        if (clock.elapsed() > TimeLimitMs)
            return result;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    dm->FlushThumbnails();
    result.Seconds = double(clock.nsecsElapsed()) / 1e9;
    result.Ready = browser->ThumbnailsReady();
    result.Made = browser->ThumbnailsMade();
    result.DoneKb = double(HeldKb());
    result.PeakKb = double(StatusKb("VmHWM"));
    result.Ok = true;
    return result;
}

// One opening in a child process of its own; its figures come back through a pipe.
TOpening OpenInChild(int files)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const TOpening result = Open(files);
        const bool sent = write(fds[1], &result, sizeof result) == ssize_t(sizeof result);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    TOpening result;
    if (pid < 0 || read(fds[0], &result, sizeof result) != ssize_t(sizeof result))
        result = {};
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return result;
}

// Peaks and memory held when done by folder size and opening (0 first, 1 second), for the slopes.
std::map<std::pair<int, int>, TOpening> openings;

void BM_Opening(benchmark::State& state)
{
    const int files = int(state.range(0));
    const int opening = int(state.range(1));
    testsupport::IsolateEnvironment();
    if (!MakeFolder(files)) {
        state.SkipWithError("no corpus or no exiftool");
        return;
    }
    // One catalogue per folder size: emptied before the first opening, kept for the second.
    const fs::path data = testsupport::TestRoot() / ("data" + std::to_string(files));
    if (opening == 0)
        fs::remove_all(data);
    fs::create_directories(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    TOpening result;
    for (auto _ : state) {
        result = OpenInChild(files);
        if (!result.Ok || result.Ready != files) {
            state.SkipWithError("the opening did not finish");
            return;
        }
    }
    openings[{files, opening}] = result;
    state.counters["peak_mb"] = result.PeakKb / 1024.0;
    state.counters["stays_kb_per_file"] = (result.DoneKb - result.BeforeKb) / double(files);
    state.counters["seconds"] = result.Seconds;
    state.counters["thumbnails_made"] = result.Made;
}
BENCHMARK(BM_Opening)
    ->ArgsProduct({{10000, 40000}, {0, 1}})
    ->ArgNames({"files", "second"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The growth per file from 10,000 to 40,000 files of each opening's peak and of what it held when
// done.
void BM_Slope(benchmark::State& state)
{
    for (auto _ : state) {
    }
    for (int opening : {0, 1}) {
        const auto small = openings.find({10000, opening});
        const auto large = openings.find({40000, opening});
        if (small == openings.end() || large == openings.end())
            continue;
        const std::string name = opening == 0 ? "first" : "second";
        const TOpening& a = small->second;
        const TOpening& b = large->second;
        state.counters[name + "_peak_kb_per_file"] = (b.PeakKb - a.PeakKb) / 30000.0;
        state.counters[name + "_held_kb_per_file"] =
            (b.DoneKb - b.BeforeKb - (a.DoneKb - a.BeforeKb)) / 30000.0;
    }
}
BENCHMARK(BM_Slope)->Iterations(1);

} // namespace
