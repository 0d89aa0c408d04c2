/*
 * Decodes JPEG with libjpeg, reading bytes from a TImageSource at a start offset through a custom
 * source manager. JpegReadHeader and JpegDecode each build a TJpegContext on the heap and call
 * RunWith, which calls Run. Run installs the error manager and the setjmp, reads the header into a
 * TJpegHeader through FillHeader and, for a decode, runs DecodePixels, which picks a DCT scale and
 * writes rows into the caller's QImage. Any libjpeg error lands in OnError, which formats the
 * message into the context and longjmps back to Run; RunWith then copies the warning count and the
 * message out.
 */
#include "imaging/CodecJpeg.h"

#include "imaging/ImageIOSource.h"
#include "imaging/LoadProgress.h"
#include "metadata/SpareBuffers.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

// A header read looks at the first few kilobytes; a decode reads the whole scan, where every read is
// a system call.
constexpr size_t HeaderChunk = 16384;
// Either buffer must hold at least two bytes, since SourceFill writes a two-byte end marker into
// it when the data runs out.
constexpr size_t DecodeChunk = 262144;

// Everything the callbacks and the error path touch. It lives in the caller's frame, outside the
// setjmp/longjmp span, so no C++ object is skipped by a longjmp.
struct TJpegContext
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    // Code from JpegRecordWarningCode for the most recent warning; 0 when none was seen.
    int lastWarning = 0;

    jpeg_source_mgr src{};
    TImageSource* source = nullptr;
    uint64_t next = 0; // file offset of the next unread byte
    // Refill buffer of bufferSize bytes; libjpeg consumes it through src.next_input_byte and
    // src.bytes_in_buffer.
    std::unique_ptr<JOCTET[]> buffer;
    size_t bufferSize = 0;

    // Request and results.
    bool keepSegments = false;
    // False for a header-only read, where Run stops after FillHeader.
    bool decode = false;
    // Target size for ChooseScale; non-positive on both sides means full size.
    int targetWidth = 0;
    int targetHeight = 0;
    // The caller's header and image, written by FillHeader and DecodePixels.
    TJpegHeader* header = nullptr;
    QImage* image = nullptr;
    // Per-row CMYK buffer from libjpeg's image pool, used only for CMYK and YCCK files.
    uint8_t* cmykRow = nullptr;
    // When null, Run installs no progress monitor, so OnProgress is never called.
    TLoadProgress* progress = nullptr;
    jpeg_progress_mgr progressMgr{};
};

TJpegContext* ContextOf(j_common_ptr cinfo)
{
    return static_cast<TJpegContext*>(cinfo->client_data);
}

// Called by libjpeg every few rows of each pass (a progressive file's scans are passes too).
void OnProgress(j_common_ptr cinfo)
{
    const jpeg_progress_mgr& p = *cinfo->progress;
    // Progress in passes: one pass done and 50 of 100 rows into the second of three gives 1.5 of
    // 3. total_passes is raised to at least 1 so the denominator is never zero.
    const double inPass = p.pass_limit > 0 ? double(p.pass_counter) / double(p.pass_limit) : 0.0;
    ContextOf(cinfo)->progress->ReportFraction(p.completed_passes + inPass, std::max(1, p.total_passes));
}

