// Rewriting the Exif block of a 10 MB JPEG in place (read, segment copy, safe write with fsync and
// rename), against copying the same file once with cp on the same file system, in the same run.
// Target: the rewrite within 1.5 times the copy.
#include "imaging/ImageIO.h"
#include "imaging/JpegRewrite.h"
#include "metadata/JpegSegments.h"
#include "TestSupport.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

namespace fs = std::filesystem;

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;

// Noisy pixels at high quality: about 10 MB of compressed data, with a JFIF segment and an Exif APP1.
const std::vector<uint8_t>& Photo()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<unsigned char> rgb(size_t(Width) * Height * 3);
        uint32_t seed = 777;
        for (auto& b : rgb) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 24);
        }
        tjhandle handle = tjInitCompress();
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        tjCompress2(handle, rgb.data(), Width, 0, Height, TJPF_RGB, &buffer, &size, TJSAMP_420, 85, 0);
        tjDestroy(handle);
        std::vector<uint8_t> out(buffer, buffer + size);
        tjFree(buffer);
        // An Exif APP1 after the JFIF segment, so the rewrite replaces one.
        const std::vector<uint8_t> exif = {0xFF, 0xE1, 0,   16, 'E', 'x', 'i', 'f', 0,
                                           0,    'I',  'I', 42, 0,   8,   0,   0,   0};
        const size_t afterJfif = 2 + 2 + (size_t(out[4]) << 8 | out[5]);
        out.insert(out.begin() + long(afterJfif), exif.begin(), exif.end());
        return out;
    }();
    return bytes;
}

struct TFixture
{
    testsupport::TempDir dir;
    fs::path file = dir / "photo.jpg";
    TFixture() { testsupport::WriteFileBytes(file, Photo()); }
};

void BM_ReplaceJpegExif(benchmark::State& state)
{
    TFixture f;
    TImageIO io;
    io.ReadParamsFromFile(QString::fromStdString(f.file.string()));
    io.Params.EXIF_HASEXIF = true;
    io.Params.EXIF_ARTIST = "Benchmark";
    for (auto _ : state)
        if (!io.ReplaceJpegExif(QString::fromStdString(f.file.string())))
            state.SkipWithError("rewrite failed");
    state.counters["MB"] = double(fs::file_size(f.file)) / 1e6;
}
BENCHMARK(BM_ReplaceJpegExif)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyWithCp(benchmark::State& state)
{
    TFixture f;
    const fs::path copy = f.dir / "copy.jpg";
    for (auto _ : state)
        if (testsupport::RunProgram({"cp", f.file.string(), copy.string()}) != 0)
            state.SkipWithError("cp failed");
    state.counters["MB"] = double(fs::file_size(f.file)) / 1e6;
}
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy made durable, as the safe write makes its file: cp, then sync of the copy.
void BM_CopyWithCpAndSync(benchmark::State& state)
{
    TFixture f;
    const fs::path copy = f.dir / "copy.jpg";
    for (auto _ : state)
        if (testsupport::RunProgram({"cp", f.file.string(), copy.string()}) != 0 ||
            testsupport::RunProgram({"sync", copy.string()}) != 0)
            state.SkipWithError("cp failed");
}
BENCHMARK(BM_CopyWithCpAndSync)->Unit(benchmark::kMillisecond)->UseRealTime();

// The segment copy alone, in memory.
void BM_RewriteInMemory(benchmark::State& state)
{
    TIOParamsVals record;
    record.EXIF_HASEXIF = true;
    std::vector<uint8_t> target;
    for (auto _ : state) {
        TJpegRewriteRec rec;
        if (!ReplaceJpegExifApp1(Photo(), target, record, rec))
            state.SkipWithError("rewrite failed");
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_RewriteInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
