// libjpeg-turbo behind two calls: parse a JPEG up to its first scan (sizes, JFIF density, the kept
// APPn and COM segments), and decode it, at a reduced DCT scale when only a thumbnail is wanted.
// Every libjpeg call and its setjmp live in CodecJpeg.cpp.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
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

// Parses from byte start up to the first scan without decoding pixels. With keepSegments every
// APPn and COM segment is kept whole. False when libjpeg rejects the header (error receives its
// message); header then holds what was parsed.
bool JpegReadHeader(TImageSource& source, uint64_t start, bool keepSegments, TJpegHeader& header,
                    std::string* error = nullptr);

// The same header facts and segments as JpegReadHeader, from a walk of the segments up to the first
// scan without libjpeg: much cheaper on files with large APP segments (libjpeg copies a kept segment
// byte by byte). Reads only the bytes up to the SOS segment. False where libjpeg's header reading
// fails too: no SOI, a segment running past the end, EOI or a second SOI or SOF before the scan,
// a scan before the frame header, a frame header with no size or components. Frames that libjpeg
// can parse but not decode (12-bit samples, odd sampling factors) still give their metadata here.
bool JpegScanHeader(TImageSource& source, uint64_t start, TJpegHeader& header);

// Decodes the image from byte start. With a target size the largest DCT reduction (1/2 .. 1/8)
// whose output still covers the target is used. CMYK files are converted to RGB. A stream that
// ends early gives the rows decoded so far (gray below) and a warning, not a failure. With
// keepSegments the header also gets the APPn and COM segments, as JpegReadHeader gives them.
bool JpegDecode(TImageSource& source, uint64_t start, int targetWidth, int targetHeight, QImage& image,
                TJpegHeader& header, std::string* error = nullptr, bool keepSegments = false);

// The libjpeg message name, without its group prefix, of a warning code as TJpegHeader::LastWarning
// and the record keep it ("EXTRANEOUS_DATA"); nullptr for a code outside the table.
const char* JpegWarningName(int code);
