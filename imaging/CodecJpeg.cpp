#include "imaging/CodecJpeg.h"

#include "imaging/ImageIOSource.h"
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

constexpr size_t ReadChunk = 16384;

// Everything the callbacks and the error path touch. It lives in the caller's frame, outside the
// setjmp/longjmp span, so no C++ object is skipped by a longjmp.
struct TJpegContext
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    int lastWarning = 0;

    jpeg_source_mgr src{};
    TImageSource* source = nullptr;
    uint64_t next = 0; // file offset of the next unread byte
    JOCTET buffer[ReadChunk];

    // Request and results.
    bool keepSegments = false;
    bool decode = false;
    int targetWidth = 0;
    int targetHeight = 0;
    TJpegHeader* header = nullptr;
    QImage* image = nullptr;
    uint8_t* cmykRow = nullptr;
};

struct TMessageName
{
    int Code;         // libjpeg-turbo's message code
    const char* Name; // without the group prefix (JERR_, JMSG_, JTRC_, JWRN_)
};

// The warning codes the record keeps are libjpeg 6b's: code v is the message v + 1 of 6b's table,
// whose order is kept here. libjpeg-turbo inserted messages of its own in the middle of that table,
// so its numbers are looked up by name; its additions follow 6b's 123 messages.
constexpr TMessageName MessageNames[] = {
    {JERR_ARITH_NOTIMPL, "ARITH_NOTIMPL"},
    {JERR_BAD_ALIGN_TYPE, "BAD_ALIGN_TYPE"},
    {JERR_BAD_ALLOC_CHUNK, "BAD_ALLOC_CHUNK"},
    {JERR_BAD_BUFFER_MODE, "BAD_BUFFER_MODE"},
    {JERR_BAD_COMPONENT_ID, "BAD_COMPONENT_ID"},
    {JERR_BAD_DCT_COEF, "BAD_DCT_COEF"},
    {JERR_BAD_DCTSIZE, "BAD_DCTSIZE"},
    {JERR_BAD_HUFF_TABLE, "BAD_HUFF_TABLE"},
    {JERR_BAD_IN_COLORSPACE, "BAD_IN_COLORSPACE"},
    {JERR_BAD_J_COLORSPACE, "BAD_J_COLORSPACE"},
    {JERR_BAD_LENGTH, "BAD_LENGTH"},
    {JERR_BAD_LIB_VERSION, "BAD_LIB_VERSION"},
    {JERR_BAD_MCU_SIZE, "BAD_MCU_SIZE"},
    {JERR_BAD_POOL_ID, "BAD_POOL_ID"},
    {JERR_BAD_PRECISION, "BAD_PRECISION"},
    {JERR_BAD_PROGRESSION, "BAD_PROGRESSION"},
    {JERR_BAD_PROG_SCRIPT, "BAD_PROG_SCRIPT"},
    {JERR_BAD_SAMPLING, "BAD_SAMPLING"},
    {JERR_BAD_SCAN_SCRIPT, "BAD_SCAN_SCRIPT"},
    {JERR_BAD_STATE, "BAD_STATE"},
    {JERR_BAD_STRUCT_SIZE, "BAD_STRUCT_SIZE"},
    {JERR_BAD_VIRTUAL_ACCESS, "BAD_VIRTUAL_ACCESS"},
    {JERR_BUFFER_SIZE, "BUFFER_SIZE"},
    {JERR_CANT_SUSPEND, "CANT_SUSPEND"},
    {JERR_CCIR601_NOTIMPL, "CCIR601_NOTIMPL"},
    {JERR_COMPONENT_COUNT, "COMPONENT_COUNT"},
    {JERR_CONVERSION_NOTIMPL, "CONVERSION_NOTIMPL"},
    {JERR_DAC_INDEX, "DAC_INDEX"},
    {JERR_DAC_VALUE, "DAC_VALUE"},
    {JERR_DHT_INDEX, "DHT_INDEX"},
    {JERR_DQT_INDEX, "DQT_INDEX"},
    {JERR_EMPTY_IMAGE, "EMPTY_IMAGE"},
    {JERR_EMS_READ, "EMS_READ"},
    {JERR_EMS_WRITE, "EMS_WRITE"},
    {JERR_EOI_EXPECTED, "EOI_EXPECTED"},
    {JERR_FILE_READ, "FILE_READ"},
    {JERR_FILE_WRITE, "FILE_WRITE"},
    {JERR_FRACT_SAMPLE_NOTIMPL, "FRACT_SAMPLE_NOTIMPL"},
    {JERR_HUFF_CLEN_OVERFLOW, "HUFF_CLEN_OVERFLOW"},
    {JERR_HUFF_MISSING_CODE, "HUFF_MISSING_CODE"},
    {JERR_IMAGE_TOO_BIG, "IMAGE_TOO_BIG"},
    {JERR_INPUT_EMPTY, "INPUT_EMPTY"},
    {JERR_INPUT_EOF, "INPUT_EOF"},
    {JERR_MISMATCHED_QUANT_TABLE, "MISMATCHED_QUANT_TABLE"},
    {JERR_MISSING_DATA, "MISSING_DATA"},
    {JERR_MODE_CHANGE, "MODE_CHANGE"},
    {JERR_NOTIMPL, "NOTIMPL"},
    {JERR_NOT_COMPILED, "NOT_COMPILED"},
    {JERR_NO_BACKING_STORE, "NO_BACKING_STORE"},
    {JERR_NO_HUFF_TABLE, "NO_HUFF_TABLE"},
    {JERR_NO_IMAGE, "NO_IMAGE"},
    {JERR_NO_QUANT_TABLE, "NO_QUANT_TABLE"},
    {JERR_NO_SOI, "NO_SOI"},
    {JERR_OUT_OF_MEMORY, "OUT_OF_MEMORY"},
    {JERR_QUANT_COMPONENTS, "QUANT_COMPONENTS"},
    {JERR_QUANT_FEW_COLORS, "QUANT_FEW_COLORS"},
    {JERR_QUANT_MANY_COLORS, "QUANT_MANY_COLORS"},
    {JERR_SOF_DUPLICATE, "SOF_DUPLICATE"},
    {JERR_SOF_NO_SOS, "SOF_NO_SOS"},
    {JERR_SOF_UNSUPPORTED, "SOF_UNSUPPORTED"},
    {JERR_SOI_DUPLICATE, "SOI_DUPLICATE"},
    {JERR_SOS_NO_SOF, "SOS_NO_SOF"},
    {JERR_TFILE_CREATE, "TFILE_CREATE"},
    {JERR_TFILE_READ, "TFILE_READ"},
    {JERR_TFILE_SEEK, "TFILE_SEEK"},
    {JERR_TFILE_WRITE, "TFILE_WRITE"},
    {JERR_TOO_LITTLE_DATA, "TOO_LITTLE_DATA"},
    {JERR_UNKNOWN_MARKER, "UNKNOWN_MARKER"},
    {JERR_VIRTUAL_BUG, "VIRTUAL_BUG"},
    {JERR_WIDTH_OVERFLOW, "WIDTH_OVERFLOW"},
    {JERR_XMS_READ, "XMS_READ"},
    {JERR_XMS_WRITE, "XMS_WRITE"},
    {JMSG_COPYRIGHT, "COPYRIGHT"},
    {JMSG_VERSION, "VERSION"},
    {JTRC_16BIT_TABLES, "16 BIT_TABLES"},
    {JTRC_ADOBE, "ADOBE"},
    {JTRC_APP0, "APP0"},
    {JTRC_APP14, "APP14"},
    {JTRC_DAC, "DAC"},
    {JTRC_DHT, "DHT"},
    {JTRC_DQT, "DQT"},
    {JTRC_DRI, "DRI"},
    {JTRC_EMS_CLOSE, "EMS_CLOSE"},
    {JTRC_EMS_OPEN, "EMS_OPEN"},
    {JTRC_EOI, "EOI"},
    {JTRC_HUFFBITS, "HUFFBITS"},
    {JTRC_JFIF, "JFIF"},
    {JTRC_JFIF_BADTHUMBNAILSIZE, "JFIF_BADTHUMBNAILSIZE"},
    {JTRC_JFIF_EXTENSION, "JFIF_EXTENSION"},
    {JTRC_JFIF_THUMBNAIL, "JFIF_THUMBNAIL"},
    {JTRC_MISC_MARKER, "MISC_MARKER"},
    {JTRC_PARMLESS_MARKER, "PARMLESS_MARKER"},
    {JTRC_QUANTVALS, "QUANTVALS"},
    {JTRC_QUANT_3_NCOLORS, "QUANT_3_NCOLORS"},
    {JTRC_QUANT_NCOLORS, "QUANT_NCOLORS"},
    {JTRC_QUANT_SELECTED, "QUANT_SELECTED"},
    {JTRC_RECOVERY_ACTION, "RECOVERY_ACTION"},
    {JTRC_RST, "RST"},
    {JTRC_SMOOTH_NOTIMPL, "SMOOTH_NOTIMPL"},
    {JTRC_SOF, "SOF"},
    {JTRC_SOF_COMPONENT, "SOF_COMPONENT"},
    {JTRC_SOI, "SOI"},
    {JTRC_SOS, "SOS"},
    {JTRC_SOS_COMPONENT, "SOS_COMPONENT"},
    {JTRC_SOS_PARAMS, "SOS_PARAMS"},
    {JTRC_TFILE_CLOSE, "TFILE_CLOSE"},
    {JTRC_TFILE_OPEN, "TFILE_OPEN"},
    {JTRC_THUMB_JPEG, "THUMB_JPEG"},
    {JTRC_THUMB_PALETTE, "THUMB_PALETTE"},
    {JTRC_THUMB_RGB, "THUMB_RGB"},
    {JTRC_UNKNOWN_IDS, "UNKNOWN_IDS"},
    {JTRC_XMS_CLOSE, "XMS_CLOSE"},
    {JTRC_XMS_OPEN, "XMS_OPEN"},
    {JWRN_ADOBE_XFORM, "ADOBE_XFORM"},
    {JWRN_BOGUS_PROGRESSION, "BOGUS_PROGRESSION"},
    {JWRN_EXTRANEOUS_DATA, "EXTRANEOUS_DATA"},
    {JWRN_HIT_MARKER, "HIT_MARKER"},
    {JWRN_HUFF_BAD_CODE, "HUFF_BAD_CODE"},
    {JWRN_JFIF_MAJOR, "JFIF_MAJOR"},
    {JWRN_JPEG_EOF, "JPEG_EOF"},
    {JWRN_MUST_RESYNC, "MUST_RESYNC"},
    {JWRN_NOT_SEQUENTIAL, "NOT_SEQUENTIAL"},
    {JWRN_TOO_MUCH_DATA, "TOO_MUCH_DATA"},
    // libjpeg-turbo's own messages.
    {JERR_BAD_CROP_SPEC, "BAD_CROP_SPEC"},
    {JERR_BAD_DROP_SAMPLING, "BAD_DROP_SAMPLING"},
    {JWRN_BOGUS_ICC, "BOGUS_ICC"},
};
// 6b's table ends with its last warning; the codes before it are the record's 0 to 122.
static_assert(MessageNames[122].Code == JWRN_TOO_MUCH_DATA && MessageNames[0].Code == JERR_ARITH_NOTIMPL);

