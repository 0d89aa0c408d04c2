// The parameters-only read takes a plainly formed TIFF's size and format details from our own walk of
// its first directory, and any other TIFF's from libtiff's open: both ways must give the same record,
// details and result, and a directory libtiff would refuse must never count as plain.
#include "imaging/TiffPlainDirectory.h"

#include "TestSupport.h"
#include "imaging/BasicFormatParams.h"
#include "imaging/ImageIOSource.h"
#include "imaging/TiffParams.h"
#include "metadata/IOParams.h"

#include <functional>
#include <gtest/gtest.h>
#include <tiffio.h>

namespace fs = std::filesystem;

namespace {

// The shape of a test TIFF; by default a 24 x 10 uncompressed 8-bit RGB image in strips of four
// rows.
struct TImage
{
    uint32_t Width = 24, Height = 10;
    uint16_t Samples = 3, Bits = 8, Photometric = PHOTOMETRIC_RGB, Compression = COMPRESSION_NONE;
    uint16_t Planar = PLANARCONFIG_CONTIG;
    uint32_t RowsPerStrip = 4;
    // Extra fields set before the first row is written.
    std::function<void(TIFF*)> Extra;
};

void WriteTiff(const fs::path& path, const TImage& image, const char* mode = "w")
{
    // The mode goes straight to libtiff: "w" for the default byte order, "wb" for big-endian.
    TIFF* tif = TIFFOpen(path.c_str(), mode);
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.Width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.Height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.Samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, image.Bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, image.Photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, image.Compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, image.Planar);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.RowsPerStrip);
    // Every file carries an Artist, so each read can be checked for a tag outside the image ones.
    TIFFSetField(tif, TIFFTAG_ARTIST, "Ada");
    if (image.Extra)
        image.Extra(tif);
    // Every row holds the same 0x5A bytes; only the directory matters to these reads.
    const tmsize_t line = TIFFScanlineSize(tif);
    std::vector<uint8_t> row(size_t(line), 0x5A);
    // Files with separate planes are written one whole plane per sample, rows 0 to Height - 1 each
    // time.
    const uint16_t planes = image.Planar == PLANARCONFIG_SEPARATE ? image.Samples : 1;
    for (uint16_t plane = 0; plane < planes; ++plane)
        for (uint32_t y = 0; y < image.Height; ++y)
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, plane), 1);
    TIFFClose(tif);
}

// The fields of a parameters read that both paths must agree on.
struct TRead
{
    bool Ok = false;
    int Width = 0, Height = 0, DpiX = 0, ImageCount = 0;
    std::string Artist;
    TBasicFormatParams Details;
};

TRead ReadWith(const fs::path& path, bool plainAllowed)
{
    auto source = TImageSource::OpenFile(path.string());
    TIOParamsVals rec;
    TRead r;
    // With plainAllowed the read goes through ReadTiffParams, which may use the plain walk;
    // without it, through TTiffFile's read via libtiff's open.
    r.Ok = plainAllowed ? ReadTiffParams(*source, rec, r.Details)
                        : TTiffFile(*source).ReadParams(rec, r.Details);
    r.Width = rec.WIDTH;
    r.Height = rec.HEIGHT;
    r.DpiX = rec.DPIX;
    r.ImageCount = rec.TIFF_IMAGECOUNT;
    r.Artist = rec.EXIF_ARTIST;
    return r;
}

void ExpectSameRead(const TRead& a, const TRead& b)
{
    EXPECT_EQ(a.Ok, b.Ok);
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Height, b.Height);
    EXPECT_EQ(a.DpiX, b.DpiX);
    EXPECT_EQ(a.ImageCount, b.ImageCount);
    EXPECT_EQ(a.Artist, b.Artist);
    const TBasicFormatParams &x = a.Details, &y = b.Details;
    EXPECT_EQ(x.BitsPerSample, y.BitsPerSample);
    EXPECT_EQ(x.SamplesPerPixel, y.SamplesPerPixel);
    EXPECT_EQ(x.TIFF_COMPRESSION, y.TIFF_COMPRESSION);
    EXPECT_EQ(x.TIFF_PHOTOMETINTERPRET, y.TIFF_PHOTOMETINTERPRET);
    EXPECT_EQ(x.TIFF_PLANARCONF, y.TIFF_PLANARCONF);
    EXPECT_EQ(x.TIFF_XPOS, y.TIFF_XPOS);
    EXPECT_EQ(x.TIFF_YPOS, y.TIFF_YPOS);
    EXPECT_EQ(x.TIFF_JPEGQUALITY, y.TIFF_JPEGQUALITY);
    EXPECT_EQ(x.TIFF_PAGENUMBER, y.TIFF_PAGENUMBER);
    EXPECT_EQ(x.TIFF_PAGECOUNT, y.TIFF_PAGECOUNT);
}

// True when the plain walk accepts the file's first directory.
bool IsPlain(const fs::path& path)
{
    auto source = TImageSource::OpenFile(path.string());
    return ReadPlainImageDirectory(*source).has_value();
}

} // namespace