[[noreturn]] void OnError(j_common_ptr cinfo)
{
    // libjpeg requires error_exit not to return; the message is formatted into ctx before the
    // longjmp because Run's error path destroys cinfo.
    TJpegContext* ctx = ContextOf(cinfo);
    (*cinfo->err->format_message)(cinfo, ctx->message);
    std::longjmp(ctx->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level)
{
    // Negative levels are warnings; positive levels are trace messages and are dropped. This
    // replaces libjpeg's default emitter, so the warning count must be kept here.
    if (level < 0) {
        ++cinfo->err->num_warnings;
        ContextOf(cinfo)->lastWarning = JpegRecordWarningCode(cinfo->err->msg_code);
    }
}

// Replaces libjpeg's message printer, so nothing is printed.
void OnOutput(j_common_ptr) {}

TJpegContext* ContextOfSource(j_decompress_ptr cinfo)
{
    return static_cast<TJpegContext*>(cinfo->client_data);
}

void SourceInit(j_decompress_ptr) {}
void SourceTerm(j_decompress_ptr) {}

boolean SourceFill(j_decompress_ptr cinfo)
{
    TJpegContext* ctx = ContextOfSource(cinfo);
    // Reads up to bufferSize bytes from offset next; a short read is fine, since libjpeg takes
    // bytes_in_buffer as given.
    size_t got = ctx->source->ReadAt(ctx->next, ctx->buffer.get(), ctx->bufferSize);
    ctx->next += got;
    if (got == 0) {
        // Like libjpeg's own file source: warn and end the stream with a fake EOI.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        ctx->buffer[0] = 0xFF;
        ctx->buffer[1] = JPEG_EOI;
        got = 2;
    }
    ctx->src.next_input_byte = ctx->buffer.get();
    ctx->src.bytes_in_buffer = got;
    // Always TRUE: this source never suspends.
    return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    TJpegContext* ctx = ContextOfSource(cinfo);
    const size_t n = size_t(count);
    // A skip inside the buffer only moves the pointer. Otherwise, with 100 bytes buffered and a
    // skip of 300, next advances by 200 and the emptied buffer makes the next fill read from
    // there.
    if (n <= ctx->src.bytes_in_buffer) {
        ctx->src.next_input_byte += n;
        ctx->src.bytes_in_buffer -= n;
        return;
    }
    // Skipped bytes are never read from the file.
    ctx->next += n - ctx->src.bytes_in_buffer;
    ctx->src.bytes_in_buffer = 0;
}

// Header colour-space codes: 1 gray, 2 YCbCr, 3 CMYK, 4 YCCK, 0 for anything else.
int ColorSpaceCode(J_COLOR_SPACE cs)
{
    switch (cs) {
    case JCS_GRAYSCALE:
        return 1;
    case JCS_YCbCr:
        return 2;
    case JCS_CMYK:
        return 3;
    case JCS_YCCK:
        return 4;
    default:
        return 0;
    }
}

void FillHeader(jpeg_decompress_struct& cinfo, TJpegContext& ctx)
{
    TJpegHeader& h = *ctx.header;
    h.Width = int(cinfo.image_width);
    h.Height = int(cinfo.image_height);
    h.Components = cinfo.num_components;
    h.BitsPerSample = cinfo.data_precision;
    h.ColorSpace = ColorSpaceCode(cinfo.jpeg_color_space);
    h.Progressive = cinfo.progressive_mode;
    h.ArithmeticCoding = cinfo.arith_code;
    // Quality is taken from quantization table 0; nullptr is passed when the file defines none.
    h.Quality = JpegQualityOf(cinfo.quant_tbl_ptrs[0] ? cinfo.quant_tbl_ptrs[0]->quantval : nullptr);
    // OptimalHuffman turns true if any defined DC or AC table passes IsOptimisedHuffmanTable. bits
    // + 1 skips bits[0], which libjpeg leaves unused, so the sixteen code-length counts are
    // passed.
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
        const JHUFF_TBL* tables[2] = {cinfo.dc_huff_tbl_ptrs[i], cinfo.ac_huff_tbl_ptrs[i]};
        for (int tableClass = 0; tableClass < 2; ++tableClass) {
            if (tables[tableClass])
                h.OptimalHuffman =
                    h.OptimalHuffman || IsOptimisedHuffmanTable(tableClass, tables[tableClass]->bits + 1);
        }
    }
    h.SawJfif = cinfo.saw_JFIF_marker;
    h.DensityUnit = cinfo.density_unit;
    h.XDensity = cinfo.X_density;
    h.YDensity = cinfo.Y_density;
    h.SawAdobe = cinfo.saw_Adobe_marker;
    // marker_list holds segments only for the markers Run asked libjpeg to save, so it is empty
    // without keepSegments.
    if (ctx.keepSegments) {
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
            TJpegSegment segment;
            segment.Type = uint8_t(m->marker);
            segment.Payload = spare::Take(m->data_length);
            // The payload is copied out because libjpeg's marker memory goes away with cinfo.
            segment.Payload.assign(m->data, m->data + m->data_length);
            h.Segments.push_back(std::move(segment));
        }
    }
}

