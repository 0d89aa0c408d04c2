/*
 * Turns a scanner's packed rows into a QImage. The sample depth and channel count choose one of
 * five QImage formats, and the rows are copied in order. Three-channel 16-bit rows are widened to
 * RGBX64, because QImage has no packed 48-bit format. The resolution is converted to dots per
 * metre.
 */
#include "imaging/ScanImage.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double InchesPerMetre = 1000 / 25.4;

// One supported scan kind: the bits per sample and the samples per pixel that map to a QImage
// format.
struct TScanFormat
{
    int Depth;
    int Channels;
    QImage::Format Format;
};

constexpr TScanFormat ScanFormats[] = {
    {1, 1, QImage::Format_Mono},         {8, 1, QImage::Format_Grayscale8}, {8, 3, QImage::Format_RGB888},
    {16, 1, QImage::Format_Grayscale16}, {16, 3, QImage::Format_RGBX64},
};

} // namespace

QImage ScanToImage(const platform::TScanImage& scan)
{
    const TScanFormat* format = nullptr;
    // No two entries share a depth and a channel count, so at most one entry matches.
    for (const TScanFormat& f : ScanFormats)
        if (f.Depth == scan.Depth && f.Channels == scan.Channels)
            format = &f;
    // Bytes one row really uses, rounded up to whole bytes. For example, width 10 of 1-bit line
    // art gives (10·1·1+7)/8 = 2.
    const size_t rowBytes = (size_t(scan.Width) * size_t(scan.Channels) * size_t(scan.Depth) + 7) / 8;
    // These checks make every row read below stay inside Pixels.
    if (!format || scan.Width <= 0 || scan.Height <= 0 || size_t(scan.BytesPerLine) < rowBytes ||
        scan.Pixels.size() < size_t(scan.BytesPerLine) * size_t(scan.Height))
        return {};
    QImage image(scan.Width, scan.Height, format->Format);
    if (image.isNull())
        return {};
    if (format->Format == QImage::Format_Mono)
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)}); // line art: 1 is black
    for (int y = 0; y < scan.Height; ++y) {
        const uint8_t* in = scan.Pixels.data() + size_t(y) * size_t(scan.BytesPerLine);
        uchar* out = image.scanLine(y);
        if (format->Format != QImage::Format_RGBX64) {
            // Only rowBytes are copied; QImage's row padding is left untouched.
            std::memcpy(out, in, rowBytes);
            continue;
        }
        // Three samples a pixel into RGBX64's four.
        auto* pixel = reinterpret_cast<quint16*>(out);
        for (int x = 0; x < scan.Width; ++x) {
            // Each pixel takes 6 bytes of input (three 16-bit samples) into the first three of its
            // four quint16 slots. The fourth slot is set to opaque.
            std::memcpy(pixel + 4 * x, in + 6 * size_t(x), 6);
            pixel[4 * x + 3] = 0xFFFF;
        }
    }
    if (scan.XResolution > 0 && scan.YResolution > 0) {
        // The scan's resolution is per inch. For example, 300 × 39.37 gives 11811 dots per metre.
        image.setDotsPerMeterX(int(std::lround(scan.XResolution * InchesPerMetre)));
        image.setDotsPerMeterY(int(std::lround(scan.YResolution * InchesPerMetre)));
    }
    return image;
}
