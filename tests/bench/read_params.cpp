// Parameters-only reads of every JPEG of the sample corpus, against exiv2's readMetadata on the
// same files in the same run. Compare the items_per_second of the two.
#include "imaging/ImageIO.h"
#include "TestSupport.h"

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::vector<fs::path>& CorpusJpegs()
{
    static const std::vector<fs::path> files = [] {
        std::vector<fs::path> out;
        const fs::path dir = testsupport::CorpusDir();
        if (fs::is_directory(dir))
            for (const auto& e : fs::directory_iterator(dir))
                if (e.path().extension() == ".jpg")
                    out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }();
    return files;
}

void BM_ReadParamsFromFile(benchmark::State& state)
{
    const auto& files = CorpusJpegs();
    std::vector<QString> paths;
    for (const auto& f : files)
        paths.push_back(QString::fromStdString(f.string()));
    TImageIO io;
    int64_t read = 0;
    for (auto _ : state) {
        for (const QString& p : paths)
            read += io.ReadParamsFromFile(p) ? 1 : 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
    state.counters["readable"] = double(read) / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_ReadParamsFromFile)->Unit(benchmark::kMillisecond);

void BM_Exiv2ReadMetadata(benchmark::State& state)
{
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    const auto& files = CorpusJpegs();
    int64_t read = 0;
    for (auto _ : state) {
        for (const auto& f : files) {
            try {
                auto image = Exiv2::ImageFactory::open(f.string());
                image->readMetadata();
                read += image->exifData().empty() ? 0 : 1;
            } catch (const std::exception&) {
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.size()));
    state.counters["with_exif"] = double(read) / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_Exiv2ReadMetadata)->Unit(benchmark::kMillisecond);

} // namespace
