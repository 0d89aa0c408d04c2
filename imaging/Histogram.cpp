/*
 * Counts each pixel's red, green, blue and GrayOf brightness into 256 bins. 24-bit RGB scan lines
 * are read as they are, and every other format as 32-bit pixels.
 */
#include "imaging/Histogram.h"

namespace {

void Count(THistogram& h, int r, int g, int b)
{
    ++h.Red[r];
    ++h.Green[g];
    ++h.Blue[b];
    ++h.Gray[GrayOf(r, g, b)];
}

} // namespace

THistogram ComputeHistogram(const QImage& image)
{
    THistogram h;
    if (image.isNull())
        return h;
    const int width = image.width();
    if (image.format() == QImage::Format_RGB888) {
        for (int y = 0; y < image.height(); ++y) {
            const uchar* p = image.constScanLine(y);
            // Format_RGB888 stores three bytes per pixel in R, G, B order. Rows may be padded, so
            // each row starts from its own scan line.
            for (int x = 0; x < width; ++x, p += 3)
                Count(h, p[0], p[1], p[2]);
        }
        return h;
    }
    // Everything else as 32-bit pixels; premultiplied alpha would darken translucent pixels.
    const QImage rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < width; ++x)
            Count(h, qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
    }
    return h;
}
