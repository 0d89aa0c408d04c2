// Whole-image loading through each codec, and the parameters each fills without decoding.
#include "ImagingFixtures.h"
#include "TestSupport.h"
#include "imaging/CodecJpeg.h"
#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"
#include "imaging/JpegMetaReader.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <openjpeg.h>
#include <tiffio.h>
#include <turbojpeg.h>

using namespace imgfix;
namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// Writes one directory per page, each a solid colour in 8-bit RGB with LZW compression and the
// given resolution in inches. An ASSERT failure returns from the helper early.
void WriteTiffPages(const fs::path& path, const std::vector<std::pair<QSize, QRgb>>& pages, float dpi)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    for (const auto& [size, color] : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(size.width()));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(size.height()));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // The page is a single colour, so one row is built and written for every scanline.
        std::vector<uint8_t> row(size_t(size.width()) * 3);
        for (int x = 0; x < size.width(); ++x) {
            row[3 * x] = uint8_t(qRed(color));
            row[3 * x + 1] = uint8_t(qGreen(color));
            row[3 * x + 2] = uint8_t(qBlue(color));
        }
        for (int y = 0; y < size.height(); ++y)
            TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
        // Ends the current page. The next loop pass fills a new directory.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

// Writes a solid-colour, three-component image losslessly. codeStream chooses a bare J2K code
// stream over the JP2 container.
void WriteJp2(const fs::path& path, int width, int height, QRgb color, bool codeStream)
{
    opj_image_cmptparm_t parms[3] = {};
    for (auto& p : parms) {
        p.dx = p.dy = 1;
        p.w = OPJ_UINT32(width);
        p.h = OPJ_UINT32(height);
        p.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, parms, OPJ_CLRSPC_SRGB);
    ASSERT_NE(image, nullptr);
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);
    const int channel[3] = {qRed(color), qGreen(color), qBlue(color)};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < width * height; ++i)
            image->comps[c].data[i] = channel[c];
    opj_cparameters_t cparams;
    opj_set_default_encoder_parameters(&cparams);
    cparams.tcp_numlayers = 1;
    // A rate of 0 on the only layer means no rate limit, which gives lossless output, so tests can
    // expect exact colours.
    cparams.tcp_rates[0] = 0; // lossless
    cparams.cp_disto_alloc = 1;
    opj_codec_t* codec = opj_create_compress(codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    ASSERT_TRUE(opj_setup_encoder(codec, &cparams, image));
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                opj_end_compress(codec, stream));
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
}

// Samples only the centre pixel. The default tolerance of 6 per channel absorbs lossy JPEG
// rounding, and lossless formats pass 0.
void ExpectColor(const QImage& image, QRgb color, int tolerance = 6)
{
    ASSERT_FALSE(image.isNull());
    const QRgb got = image.pixel(image.width() / 2, image.height() / 2);
    EXPECT_NEAR(qRed(got), qRed(color), tolerance);
    EXPECT_NEAR(qGreen(got), qGreen(color), tolerance);
    EXPECT_NEAR(qBlue(got), qBlue(color), tolerance);
}

} // namespace

// A target size picks the largest DCT reduction that still covers it.
TEST(Codecs, JpegDecodeScaledForThumbnails)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "big.jpg", EncodeJpeg(800, 600, qRgb(30, 160, 90)));
    // JPEG_SCALE n means a reduction by 2^(n-1), and the smallest result that still covers the
    // target wins. For 800x600: 100x75 fits 1/8 (scale 4). 101x75 needs 1/4, 200x150 (scale 3),
    // since 100 < 101. 300x300 needs 1/2, 400x300 (scale 2). A 0x0 target, or one larger than the
    // image, keeps the full size.
    const struct
    {
        int TargetW, TargetH;
        QSize Bitmap;
        int Scale;
    } rows[] = {
        {0, 0, {800, 600}, 1},     {100, 75, {100, 75}, 4},   {101, 75, {200, 150}, 3},
        {300, 300, {400, 300}, 2}, {900, 700, {800, 600}, 1},
    };
    for (const auto& row : rows) {
        TImageIO io;
        ASSERT_TRUE(io.LoadFromFile(Q(dir / "big.jpg"), row.TargetW, row.TargetH));
        EXPECT_EQ(io.Bitmap.size(), row.Bitmap) << row.TargetW << "x" << row.TargetH;
        EXPECT_EQ(io.Format.JPEG_SCALE, row.Scale);
        EXPECT_EQ(io.Params.WIDTH, 800) << "the record keeps the image's own size";
        ExpectColor(io.Bitmap, qRgb(30, 160, 90));
    }
}

