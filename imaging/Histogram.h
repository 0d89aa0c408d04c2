// Histograms of an image: the counts of each 8-bit value of red, green, blue and brightness, and the
// data module's histogram processor, which holds the image the information panel's histogram
// box shows.
#pragma once

#include <QImage>
#include <array>
#include <cstdint>

struct THistogram
{
    using TBins = std::array<uint32_t, 256>;
    TBins Red{};
    TBins Green{};
    TBins Blue{};
    TBins Gray{}; // brightness: (77 R + 150 G + 29 B) / 256, the integer form of Rec. 601 luma
};

// Counts every pixel of image once; alpha is ignored. A null image gives all bins 0.
THistogram ComputeHistogram(const QImage& image);

// Brightness of one pixel as the histogram counts it.
constexpr int GrayOf(int r, int g, int b)
{
    return (77 * r + 150 * g + 29 * b) >> 8;
}

class TImageProcessor
{
public:
    // The image to measure; QImage shares its pixels, so this copies nothing.
    void AttachImage(const QImage& image) { image_ = image; }
    const QImage& AttachedImage() const { return image_; }
    THistogram CalcHistogram() const { return ComputeHistogram(image_); }

private:
    QImage image_;
};
