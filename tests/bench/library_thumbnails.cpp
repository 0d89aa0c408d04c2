// Thumbnails of 200 files each of PCX, DCX (two pages), Photoshop (with layers) and DICOM (made once
// in /tmp by ImageMagick's convert and DCMTK's img2dcm), made one after the other the way the
// browser's workers make them, against ImageMagick's own thumbnailing of the same files in the same
// run: in this process with Magick++ (read, thumbnail, JPEG), and as `convert -thumbnail` processes.
// Target: ratio_to_magick <= 1.5.
#include "TestSupport.h"
#include "ui/ThumbLoader.h"
#include "widgets/ThumbListView.h"

#include <Magick++.h>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr int Files = 200;
const fs::path Folder = "/tmp/quillon-bench-library";

struct TFormat
{
    const char* Ext;
    const char* Coder;
};

constexpr TFormat Formats[] = {{"pcx", "PCX"}, {"dcx", "DCX"}, {"psd", "PSD"}, {"dcm", "DCM"}};

fs::path FileOf(const TFormat& f, int i)
{
    return Folder / (std::string("scan_") + std::to_string(1000 + i) + "." + f.Ext);
}

void Run(const std::vector<std::string>& args)
{
    if (testsupport::RunProgram(args) != 0)
        throw std::runtime_error("cannot make the pictures: " + args.front());
}

// One picture per format, copied: every file is read and decoded in full anyway.
void MakeFolder()
{
    static bool made = false;
    if (made)
        return;
    fs::create_directories(Folder);
    const std::string picture = (Folder / "source.png").string();
    if (!fs::exists(FileOf(Formats[3], Files - 1))) {
        Run({"convert", "-size", "1024x768", "-seed", "7", "plasma:fractal", "-blur", "0x1", picture});
        Run({"convert", picture, (Folder / "one.pcx").string()});
        Run({"convert", picture, "(", picture, "-resize", "50%", ")", (Folder / "one.dcx").string()});
        Run({"convert", picture, "(", "-size", "300x200", "xc:yellow", "-repage", "+50+60", ")", "(", "-size",
             "200x200", "xc:blue", "-repage", "+600+400", ")", (Folder / "one.psd").string()});
        Run({"convert", picture, "-quality", "92", (Folder / "one.jpg").string()});
        Run({"img2dcm", (Folder / "one.jpg").string(), (Folder / "one.dcm").string()});
        for (const TFormat& f : Formats)
            for (int i = 0; i < Files; ++i)
                fs::copy_file(Folder / (std::string("one.") + f.Ext), FileOf(f, i),
                              fs::copy_options::overwrite_existing);
    }
    made = true;
}

// One file each way, the three in turn, so that a machine whose load changes over the minutes of
// the run weighs on all three alike.
double OursMs(const fs::path& file)
{
    QElapsedTimer clock;
    clock.start();
    const TThumbResult thumb = MakeThumbnail(QString::fromStdString(file.string()));
    if (thumb.Image.isNull() || thumb.Stream.isEmpty())
        throw std::runtime_error("no thumbnail of " + file.string());
    return double(clock.nsecsElapsed()) / 1e6;
}

// The same work with the library alone: read the first image, thumbnail it into the same box,
// encode it as JPEG.
double MagickMs(const TFormat& f, const fs::path& file)
{
    const QSize box = TThumbListView::ThumbBox;
    QElapsedTimer clock;
    clock.start();
    Magick::Image image;
    image.read(std::string(f.Coder) + ":" + file.string() + "[0]");
    image.thumbnail(Magick::Geometry(size_t(box.width()), size_t(box.height())));
    image.quality(85);
    image.magick("JPEG");
    Magick::Blob out;
    image.write(&out);
    return double(clock.nsecsElapsed()) / 1e6;
}

double ConvertMs(const fs::path& file)
{
    const QSize box = TThumbListView::ThumbBox;
    const std::string size = std::to_string(box.width()) + "x" + std::to_string(box.height());
    QElapsedTimer clock;
    clock.start();
    Run({"/usr/bin/convert", file.string() + "[0]", "-thumbnail", size, (Folder / "out.jpg").string()});
    return double(clock.nsecsElapsed()) / 1e6;
}

void BM_LibraryThumbnails(benchmark::State& state)
{
    const TFormat& f = Formats[state.range(0)];
    MakeFolder();
    Magick::InitializeMagick(nullptr);
    // Every file in the page cache for both, and the library started.
    std::vector<char> buffer(1 << 20);
    for (int i = 0; i < Files; ++i) {
        std::ifstream in(FileOf(f, i), std::ios::binary);
        while (in.read(buffer.data(), std::streamsize(buffer.size())))
            ;
    }
    MakeThumbnail(QString::fromStdString(FileOf(f, 0).string()));
    double ours = 0, magick = 0, convert = 0;
    for (auto _ : state) {
        for (int i = 0; i < Files; ++i) {
            ours += OursMs(FileOf(f, i));
            magick += MagickMs(f, FileOf(f, i));
            convert += ConvertMs(FileOf(f, i));
        }
        state.SetIterationTime(ours / 1000);
    }
    state.SetLabel(f.Ext);
    state.counters["ours_ms"] = ours;
    state.counters["magick_ms"] = magick;
    state.counters["convert_ms"] = convert;
    state.counters["ratio_to_magick"] = ours / magick;
    state.counters["ratio_to_convert"] = ours / convert;
}

BENCHMARK(BM_LibraryThumbnails)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