TEST(Codecs, JpegOrientationOnLoad)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "o.jpg",
                                BuildJpeg(EncodeJpeg(64, 32), {{0xE1, ExifWithThumbnail(0, 0, 72, 6)}}));
    TImageIO io;
    ASSERT_TRUE(io.LoadFromFile(Q(dir / "o.jpg")));
    // With adjustment off, the bitmap keeps its stored 64x32.
    EXPECT_EQ(io.Bitmap.size(), QSize(64, 32));
    io.Params.SetEnableAdjustOrientation(true);
    ASSERT_TRUE(io.LoadFromFile(Q(dir / "o.jpg")));
    EXPECT_EQ(io.Bitmap.size(), QSize(32, 64));
}

TEST(Codecs, TruncatedJpegDecodesWhatIsThere)
{
    testsupport::TempDir dir;
    TBytes jpeg = EncodeJpeg(256, 256);
    // Keeps two thirds of the bytes. The loader must still give the full frame and count warnings
    // instead of failing.
    jpeg.resize(jpeg.size() * 2 / 3);
    testsupport::WriteFileBytes(dir / "cut.jpg", jpeg);
    TImageIO io;
    ASSERT_TRUE(io.LoadFromFile(Q(dir / "cut.jpg")));
    EXPECT_EQ(io.Bitmap.size(), QSize(256, 256));
    EXPECT_GT(io.Params.JPEG_WARNINGTOT, 0);
}

TEST(Codecs, TiffPagesAndParameters)
{
    testsupport::TempDir dir;
    WriteTiffPages(dir / "pages.tif", {{{40, 30}, qRgb(255, 0, 0)}, {{20, 10}, qRgb(0, 0, 255)}}, 150);
    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(Q(dir / "pages.tif")));
    EXPECT_EQ(io.Params.FILETYPE, FormatTiff);
    EXPECT_EQ(io.Params.WIDTH, 40);
    EXPECT_EQ(io.Params.HEIGHT, 30);
    EXPECT_EQ(io.Params.TIFF_IMAGECOUNT, 2);
    // 5 is libtiff's value for the LZW the writer used.
    EXPECT_EQ(io.Format.TIFF_COMPRESSION, 5);
    EXPECT_EQ(io.Format.SamplesPerPixel, 3);
    EXPECT_TRUE(io.Bitmap.isNull()) << "parameters only";
    EXPECT_EQ(io.Params.DPIX, 150);

    ASSERT_TRUE(io.LoadFromFile(Q(dir / "pages.tif")));
    ExpectColor(io.Bitmap, qRgb(255, 0, 0), 0);
    // The same object is reused: the image index in its record picks the page for the next load.
    io.Params.SetImageIndex(1);
    ASSERT_TRUE(io.LoadFromFile(Q(dir / "pages.tif")));
    EXPECT_EQ(io.Bitmap.size(), QSize(20, 10));
    ExpectColor(io.Bitmap, qRgb(0, 0, 255), 0);
    io.Params.SetImageIndex(2);
    // With index 2 there is no page. The failed load resets FILETYPE to 0.
    EXPECT_FALSE(io.LoadFromFile(Q(dir / "pages.tif"))) << "there is no third page";
    EXPECT_EQ(io.Params.FILETYPE, 0);
}

