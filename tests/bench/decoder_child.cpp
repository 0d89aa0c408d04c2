// The cost of decoding PCX, DCX, Photoshop and DICOM pictures in the decoder child against the
// in-process decode it replaced (the file read whole into a Magick::Blob and decoded by Magick++;
// DCMTK called in this process for DICOM), for a 1024x768 picture of each format (made once in /tmp
// by convert and img2dcm). The difference is the process start: ratio_to_in_process says how much.
// BM_SparsePsdFolder decodes the thumbnails of eight Photoshop files of holes (16384x16384 in 500 MB, and
// 4096x4096) at once and reports this process's peak resident memory (VmHWM): it never holds a file.
#include "TestSupport.h"
#include "imaging/DicomPixels.h"
#include "imaging/ImageIO.h"

#include <Magick++.h>
#include <QElapsedTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const fs::path Folder = "/tmp/quillon-bench-decoder";

struct TFormat
{
    const char* Ext;
    const char* Coder;
};

constexpr TFormat Formats[] = {{"pcx", "PCX"}, {"dcx", "DCX"}, {"psd", "PSD"}, {"dcm", "DCM"}};

void Run(const std::vector<std::string>& args)
{
    if (testsupport::RunProgram(args) != 0)
        throw std::runtime_error("cannot make the pictures: " + args.front());
}

fs::path FileOf(const TFormat& f)
{
    return Folder / (std::string("picture.") + f.Ext);
}

void MakeFolder()
{
    static bool made = false;
    if (made)
        return;
    fs::create_directories(Folder);
    const std::string picture = (Folder / "source.png").string();
    if (!fs::exists(FileOf(Formats[3]))) {
        Run({"convert", "-size", "1024x768", "-seed", "7", "plasma:fractal", "-blur", "0x1", picture});
        Run({"convert", picture, FileOf(Formats[0]).string()});
        Run({"convert", picture, FileOf(Formats[1]).string()});
        Run({"convert", picture, "(", "-size", "300x200", "xc:yellow", "-repage", "+50+60", ")",
             FileOf(Formats[2]).string()});
        Run({"convert", picture, "-quality", "92", (Folder / "picture.jpg").string()});
        Run({"img2dcm", (Folder / "picture.jpg").string(), FileOf(Formats[3]).string()});
    }
    made = true;
}

double ChildMs(const fs::path& file, bool& ok)
{
    QElapsedTimer clock;
    clock.start();
    TImageIO io;
    ok = io.LoadFromFile(QString::fromStdString(file.string()));
    return double(clock.nsecsElapsed()) / 1e6;
}

// What the program did before: the whole file copied into a blob, decoded, copied into a QImage.
double InProcessMs(const TFormat& f, const fs::path& file)
{
    QElapsedTimer clock;
    clock.start();
    if (std::string(f.Coder) == "DCM") {
        QImage image;
        std::string reason;
        DecodeDicomPixels(file.string(), 0, uint64_t(128) << 20, image, reason);
        return double(clock.nsecsElapsed()) / 1e6;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    Magick::ReadOptions options;
    options.quiet(true);
    std::strncpy(options.imageInfo()->magick, f.Coder, sizeof options.imageInfo()->magick - 1);
    options.imageInfo()->number_scenes = 1;
    std::vector<Magick::Image> frames;
    Magick::readImages(&frames, Magick::Blob(data.data(), data.size()), options);
    Magick::Image& image = frames.at(0);
    QImage out(int(image.columns()), int(image.rows()), QImage::Format_RGBA8888);
    image.write(0, 0, image.columns(), image.rows(), "RGBA", Magick::CharPixel, out.bits());
    return double(clock.nsecsElapsed()) / 1e6;
}

void BM_ChildDecode(benchmark::State& state)
{
    const TFormat& f = Formats[state.range(0)];
    MakeFolder();
    Magick::InitializeMagick(nullptr);
    bool ok = false;
    ChildMs(FileOf(f), ok); // the page cache and the decoder program warm
    InProcessMs(f, FileOf(f));
    constexpr int Rounds = 20;
    double child = 0, inProcess = 0;
    for (auto _ : state) {
        // In turn, so that a change of the machine's load weighs on both alike.
        for (int i = 0; i < Rounds; ++i) {
            child += ChildMs(FileOf(f), ok);
            inProcess += InProcessMs(f, FileOf(f));
        }
        state.SetIterationTime(child / 1000);
    }
    state.SetLabel(std::string(f.Ext) + (ok ? "" : " (refused)"));
    state.counters["child_ms"] = child / Rounds;
    state.counters["in_process_ms"] = inProcess / Rounds;
    state.counters["ratio_to_in_process"] = child / inProcess;
}

BENCHMARK(BM_ChildDecode)->DenseRange(0, 3)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A Photoshop header of raw pixels whose data is a hole of size bytes.
void SparsePsd(const fs::path& path, uint32_t side, uint64_t size)
{
    std::string b = "8BPS";
    const auto be16 = [&](uint16_t v) { b += {char(v >> 8), char(v)}; };
    const auto be32 = [&](uint32_t v) { b += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    be16(1);
    b.resize(12, '\0');
    be16(3);
    be32(side);
    be32(side);
    be16(8);
    be16(3);
    be32(0);
    be32(0);
    be32(0);
    be16(0);
    std::ofstream(path, std::ios::binary) << b;
    fs::resize_file(path, size);
}

double PeakResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

// 16384: beyond the pixel limit, refused without a child; 4096: decoded by eight children at once.
void BM_SparsePsdFolder(benchmark::State& state)
{
    const auto side = uint32_t(state.range(0));
    fs::create_directories(Folder / "sparse");
    const uint64_t size = side > 8192 ? uint64_t(500) << 20 : uint64_t(side) * side * 3 + 64;
    for (int i = 0; i < 8; ++i)
        SparsePsd(Folder / "sparse" / ("holes" + std::to_string(i) + ".psd"), side, size);
    int decoded = 0;
    for (auto _ : state) {
        std::vector<std::thread> workers;
        std::atomic<int> ok = 0;
        for (int i = 0; i < 8; ++i)
            workers.emplace_back([i, &ok] {
                TImageIO io;
                ok += io.LoadFromFile(
                    QString::fromStdString(
                        (Folder / "sparse" / ("holes" + std::to_string(i) + ".psd")).string()),
                    160, 120);
            });
        for (std::thread& w : workers)
            w.join();
        decoded = ok;
    }
    state.counters["decoded"] = decoded;
    state.counters["peak_rss_mib"] = PeakResidentMiB();
}

BENCHMARK(BM_SparsePsdFolder)->Arg(16384)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
