#include "imaging/JpegScan.h"

#include "imaging/ImageIOSource.h"
#include "metadata/SpareBuffers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

// jpeglib.h needs size_t and FILE declared first. Only its message numbers are used here: the walk
// itself does not call libjpeg.
#include <jerror.h>
#include <jpeglib.h>

namespace {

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

// IJG's standard luminance table (quality 50), in natural order.
constexpr int StdLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                  14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                  18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                  49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

} // namespace

bool IsOptimisedHuffmanTable(int tableClass, const uint8_t bits[16])
{
    for (const auto& standard : StandardHuffmanBits[tableClass & 1])
        if (std::equal(bits, bits + 16, standard))
            return false;
    return true;
}

int JpegRecordWarningCode(int turboCode)
{
    for (size_t i = 0; i < std::size(MessageNames); ++i)
        if (MessageNames[i].Code == turboCode)
            return int(i);
    return -1;
}

int JpegQualityOf(const uint16_t* table)
{
    if (!table)
        return 0;
    double sum = 0;
    for (int i = 0; i < 64; ++i)
        sum += table[i] * 100.0 / StdLuminance[i];
    const double scale = sum / 64;
    const double q = scale <= 100 ? (200 - scale) / 2 : 5000 / scale;
    return std::clamp(int(q + 0.5), 1, 100);
}

namespace {

// Bytes between segments that the walk skips before it gives up (libjpeg would scan on to the end).
constexpr uint64_t MaxGarbage = 1 << 20;

// Zig-zag order of a DQT table to natural order.
constexpr uint8_t ZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The bytes of a JPEG from start on, fetched as the walk needs them. A read costs far more than the
// bytes it copies: each read through the window takes ReadAhead bytes more than asked for, so the
// small segments (tables, frame header, small APPn) come several to a read, and garbage between
// segments is not read byte by byte. A large kept segment is read straight into its own buffer, with
// the next segment's marker and length along. Up to ReadAhead bytes past the scan header may be read.
class TSegmentBytes
{
public:
    static constexpr uint64_t ReadAhead = 4096;
    // Bytes fetched past a large segment: the marker and length of the next one.
    static constexpr uint64_t NextHeader = 4;

    TSegmentBytes(TImageSource& source, uint64_t start)
        : source_(source), start_(start), end_(start < source.Size() ? source.Size() - start : 0)
    {
    }
    ~TSegmentBytes() { spare::GiveBack(std::move(window_)); }
    TSegmentBytes(const TSegmentBytes&) = delete;
    TSegmentBytes& operator=(const TSegmentBytes&) = delete;

    // True when [pos, pos + n) is in the window (pos counts from start; the walk only moves forward).
    bool Have(uint64_t pos, uint64_t n)
    {
        if (pos >= first_ && pos + n <= first_ + size_)
            return true;
        if (pos > end_ || n > end_ - pos)
            return false;
        // What the window already holds of the range moves to its front.
        const size_t kept = pos >= first_ && pos < first_ + size_ ? size_t(first_ + size_ - pos) : 0;
        const size_t want = size_t(std::min(n + ReadAhead, end_ - pos));
        if (window_.size() < want)
            window_.resize(want);
        if (kept)
            std::memmove(window_.data(), window_.data() + (pos - first_), kept);
        first_ = pos;
        size_ = kept + source_.ReadAt(start_ + pos + kept, window_.data() + kept, want - kept);
        return n <= size_;
    }
    // True when [pos, pos + n) lies inside the source, without reading it.
    bool Holds(uint64_t pos, uint64_t n) const { return pos <= end_ && n <= end_ - pos; }
    uint8_t At(uint64_t pos) const { return window_[size_t(pos - first_)]; }
    const uint8_t* Ptr(uint64_t pos) const { return window_.data() + (pos - first_); }
    uint16_t Be16(uint64_t pos) const { return uint16_t(At(pos) << 8 | At(pos + 1)); }

    // Reads [pos, pos + n) into out. False when the source ends first.
    bool Take(uint64_t pos, size_t n, std::vector<uint8_t>& out)
    {
        if (pos > end_ || n > end_ - pos)
            return false;
        if (n <= ReadAhead) {
            if (!Have(pos, n))
                return false;
            out.assign(Ptr(pos), Ptr(pos) + n);
            return true;
        }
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
    uint16_t natural[64] = {};
    for (int i = 0; i < 64; ++i)
        natural[ZigZag[i]] = sixteenBit ? uint16_t(table[2 * i] << 8 | table[2 * i + 1]) : table[i];
    return JpegQualityOf(natural);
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
        while (b.Have(pos, 1) && b.At(pos) != 0xFF) {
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
            header.LastWarning = JpegRecordWarningCode(JWRN_EXTRANEOUS_DATA);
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
        if (marker == 0xDA) {
            // The scan header ends the walk; nothing in it is used, so it is only checked to lie
            // inside the source, not read.
            if (!sawFrame || !b.Holds(pos, length))
                return false;
            break;
        }
        if (!b.Have(pos, length))
            return false;
        const uint8_t* p = b.Ptr(pos + 2);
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
                header.OptimalHuffman =
                    header.OptimalHuffman || IsOptimisedHuffmanTable(p[t] >> 4, p + t + 1);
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
