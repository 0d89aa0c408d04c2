// Workers own their image objects: reads on several threads at once give what one thread gives.
#include "imaging/ImageIO.h"
#include "ImagingFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Everything one read of a file yields, compared whole by the defaulted ==: the parameters, the
// IPTC and JPEG marker counts, the Exif make, the XMP, the Exif thumbnail bytes and the loaded
// bitmap's size.
struct TSummary
{
    int FileType = 0, Width = 0, Height = 0, Dpi = 0, Iptc = 0, Markers = 0;
    std::string Make, Xmp;
    std::vector<uint8_t> Thumbnail;
    QSize Bitmap;
    bool operator==(const TSummary&) const = default;
};

TSummary Summarise(TImageIO& io, const QString& path)
{
    // First the parameters, then a pixel load on the same object, so both kinds of read run on
    // every file.
    io.ReadParamsFromFile(path);
    TSummary s{io.Params.FILETYPE,
               io.Params.WIDTH,
               io.Params.HEIGHT,
               io.Params.DPIX,
               io.Params.IPTC_INFO.Count(),
               io.Params.JPEG_MARKERLIST.Count(),
               io.Params.EXIF_MAKE,
               io.Params.XMP_INFO,
               io.Params.EXIF_BITMAP.Data,
               {}};
    io.LoadFromFile(path, 80, 80);
    s.Bitmap = io.Bitmap.size();
    return s;
}

} // namespace

TEST(ImagingThreads, ConcurrentReadersAgreeWithOne)
{
    testsupport::TempDir dir;
    std::vector<QString> paths;
    const fs::path corpus = testsupport::CorpusDir();
    if (fs::is_directory(corpus))
        for (const auto& e : fs::directory_iterator(corpus))
            paths.push_back(QString::fromStdString(e.path().string()));
    // A small PNG and a JPEG are always added, so there are files to read even without the corpus.
    QImage png(20, 20, QImage::Format_RGB32);
    png.fill(Qt::red);
    png.save(QString::fromStdString((dir / "a.png").string()));
    paths.push_back(QString::fromStdString((dir / "a.png").string()));
    testsupport::WriteFileBytes(dir / "b.jpg", imgfix::EncodeJpeg(300, 200));
    paths.push_back(QString::fromStdString((dir / "b.jpg").string()));

    std::vector<TSummary> expected;
    // The expected results come from one object that reads every file in turn, on this thread
    // alone.
    TImageIO one;
    for (const QString& p : paths)
        expected.push_back(Summarise(one, p));

    constexpr int Workers = 4;
    constexpr int Rounds = 3;
    std::vector<std::vector<TSummary>> got(Workers);
    std::vector<std::thread> threads;
    for (int w = 0; w < Workers; ++w) {
        // Each worker owns its TImageIO and writes only to got[w], so the results need no lock;
        // they are read only after every join.
        threads.emplace_back([&, w] {
            TImageIO io;
            // Each worker walks the files from a different place, so different codecs overlap.
            for (int round = 0; round < Rounds; ++round)
                for (size_t i = 0; i < paths.size(); ++i)
                    got[size_t(w)].push_back(Summarise(io, paths[(i + size_t(w) * 3) % paths.size()]));
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int w = 0; w < Workers; ++w) {
        ASSERT_EQ(got[size_t(w)].size(), paths.size() * Rounds);
        for (size_t n = 0; n < got[size_t(w)].size(); ++n) {
            // Result n of worker w came from file (n mod count + 3w) mod count, the index the
            // worker used, because n = round * count + i.
            const size_t k = (n % paths.size() + size_t(w) * 3) % paths.size();
            EXPECT_TRUE(got[size_t(w)][n] == expected[k]) << paths[k].toStdString();
        }
    }
}
