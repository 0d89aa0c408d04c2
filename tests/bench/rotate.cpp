// Lossless rotation of a 12-megapixel JPEG in place, against jpegtran on the same file in the same
// run. jpegtran's output is synced to disk as turnkit's rotated file is. Target: the turnkit command,
// a whole process as a file manager starts it, within 1.1 times jpegtran's time
// (BM_TurnkitOverJpegtran's "ratio"; "cpu_ratio" compares processor time, user and system, which a
// busy machine disturbs less).
#include "TestSupport.h"
#include "imaging/JpegTransform.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int Width = 4032; // 12.2 megapixels, a whole number of 4:2:0 blocks both ways
constexpr int Height = 3024;

// A camera-like picture: smooth gradients with fine noise, so the file has a realistic size.
const std::vector<uint8_t>& Photo()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<unsigned char> rgb(size_t(Width) * Height * 3);
        uint32_t seed = 12345;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int noise = int((seed >> 16) & 31) - 16;
                unsigned char* px = &rgb[(size_t(y) * Width + x) * 3];
                px[0] = uint8_t(std::clamp(x * 255 / Width + noise, 0, 255));
                px[1] = uint8_t(std::clamp(y * 255 / Height + noise, 0, 255));
                px[2] = uint8_t(std::clamp(((x ^ y) & 255) / 2 + 64 + noise, 0, 255));
            }
        tjhandle handle = tjInitCompress();
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        tjCompress2(handle, rgb.data(), Width, 0, Height, TJPF_RGB, &buffer, &size, TJSAMP_420, 92, 0);
        tjDestroy(handle);
        std::vector<uint8_t> out(buffer, buffer + size);
        tjFree(buffer);
        return out;
    }();
    return bytes;
}

fs::path BinFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? fs::path(std::string(path, size_t(n))).parent_path() : fs::path(".");
}

void BM_TransformJpegFile(benchmark::State& state)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "photo.jpg";
    testsupport::WriteFileBytes(file, Photo());
    TJpegTransformOptions options;
    options.Op = TJpegTransformOp::Rotate90;
    std::string reason;
    for (auto _ : state)
        if (!TransformJpegFile(file.string(), options, reason))
            state.SkipWithError(reason.c_str());
    state.counters["MB"] = double(Photo().size()) / 1e6;
}
BENCHMARK(BM_TransformJpegFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Wall and processor time (user + system) of one step.
struct TCost
{
    double Wall = 0;
    double Cpu = 0;
    TCost& operator+=(const TCost& other)
    {
        Wall += other.Wall;
        Cpu += other.Cpu;
        return *this;
    }
};

double CpuSeconds(const rusage& usage)
{
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs a program to its end, output discarded; its processor time is the child's own (wait4).
TCost RunTimed(const std::vector<std::string>& args, int* status)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    rusage usage{};
    const bool waited = pid > 0 && wait4(pid, &wstatus, 0, &usage) == pid;
    *status = waited && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            CpuSeconds(usage)};
}

TCost RunTurnkit(const std::string& turnkit, const fs::path& file, int* status)
{
    return RunTimed({turnkit, "Rotate90", file.string()}, status);
}

void BM_TurnkitCommand(benchmark::State& state)
{
    const std::string turnkit = (BinFolder() / "turnkit").string();
    testsupport::TempDir dir;
    const fs::path file = dir / "photo.jpg";
    testsupport::WriteFileBytes(file, Photo());
    for (auto _ : state) {
        int status = 0;
        RunTurnkit(turnkit, file, &status);
        if (status != 0)
            state.SkipWithError("turnkit failed");
    }
}
BENCHMARK(BM_TurnkitCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// jpegtran, then an fsync of what it wrote: turnkit does not report success before its file is on
// disk. The fsync's processor time is this thread's.
TCost RunJpegtranSynced(const fs::path& in, const fs::path& out, int* status)
{
    TCost cost = RunTimed(
        {"jpegtran", "-copy", "all", "-trim", "-rotate", "90", "-outfile", out.string(), in.string()},
        status);
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(out.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    cost.Wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_THREAD, &after);
    cost.Cpu += CpuSeconds(after) - CpuSeconds(before);
    if (!synced)
        *status = -1;
    return cost;
}

void BM_Jpegtran(benchmark::State& state)
{
    testsupport::TempDir dir;
    const fs::path in = dir / "photo.jpg";
    const fs::path out = dir / "rotated.jpg";
    testsupport::WriteFileBytes(in, Photo());
    for (auto _ : state) {
        int status = 0;
        RunJpegtranSynced(in, out, &status);
        if (status != 0)
            state.SkipWithError("jpegtran failed");
    }
}
BENCHMARK(BM_Jpegtran)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both commands alternately on the same file, so that they share the machine's state; the
// counters are turnkit's wall and processor (user + system) times over jpegtran's, and the load
// average during the run.
void BM_TurnkitOverJpegtran(benchmark::State& state)
{
    const std::string turnkit = (BinFolder() / "turnkit").string();
    testsupport::TempDir dir;
    const fs::path file = dir / "photo.jpg";
    const fs::path out = dir / "rotated.jpg";
    testsupport::WriteFileBytes(file, Photo());
    TCost ours, theirs;
    for (auto _ : state) {
        int ourStatus = 0;
        int theirStatus = 0;
        ours += RunTurnkit(turnkit, file, &ourStatus);
        theirs += RunJpegtranSynced(file, out, &theirStatus);
        if (ourStatus != 0 || theirStatus != 0)
            state.SkipWithError("a rotation failed");
    }
    state.counters["ratio"] = theirs.Wall > 0 ? ours.Wall / theirs.Wall : 0;
    state.counters["cpu_ratio"] = theirs.Cpu > 0 ? ours.Cpu / theirs.Cpu : 0;
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["load"] = load[0];
}
BENCHMARK(BM_TurnkitOverJpegtran)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