TEST(Codecs, PngParametersAndPixels)
{
    testsupport::TempDir dir;
    QImage image(30, 20, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 240, 128));
    image.setDotsPerMeterX(11811); // 300 dpi
    image.setDotsPerMeterY(3937);  // 100 dpi
    image.setText("Title", "Harbour, at dusk");
    ASSERT_TRUE(image.save(Q(dir / "a.png"), "PNG"));
    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(Q(dir / "a.png")));
    EXPECT_EQ(io.Params.FILETYPE, FormatPng);
    EXPECT_EQ(io.Params.WIDTH, 30);
    EXPECT_EQ(io.Params.DPIX, 300);
    EXPECT_EQ(io.Params.DPIY, 100);
    EXPECT_EQ(io.Format.PNG_TEXTKEYS, QStringList{"Title"});
    EXPECT_EQ(io.Format.PNG_TEXTVALUES, QStringList{"Harbour, at dusk"});
    EXPECT_TRUE(io.Bitmap.isNull());
    ASSERT_TRUE(io.LoadFromFile(Q(dir / "a.png")));
    EXPECT_EQ(io.Bitmap.pixel(5, 5), qRgba(10, 20, 240, 128));

    TBytes cut = testsupport::ReadFileBytes(dir / "a.png");
    cut.resize(cut.size() - 20);
    testsupport::WriteFileBytes(dir / "cut.png", cut);
    EXPECT_FALSE(io.LoadFromFile(Q(dir / "cut.png")));
    EXPECT_TRUE(io.Bitmap.isNull());
}

TEST(Codecs, Jpeg2000BothForms)
{
    testsupport::TempDir dir;
    for (const bool codeStream : {false, true}) {
        const fs::path path = dir / (codeStream ? "a.j2k" : "a.jp2");
        WriteJp2(path, 64, 48, qRgb(250, 120, 10), codeStream);
        TImageIO io;
        ASSERT_TRUE(io.ReadParamsFromFile(Q(path))) << path;
        EXPECT_EQ(io.Params.FILETYPE, codeStream ? FormatJ2k : FormatJp2);
        EXPECT_EQ(io.Params.WIDTH, 64);
        EXPECT_EQ(io.Params.HEIGHT, 48);
        ASSERT_TRUE(io.LoadFromFile(Q(path)));
        EXPECT_EQ(io.Bitmap.size(), QSize(64, 48));
        ExpectColor(io.Bitmap, qRgb(250, 120, 10), 0);
        // A 16x12 target is a quarter of 64x48, which the decoder reaches by resolution levels
        // instead of by scaling the full image.
        ASSERT_TRUE(io.LoadFromFile(Q(path), 16, 12));
        EXPECT_EQ(io.Bitmap.size(), QSize(16, 12)) << "resolution levels serve thumbnails";
    }
}

TEST(Codecs, QtFormats)
{
    testsupport::TempDir dir;
    QImage image(12, 9, QImage::Format_RGB32);
    image.fill(qRgb(0, 128, 255));
    image.setDotsPerMeterX(2835); // 72 dpi
    image.setDotsPerMeterY(2835);
    const struct
    {
        const char* Name;
        const char* Writer;
        int Format;
    } rows[] = {{"a.bmp", "BMP", FormatBmp}, {"a.ppm", "PPM", FormatPxm}, {"a.ico", "ICO", FormatIco}};
    for (const auto& row : rows) {
        ASSERT_TRUE(image.save(Q(dir / row.Name), row.Writer)) << row.Name;
        TImageIO io;
        ASSERT_TRUE(io.ReadParamsFromFile(Q(dir / row.Name))) << row.Name;
        EXPECT_EQ(io.Params.FILETYPE, row.Format);
        EXPECT_EQ(io.Params.WIDTH, 12);
        EXPECT_EQ(io.Params.HEIGHT, 9);
        EXPECT_TRUE(io.Bitmap.isNull());
        // Only the BMP writer is relied on to store the 72 dpi set above.
        if (row.Format == FormatBmp) {
            EXPECT_EQ(io.Params.DPIX, 72);
        }
        ASSERT_TRUE(io.LoadFromFile(Q(dir / row.Name)));
        ExpectColor(io.Bitmap, qRgb(0, 128, 255), 0);
    }
}

