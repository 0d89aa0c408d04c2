// Parameters-only reads of a 1 MB and a 200 MB uncompressed TIFF (made here, with an Exif directory
// and a caption): the time should not grow with the image data, and the bytes_read counter, the bytes
// taken from the file per read, should stay far below 1 MB for both.
#include "TestSupport.h"
#include "imaging/CodecTiff.h"
#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"

#include <benchmark/benchmark.h>
#include <map>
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

void BM_TiffReadParams(benchmark::State& state)
{
    const fs::path& path = File(int(state.range(0)));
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
BENCHMARK(BM_TiffReadParams)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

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
