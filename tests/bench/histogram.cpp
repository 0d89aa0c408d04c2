// The information panel's histogram: of a 24-megapixel bitmap (viewer mode), and of a thumbnail
// made from a 12-megapixel JPEG when the browser supplied none (a selection outside viewer mode).
#include "imaging/Histogram.h"

#include "TestSupport.h"
#include "imaging/Thumbnail.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

namespace {

// Builds a deterministic test image: a fixed-seed linear congruential sequence, with each pixel
// taking the seed's upper 24 bits as RGB and alpha forced to opaque, so every run measures
// identical data.
QImage Noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            line[x] = 0xFF000000u | (seed >> 8);
        }
    }
    return image;
}

void FullBitmap(benchmark::State& state)
{
    // 6000 x 4000 gives the 24 megapixels; the image is built once, outside the timed loop.
    const QImage image = Noise(6000, 4000);
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeHistogram(image));
}
BENCHMARK(FullBitmap)->Unit(benchmark::kMillisecond);

void ThumbnailOfJpeg(benchmark::State& state)
{
    testsupport::TempDir dir;
    // 4032 x 3024 is about 12.2 megapixels; RGB888 matches the TJPF_RGB layout, with the row
    // stride passed from bytesPerLine.
    const QImage image = Noise(4032, 3024).convertToFormat(QImage::Format_RGB888);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(), TJPF_RGB,
                &jpeg, &size, TJSAMP_420, 92, 0);
    testsupport::WriteFileBytes(dir / "photo.jpg", std::vector<uint8_t>(jpeg, jpeg + size));
    tjFree(jpeg);
    tjDestroy(handle);
    const QString path = QString::fromStdString((dir / "photo.jpg").string());
    // Each iteration decodes and scales the JPEG again and fills a new processor, so the time
    // covers thumbnail and histogram together.
    for (auto _ : state) {
        TImageProcessor processor;
        processor.AttachImage(MakeThumbnail(path, 120, 120).convertToFormat(QImage::Format_RGB888));
        benchmark::DoNotOptimize(processor.CalcHistogram());
    }
}
BENCHMARK(ThumbnailOfJpeg)->Unit(benchmark::kMillisecond);

} // namespace