// Raw files: the first TIFF header in the first 128 KiB, and the narrower of the first two
// directories' JPEG images as the thumbnail.
TEST(Codecs, RawTiffHeaderAndThumbnail)
{
    TIfd preview; // IFD0: a JPEG preview as one strip, the way many raw files store it
    preview.Entries = {Short(256, 300), Short(259, 6), TEntry{273, 4, 1, {}}, TEntry{279, 4, 1, {}}};
    preview.Blob = EncodeJpeg(300, 200, qRgb(0, 255, 0));
    TIfd thumb;
    thumb.Entries = {Short(259, 6), TEntry{513, 4, 1, {}}, TEntry{514, 4, 1, {}}};
    thumb.Blob = EncodeJpeg(160, 120, qRgb(255, 255, 255));
    const TBytes tiff = BuildTiff({preview, thumb});

    // 100 bytes of non-TIFF header, so the TIFF begins at offset 100.
    TBytes file = Text("FUJIFILMCCD-RAW 0201FF383501");
    file.resize(100, 0);
    const size_t headerAt = file.size();
    Append(file, tiff);
    auto source = TImageSource::FromMemory(file);
    EXPECT_EQ(FindTiffHeader(*source), int64_t(headerAt));
    // A search that starts one byte past the header finds nothing later in the file.
    EXPECT_EQ(FindTiffHeader(*source, headerAt + 1), -1);

    TIOParamsVals rec;
    EXPECT_TRUE(LoadExifFromRawStream(*source, headerAt, rec));
    EXPECT_TRUE(rec.EXIF_HASEXIF);
    EXPECT_EQ(rec.EXIF_BITMAP.Data, thumb.Blob);

    const TBytes olympus = {'I', 'I', 'R', 'O', 8, 0, 0, 0, 0, 0};
    auto orf = TImageSource::FromMemory(olympus);
    EXPECT_EQ(FindTiffHeader(*orf), 0);
    // Big-endian first-IFD offset of 256 in an 8-byte stream.
    const TBytes pastEnd = {'M', 'M', 0, 42, 0, 0, 1, 0};
    auto bad = TImageSource::FromMemory(pastEnd);
    EXPECT_EQ(FindTiffHeader(*bad), -1) << "a first offset beyond the stream is no header";

    // The search reads in pieces: a header anywhere in the first 128 KiB is found, across the seams
    // of the pieces too, and none beyond.
    const TBytes header = {'M', 'M', 0, 42, 0, 0, 0, 8};
    for (const size_t at :
         {size_t(4090), size_t(4093), size_t(8170), size_t(131072 - 8), size_t(131072 - 7)}) {
        TBytes bytes(140000, 0);
        std::copy(header.begin(), header.end(), bytes.begin() + long(at));
        auto padded = TImageSource::FromMemory(bytes);
        // A header is found only if all 8 of its bytes lie within the first 131072 bytes. At
        // 131072 - 8 it ends exactly at the limit and is found; at 131072 - 7 it would end one
        // byte past it.
        EXPECT_EQ(FindTiffHeader(*padded), at < 131072 - 7 ? int64_t(at) : -1) << at;
        // Starting at offset 100 moves the limit by 100. So 131072 - 7 = 131065 is below 131165
        // and is found.
        EXPECT_EQ(FindTiffHeader(*padded, 100), at < 131072 - 7 + 100 ? int64_t(at) : -1) << at;
    }
}

TEST(Codecs, RawThumbnailPicksTheNarrowerDirectory)
{
    TIfd big;
    big.Entries = {Short(259, 6), TEntry{513, 4, 1, {}}, TEntry{514, 4, 1, {}}};
    big.Blob = EncodeJpeg(320, 240, qRgb(0, 255, 0));
    TIfd small;
    small.Entries = {Short(259, 6), TEntry{513, 4, 1, {}}, TEntry{514, 4, 1, {}}};
    small.Blob = EncodeJpeg(160, 120, qRgb(255, 255, 255));
    TIfd strip;
    strip.Entries = {Short(259, 7), TEntry{273, 4, 1, {}}, TEntry{279, 4, 1, {}}};
    strip.Blob = EncodeJpeg(200, 150, qRgb(9, 9, 9));
    TIfd huge;
    huge.Entries = {Short(259, 6), TEntry{513, 4, 1, {}}, TEntry{514, 4, 1, {}}};
    huge.Blob = EncodeJpeg(640, 480, qRgb(0, 0, 0));
    // The narrower directory wins, but only among images at most 400 pixels wide. With 320 and 640
    // wide, the 320 one is taken; with both at 640 there is no thumbnail. A directory whose JPEG
    // is stored as a strip also qualifies.
    const struct
    {
        const char* Name;
        std::vector<TIfd> Ifds;
        const TBytes* Expected;
    } rows[] = {
        {"second narrower", {big, small}, &small.Blob},     {"first narrower", {small, big}, &small.Blob},
        {"second over 400 pixels", {big, huge}, &big.Blob}, {"both over 400 pixels", {huge, huge}, nullptr},
        {"a JPEG strip only", {strip}, &strip.Blob},
    };
    for (const auto& row : rows) {
        const TBytes tiff = BuildTiff(row.Ifds);
        auto source = TImageSource::FromMemory(tiff);
        TIOParamsVals rec;
        LoadExifFromRawStream(*source, 0, rec);
        if (row.Expected) {
            EXPECT_EQ(rec.EXIF_BITMAP.Data, *row.Expected) << row.Name;
        } else {
            EXPECT_TRUE(rec.EXIF_BITMAP.Empty()) << row.Name;
        }
    }
}

