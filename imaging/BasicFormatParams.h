// The format details that a parameters-only read of a JPEG or TIFF file fills, in plain C++: the part
// of TImageFormatParams (ImageIO.h) that the reads without Qt share with it.
#pragma once

struct TBasicFormatParams
{
    int BitsPerSample = 8;
    int SamplesPerPixel = 3;

    // JPEG. Colour space: 0 RGB, 1 gray, 2 YCbCr, 3 CMYK, 4 YCbCrK.
    int JPEG_COLORSPACE = 2;
    int JPEG_DCTMETHOD = 0;           // 0 slow (integer), the only one used
    bool JPEG_OPTIMALHUFFMAN = false; // a Huffman table other than the standard ones
    bool JPEG_PROGRESSIVE = false;
    int JPEG_QUALITY = 0; // estimated from the quantisation tables
    // Reduction of the last decode, chosen from the target size: 1 full, 2 half, 3 quarter, 4 eighth.
    int JPEG_SCALE = 0;
    int JPEG_ORIGINALWIDTH = 0;
    int JPEG_ORIGINALHEIGHT = 0;
    int JPEG_SMOOTH = 0;

    // TIFF. Compression in the panel's numbering: 0 none, 1 Huffman, 2 G3, 3 G3 2D, 4 G4, 5 LZW,
    // 6 old-style JPEG, 7 JPEG, 8 PackBits, 9 ZIP, 10 Deflate, 11 other.
    int TIFF_COMPRESSION = 0;
    // 0 white is zero, 1 black is zero, 2 RGB, 3 palette, 4 mask, 5 CMYK, 6 YCbCr, 7 CIELab, -1 other
    int TIFF_PHOTOMETINTERPRET = 2;
    int TIFF_PLANARCONF = 1;
    int TIFF_XPOS = 0;
    int TIFF_YPOS = 0;
    int TIFF_JPEGQUALITY = 0;
    // Page number and count of tag 297, -1 without it. Shown only: the record's fields of the same
    // names are what a whole save writes, and the tag itself travels with the kept raw entries.
    int TIFF_PAGENUMBER = -1;
    int TIFF_PAGECOUNT = -1;
};
