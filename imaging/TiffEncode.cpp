/*
 * Encodes a QImage as an uncompressed strip TIFF. LayoutOf first picks the stored form: 1-bit, 8-
 * or 16-bit grey, or 8- or 16-bit RGB. TImageStrips is the image-tags callback WriteTiffStream
 * calls: it appends the strip data to the stream, then adds the structure tags that point at it.
 * If a strip would lie beyond 32-bit offsets, the callback sets the abort flag, and WriteTiffImage
 * turns that into a failure.
 */
#include "imaging/TiffEncode.h"

#include "metadata/IOParams.h"
#include "metadata/TiffWriter.h"

#include <algorithm>

namespace {

// Values of the photometric interpretation tag (262).
constexpr uint16_t PhotometricWhiteIsZero = 0, PhotometricBlackIsZero = 1, PhotometricRgb = 2;
// Strips of about this size, as readers expect them: no single strip of a whole page.
constexpr size_t StripBytes = size_t(64) << 10;

// The image as the file stores it: its rows packed tightly, the samples in the stream's order.
struct TPixelLayout
{
    QImage Image; // in one of the formats below
    // Bits per sample.
    int Bits = 8;
    // Samples per pixel, stored together in one plane.
    int Samples = 1;
    uint16_t Photometric = PhotometricBlackIsZero;
};

TPixelLayout LayoutOf(const QImage& source)
{
    switch (source.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: {
        QImage mono = source.convertToFormat(QImage::Format_Mono);
        // When palette entry 0 is lighter than entry 1, zero means white. Without a two-colour
        // table, zero means black.
        const bool zeroIsWhite = mono.colorCount() == 2 && qGray(mono.color(0)) > qGray(mono.color(1));
        return {mono, 1, 1, zeroIsWhite ? PhotometricWhiteIsZero : PhotometricBlackIsZero};
    }
    case QImage::Format_Grayscale8:
        return {source, 8, 1, PhotometricBlackIsZero};
    case QImage::Format_Grayscale16:
        return {source, 16, 1, PhotometricBlackIsZero};
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        // RGBA formats are converted to RGBX64, so their alpha is not kept.
        return {source.convertToFormat(QImage::Format_RGBX64), 16, 3, PhotometricRgb};
    default:
        // Only a palette of greys makes a grey file: a colour picture whose pixels happen to be grey
        // (a colour scan of a grey sheet) stays colour.
        if (source.depth() <= 8 && source.allGray())
            return {source.convertToFormat(QImage::Format_Grayscale8), 8, 1, PhotometricBlackIsZero};
        // Any other format, such as a 32-bit colour image or a colour palette, is stored as 8-bit
        // RGB.
        return {source.convertToFormat(QImage::Format_RGB888), 8, 3, PhotometricRgb};
    }
}

// One row in file form.
void AppendRow(std::vector<uint8_t>& out, const TPixelLayout& layout, int y, const TTiffOutStream& stream)
{
    const QImage& image = layout.Image;
    const uchar* line = image.constScanLine(y);
    if (layout.Bits != 16) {
        // Packed rows are copied without Qt's row padding. For example, width 10 at 1 bit takes 2
        // bytes.
        const size_t bytes = (size_t(image.width()) * size_t(layout.Samples) * size_t(layout.Bits) + 7) / 8;
        out.insert(out.end(), line, line + bytes);
        return;
    }
    // 16-bit samples: gray one a pixel, colour three of RGBX64's four.
    const auto* samples = reinterpret_cast<const quint16*>(line);
    // For colour, the stride of 4 skips the X sample of RGBX64. Each sample goes out in the
    // stream's byte order.
    const int step = layout.Samples == 1 ? 1 : 4;
    for (int x = 0; x < image.width(); ++x)
        for (int s = 0; s < layout.Samples; ++s) {
            const auto bytes = stream.U16Bytes(samples[x * step + s]);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
}

// Serialises 32-bit values in the stream's byte order, as the offset and byte-count tables need.
std::vector<uint8_t> LongArray(const TTiffOutStream& stream, const std::vector<uint32_t>& values)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t v : values) {
        const auto b = stream.U32Bytes(v);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
}

class TImageStrips : public TTiffImageTags
{
public:
    explicit TImageStrips(const TPixelLayout& layout) : layout_(layout) {}

    void AddImageTags(TTagSink sink, TProgressRec& progress) override
    {
        const QImage& image = layout_.Image;
        const size_t rowBytes =
            (size_t(image.width()) * size_t(layout_.Samples) * size_t(layout_.Bits) + 7) / 8;
        // Rows per strip aim at about 64 KiB. For example, width 1000 in RGB888 gives 3000-byte
        // rows, and 65536/3000 = 21 rows. The clamp gives 1 row when a single row is larger, and
        // the whole height when the image is small.
        const int rowsPerStrip = int(std::clamp<size_t>(StripBytes / rowBytes, 1, size_t(image.height())));
        std::vector<uint32_t> offsets, counts;
        std::vector<uint8_t> strip;
        for (int y = 0; y < image.height(); y += rowsPerStrip) {
            strip.clear();
            for (int row = y; row < std::min(image.height(), y + rowsPerStrip); ++row)
                AppendRow(strip, layout_, row, sink.Stream);
            // Each strip goes after everything written so far, aligned as AlignStream does.
            sink.Stream.SeekEnd();
            AlignStream(sink.Stream);
            // Strip offsets and byte counts are stored as 32-bit LONGs. A strip ending past this
            // point could not be addressed, so the tags are not added.
            if (sink.Stream.Position + strip.size() > 0xFFFF0000ull) {
                progress.Aborting = true;
                return;
            }
            offsets.push_back(uint32_t(sink.Stream.Position));
            counts.push_back(uint32_t(strip.size()));
            sink.Stream.Write(strip);
        }
        AddLongEntry(sink, 256, uint32_t(image.width()));
        AddLongEntry(sink, 257, uint32_t(image.height()));
        // Tag 258 holds one bits-per-sample value per sample.
        const std::vector<int32_t> bits(size_t(layout_.Samples), layout_.Bits);
        AddShortArrayEntry(sink, 258, bits);
        AddShortEntry(sink, 259, 1); // no compression
        AddShortEntry(sink, 262, layout_.Photometric);
        // Tags 273 and 279 list the strips in the order they were written.
        AddEntry(sink, 273, TiffLong, uint32_t(offsets.size()), LongArray(sink.Stream, offsets));
        AddShortEntry(sink, 277, layout_.Samples);
        AddLongEntry(sink, 278, uint32_t(rowsPerStrip));
        AddEntry(sink, 279, TiffLong, uint32_t(counts.size()), LongArray(sink.Stream, counts));
        AddShortEntry(sink, 284, 1); // samples of a pixel together
    }

private:
    // Only a reference is kept, so the layout must outlive this object. In WriteTiffImage it is a
    // local declared before it.
    const TPixelLayout& layout_;
};

} // namespace

bool WriteTiffImage(std::vector<uint8_t>& out, const QImage& image, const TIOParamsVals& record,
                    QString& reason)
{
    if (image.isNull()) {
        reason = QStringLiteral("there is no image to save");
        return false;
    }
    const TPixelLayout layout = LayoutOf(image);
    TImageStrips strips(layout);
    TTiffOutStream stream;
    TProgressRec progress;
    WriteTiffStream(stream, false, &strips, progress, record);
    if (progress.Aborting) {
        reason = QStringLiteral("the image is too large for a TIFF file");
        return false;
    }
    // out is replaced only on success. After a failure it keeps its old contents.
    out = std::move(stream.Data);
    return true;
}