// Code lengths (how many codes of 1 to 16 bits) of the four tables of the JPEG standard's annex K,
// which encoders use unless they build tables for the image: DC and AC, luminance and chrominance.
constexpr uint8_t StandardHuffmanBits[2][2][16] = {
    {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
    {{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
     {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}},
};

// True when a table of the class (0 DC, 1 AC) has code lengths of neither standard table.
bool IsOptimisedTable(int tableClass, const uint8_t bits[16])
{
    for (const auto& standard : StandardHuffmanBits[tableClass & 1])
        if (std::equal(bits, bits + 16, standard))
            return false;
    return true;
}

int RecordWarningCode(int turboCode)
{
    for (size_t i = 0; i < std::size(MessageNames); ++i)
        if (MessageNames[i].Code == turboCode)
            return int(i);
    return -1;
}

TJpegContext* ContextOf(j_common_ptr cinfo)
{
    return static_cast<TJpegContext*>(cinfo->client_data);
}

[[noreturn]] void OnError(j_common_ptr cinfo)
{
    TJpegContext* ctx = ContextOf(cinfo);
    (*cinfo->err->format_message)(cinfo, ctx->message);
    std::longjmp(ctx->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level)
{
    if (level < 0) {
        ++cinfo->err->num_warnings;
        ContextOf(cinfo)->lastWarning = RecordWarningCode(cinfo->err->msg_code);
    }
}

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
    size_t got = ctx->source->ReadAt(ctx->next, ctx->buffer, ReadChunk);
    ctx->next += got;
    if (got == 0) {
        // Like libjpeg's own file source: warn and end the stream with a fake EOI.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        ctx->buffer[0] = 0xFF;
        ctx->buffer[1] = JPEG_EOI;
        got = 2;
    }
    ctx->src.next_input_byte = ctx->buffer;
    ctx->src.bytes_in_buffer = got;
    return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    TJpegContext* ctx = ContextOfSource(cinfo);
    const size_t n = size_t(count);
    if (n <= ctx->src.bytes_in_buffer) {
        ctx->src.next_input_byte += n;
        ctx->src.bytes_in_buffer -= n;
        return;
    }
    // Skipped bytes are never read from the file.
    ctx->next += n - ctx->src.bytes_in_buffer;
    ctx->src.bytes_in_buffer = 0;
}

// IJG's standard luminance table (quality 50), in natural order.
constexpr int StdLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                  14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                  18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                  49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// Inverse of libjpeg's quality scaling, averaged over the table.
int EstimateQuality(const JQUANT_TBL* table)
{
    if (!table)
        return 0;
    double sum = 0;
    for (int i = 0; i < 64; ++i)
        sum += table->quantval[i] * 100.0 / StdLuminance[i];
    const double scale = sum / 64;
    const double q = scale <= 100 ? (200 - scale) / 2 : 5000 / scale;
    return std::clamp(int(q + 0.5), 1, 100);
}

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
    h.Quality = EstimateQuality(cinfo.quant_tbl_ptrs[0]);
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
        const JHUFF_TBL* tables[2] = {cinfo.dc_huff_tbl_ptrs[i], cinfo.ac_huff_tbl_ptrs[i]};
        for (int tableClass = 0; tableClass < 2; ++tableClass) {
            if (tables[tableClass])
                h.OptimalHuffman =
                    h.OptimalHuffman || IsOptimisedTable(tableClass, tables[tableClass]->bits + 1);
        }
    }
    h.SawJfif = cinfo.saw_JFIF_marker;
    h.DensityUnit = cinfo.density_unit;
    h.XDensity = cinfo.X_density;
    h.YDensity = cinfo.Y_density;
    h.SawAdobe = cinfo.saw_Adobe_marker;
    if (ctx.keepSegments) {
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
            TJpegSegment segment;
            segment.Type = uint8_t(m->marker);
            segment.Payload = spare::Take(m->data_length);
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
    cinfo.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    ChooseScale(cinfo, ctx.targetWidth, ctx.targetHeight);
    jpeg_start_decompress(&cinfo);

    TJpegHeader& h = *ctx.header;
    h.OutputWidth = int(cinfo.output_width);
    h.OutputHeight = int(cinfo.output_height);
    h.Scale = int(8 / cinfo.scale_num);

    *ctx.image =
        QImage(h.OutputWidth, h.OutputHeight, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (ctx.image->isNull())
        ERREXIT(&cinfo, JERR_OUT_OF_MEMORY);
    if (cmyk) {
        ctx.cmykRow = static_cast<uint8_t*>((*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                                      JPOOL_IMAGE, cinfo.output_width * 4));
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* line = ctx.image->scanLine(int(cinfo.output_scanline));
        JSAMPROW row = cmyk ? ctx.cmykRow : line;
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
    cinfo.err = jpeg_std_error(&ctx.err);
    ctx.err.error_exit = OnError;
    ctx.err.emit_message = OnMessage;
    ctx.err.output_message = OnOutput;
    cinfo.client_data = &ctx;

    if (setjmp(ctx.jump)) {
        jpeg_destroy_decompress(&ctx.cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.client_data = &ctx; // jpeg_create_decompress clears the struct
    ctx.next = start;
    ctx.src.init_source = SourceInit;
    ctx.src.fill_input_buffer = SourceFill;
    ctx.src.skip_input_data = SourceSkip;
    ctx.src.resync_to_restart = jpeg_resync_to_restart;
    ctx.src.term_source = SourceTerm;
    ctx.src.bytes_in_buffer = 0;
    ctx.src.next_input_byte = nullptr;
    cinfo.src = &ctx.src;

    if (ctx.keepSegments) {
        jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
        for (int m = 0; m < 16; ++m)
            jpeg_save_markers(&cinfo, JPEG_APP0 + m, 0xFFFF);
    }
    jpeg_read_header(&cinfo, TRUE);
    FillHeader(cinfo, ctx);
    if (ctx.decode)
        DecodePixels(cinfo, ctx);
    ctx.header->WarningCount = int(ctx.err.num_warnings);
    ctx.header->LastWarning = ctx.lastWarning;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool RunWith(TJpegContext& ctx, uint64_t start, std::string* error)
{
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
    ctx->header = &header;
    header = TJpegHeader{};
    return RunWith(*ctx, start, error);
}

bool JpegDecode(TImageSource& source, uint64_t start, int targetWidth, int targetHeight, QImage& image,
                TJpegHeader& header, std::string* error, bool keepSegments)
{
    auto ctx = std::make_unique<TJpegContext>();
    ctx->source = &source;
    ctx->decode = true;
    ctx->keepSegments = keepSegments;
    ctx->targetWidth = targetWidth;
    ctx->targetHeight = targetHeight;
    ctx->header = &header;
    ctx->image = &image;
    header = TJpegHeader{};
    const bool ok = RunWith(*ctx, start, error);
    if (!ok)
        image = QImage();
    return ok;
}

namespace {

// Bytes between segments that the walk skips before it gives up (libjpeg would scan on to the end).
constexpr uint64_t MaxGarbage = 1 << 20;
constexpr uint64_t GarbageChunk = 4096;

// Zig-zag order of a DQT table to natural order.
constexpr uint8_t ZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The bytes of a JPEG from start on, fetched as the walk needs them: what lies between segments and
// the segments the walk only parses pass through a small window; a segment that is kept is read
// straight into its own buffer. Each read takes the next segment's marker and length along, so a file
// costs one read per segment, and nothing past the scan header is read.
class TSegmentBytes
{
public:
    // Bytes fetched past the ones asked for: the marker and length of the next segment.
    static constexpr uint64_t NextHeader = 4;

    TSegmentBytes(TImageSource& source, uint64_t start)
        : source_(source), start_(start), end_(start < source.Size() ? source.Size() - start : 0)
    {
    }
    ~TSegmentBytes() { spare::GiveBack(std::move(window_)); }
    TSegmentBytes(const TSegmentBytes&) = delete;
    TSegmentBytes& operator=(const TSegmentBytes&) = delete;

    // True when [pos, pos + n) is in the window (pos counts from start; the walk only moves forward).
    // ahead: bytes to fetch beyond them.
    bool Have(uint64_t pos, uint64_t n, uint64_t ahead = NextHeader)
    {
        if (pos >= first_ && pos + n <= first_ + size_)
            return true;
        if (pos > end_ || n > end_ - pos)
            return false;
        // What the window already holds of the range moves to its front.
        const size_t kept = pos >= first_ && pos < first_ + size_ ? size_t(first_ + size_ - pos) : 0;
        const size_t want = size_t(std::min(n + ahead, end_ - pos));
        if (window_.size() < want)
            window_.resize(want);
        if (kept)
            std::memmove(window_.data(), window_.data() + (pos - first_), kept);
        first_ = pos;
        size_ = kept + source_.ReadAt(start_ + pos + kept, window_.data() + kept, want - kept);
        return n <= size_;
    }
    uint8_t At(uint64_t pos) const { return window_[size_t(pos - first_)]; }
    const uint8_t* Ptr(uint64_t pos) const { return window_.data() + (pos - first_); }
    uint16_t Be16(uint64_t pos) const { return uint16_t(At(pos) << 8 | At(pos + 1)); }

    // Reads [pos, pos + n) into out, and the next segment's marker and length into the window. False
    // when the source ends first.
    bool Take(uint64_t pos, size_t n, std::vector<uint8_t>& out)
    {
        if (pos > end_ || n > end_ - pos)
            return false;
        const size_t want = size_t(std::min<uint64_t>(n + NextHeader, end_ - pos));
        out.resize(want);
        size_t got = 0;
        if (pos >= first_ && pos < first_ + size_) {
            got = std::min(want, size_t(first_ + size_ - pos));
            std::memcpy(out.data(), window_.data() + (pos - first_), got);
        }
        got += source_.ReadAt(start_ + pos + got, out.data() + got, want - got);
        if (got < n)
            return false;
        // The bytes past the payload become the window.
        if (window_.size() < got - n)
            window_.resize(got - n);
        std::memcpy(window_.data(), out.data() + n, got - n);
        first_ = pos + n;
        size_ = got - n;
        out.resize(n);
        return true;
    }

private:
    TImageSource& source_;
    uint64_t start_;
    uint64_t end_; // bytes from start to the end of the source
    std::vector<uint8_t> window_ = spare::Take();
    uint64_t first_ = 0; // position of window_[0]
    uint64_t size_ = 0;  // bytes of the window that hold the source's
};

// libjpeg's choice of the file's colour space (jdapimin.c default_decompress_parms).
int GuessColorSpace(const TJpegHeader& h, const uint8_t ids[3], int adobeTransform)
{
    if (h.Components == 1)
        return 1;
    if (h.Components == 3) {
        if (h.SawJfif)
            return 2;
        if (h.SawAdobe)
            return adobeTransform == 0 ? 0 : 2;
        if (ids[0] == 'R' && ids[1] == 'G' && ids[2] == 'B')
            return 0;
        return 2;
    }
    if (h.Components == 4)
        return h.SawAdobe && adobeTransform == 2 ? 4 : 3;
    return 0;
}

int QualityFromDqt(const uint8_t* table, bool sixteenBit)
{
    JQUANT_TBL natural{};
    for (int i = 0; i < 64; ++i)
        natural.quantval[ZigZag[i]] = sixteenBit ? UINT16(table[2 * i] << 8 | table[2 * i + 1]) : table[i];
    return EstimateQuality(&natural);
}

} // namespace

TJpegHeader::~TJpegHeader()
{
    for (TJpegSegment& s : Segments)
        spare::GiveBack(std::move(s.Payload));
}

bool JpegScanHeader(TImageSource& source, uint64_t start, TJpegHeader& header)
{
    header = TJpegHeader{};
    TSegmentBytes b(source, start);
    if (!b.Have(0, 2) || b.At(0) != 0xFF || b.At(1) != 0xD8)
        return false;
    uint64_t pos = 2;
    bool sawFrame = false;
    bool haveQuality = false;
    int adobeTransform = -1;
    uint8_t ids[3] = {};
    for (;;) {
        // Anything but 0xFF here is garbage that libjpeg skips with a warning.
        uint64_t garbage = 0;
        // Garbage is read in larger pieces: byte by byte it would cost a read per byte.
        while (b.Have(pos, 1, GarbageChunk) && b.At(pos) != 0xFF) {
            ++pos;
            if (++garbage > MaxGarbage)
                return false;
        }
        while (b.Have(pos + 1, 1) && b.At(pos + 1) == 0xFF)
            ++pos; // fill bytes
        if (!b.Have(pos, 2))
            return false;
        if (garbage) {
            ++header.WarningCount;
            header.LastWarning = RecordWarningCode(JWRN_EXTRANEOUS_DATA);
        }
        const uint8_t marker = b.At(pos + 1);
        pos += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a length
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x00)
            return false;
        if (!b.Have(pos, 2))
            return false;
        const uint16_t length = b.Be16(pos);
        if (length < 2)
            return false;
        const size_t n = length - 2u;
        if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
            TJpegSegment segment;
            segment.Type = marker;
            segment.Payload = spare::Take(n);
            if (!b.Take(pos + 2, n, segment.Payload))
                return false;
            const uint8_t* p = segment.Payload.data();
            if (marker == 0xE0 && n >= 14 && std::memcmp(p, "JFIF\0", 5) == 0) {
                header.SawJfif = true;
                header.DensityUnit = p[7];
                header.XDensity = p[8] << 8 | p[9];
                header.YDensity = p[10] << 8 | p[11];
            } else if (marker == 0xEE && n >= 12 && std::memcmp(p, "Adobe", 5) == 0) {
                header.SawAdobe = true;
                adobeTransform = p[11];
            }
            header.Segments.push_back(std::move(segment));
            pos += length;
            continue;
        }
        // The scan header is the last segment read: nothing after it.
        if (!b.Have(pos, length, marker == 0xDA ? 0 : TSegmentBytes::NextHeader))
            return false;
        const uint8_t* p = b.Ptr(pos + 2);
        if (marker == 0xDA) {
            if (!sawFrame)
                return false;
            break;
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (sawFrame || n < 6)
                return false;
            sawFrame = true;
            header.BitsPerSample = p[0];
            header.Height = p[1] << 8 | p[2];
            header.Width = p[3] << 8 | p[4];
            header.Components = p[5];
            if (header.Width == 0 || header.Components == 0 || n < 6 + 3u * header.Components)
                return false;
            for (int c = 0; c < 3 && c < header.Components; ++c)
                ids[c] = p[6 + 3 * c];
            header.Progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            header.ArithmeticCoding = marker >= 0xC9;
        } else if (marker == 0xC4) {
            // Each table: class and id, 16 code-length counts, then as many symbols as they add up to.
            size_t t = 0;
            while (t + 17 <= n) {
                size_t symbols = 0;
                for (int i = 1; i <= 16; ++i)
                    symbols += p[t + i];
                header.OptimalHuffman = header.OptimalHuffman || IsOptimisedTable(p[t] >> 4, p + t + 1);
                t += 17 + symbols;
            }
        } else if (marker == 0xDB && !haveQuality) {
            // The first table is the luminance one as a rule.
            size_t q = 0;
            while (q < n) {
                const bool wide = p[q] >> 4;
                const int id = p[q] & 0x0F;
                const size_t size = 1 + 64 * (wide ? 2 : 1);
                if (q + size > n)
                    break;
                if (id == 0) {
                    header.Quality = QualityFromDqt(p + q + 1, wide);
                    haveQuality = true;
                    break;
                }
                q += size;
            }
        }
        pos += length;
    }
    if (header.Height == 0)
        return false; // libjpeg cannot take the height from a DNL segment either
    header.ColorSpace = GuessColorSpace(header, ids, adobeTransform);
    return true;
}

const char* JpegWarningName(int code)
{
    return code >= 0 && size_t(code) < std::size(MessageNames) ? MessageNames[code].Name : nullptr;
}