// Picks the largest reduction n/8 whose output still covers the target.
void ChooseScale(jpeg_decompress_struct& cinfo, int targetWidth, int targetHeight)
{
    cinfo.scale_num = 8;
    cinfo.scale_denom = 8;
    if (targetWidth <= 0 && targetHeight <= 0)
        return;
    // Tries 1/8, 2/8 and 4/8 in that order and keeps the first output that covers the target; if
    // none does, full size. A 4000 by 3000 image for 800 by 600: 1/8 gives 500 by 375, too small;
    // 2/8 gives 1000 by 750, kept, so Scale becomes 4.
    for (unsigned num : {1u, 2u, 4u}) {
        cinfo.scale_num = num;
        jpeg_calc_output_dimensions(&cinfo);
        if (int(cinfo.output_width) >= targetWidth && int(cinfo.output_height) >= targetHeight)
            return;
    }
    cinfo.scale_num = 8;
}

void DecodePixels(jpeg_decompress_struct& cinfo, TJpegContext& ctx)
{
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    // Set before ChooseScale, since jpeg_calc_output_dimensions derives the output components from
    // it. JCS_EXT_BGRX writes four bytes per pixel in RGB32's little-endian byte order, so rows go
    // straight into the QImage; gray goes one byte per pixel into Grayscale8; CMYK goes through
    // cmykRow.
    cinfo.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    ChooseScale(cinfo, ctx.targetWidth, ctx.targetHeight);
    jpeg_start_decompress(&cinfo);

    TJpegHeader& h = *ctx.header;
    h.OutputWidth = int(cinfo.output_width);
    h.OutputHeight = int(cinfo.output_height);
    h.Scale = int(8 / cinfo.scale_num);

    *ctx.image =
        QImage(h.OutputWidth, h.OutputHeight, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    // ERREXIT goes through OnError, so a failed allocation takes the same longjmp path as any
    // libjpeg error.
    if (ctx.image->isNull())
        ERREXIT(&cinfo, JERR_OUT_OF_MEMORY);
    if (cmyk) {
        // Four bytes per output pixel, in JPOOL_IMAGE, so libjpeg frees it along with the image.
        ctx.cmykRow = static_cast<uint8_t*>((*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                                      JPOOL_IMAGE, cinfo.output_width * 4));
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* line = ctx.image->scanLine(int(cinfo.output_scanline));
        JSAMPROW row = cmyk ? ctx.cmykRow : line;
        // The loop stops early if a call returns no row.
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            break;
        if (cmyk) {
            // Adobe writes CMYK inverted; without its marker the values are plain ink amounts.
            auto* out = reinterpret_cast<QRgb*>(line);
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
                int c = ctx.cmykRow[4 * x], m = ctx.cmykRow[4 * x + 1], y = ctx.cmykRow[4 * x + 2],
                    k = ctx.cmykRow[4 * x + 3];
                if (!cinfo.saw_Adobe_marker) {
                    c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
                }
                // Each channel is scaled by k: 255 in every channel gives white, and a k of 0
                // gives black whatever the others hold.
                out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
}

// The only function with a setjmp. It has no locals: the libjpeg object and every result live in
// ctx, which outlives the jump, and the error path destroys the object.
bool Run(TJpegContext& ctx, uint64_t start)
{
    jpeg_decompress_struct& cinfo = ctx.cinfo;
    // The error manager is installed before jpeg_create_decompress, which can itself raise an
    // error.
    cinfo.err = jpeg_std_error(&ctx.err);
    ctx.err.error_exit = OnError;
    ctx.err.emit_message = OnMessage;
    ctx.err.output_message = OnOutput;
    cinfo.client_data = &ctx;

    // Returns nonzero when OnError longjmps here; cinfo is then destroyed and the read fails.
    if (setjmp(ctx.jump)) {
        jpeg_destroy_decompress(&ctx.cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.client_data = &ctx; // jpeg_create_decompress clears the struct
    if (ctx.progress) {
        ctx.progressMgr.progress_monitor = OnProgress;
        cinfo.progress = &ctx.progressMgr;
    }
    // Reading starts at byte start of the source; with an empty buffer, libjpeg calls SourceFill
    // first.
    ctx.next = start;
    ctx.src.init_source = SourceInit;
    ctx.src.fill_input_buffer = SourceFill;
    ctx.src.skip_input_data = SourceSkip;
    // libjpeg's own restart-marker resynchronizer.
    ctx.src.resync_to_restart = jpeg_resync_to_restart;
    ctx.src.term_source = SourceTerm;
    ctx.src.bytes_in_buffer = 0;
    ctx.src.next_input_byte = nullptr;
    cinfo.src = &ctx.src;

    if (ctx.keepSegments) {
        // A limit of 0xFFFF keeps every byte of a segment, whose length field cannot exceed 65535.
        // COM and all sixteen APPn markers are saved.
        jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
        for (int m = 0; m < 16; ++m)
            jpeg_save_markers(&cinfo, JPEG_APP0 + m, 0xFFFF);
    }
    // TRUE makes a stream that holds only tables, with no image, an error.
    jpeg_read_header(&cinfo, TRUE);
    FillHeader(cinfo, ctx);
    if (ctx.decode)
        DecodePixels(cinfo, ctx);
    // Warnings are copied here on success; RunWith copies them on failure.
    ctx.header->WarningCount = int(ctx.err.num_warnings);
    ctx.header->LastWarning = ctx.lastWarning;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool RunWith(TJpegContext& ctx, uint64_t start, std::string* error)
{
    // On failure the message formatted by OnError is handed out, and the warnings seen before the
    // error stay in the header.
    const bool ok = Run(ctx, start);
    if (!ok) {
        ctx.header->WarningCount = int(ctx.err.num_warnings);
        ctx.header->LastWarning = ctx.lastWarning;
        if (error)
            *error = ctx.message;
    }
    return ok;
}

} // namespace

bool JpegReadHeader(TImageSource& source, uint64_t start, bool keepSegments, TJpegHeader& header,
                    std::string* error)
{
    auto ctx = std::make_unique<TJpegContext>();
    ctx->source = &source;
    ctx->keepSegments = keepSegments;
    ctx->bufferSize = HeaderChunk;
    // Left uninitialized; libjpeg reads only bytes that SourceFill has written.
    ctx->buffer = std::make_unique_for_overwrite<JOCTET[]>(ctx->bufferSize);
    ctx->header = &header;
    // Reset first, so fields a failed run never reaches hold defaults and not an earlier file's
    // values.
    header = TJpegHeader{};
    return RunWith(*ctx, start, error);
}

bool JpegDecode(TImageSource& source, uint64_t start, int targetWidth, int targetHeight, QImage& image,
                TJpegHeader& header, std::string* error, bool keepSegments, TLoadProgress* progress)
{
    auto ctx = std::make_unique<TJpegContext>();
    ctx->progress = progress;
    ctx->source = &source;
    ctx->decode = true;
    ctx->bufferSize = DecodeChunk;
    ctx->buffer = std::make_unique_for_overwrite<JOCTET[]>(ctx->bufferSize);
    ctx->keepSegments = keepSegments;
    ctx->targetWidth = targetWidth;
    ctx->targetHeight = targetHeight;
    ctx->header = &header;
    ctx->image = &image;
    header = TJpegHeader{};
    const bool ok = RunWith(*ctx, start, error);
    // A failed decode hands back a null image, never partial rows.
    if (!ok)
        image = QImage();
    return ok;
}
