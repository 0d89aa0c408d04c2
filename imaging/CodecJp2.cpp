/*
 * Decodes a JPEG 2000 image with OpenJPEG, feeding the library from a TImageSource through three
 * stream callbacks that share one TJp2Stream offset. ReadJp2File reads the main header first and
 * fills the size, sample and colour-space fields of the TImageIO, then stops there for a
 * parameters-only request. Otherwise it checks the pixel limit, picks a resolution reduction from
 * the target size, decodes, and converts the components to a QImage with ToQImage. The stream,
 * codec and image are each held by a unique_ptr with its OpenJPEG destroy call, so every early
 * return frees them.
 */
#include "imaging/CodecJp2.h"

#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"

#include <algorithm>
#include <openjpeg.h>

namespace {

// At most 2^28 (268,435,456) pixels at full resolution, checked only when pixels are to be
// decoded.
constexpr uint64_t MaxPixels = uint64_t(1) << 28;

// Read position shared by the three stream callbacks, which move pos themselves, so the source is
// always read by absolute offset.
struct TJp2Stream
{
    TImageSource* source;
    uint64_t pos = 0;
};

// Reads from the current offset and advances by what came back; a zero-byte read is returned as
// OPJ_SIZE_T(-1), OpenJPEG's end-of-stream value.
OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T size, void* user)
{
    auto* s = static_cast<TJp2Stream*>(user);
    const size_t got = s->source->ReadAt(s->pos, buffer, size);
    s->pos += got;
    return got == 0 ? OPJ_SIZE_T(-1) : got;
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T count, void* user)
{
    auto* s = static_cast<TJp2Stream*>(user);
    // A backward skip past offset 0 is refused with -1, so the unsigned pos cannot wrap.
    if (count < 0 && uint64_t(-count) > s->pos)
        return -1;
    s->pos += count;
    return count;
}

OPJ_BOOL StreamSeek(OPJ_OFF_T pos, void* user)
{
    auto* s = static_cast<TJp2Stream*>(user);
    // Seeking exactly to Size() is allowed; a negative offset or one beyond the data is refused.
    if (pos < 0 || uint64_t(pos) > s->source->Size())
        return OPJ_FALSE;
    s->pos = uint64_t(pos);
    return OPJ_TRUE;
}

// Sink for OpenJPEG's error, warning and info messages, so nothing is printed.
void Quiet(const char*, void*) {}

struct TCodecFree
{
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct TStreamFree
{
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct TImageFree
{
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// Returns one component's sample at image position (x, y) as 0..255. The position is divided by
// the component's subsampling factors (a zero factor counts as 1) and clamped to its last column
// and row. Signed samples are shifted up by half their range, then rescaled from prec bits to 8: a
// 12-bit 4095 gives 255, a 4-bit 15 gives 240, a signed 8-bit -128 gives 0.
int ComponentValue(const opj_image_comp_t& c, uint32_t x, uint32_t y)
{
    const uint32_t cx = std::min(c.w - 1, x / std::max(1u, c.dx));
    const uint32_t cy = std::min(c.h - 1, y / std::max(1u, c.dy));
    int v = c.data[size_t(cy) * c.w + cx];
    if (c.sgnd)
        v += 1 << (c.prec - 1);
    if (c.prec > 8)
        v >>= c.prec - 8;
    else if (c.prec < 8)
        v <<= 8 - c.prec;
    return std::clamp(v, 0, 255);
}

QImage ToQImage(const opj_image_t& img)
{
    const opj_image_comp_t* comps = img.comps;
    // A first component with no data or an empty grid gives a null QImage, which ReadJp2File
    // reports as failure.
    if (img.numcomps == 0 || !comps[0].data || comps[0].w == 0 || comps[0].h == 0)
        return QImage();
    // Every component needs data, a non-empty grid and a precision of 1 to 31 bits, so
    // ComponentValue's shifts stay within an int.
    for (uint32_t i = 0; i < img.numcomps; ++i)
        if (!comps[i].data || comps[i].w == 0 || comps[i].h == 0 || comps[i].prec == 0 || comps[i].prec > 31)
            return QImage();
    // The first component's grid is the image's; other components may be subsampled.
    const uint32_t w = comps[0].w, h = comps[0].h;
    // Three or more components are colour; alpha comes from component 1 with two components and
    // from component 3 with four or more.
    const bool color = img.numcomps >= 3;
    const bool alpha = img.numcomps == 2 || img.numcomps >= 4;
    QImage image(int(w), int(h), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A failed allocation leaves the QImage null; it is returned as is.
    if (image.isNull())
        return image;
    // sYCC is converted to RGB with the coefficients below; Y = 128 with Cb = Cr = 128 makes both
    // offsets zero and gives gray 128.
    const bool ycc = img.color_space == OPJ_CLRSPC_SYCC;
    for (uint32_t y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (uint32_t x = 0; x < w; ++x) {
            // Subsampled components are indexed by their own grid.
            int r = ComponentValue(comps[0], x * comps[0].dx, y * comps[0].dy);
            // A single component is gray: r is copied to g and b, and alpha stays opaque unless an
            // alpha component exists.
            int g = r, b = r, a = 255;
            if (color) {
                g = ComponentValue(comps[1], x * comps[0].dx, y * comps[0].dy);
                b = ComponentValue(comps[2], x * comps[0].dx, y * comps[0].dy);
                if (ycc) {
                    const int yy = r, cb = g - 128, cr = b - 128;
                    r = std::clamp(int(yy + 1.402 * cr), 0, 255);
                    g = std::clamp(int(yy - 0.344136 * cb - 0.714136 * cr), 0, 255);
                    b = std::clamp(int(yy + 1.772 * cb), 0, 255);
                }
            }
            if (alpha)
                a = ComponentValue(comps[img.numcomps == 2 ? 1 : 3], x * comps[0].dx, y * comps[0].dy);
            line[x] = qRgba(r, g, b, a);
        }
    }
    return image;
}

// Reduction (2^n) that keeps the decoded image at least as large as the target.
int ChooseReduce(const opj_image_t& header, const TReadRequest& request, int maxReduce)
{
    // With no target on either side the full resolution is decoded.
    if (request.TargetWidth <= 0 && request.TargetHeight <= 0)
        return 0;
    const int64_t w = int64_t(header.x1) - header.x0, h = int64_t(header.y1) - header.y0;
    int reduce = 0;
    // Each step halves both sides; the loop stops before a side falls below its target, or at
    // maxReduce. A 4000 by 3000 image for a 900 by 0 target halves to 2000, 1000, then 500 (below
    // 900), so reduce is 2. A non-positive target side never stops the loop by itself.
    while (reduce < maxReduce && (w >> (reduce + 1)) >= request.TargetWidth &&
           (h >> (reduce + 1)) >= request.TargetHeight)
        ++reduce;
    return reduce;
}

} // namespace

bool ReadJp2File(TImageIO& io, TImageSource& source, const TReadRequest& request)
{
    // FormatJ2k selects the bare code stream decoder; every other file type is read as a JP2 box
    // file.
    const bool codeStream = io.Params.FILETYPE == FormatJ2k;
    TJp2Stream state{&source};
    // An input stream with a 65536-byte buffer; its length is set to the source size so OpenJPEG
    // knows where the data ends.
    std::unique_ptr<opj_stream_t, TStreamFree> stream(opj_stream_create(65536, OPJ_TRUE));
    if (!stream)
        return false;
    opj_stream_set_user_data(stream.get(), &state, nullptr);
    opj_stream_set_user_data_length(stream.get(), source.Size());
    opj_stream_set_read_function(stream.get(), StreamRead);
    opj_stream_set_skip_function(stream.get(), StreamSkip);
    opj_stream_set_seek_function(stream.get(), StreamSeek);

    std::unique_ptr<opj_codec_t, TCodecFree> codec(
        opj_create_decompress(codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    if (!codec)
        return false;
    opj_set_error_handler(codec.get(), Quiet, nullptr);
    opj_set_warning_handler(codec.get(), Quiet, nullptr);
    opj_set_info_handler(codec.get(), Quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return false;

    opj_image_t* raw = nullptr;
    // Reads only the main header; raw receives the image with its component descriptions and is
    // owned by the unique_ptr from here on.
    if (!opj_read_header(stream.get(), codec.get(), &raw) || !raw)
        return false;
    std::unique_ptr<opj_image_t, TImageFree> image(raw);
    const int64_t width = int64_t(image->x1) - image->x0, height = int64_t(image->y1) - image->y0;
    if (width <= 0 || height <= 0 || image->numcomps == 0)
        return false;
    io.SetImageSize(int(width), int(height));
    TImageFormatParams& f = io.Format;
    f.SamplesPerPixel = int(image->numcomps);
    f.BitsPerSample = int(image->comps[0].prec);
    // Colour-space code for the format record: 0 for gray or for fewer than three components, 2
    // for sYCC, 1 otherwise.
    f.J2000_COLORSPACE = image->color_space == OPJ_CLRSPC_GRAY   ? 0
                         : image->color_space == OPJ_CLRSPC_SYCC ? 2
                         : image->numcomps < 3                   ? 0
                                                                 : 1;
    // This reader takes no resolution from the file; every JPEG 2000 image reports 300 dpi.
    io.Params.SetDpiX(300);
    io.Params.SetDpiY(300);
    if (request.ParamsOnly)
        return true;

    // Checked on the full-resolution size, whatever reduction follows.
    if (uint64_t(width) * uint64_t(height) > MaxPixels)
        return false;
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get());
    // Number of allowed reductions: one less than the resolution count of the default tile's first
    // component, 0 when no code stream info is returned. The info is destroyed right after.
    const int maxReduce =
        info ? int(info->m_default_tile_info.tccp_info ? info->m_default_tile_info.tccp_info[0].numresolutions
                                                       : 1) -
                   1
             : 0;
    if (info)
        opj_destroy_cstr_info(&info);
    const int reduce = ChooseReduce(*image, request, std::max(0, maxReduce));
    // Must be set after the header is read and before opj_decode; a refusal fails the read.
    if (reduce > 0 && !opj_set_decoded_resolution_factor(codec.get(), OPJ_UINT32(reduce)))
        return false;
    // opj_end_decompress finishes reading the code stream; a failure there also fails the read.
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return false;
    io.Bitmap = ToQImage(*image);
    return !io.Bitmap.isNull();
}
