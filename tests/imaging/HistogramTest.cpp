#include "imaging/Histogram.h"

#include "TestSupport.h"
#include "imaging/Thumbnail.h"

#include <QImage>
#include <gtest/gtest.h>
#include <numeric>

namespace {

uint32_t Sum(const THistogram::TBins& bins)
{
    return std::accumulate(bins.begin(), bins.end(), 0u);
}

} // namespace

// Every pixel lands in one bin per channel, whatever the pixel format.
TEST(Histogram, CountsEachPixelOncePerChannel)
{
    const QRgb pixels[] = {qRgb(255, 0, 0),  qRgb(255, 0, 0),     qRgb(0, 255, 0),
                           qRgb(10, 20, 30), qRgb(255, 255, 255), qRgb(0, 0, 0)};
    QImage rgb32(3, 2, QImage::Format_RGB32);
    for (int i = 0; i < 6; ++i)
        rgb32.setPixel(i % 3, i / 3, pixels[i]);
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888,
                                  QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888}) {
        SCOPED_TRACE(format);
        const THistogram h = ComputeHistogram(rgb32.convertToFormat(format));
        EXPECT_EQ(h.Red[255], 3u);
        EXPECT_EQ(h.Red[0], 2u);
        EXPECT_EQ(h.Red[10], 1u);
        EXPECT_EQ(h.Green[255], 2u);
        EXPECT_EQ(h.Green[20], 1u);
        EXPECT_EQ(h.Blue[30], 1u);
        EXPECT_EQ(h.Blue[0], 4u);
        EXPECT_EQ(h.Gray[GrayOf(255, 0, 0)], 2u);
        EXPECT_EQ(h.Gray[GrayOf(0, 255, 0)], 1u);
        EXPECT_EQ(h.Gray[255], 1u);
        EXPECT_EQ(h.Gray[0], 1u);
        for (const auto* bins : {&h.Red, &h.Green, &h.Blue, &h.Gray})
            EXPECT_EQ(Sum(*bins), 6u);
    }
}

TEST(Histogram, GrayLevelsAndTransparentPixelsKeepTheirValues)
{
    QImage gray(16, 1, QImage::Format_Grayscale8);
    for (int x = 0; x < 16; ++x)
        gray.bits()[x] = uchar(x * 16);
    const THistogram g = ComputeHistogram(gray);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(g.Red[size_t(x * 16)], 1u);
        EXPECT_EQ(g.Gray[size_t(x * 16)], 1u) << x; // R = G = B: brightness is the level itself
    }

    // A fully transparent pixel still has its colour: premultiplying would count it as black.
    QImage clear(2, 2, QImage::Format_ARGB32);
    clear.fill(qRgba(200, 100, 50, 0));
    const THistogram c = ComputeHistogram(clear);
    EXPECT_EQ(c.Red[200], 4u);
    EXPECT_EQ(c.Red[0], 0u);

    const THistogram none = ComputeHistogram(QImage());
    EXPECT_EQ(Sum(none.Red) + Sum(none.Gray), 0u);
}

// A wide picture made into a square thumbnail used to be padded with black, which the histogram
// counted as a spike at 0.
TEST(Histogram, ThumbnailHasNoPaddingSoNoFalseSpikeAtBlack)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString((dir / "wide.png").string());
    QImage white(300, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(path));

    const QImage thumb = MakeThumbnail(path, 120, 120);
    ASSERT_EQ(thumb.size(), QSize(120, 40));
    TImageProcessor processor;
    processor.AttachImage(thumb);
    const THistogram h = processor.CalcHistogram();
    EXPECT_EQ(h.Gray[0], 0u);
    EXPECT_EQ(h.Gray[255], 120u * 40u);

    EXPECT_TRUE(MakeThumbnail(QString::fromStdString((dir / "missing.png").string()), 120, 120).isNull());
}
