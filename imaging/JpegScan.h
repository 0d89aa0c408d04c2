// The header of a JPEG stream up to its first scan, read by a walk of its segments without libjpeg or
// Qt: sizes, JFIF density, quality estimate and the kept APPn and COM segments. The libjpeg decoder
// (CodecJpeg.h) fills the same header and shares the tables below.
#pragma once

#include <cstdint>
#include <vector>

class TImageSource;

struct TJpegSegment
{
    uint8_t Type = 0; // the byte after 0xFF: 0xE0..0xEF, 0xFE
    // Read straight into a buffer of the thread's spares; TMarkerList takes it over without a copy.
    std::vector<uint8_t> Payload;
};

struct TJpegHeader
{
    int Width = 0;
    int Height = 0;
    int Components = 0;
    int BitsPerSample = 8;
    // The file's colour space: 0 RGB, 1 gray, 2 YCbCr, 3 CMYK, 4 YCbCrK (unknown counts as RGB).
    int ColorSpace = 0;
    bool Progressive = false;
    bool ArithmeticCoding = false;
    // Estimated from the luminance quantisation table, 0 when there is none.
    int Quality = 0;
    // As libjpeg reports them: unit 0 and densities 1 without a JFIF segment.
    bool SawJfif = false;
    int DensityUnit = 0;
    int XDensity = 1;
    int YDensity = 1;
    bool SawAdobe = false;
    std::vector<TJpegSegment> Segments; // every APPn and COM segment, in stream order
    // A Huffman table before the first scan has code lengths other than the standard tables'.
    bool OptimalHuffman = false;
    int WarningCount = 0;
    // The last warning in libjpeg 6b's numbering (its message code minus 1; JpegWarningName), 0 when
    // none; libjpeg-turbo's own messages follow 6b's, from 123 on.
    int LastWarning = 0;
    // Scale of a decode (1 full size, 2, 4, 8 for 1/2, 1/4, 1/8) and the size of its output.
    int Scale = 1;
    int OutputWidth = 0;
    int OutputHeight = 0;

    // Payloads nobody took go back to the thread's spare buffers.
    TJpegHeader() = default;
    ~TJpegHeader();
    TJpegHeader(const TJpegHeader&) = default;
    TJpegHeader(TJpegHeader&&) = default;
    TJpegHeader& operator=(const TJpegHeader&) = default;
    TJpegHeader& operator=(TJpegHeader&&) = default;
};

// The header facts and segments that libjpeg's header reading gives (JpegReadHeader in CodecJpeg.h), from a
// walk of the segments up to the first scan without libjpeg: much cheaper on files with large APP segments
// (libjpeg copies a kept segment byte by byte). Reads the bytes up to the SOS segment and at most 4 KiB past
// it. False where libjpeg's header reading fails too: no SOI, a segment running past the end, EOI or a second
// SOI or SOF before the scan, a scan before the frame header, a frame header with no size or components.
// Frames that libjpeg can parse but not decode (12-bit samples, odd sampling factors) still give their
// metadata here.
bool JpegScanHeader(TImageSource& source, uint64_t start, TJpegHeader& header);

// The libjpeg message name, without its group prefix, of a warning code as TJpegHeader::LastWarning
// and the record keep it ("EXTRANEOUS_DATA"); nullptr for a code outside the table.
const char* JpegWarningName(int code);

// Shared with the libjpeg decoder: the record's warning code (6b's numbering) of a libjpeg-turbo
// message code, -1 for one outside the table; the quality estimated from a luminance quantisation
// table in natural order (0 without one); whether a Huffman table of the class (0 DC, 1 AC) has code
// lengths of neither standard table.
int JpegRecordWarningCode(int turboCode);
int JpegQualityOf(const uint16_t* naturalTable);
bool IsOptimisedHuffmanTable(int tableClass, const uint8_t bits[16]);
