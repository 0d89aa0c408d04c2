/*
 * Compresses a QImage into a JPEG held in memory with libjpeg-turbo. WriteJpegStream chooses grey
 * or RGB from the pixel format, converts the pixels, sorts the record's markers and installs an
 * error handler. Encode then runs the compressor under a setjmp that the handler jumps back to. In
 * both outcomes the caller copies out and frees the buffer that libjpeg's memory destination
 * allocated.
 */
#include "imaging/JpegSave.h"

#include "metadata/IOParams.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

constexpr int DefaultQuality = 90;
constexpr int DefaultDpi = 300;
constexpr uint8_t App14 = 0xEE;

// Lives in the caller's frame, outside the setjmp/longjmp span, so no C++ object is skipped.
struct TEncodeContext
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// Formats the message into the context reached through client_data and jumps back to Encode's
// setjmp, so a codec error turns into a false return with its text.
[[noreturn]] void OnError(j_common_ptr cinfo)
{
    auto* ctx = static_cast<TEncodeContext*>(cinfo->client_data);
    (*cinfo->err->format_message)(cinfo, ctx->message);
    std::longjmp(ctx->jump, 1);
}

// Warnings and trace messages are dropped instead of being printed.
void OnOutput(j_common_ptr) {}

// A DPI of zero or below takes 300, and a large one is clamped to fit the 16-bit JFIF field: 70000
// becomes 65535.
uint16_t Density(int32_t dpi)
{
    if (dpi <= 0)
        return DefaultDpi;
    return uint16_t(dpi > 65535 ? 65535 : dpi);
}

// The compression itself; C++ objects stay with the caller.
bool Encode(TEncodeContext& ctx, const QImage& pixels, bool gray, const TMarkerList& markers, int quality,
            uint16_t xDensity, uint16_t yDensity)
{
    jpeg_compress_struct& c = ctx.cinfo;
    // Nonzero only when OnError jumps back. The buffer stays in ctx, so the caller still frees it.
    if (setjmp(ctx.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &ctx.buffer, &ctx.size);
    c.image_width = JDIMENSION(pixels.width());
    c.image_height = JDIMENSION(pixels.height());
    c.input_components = gray ? 1 : 3;
    c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.write_JFIF_header = TRUE;
    // Unit 1 makes the densities dots per inch.
    c.density_unit = 1;
    c.X_density = xDensity;
    c.Y_density = yDensity;
    jpeg_start_compress(&c, TRUE);
    // Written after jpeg_start_compress, so the markers follow the codec's SOI and JFIF segment.
    for (int i = 0; i < markers.Count(); ++i)
        if (markers.GetType(i) != App14)
            jpeg_write_marker(&c, markers.GetType(i), markers.GetData(i), unsigned(markers.GetLength(i)));
    while (c.next_scanline < c.image_height) {
        // The row is only read. Its layout (Grayscale8 or RGB888) matches input_components.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.constScanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

} // namespace

bool WriteJpegStream(std::vector<uint8_t>& out, const QImage& image, TIOParamsVals& record, int quality,
                     std::string* error)
{
    out.clear();
    if (image.isNull() || image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION) {
        if (error)
            *error = "no image to encode";
        return false;
    }
    // The pixel format decides, not the pixels: a colour picture whose pixels happen to be grey (a
    // colour scan of a grey sheet) stays a colour file. Grey and grey-palette images are grey.
    const bool gray = image.format() == QImage::Format_Grayscale8 ||
                      image.format() == QImage::Format_Grayscale16 ||
                      (image.depth() <= 8 && image.isGrayscale());
    const QImage pixels = image.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // Sorts the record's own list in place, so the record sees the new order.
    record.JPEG_MARKERLIST.Sort();
    TEncodeContext ctx;
    ctx.cinfo.err = jpeg_std_error(&ctx.err);
    ctx.err.error_exit = OnError;
    ctx.err.output_message = OnOutput;
    ctx.cinfo.client_data = &ctx;
    // A quality of 150 becomes 100, and 0 or below becomes 90.
    const bool ok = Encode(ctx, pixels, gray, record.JPEG_MARKERLIST,
                           quality > 0 ? std::min(quality, 100) : DefaultQuality, Density(record.DPIX),
                           Density(record.DPIY));
    if (ok)
        out.assign(ctx.buffer, ctx.buffer + ctx.size);
    else if (error)
        *error = ctx.message;
    // The memory destination allocates with malloc, and free(nullptr) does nothing, so this runs
    // on every path.
    std::free(ctx.buffer);
    return ok;
}