// The parameters-only read walks the segments itself; libjpeg's header reading is the reference.
TEST(Codecs, HeaderWalkAgreesWithLibjpeg)
{
    std::vector<std::pair<std::string, TBytes>> files;
    const fs::path corpus = testsupport::CorpusDir();
    // The corpus folder is optional. Without it, only the built cases below run.
    if (fs::is_directory(corpus))
        for (const auto& e : fs::directory_iterator(corpus))
            if (e.path().extension() == ".jpg")
                files.emplace_back(e.path().filename().string(), testsupport::ReadFileBytes(e.path()));
    const TBytes base = EncodeJpeg(40, 30);
    files.emplace_back("progressive", EncodeJpeg(40, 30, qRgb(1, 2, 3), 75, TJSAMP_444, TJFLAG_PROGRESSIVE));
    files.emplace_back("gray", EncodeJpeg(40, 30, qRgb(9, 9, 9), 60, TJSAMP_GRAY));
    files.emplace_back("Adobe RGB",
                       BuildJpeg(base, {{0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0}}}));
    files.emplace_back("two JFIF",
                       BuildJpeg(base, {{0xE0, JfifPayload(1, 10, 10)}, {0xE0, JfifPayload(2, 20, 30)}}));
    files.emplace_back("short JFIF", BuildJpeg(base, {{0xE0, Text("JFIF")}}));
    TBytes garbage = BuildJpeg(base, {{0xFE, Text("x")}});
    garbage.insert(garbage.begin() + 9, {0x12, 0x34, 0xFF, 0xFF});
    files.emplace_back("garbage and fill bytes", garbage);
    TBytes cut = BuildJpeg(base, {{0xE1, ExifWithThumbnail(160, 120)}});
    cut.resize(200);
    files.emplace_back("cut inside APP1", cut);
    files.emplace_back("SOI only", TBytes{0xFF, 0xD8});
    files.emplace_back("EOI before the frame", TBytes{0xFF, 0xD8, 0xFF, 0xD9});
    TBytes noFrame{0xFF, 0xD8, 0xFF, 0xDA, 0, 2};
    files.emplace_back("scan without frame", noFrame);
    // Segments that straddle the source's first bytes (kept from the format probe) and the later reads,
    // fill bytes at that seam, segments of the largest size, and files that end before they claim to.
    files.emplace_back("comment across the first bytes", BuildJpeg(base, {{0xFE, TBytes(300, 'c')}}));
    // The three fill bytes go right after the comment segment: 2 bytes of SOI, 4 of marker and
    // length, and 248 of payload end at offset 254.
    TBytes seam = BuildJpeg(base, {{0xFE, TBytes(248, 'c')}, {0xE1, ExifWithThumbnail(160, 120)}});
    seam.insert(seam.begin() + 2 + 4 + 248, {0xFF, 0xFF, 0xFF});
    files.emplace_back("fill bytes across the first bytes", seam);
    // 65533 payload bytes plus the 2 length bytes make 65535, the largest value a segment length
    // can hold.
    files.emplace_back("largest segments", BuildJpeg(base, {{0xE2, TBytes(65533, 2)},
                                                            {0xED, TBytes(65533, 13)},
                                                            {0xE1, ExifWithThumbnail(160, 120)}}));
    TBytes cutInFrame = BuildJpeg(base, {{0xE2, TBytes(60000, 2)}});
    // Dropping the final byte leaves the file without a complete EOI marker.
    cutInFrame.resize(cutInFrame.size() - 1);
    files.emplace_back("no EOI", cutInFrame);
    TBytes cutBeforeScan = BuildJpeg(base, {{0xE2, TBytes(3000, 2)}});
    // 3000 bytes ends inside the 3000-byte APP2 payload, before any frame or scan.
    cutBeforeScan.resize(3000);
    files.emplace_back("cut before the scan", cutBeforeScan);
    // The scan header is checked against the file's size, not read: one cut inside it still fails.
    const uint8_t sosMarker[] = {0xFF, 0xDA};
    TBytes cutInScanHeader = base;
    // Keeps the SOS marker, its 2-byte length and 2 more bytes, so the cut falls inside the scan
    // header.
    cutInScanHeader.resize(
        size_t(std::search(base.begin(), base.end(), sosMarker, sosMarker + 2) - base.begin()) + 6);
    files.emplace_back("cut inside the scan header", cutInScanHeader);

    testsupport::TempDir dir;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        auto memory = TImageSource::FromMemory(bytes);
        TJpegHeader reference;
        const bool ok = JpegReadHeader(*memory, 0, true, reference);
        // From memory and from a file (which reads the first bytes once and then each segment).
        const fs::path path = dir / "walk.jpg";
        testsupport::WriteFileBytes(path, bytes);
        auto file = TImageSource::OpenFile(path.string());
        ASSERT_TRUE(file);
        for (TImageSource* source : {memory.get(), file.get()}) {
            TJpegHeader walked;
            // Both sources must agree with libjpeg on success or failure. Fields are compared only
            // when libjpeg succeeded.
            ASSERT_EQ(JpegScanHeader(*source, 0, walked), ok);
            if (!ok)
                continue;
            EXPECT_EQ(walked.Width, reference.Width);
            EXPECT_EQ(walked.Height, reference.Height);
            EXPECT_EQ(walked.Components, reference.Components);
            EXPECT_EQ(walked.BitsPerSample, reference.BitsPerSample);
            EXPECT_EQ(walked.ColorSpace, reference.ColorSpace);
            EXPECT_EQ(walked.Progressive, reference.Progressive);
            EXPECT_EQ(walked.Quality, reference.Quality);
            EXPECT_EQ(walked.SawJfif, reference.SawJfif);
            EXPECT_EQ(walked.DensityUnit, reference.DensityUnit);
            EXPECT_EQ(walked.XDensity, reference.XDensity);
            EXPECT_EQ(walked.YDensity, reference.YDensity);
            EXPECT_EQ(walked.SawAdobe, reference.SawAdobe);
            EXPECT_EQ(walked.WarningCount, reference.WarningCount);
            ASSERT_EQ(walked.Segments.size(), reference.Segments.size());
            for (size_t i = 0; i < walked.Segments.size(); ++i) {
                EXPECT_EQ(walked.Segments[i].Type, reference.Segments[i].Type);
                EXPECT_EQ(walked.Segments[i].Payload, reference.Segments[i].Payload);
            }
        }
    }
}

