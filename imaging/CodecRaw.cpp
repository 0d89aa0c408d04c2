#include "imaging/CodecRaw.h"

#include "imaging/CodecJpeg.h"
#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"
#include "imaging/JpegMetaReader.h"
#include "imaging/TiffParams.h"

#include <QString>
#include <algorithm>
#include <ctime>
#include <libraw/libraw.h>
#include <memory>

namespace {

// Raw files that are not TIFF directories from their first byte (CIFF, Minolta, Fujifilm,
// Foveon, Panasonic): read only, never patched in place.
constexpr const char* OtherRawExtensions = "crw mrw raf x3f rw2 rwl";
constexpr const char* TiffRawFormatName = "Camera RAW (TIFF)";
// TIFF-structured raw files: the panels write their metadata in place.
constexpr const char* TiffRawExtensions = "cr2 nef nrw orf dcr kdc srf sr2 arw pef dng erf 3fr mef mos srw";

struct TProcessedFree
{
    void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};
using TProcessed = std::unique_ptr<libraw_processed_image_t, TProcessedFree>;

QImage FromProcessed(const libraw_processed_image_t& p, const TReadRequest& request)
{
    if (p.type == LIBRAW_IMAGE_JPEG) {
        auto source = TImageSource::FromMemory({p.data, p.data_size});
        QImage image;
        TJpegHeader header;
        JpegDecode(*source, 0, request.TargetWidth, request.TargetHeight, image, header);
        return image;
    }
    if (p.type == LIBRAW_IMAGE_BITMAP && p.bits == 8 && (p.colors == 3 || p.colors == 1)) {
        const qsizetype stride = qsizetype(p.width) * p.colors;
        if (p.data_size < size_t(stride) * p.height)
            return QImage();
        QImage image(p.data, p.width, p.height, stride,
                     p.colors == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
        return image.copy(); // the buffer is freed with p
    }
    return QImage();
}

std::string ExifDate(time_t t)
{
    if (t <= 0)
        return {};
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return {};
    char text[20];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &tm);
    return text;
}

// Without a TIFF structure the raw decoder's own reading of the header gives the basic fields.
void FillFromDecoder(TIOParamsVals& rec, const LibRaw& raw)
{
    const libraw_data_t& d = raw.imgdata;
    rec.EXIF_MAKE = d.idata.make;
    rec.EXIF_MODEL = d.idata.model;
    rec.EXIF_ISOSPEEDRATINGS[0] = int32_t(d.other.iso_speed);
    rec.EXIF_EXPOSURETIME = d.other.shutter;
    rec.EXIF_FNUMBER = d.other.aperture;
    rec.EXIF_FOCALLENGTH = d.other.focal_len;
    rec.EXIF_DATETIMEORIGINAL = ExifDate(d.other.timestamp);
}

// LibRaw reports stages (one bit each, up to converting to RGB) and the steps within one; the
// stages done count equally.
int OnRawProgress(void* data, enum LibRaw_progress stage, int iteration, int expected)
{
    int index = 0;
    while (index < 31 && (1u << index) < unsigned(stage))
        ++index;
    constexpr int Stages = 19; // through LIBRAW_PROGRESS_CONVERT_RGB
    const double within = expected > 0 ? double(iteration) / double(expected) : 0.0;
    static_cast<TLoadProgress*>(data)->ReportFraction(std::min(Stages, index) + within, Stages + 1);
    return 0; // go on
}

} // namespace

int RegisterCameraRawPlugin(TFormatRegistry& registry)
{
    // Every main window registers the library at start-up; a second registration must not add
    // the formats again under new numbers.
    for (const TFormatInfo& info : registry.All())
        if (info.Name == QLatin1String(TiffRawFormatName))
            return info.Number;
    TFormatInfo other;
    other.Name = "Camera RAW";
    other.Extensions = QString::fromLatin1(OtherRawExtensions).split(' ');
    other.Reader = ReadRawFile;
    registry.RegisterPlugin(other);

    TFormatInfo tiff;
    tiff.Name = QLatin1String(TiffRawFormatName);
    tiff.Extensions = QString::fromLatin1(TiffRawExtensions).split(' ');
    tiff.TiffStructured = true;
    tiff.Reader = ReadRawFile;
    return registry.RegisterPlugin(tiff);
}

bool ReadRawFile(TImageIO& io, TImageSource& source, const TReadRequest& request)
{
    TIOParamsVals& rec = io.Params;
    const int64_t header = FindTiffHeader(source, 0);
    if (header >= 0) {
        LoadExifFromRawStream(source, uint64_t(header), rec);
        // The reader already gives the resolutions in pixels per inch, whatever unit the file uses.
        rec.SetDpiX(RoundToEven(rec.EXIF_XRESOLUTION));
        rec.SetDpiY(RoundToEven(rec.EXIF_YRESOLUTION));
        TIOParamsVals iptc;
        ReadTiffMetadata(FetchTiffStructure(source, uint64_t(header)), iptc);
        rec.IPTC_INFO.Assign(&iptc.IPTC_INFO);
    }

    // LibRaw is large (hundreds of KiB): on the heap, one per read.
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    if (raw->open_file(source.Path().c_str()) != LIBRAW_SUCCESS)
        return header >= 0 && request.ParamsOnly; // the Exif read above is all there is
    const libraw_data_t& d = raw->imgdata;
    io.SetImageSize(d.sizes.width, d.sizes.height);
    io.Format.RAW_CAMERA = QString::fromLatin1(d.idata.make) + ' ' + QString::fromLatin1(d.idata.model);
    io.Format.BitsPerSample = 16;
    io.Format.SamplesPerPixel = 3;
    if (header < 0)
        FillFromDecoder(rec, *raw);
    if (request.ParamsOnly)
        return true;
    if (request.Progress)
        raw->set_progress_handler(OnRawProgress, request.Progress);

    QImage image;
    const bool wantPreview = request.TargetWidth > 0 || request.TargetHeight > 0;
    if (wantPreview && raw->unpack_thumb() == LIBRAW_SUCCESS) {
        int err = 0;
        TProcessed thumb(raw->dcraw_make_mem_thumb(&err));
        if (thumb)
            image = FromProcessed(*thumb, request);
    }
    if (image.isNull()) {
        if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS)
            return false;
        int err = 0;
        TProcessed full(raw->dcraw_make_mem_image(&err));
        if (!full)
            return false;
        image = FromProcessed(*full, {});
    }
    io.Bitmap = image;
    return !image.isNull();
}
