#include "imaging/CodecQt.h"

#include "imaging/FormatDetails.h"
#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"

#include <QIODevice>
#include <QImageReader>

namespace {

// The source as a device for Qt's readers: they read only what they look at, through the file the
// read has open, so a parameters-only read of a large scan reads its headers and no more.
class TSourceDevice : public QIODevice
{
public:
    // open() only sets the device's mode: no file is opened, every read goes through the source.
    explicit TSourceDevice(const TImageSource& source) : source_(source) { open(QIODevice::ReadOnly); }
    qint64 size() const override { return qint64(source_.Size()); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        return qint64(source_.ReadAt(uint64_t(pos()), data, size_t(maxSize)));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const TImageSource& source_;
};

// Enough for a bitmap's headers and a pixmap's header with its comments.
constexpr size_t FormatHeadSize = 65536;

QByteArray QtFormatName(int format)
{
    switch (format) {
    case FormatGif:
        return "gif";
    case FormatBmp:
        return "bmp";
    case FormatIco:
        return "ico";
    case FormatCur:
        return "cur";
    case FormatTga:
        return "tga";
    case FormatPxm:
        return "ppm";
    case FormatWbmp:
        return "wbmp";
    default:
        return {};
    }
}

// A BMP header carries pixels per metre at offsets 38 and 42 (info headers of 40 bytes and more).
bool BmpDpi(TImageSource& source, int& dpiX, int& dpiY)
{
    const std::vector<uint8_t> h = source.Read(0, 46);
    if (h.size() < 46 || h[14] < 40)
        return false;
    const auto le32 = [&](size_t o) {
        return int32_t(h[o] | h[o + 1] << 8 | h[o + 2] << 16 | uint32_t(h[o + 3]) << 24);
    };
    const int32_t x = le32(38), y = le32(42);
    if (x <= 0 || y <= 0)
        return false;
    dpiX = RoundToEven(x * 0.0254);
    dpiY = RoundToEven(y * 0.0254);
    return true;
}

int BitsOf(QImage::Format f)
{
    switch (f) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        return 8;
    default:
        return 8;
    }
}

} // namespace

bool ReadQtFile(TImageIO& io, TImageSource& source, const TReadRequest& request)
{
    const int format = io.Params.FILETYPE;
    TSourceDevice device(source);
    QImageReader reader(&device, QtFormatName(format));
    reader.setAutoTransform(false);
    reader.setDecideFormatFromContent(true);
    const int count = std::max(1, reader.imageCount());
    io.Format.IMAGECOUNT = count;
    if (format == FormatGif)
        io.Format.GIF_IMAGECOUNT = count;
    const int index = std::clamp(io.Params.IMAGEINDEX, 0, count - 1);
    if (index > 0 && !reader.jumpToImage(index))
        return false;
    const QSize size = reader.size();
    const QImage::Format pixelFormat = reader.imageFormat();
    if (size.isValid())
        io.SetImageSize(size.width(), size.height());
    io.Format.BitsPerSample = BitsOf(pixelFormat);
    io.Format.SamplesPerPixel = pixelFormat == QImage::Format_Indexed8 ||
                                        pixelFormat == QImage::Format_Grayscale8 ||
                                        pixelFormat == QImage::Format_Mono
                                    ? 1
                                    : 3;
    // Bitmaps and pixmaps keep their details in the first bytes; they are often large scans.
    if (format == FormatBmp || format == FormatPxm)
        ReadFormatDetails(format, source.Read(0, FormatHeadSize), index, io.Format);
    else
        ReadFormatDetails(format, source.All(), index, io.Format);
    if (format == FormatBmp)
        io.Format.BMP_HANDLETRANSPARENCY =
            QImage::toPixelFormat(pixelFormat).alphaUsage() == QPixelFormat::UsesAlpha;
    int dpiX = 300, dpiY = 300; // what a record holds by default when the format says nothing
    if (format == FormatBmp)
        BmpDpi(source, dpiX, dpiY);
    io.Params.SetDpiX(dpiX);
    io.Params.SetDpiY(dpiY);
    if (request.ParamsOnly)
        return size.isValid();

    QImage image;
    if (!reader.read(&image))
        return false;
    io.SetImageSize(image.width(), image.height());
    io.Bitmap = image;
    return true;
}