// A TIFF-structured raw file goes to the plug-in by its extension; its Exif and thumbnail come from
// the TIFF structure even when the raw decoder does not take the file.
TEST(Codecs, RawPluginReadsTheTiffInside)
{
    // The destructor restores the built-in formats even when an ASSERT leaves the test early, so
    // the plug-in registration cannot leak into later tests.
    struct TGuard
    {
        ~TGuard() { TFormatRegistry::Instance().ResetToBuiltIns(); }
    } guard;
    RegisterPluginLibrary("dcrawlib.dll");
    testsupport::TempDir dir;
    TIfd first{{Ascii(271, "Quillcam"), Rational(282, 300, 1), Rational(283, 300, 1)}, {}};
    TIfd thumb{{Short(259, 6), TEntry{513, 4, 1, {}}, TEntry{514, 4, 1, {}}}, EncodeJpeg(160, 120)};
    testsupport::WriteFileBytes(dir / "a.dng", BuildTiff({first, thumb}));
    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(Q(dir / "a.dng")));
    EXPECT_EQ(io.Params.FILETYPE, 4097);
    EXPECT_TRUE(io.Params.EXIF_HASEXIF);
    EXPECT_EQ(io.ExifThumbnail().size(), QSize(160, 120));
    // The TIFF holds no raw image data, so decoding fails and FILETYPE is reset to 0.
    EXPECT_FALSE(io.LoadFromFile(Q(dir / "a.dng"))) << "no raw image to decode";
    EXPECT_EQ(io.Params.FILETYPE, 0);
}

