// Parameters-only reads of a 1 MB and a 200 MB uncompressed TIFF (made here, with an Exif directory
// and a caption): the time should not grow with the image data, and the bytes_read counter, the bytes
// taken from the file per read, should stay far below 1 MB for both.
// BM_TiffReadParamsHostile reads copies whose next-directory offset points into the pixel data, and
// whose pixel data holds offsets into itself at every word: each place read as a directory claims
// thousands of entries and leads on. Compare its time with BM_TiffReadParams of the same size.
#include "TestSupport.h"
#include "imaging/CodecTiff.h"
#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"

#include <benchmark/benchmark.h>
#include <map>
#include <random>
#include <tiffio.h>

namespace fs = std::filesystem;

namespace {

// An RGB image of about megabytes MB in strips of 64 rows.
fs::path MakeTiff(const fs::path& dir, int megabytes)
{
    const fs::path path = dir / ("scan-" + std::to_string(megabytes) + "mb.tif");
    const uint32_t width = 4096, height = uint32_t(megabytes) * (1u << 20) / (3 * width);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(tif, TIFFTAG_ARTIST, "Bench Artist");
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "A caption of a large scan");
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < row.size(); ++x)
            row[x] = uint8_t(x + y);
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return path;
}

const fs::path& File(int megabytes)
{
    static testsupport::TempDir dir;
    static std::map<int, fs::path> files;
    auto it = files.find(megabytes);
    if (it == files.end())
        it = files.emplace(megabytes, MakeTiff(dir.path(), megabytes)).first;
    return it->second;
}

uint32_t GetU32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The image of File(megabytes) with its pixel data turned into a maze of offsets and the first
// directory leading into it (libtiff writes the little-endian directory after the data).
const fs::path& HostileFile(int megabytes)
{
    static std::map<int, fs::path> files;
    auto it = files.find(megabytes);
    if (it != files.end())
        return it->second;
    const fs::path& plain = File(megabytes);
    std::vector<uint8_t> b = testsupport::ReadFileBytes(plain);
    const uint32_t ifd = GetU32(b, 4);
    const uint32_t count = uint32_t(b[ifd]) | uint32_t(b[ifd + 1]) << 8;
    std::mt19937 rng(56);
    for (size_t at = 8; at + 4 <= ifd; at += 4)
        PutU32(b, at, 8 + uint32_t(rng() % (ifd - 8)));
    PutU32(b, ifd + 2 + 12 * size_t(count), 8 + 6);
    fs::path path = plain;
    path.replace_filename("hostile-" + plain.filename().string());
    testsupport::WriteFileBytes(path, b);
    return files.emplace(megabytes, path).first->second;
}

void ReadParams(benchmark::State& state, const fs::path& path)
{
    uint64_t bytesRead = 0;
    int64_t read = 0;
    for (auto _ : state) {
        auto source = TImageSource::OpenFile(path.string());
        TImageIO io;
        TReadRequest request;
        request.ParamsOnly = true;
        read += ReadTiffFile(io, *source, request) && io.Params.EXIF_ARTIST == "Bench Artist";
        bytesRead = source->BytesRead();
    }
    state.counters["bytes_read"] = double(bytesRead);
    state.counters["file_bytes"] = double(fs::file_size(path));
    state.counters["readable"] = double(read) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_TiffReadParams(benchmark::State& state)
{
    ReadParams(state, File(int(state.range(0))));
}
BENCHMARK(BM_TiffReadParams)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_TiffReadParamsHostile(benchmark::State& state)
{
    ReadParams(state, HostileFile(int(state.range(0))));
}
BENCHMARK(BM_TiffReadParamsHostile)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

// The same through the image object by file name, as the browser reads the current file.
void BM_TiffReadParamsFromFile(benchmark::State& state)
{
    const QString path = QString::fromStdString(File(int(state.range(0))).string());
    TImageIO io;
    for (auto _ : state)
        benchmark::DoNotOptimize(io.ReadParamsFromFile(path));
}
BENCHMARK(BM_TiffReadParamsFromFile)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace
