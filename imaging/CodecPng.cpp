/*
 * Reads a PNG with libpng, pulling bytes in order from a TImageSource through OnRead, capping each
 * allocation in OnMalloc and turning libpng errors into a longjmp back to Run. Run reads the
 * header into TPngContext through TakeInfo and, unless only parameters are wanted, decodes through
 * DecodeRows into a QImage owned by ReadPngFile. ReadPngFile then copies size, format details,
 * texts, background and density into the TImageIO, even when decoding failed after the header, and
 * sets the bitmap only on success.
 */
#include "imaging/CodecPng.h"

#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"

#include <algorithm>
#include <cstdlib>
#include <png.h>
#include <string>
#include <vector>

namespace {

// 2^28 pixels, checked after the header and before the QImage is allocated.
constexpr uint64_t MaxPixels = uint64_t(1) << 28;
// libpng allocates a text chunk's buffer from the length the chunk claims, before reading it: a
// 100-byte file claiming a 1 GB tEXt chunk got 1 GB. Refused here, the chunk is dropped with a warning.
constexpr size_t MaxAllocation = size_t(256) << 20;

// What the callbacks and the error path touch; it lives outside the setjmp span.
struct TPngContext
{
    TImageSource* source = nullptr;
    // Offset of the next byte libpng reads; OnRead only moves it forward.
    uint64_t pos = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // True makes Run stop after TakeInfo.
    bool paramsOnly = true;

    // Results, filled between the jumps only through this struct.
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0, compression = 0, filter = 0, channels = 0;
    bool haveDensity = false;
    uint32_t densityX = 0, densityY = 0;
    bool haveBackground = false;
    int background[3] = {};
    std::vector<std::pair<std::string, std::string>> texts;
    QImage* image = nullptr;
    // Row pointers into the QImage; the vector belongs to ReadPngFile, outside the setjmp span.
    std::vector<png_bytep>* rows = nullptr;
};

void OnRead(png_structp png, png_bytep data, size_t length)
{
    auto* ctx = static_cast<TPngContext*>(png_get_io_ptr(png));
    // A short read is an error: png_error does not return, it reaches OnError.
    if (ctx->source->ReadAt(ctx->pos, data, length) != length)
        png_error(png, "unexpected end of file");
    ctx->pos += length;
}

void OnError(png_structp png, png_const_charp)
{
    // Jumps back to Run's setjmp; the message is dropped.
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

png_voidp OnMalloc(png_structp, png_alloc_size_t size)
{
    // Requests above 256 MiB get nullptr.
    return size > MaxAllocation ? nullptr : std::malloc(size);
}

void OnFree(png_structp, png_voidp p)
{
    std::free(p);
}

// A sample of the bKGD chunk at the image's bit depth, as 8 bits.
int To8Bit(int sample, int bitDepth)
{
    // At 8 or 16 bits the top eight bits are kept: a 16-bit 0xABCD gives 0xAB. Below 8 bits the
    // value is stretched: at 2 bits, 2 of 3 gives 170.
    if (bitDepth >= 8)
        return sample >> (bitDepth - 8);
    const int max = (1 << bitDepth) - 1;
    return std::clamp(sample, 0, max) * 255 / max;
}

void TakeBackground(TPngContext& ctx)
{
    png_color_16p bk = nullptr;
    if (!png_get_bKGD(ctx.png, ctx.info, &bk) || !bk)
        return;
    if (ctx.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int entries = 0;
        // An index outside the palette leaves no background.
        if (!png_get_PLTE(ctx.png, ctx.info, &palette, &entries) || bk->index >= entries)
            return;
        ctx.background[0] = palette[bk->index].red;
        ctx.background[1] = palette[bk->index].green;
        ctx.background[2] = palette[bk->index].blue;
    } else if (ctx.colorType & PNG_COLOR_MASK_COLOR) {
        ctx.background[0] = To8Bit(bk->red, ctx.bitDepth);
        ctx.background[1] = To8Bit(bk->green, ctx.bitDepth);
        ctx.background[2] = To8Bit(bk->blue, ctx.bitDepth);
    } else {
        ctx.background[0] = ctx.background[1] = ctx.background[2] = To8Bit(bk->gray, ctx.bitDepth);
    }
    ctx.haveBackground = true;
}

void TakeInfo(TPngContext& ctx)
{
    png_structp png = ctx.png;
    png_infop info = ctx.info;
    ctx.width = png_get_image_width(png, info);
    ctx.height = png_get_image_height(png, info);
    ctx.bitDepth = png_get_bit_depth(png, info);
    ctx.colorType = png_get_color_type(png, info);
    ctx.interlace = png_get_interlace_type(png, info);
    ctx.compression = png_get_compression_type(png, info);
    ctx.filter = png_get_filter_type(png, info);
    ctx.channels = png_get_channels(png, info);
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    // Only a density in pixels per metre is kept; an unspecified unit gives no density.
    if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
        ctx.haveDensity = true;
        ctx.densityX = rx;
        ctx.densityY = ry;
    }
    TakeBackground(ctx);
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    // A null key becomes empty, and text_length is used so the value is not cut at the first NUL.
    for (int i = 0; i < count; ++i)
        ctx.texts.emplace_back(text[i].key ? text[i].key : "",
                               text[i].text ? std::string(text[i].text, text[i].text_length) : std::string());
}

void DecodeRows(TPngContext& ctx)
{
    png_structp png = ctx.png;
    png_infop info = ctx.info;
    // Everything to 8-bit BGRA (QImage's ARGB32 on little-endian machines).
    png_set_expand(png);
    // Palettes and depths below 8 become 8-bit samples, 16-bit samples are cut to 8, gray becomes
    // RGB, a 0xFF filler goes where there is no alpha, and red and blue swap.
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    // png_read_image then runs every interlace pass, so an Adam7 image comes out whole.
    png_set_interlace_handling(png);
    // Applies the transforms so each row is 4 * width bytes, a QImage row. ctx.channels was taken
    // before, so it reports the file's own channel count.
    png_read_update_info(png, info);
    if (uint64_t(ctx.width) * ctx.height > MaxPixels)
        png_error(png, "image too large");
    *ctx.image = QImage(int(ctx.width), int(ctx.height), QImage::Format_ARGB32);
    if (ctx.image->isNull())
        png_error(png, "out of memory");
    for (uint32_t y = 0; y < ctx.height; ++y)
        (*ctx.rows)[y] = ctx.image->scanLine(int(y));
    // rows already has one entry per image row, from Run.
    png_read_image(png, ctx.rows->data());
    // Reads the chunks after the image data; nullptr discards their contents.
    png_read_end(png, nullptr);
}

// The only function with a setjmp; the png structures and all results live in ctx.
bool Run(TPngContext& ctx)
{
    // The error, warning and allocation callbacks are installed at creation, so errors while
    // setting up go through them too.
    ctx.png =
        png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &ctx, OnError, OnWarning, nullptr, OnMalloc, OnFree);
    if (!ctx.png)
        return false;
    ctx.info = png_create_info_struct(ctx.png);
    if (!ctx.info) {
        png_destroy_read_struct(&ctx.png, nullptr, nullptr);
        return false;
    }
    // The jump point is set only after both structs exist, so the error path destroys both; an
    // error in any later libpng call returns false here.
    if (setjmp(png_jmpbuf(ctx.png))) {
        png_destroy_read_struct(&ctx.png, &ctx.info, nullptr);
        return false;
    }
    png_set_read_fn(ctx.png, &ctx, OnRead);
    png_read_info(ctx.png, ctx.info);
    TakeInfo(ctx);
    if (!ctx.paramsOnly) {
        // Sized before DecodeRows so it has one entry per row.
        ctx.rows->resize(ctx.height);
        DecodeRows(ctx);
    }
    png_destroy_read_struct(&ctx.png, &ctx.info, nullptr);
    return true;
}

} // namespace

bool ReadPngFile(TImageIO& io, TImageSource& source, const TReadRequest& request)
{
    QImage image;
    std::vector<png_bytep> rows;
    TPngContext ctx;
    ctx.source = &source;
    ctx.paramsOnly = request.ParamsOnly;
    ctx.image = &image;
    ctx.rows = &rows;
    const bool ok = Run(ctx);
    // A width of 0 means no header was read; io is left untouched.
    if (ctx.width == 0)
        return false;
    io.SetImageSize(int(ctx.width), int(ctx.height));
    TImageFormatParams& f = io.Format;
    f.BitsPerSample = ctx.bitDepth;
    f.SamplesPerPixel = ctx.channels;
    f.PNG_INTERLACED = ctx.interlace != PNG_INTERLACE_NONE;
    f.PNG_COMPRESSION = ctx.compression;
    f.PNG_FILTER = ctx.filter;
    if (ctx.haveBackground)
        f.Background = QColor(ctx.background[0], ctx.background[1], ctx.background[2]);
    for (const auto& [key, value] : ctx.texts) {
        // Keys are read as Latin-1, values as UTF-8.
        f.PNG_TEXTKEYS << QString::fromLatin1(key.c_str());
        f.PNG_TEXTVALUES << QString::fromUtf8(value.data(), qsizetype(value.size()));
    }
    if (ctx.haveDensity) {
        // Pixels per metre to dpi: 11811 × 0.0254 = 299.99, rounded to 300.
        io.Params.SetDpiX(RoundToEven(ctx.densityX * 0.0254));
        io.Params.SetDpiY(RoundToEven(ctx.densityY * 0.0254));
    } else {
        io.Params.SetDpiX(300);
        io.Params.SetDpiY(300);
    }
    // After a failure past the header the format fields stay filled, but the read still fails.
    if (!ok)
        return false;
    // A parameters-only read leaves Bitmap as it was.
    if (!request.ParamsOnly)
        io.Bitmap = image;
    return true;
}