// Multi-image icons: the record's IMAGEINDEX picks the image.
TEST(Codecs, IconImageIndex)
{
    testsupport::TempDir dir;
    const auto png = [](int side, QRgb color) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return TBytes(bytes.begin(), bytes.end());
    };
    const TBytes small = png(16, qRgb(255, 0, 0)), large = png(32, qRgb(0, 0, 255));
    // The 6-byte icon header: reserved 0, type 1 and two images.
    TBytes ico{0, 0, 1, 0, 2, 0};
    // Image data starts after the header and two 16-byte directory entries: 6 + 2 * 16 = 38.
    uint32_t offset = 6 + 2 * 16;
    for (const auto& [side, image] : {std::pair{16, &small}, std::pair{32, &large}}) {
        const uint32_t size = uint32_t(image->size());
        // Each entry holds width, height, palette count, reserved, planes 1 and 32 bits per pixel,
        // then the data size and offset as little-endian 32-bit values.
        ico.insert(ico.end(), {uint8_t(side), uint8_t(side), 0, 0, 1, 0, 32, 0, uint8_t(size),
                               uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24), uint8_t(offset),
                               uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(offset >> 24)});
        // The second image's data follows the first directly, matching the Append order below.
        offset += size;
    }
    Append(ico, small);
    Append(ico, large);
    testsupport::WriteFileBytes(dir / "two.ico", ico);

    TImageIO io;
    ASSERT_TRUE(io.LoadFromFile(Q(dir / "two.ico")));
    EXPECT_EQ(io.Format.IMAGECOUNT, 2);
    // With no index set, the first (16x16) image is loaded.
    EXPECT_EQ(io.Bitmap.size(), QSize(16, 16));
    io.Params.SetImageIndex(1);
    ASSERT_TRUE(io.ReadParamsFromFile(Q(dir / "two.ico")));
    EXPECT_EQ(io.Params.WIDTH, 32);
    ASSERT_TRUE(io.LoadFromFile(Q(dir / "two.ico")));
    EXPECT_EQ(io.Bitmap.size(), QSize(32, 32));
    ExpectColor(io.Bitmap, qRgb(0, 0, 255), 0);
}

// CMYK JPEGs (Adobe's inverted convention) come out in the same colours as Qt's own JPEG reader gives.
TEST(Codecs, CmykJpegColours)
{
    testsupport::TempDir dir;
    const uint8_t inks[][4] = {
        {255, 0, 0, 255}, {0, 255, 255, 255}, {255, 255, 255, 128}, {200, 60, 90, 250}};
    for (const auto& ink : inks) {
        std::vector<uint8_t> cmyk(16 * 16 * 4);
        for (size_t i = 0; i < cmyk.size(); i += 4)
            std::copy(ink, ink + 4, cmyk.begin() + long(i));
        tjhandle handle = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        // Each ink value fills all 16x16 pixels at quality 100 with no chroma subsampling, so the
        // centre pixel stays close to one colour.
        ASSERT_EQ(tjCompress2(handle, cmyk.data(), 16, 0, 16, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 100, 0),
                  0);
        const TBytes bytes(jpeg, jpeg + size);
        tjFree(jpeg);
        tjDestroy(handle);
        testsupport::WriteFileBytes(dir / "cmyk.jpg", bytes);

        TImageIO io;
        ASSERT_TRUE(io.LoadFromFile(Q(dir / "cmyk.jpg")));
        EXPECT_EQ(io.Format.JPEG_COLORSPACE, 4);
        const QImage reference = QImage::fromData(
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), "JPG");
        ASSERT_FALSE(reference.isNull());
        // Qt's own decode is the reference, within 2 per channel.
        ExpectColor(io.Bitmap, reference.pixel(8, 8), 2);
    }
}
