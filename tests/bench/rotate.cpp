// Lossless rotation of a 12-megapixel JPEG in place, against jpegtran on the same file in the same
// run. jpegtran's output is synced to disk as turnkit's rotated file is. Target: the turnkit command,
// a whole process as a file manager starts it, within 1.1 times jpegtran's time
// (BM_TurnkitOverJpegtran's "ratio").
#include "imaging/JpegTransform.h"
#include "TestSupport.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <memory>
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

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TransformJpegFile(benchmark::State& state)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "photo.jpg";
    testsupport::WriteFileBytes(file, Photo());
    TJpegTransformOptions options;
    options.Op = TJpegTransformOp::Rotate90;
    for (auto _ : state)
        if (!TransformJpegFile(file.string(), options))
            state.SkipWithError("rotation failed");
    state.counters["MB"] = double(Photo().size()) / 1e6;
}
BENCHMARK(BM_TransformJpegFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurnkitCommand(benchmark::State& state)
{
    const std::string turnkit = (BinFolder() / "turnkit").string();
    testsupport::TempDir dir;
    const fs::path file = dir / "photo.jpg";
    testsupport::WriteFileBytes(file, Photo());
    for (auto _ : state)
        if (testsupport::RunProgram({turnkit, "Rotate90", file.string()}) != 0)
            state.SkipWithError("turnkit failed");
}
BENCHMARK(BM_TurnkitCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// jpegtran, then an fsync of what it wrote: turnkit does not report success before its file is on disk.
int RunJpegtranSynced(const fs::path& in, const fs::path& out)
{
    const int status = testsupport::RunProgram(
        {"jpegtran", "-copy", "all", "-trim", "-rotate", "90", "-outfile", out.string(), in.string()});
    const int fd = open(out.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    return synced ? status : -1;
}

void BM_Jpegtran(benchmark::State& state)
{
    testsupport::TempDir dir;
    const fs::path in = dir / "photo.jpg";
    const fs::path out = dir / "rotated.jpg";
    testsupport::WriteFileBytes(in, Photo());
    for (auto _ : state)
        if (RunJpegtranSynced(in, out) != 0)
            state.SkipWithError("jpegtran failed");
}
BENCHMARK(BM_Jpegtran)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both commands alternately on the same file, so that they share the machine's state; the
// counter is turnkit's time over jpegtran's.
void BM_TurnkitOverJpegtran(benchmark::State& state)
{
    const std::string turnkit = (BinFolder() / "turnkit").string();
    testsupport::TempDir dir;
    const fs::path file = dir / "photo.jpg";
    const fs::path out = dir / "rotated.jpg";
    testsupport::WriteFileBytes(file, Photo());
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += Seconds([&] { testsupport::RunProgram({turnkit, "Rotate90", file.string()}); });
        theirs += Seconds([&] { RunJpegtranSynced(file, out); });
    }
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_TurnkitOverJpegtran)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