TEST(TiffPlainDirectory, SameReadAsLibtiffOpen)
{
    struct TCase
    {
        const char* Name;
        TImage Image;
        bool Plain;
        const char* Mode = "w";
    };
    // Sets resolution, position and page-number tags on some cases, so the details that carry them
    // are compared too.
    const auto placed = [](TIFF* tif) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 150.0);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 120.5);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XPOSITION, 1.25);
        TIFFSetField(tif, TIFFTAG_YPOSITION, 0.3);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, 2, 5);
    };
    const TCase cases[] = {
        {"rgb-lzw-placed",
         {24, 10, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 4, placed},
         true},
        {"grey16-deflate-big-endian",
         {17, 9, 1, 16, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_CONTIG, 3, placed},
         true,
         "wb"},
        {"rgb-planes", {8, 8, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE, 8, {}}, true},
        {"bilevel-packbits",
         {33, 7, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, PLANARCONFIG_CONTIG, 2, {}},
         true},
        {"cmyk", {5, 5, 4, 8, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, PLANARCONFIG_CONTIG, 5, {}}, true},
        // libtiff's own rules count for these.
        {"palette",
         {4, 4, 1, 8, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, PLANARCONFIG_CONTIG, 4,
          [](TIFF* tif) {
              // One 16-bit entry for each 8-bit index, all holding the same value.
              static std::vector<uint16_t> map(256, 0x8000);
              TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
          }},
         false},
        {"rgba",
         {6, 6, 4, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_CONTIG, 6,
          [](TIFF* tif) {
              // One associated alpha sample, which makes four samples with RGB.
              const uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
              TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
          }},
         false},
        {"jpeg",
         {16, 16, 3, 8, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, PLANARCONFIG_CONTIG, 16,
          [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); }},
         false},
    };
    testsupport::TempDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path path = dir / (std::string(c.Name) + ".tif");
        WriteTiff(path, c.Image, c.Mode);
        // Each file must be taken as plain, or left to libtiff, exactly as the case says.
        EXPECT_EQ(IsPlain(path), c.Plain);
        const TRead ours = ReadWith(path, true);
        // Even the cases that are not plain must read successfully, through libtiff's path.
        EXPECT_TRUE(ours.Ok);
        EXPECT_EQ(ours.Artist, "Ada");
        ExpectSameRead(ours, ReadWith(path, false));
    }
}

// Damage that libtiff refuses at its open (or that our walk cannot vouch for) is never taken as plain:
// the read fails or succeeds exactly as libtiff's open decides.
TEST(TiffPlainDirectory, DamagedDirectoriesAreLeftToLibtiff)
{
    testsupport::TempDir dir;
    const fs::path good = dir / "good.tif";
    WriteTiff(good, {});
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(good);
    // Offset of the first directory: header bytes 4 to 7, read little-endian.
    const uint32_t ifd =
        uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
    // Entry count: the first two bytes of that directory.
    const size_t count = size_t(bytes[ifd]) | size_t(bytes[ifd + 1]) << 8;
    const auto entryAt = [&](uint16_t tag) {
        for (size_t i = 0; i < count; ++i) {
            // Entries are 12 bytes each after the two-byte count, and an entry's first two bytes
            // are its tag.
            const size_t at = ifd + 2 + 12 * i;
            if ((bytes[at] | bytes[at + 1] << 8) == tag)
                return at;
        }
        ADD_FAILURE() << "no tag " << tag;
        // After the reported failure, offset 0 is returned so that the damage lambdas still index
        // inside the buffer.
        return size_t(0);
    };
    struct TCase
    {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Damage;
    };
    // Damage, each applied to a copy of the good file: StripOffsets (273) is retagged 0x0110, so
    // the directory has none; the RowsPerStrip value 4 and the SamplesPerPixel value 3 become 0
    // when their low bytes are cleared; the width entry's type becomes ASCII; the height entry
    // (257) is retagged 0x0100, a second 256 right after the width, so the tags no longer strictly
    // rise.
    const TCase cases[] = {
        {"no-strip-offsets",
         [&](std::vector<uint8_t>& b) { b[entryAt(273)] = 0x10, b[entryAt(273) + 1] = 0x01; }},
        {"strip-table-past-end",
         [&](std::vector<uint8_t>& b) {
             // Ten rows in strips of four make three strips, so this value field holds the offset
             // of the offsets table.
             const size_t at = entryAt(273) + 8;
             // That offset becomes 0x000FFFF0, little-endian, far past the end of the small file.
             b[at] = 0xF0, b[at + 1] = 0xFF, b[at + 2] = 0x0F, b[at + 3] = 0;
         }},
        {"rows-per-strip-zero",
         [&](std::vector<uint8_t>& b) { b[entryAt(278) + 8] = 0, b[entryAt(278) + 9] = 0; }},
        {"samples-zero", [&](std::vector<uint8_t>& b) { b[entryAt(277) + 8] = 0; }},
        {"width-as-text", [&](std::vector<uint8_t>& b) { b[entryAt(256) + 2] = TIFF_ASCII; }},
        {"tags-out-of-order",
         [&](std::vector<uint8_t>& b) { b[entryAt(257)] = 0x00, b[entryAt(257) + 1] = 0x01; }},
    };
    // The undamaged file must count as plain, or the cases below would prove nothing.
    ASSERT_TRUE(IsPlain(good));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> damaged = bytes;
        c.Damage(damaged);
        const fs::path path = dir / (std::string(c.Name) + ".tif");
        testsupport::WriteFileBytes(path, damaged);
        EXPECT_FALSE(IsPlain(path));
        // Whatever libtiff decides, success or failure and every field, the read that allows the
        // plain walk must match it.
        ExpectSameRead(ReadWith(path, true), ReadWith(path, false));
    }
}
