// The parameters-only read of JPEG files: markers, IPTC, Exif, XMP, DPI and the Exif thumbnail.
#include "ImagingFixtures.h"
#include "TestSupport.h"
#include "imaging/ImageIO.h"
#include "imaging/JpegMetaReader.h"
#include "metadata/ExifFields.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace imgfix;
namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& p)
{
    // Goes through std::string, so the path is taken in the narrow native encoding.
    return QString::fromStdString(p.string());
}

QString WriteFile(const testsupport::TempDir& dir, const std::string& name, const TBytes& bytes)
{
    testsupport::WriteFileBytes(dir / name, bytes);
    return Q(dir / name);
}

const TBytes& Base()
{
    // Encoded once per process on first use; every case builds on this 64 x 48 red JPEG, which is
    // why the common checks expect those sizes, and BuildJpeg drops its JFIF so only a case's own
    // segments state a density.
    static const TBytes base = EncodeJpeg(64, 48);
    return base;
}

struct TEdgeCase
{
    const char* Name;
    std::vector<TSegment> Segments;
    const char* FileName;
    // Runs after the checks that are common to all cases.
    std::function<void(const TImageIO&)> Check;
};

} // namespace

TEST(JpegParams, EdgeCases)
{
    testsupport::TempDir dir;
    const TBytes exif72 = ExifWithThumbnail(160, 120, 72);
    const std::vector<TEdgeCase> cases = {
        {"two APP13, only the second with datasets",
         {{0xE0, JfifPayload(1, 72, 72)},
          {0xED, Photoshop({})},
          {0xED, Photoshop({{25, "harbour"}, {25, "boats"}})}},
         "a.jpg",
         [](const TImageIO& io) {
             // The first APP13 holds only an unrelated resource; both datasets from the second
             // must be found, in stream order.
             const TIPTCInfoList& iptc = io.Params.IPTC_INFO;
             ASSERT_EQ(iptc.Count(), 2);
             EXPECT_EQ(iptc.GetText(0), "harbour");
             EXPECT_EQ(iptc.GetText(1), "boats");
         }},
        {"XMP APP1 before the Exif APP1",
         {{0xE1, XmpPayload("<x:xmpmeta/>")}, {0xE1, exif72}},
         "b.jpg",
         [](const TImageIO& io) {
             // The reader must not take the first APP1 as the Exif block, yet it must still keep
             // that APP1's packet as XMP.
             EXPECT_TRUE(io.Params.EXIF_HASEXIF);
             EXPECT_EQ(io.Params.XMP_INFO, "<x:xmpmeta/>");
             EXPECT_FALSE(io.Params.EXIF_BITMAP.Empty());
         }},
        {"JFIF 300 dpi and Exif XResolution 72",
         {{0xE0, JfifPayload(1, 300, 300)}, {0xE1, exif72}},
         "c.jpg",
         [](const TImageIO& io) {
             // When both are present the Exif resolution wins: 72, not the JFIF 300.
             EXPECT_EQ(io.Params.DPIX, 72);
             EXPECT_EQ(io.Params.DPIY, 72);
             EXPECT_DOUBLE_EQ(io.Params.EXIF_XRESOLUTION, 72.0);
         }},
        {"JFIF unit 2 density 118, no Exif",
         {{0xE0, JfifPayload(2, 118, 118)}},
         "d.jpg",
         [](const TImageIO& io) {
             // Unit 2 is per centimetre: 118 x 2.54 = 299.72, which rounds to 300.
             EXPECT_EQ(io.Params.DPIX, 300);
             EXPECT_EQ(io.Params.DPIY, 300);
             EXPECT_FALSE(io.Params.EXIF_HASEXIF);
         }},
        // No resolution is stated, whatever density libjpeg reports without a JFIF segment (1, no unit).
        {"neither JFIF nor Exif",
         {{0xFE, Text("comment")}},
         "e.jpg",
         [](const TImageIO& io) {
             EXPECT_EQ(io.Params.DPIX, 0);
             EXPECT_EQ(io.Params.DPIY, 0);
             EXPECT_EQ(io.Params.EXIF_XRESOLUTION, 0.0);
         }},
        {"JFIF density without unit, no Exif",
         {{0xE0, JfifPayload(0, 3, 2)}},
         "l.jpg",
         [](const TImageIO& io) {
             // With unit 0 the densities state no resolution: the DPI values stay 0 and no
             // resolution unit is recorded.
             EXPECT_EQ(io.Params.DPIX, 0);
             EXPECT_EQ(io.Params.DPIY, 0);
             EXPECT_EQ(io.Params.EXIF_RESOLUTIONUNIT, 0);
         }},
        {"512 x 384 Exif thumbnail is not kept",
         {{0xE0, JfifPayload(1, 72, 72)}, {0xE1, ExifWithThumbnail(512, 384)}},
         "f.jpg",
         [](const TImageIO& io) {
             // The Exif block is read, but a thumbnail of 512 x 384 is dropped, while the 160 x
             // 120 ones in other cases are kept.
             EXPECT_TRUE(io.Params.EXIF_HASEXIF);
             EXPECT_TRUE(io.Params.EXIF_BITMAP.Empty());
             EXPECT_TRUE(io.ExifThumbnail().isNull());
         }},
        {"JPEG named .tif",
         {{0xE0, JfifPayload(1, 72, 72)}, {0xE1, exif72}, {0xED, Photoshop({{25, "x"}})}},
         "g.tif",
         [](const TImageIO& io) {
             // The content is JPEG but the extension names TIFF, so the file type is 0 and no
             // metadata is taken, even though every segment is there.
             EXPECT_EQ(io.Params.FILETYPE, 0);
             EXPECT_FALSE(io.Params.EXIF_HASEXIF);
             EXPECT_EQ(io.Params.IPTC_INFO.Count(), 0);
             EXPECT_EQ(io.Params.JPEG_MARKERLIST.Count(), 0);
             EXPECT_TRUE(io.Params.XMP_INFO.empty());
         }},
        {"APP1 that only starts with the text Exif",
         {{0xE1, Text(std::string("Exif\0X", 6) + "not a TIFF block")}},
         "h.jpg",
         [](const TImageIO& io) {
             // Its sixth byte is not NUL, so the APP1 is not treated as an Exif block, and the
             // file is still read as a JPEG.
             EXPECT_EQ(io.Params.FILETYPE, FormatJpeg);
             EXPECT_FALSE(io.Params.EXIF_HASEXIF);
         }},
        {"Exif block without resolution keeps the JFIF density",
         {{0xE0, JfifPayload(1, 240, 240)}, {0xE1, ExifPayload(BuildTiff({{{Ascii(271, "Quillcam")}, {}}}))}},
         "i.jpg",
         [](const TImageIO& io) {
             // The Exif block has no resolution entries, so the JFIF density of 240 stays.
             EXPECT_TRUE(io.Params.EXIF_HASEXIF);
             EXPECT_EQ(io.Params.DPIX, 240);
             EXPECT_EQ(io.Params.DPIY, 240);
         }},
        {"no JFIF, Exif 72 dots per centimetre: converted to inches once",
         {{0xE1,
           ExifPayload(BuildTiff({{{Rational(282, 72, 1), Rational(283, 72, 1), Short(296, 3)}, {}}}))}},
         "k.jpg",
         [](const TImageIO& io) {
             // 72 per centimetre x 2.54 = 182.88, which rounds to 183; converting a second time
             // would give about 464.
             EXPECT_EQ(io.Params.DPIX, 183);
             EXPECT_EQ(io.Params.DPIY, 183);
         }},
        {"markers kept in stream order without the first APP0",
         {{0xE0, JfifPayload(1, 72, 72)},
          {0xE2, Text("ICC_PROFILE")},
          {0xE0, Text("second APP0")},
          {0xFE, Text("note")},
          {0xEE, Text("Adobe")}},
         "j.jpg",
         [](const TImageIO& io) {
             const TMarkerList& m = io.Params.JPEG_MARKERLIST;
             // The first APP0 (JFIF) is not listed; the four others stay in stream order, and
             // GetData holds only the payload, with no marker or length bytes.
             ASSERT_EQ(m.Count(), 4);
             EXPECT_EQ(m.GetType(0), 0xE2);
             EXPECT_EQ(m.GetType(1), 0xE0);
             EXPECT_EQ(m.GetType(2), 0xFE);
             EXPECT_EQ(m.GetType(3), 0xEE);
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.GetData(1)), size_t(m.GetLength(1))),
                       "second APP0");
         }},
    };
    for (const TEdgeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own file name, whose extension affects the expected result.
        const QString path = WriteFile(dir, c.FileName, BuildJpeg(Base(), c.Segments));
        TImageIO io;
        io.ReadParamsFromFile(path);
        EXPECT_EQ(io.Params.FILENAME, path.toStdU16String());
        // The .tif case is left out here because its file type is expected to be 0.
        if (!QString(c.FileName).endsWith(".tif")) {
            EXPECT_EQ(io.Params.FILETYPE, FormatJpeg);
            EXPECT_EQ(io.Params.WIDTH, 64);
            EXPECT_EQ(io.Params.HEIGHT, 48);
        }
        c.Check(io);
    }
}

TEST(JpegParams, MissingFileEmptyPathAndNonFiles)
{
    testsupport::TempDir dir;
    TImageIO io;
    // A successful read with Exif comes first, so any state left behind by it would show in the
    // failing reads below.
    io.ReadParamsFromFile(WriteFile(dir, "ok.jpg", BuildJpeg(Base(), {{0xE1, ExifWithThumbnail(160, 120)}})));
    ASSERT_TRUE(io.Params.EXIF_HASEXIF);

    // A named pipe and a directory, both named .jpg, stand beside a missing file and an empty
    // path; each must fail, reset the file type to 0 and still record the path.
    ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.jpg");
    for (const QString& path :
         {Q(dir / "missing.jpg"), QString(), Q(dir / "pipe.jpg"), Q(dir / "folder.jpg")}) {
        EXPECT_FALSE(io.ReadParamsFromFile(path));
        EXPECT_EQ(io.Params.FILETYPE, 0);
        EXPECT_EQ(io.Params.FILENAME, path.toStdU16String());
        EXPECT_FALSE(io.Params.EXIF_HASEXIF) << "the previous file's metadata must not survive";
    }
}

// The reader looks for FF D8 FF among the first 150 positions only.
TEST(JpegParams, LeadingBytesBeforeSoi)
{
    testsupport::TempDir dir;
    for (const auto& [junk, readable] :
         std::vector<std::pair<size_t, bool>>{{0, true}, {149, true}, {150, false}}) {
        TBytes bytes(junk, 0x20);
        Append(bytes, BuildJpeg(Base(), {{0xE0, JfifPayload(1, 96, 96)}}));
        TImageIO io;
        // The JPEG reader is chosen explicitly, so content detection is not what rejects the
        // 150-byte case.
        io.ReadParamsFromFileFormat(WriteFile(dir, "lead.jpg", bytes), FormatJpeg);
        EXPECT_EQ(io.Params.FILETYPE, readable ? FormatJpeg : 0) << junk;
        if (readable) {
            EXPECT_EQ(io.Params.DPIX, 96);
        }
    }
}

// A parameters-only read stops at the first scan: the same record from a file cut right after
// the SOS header as from the whole file.
TEST(JpegParams, ParamsOnlyNeverReadsTheScan)
{
    testsupport::TempDir dir;
    const TBytes full = BuildJpeg(Base(), {{0xE0, JfifPayload(1, 150, 150)},
                                           {0xE1, XmpPayload("<x/>")},
                                           {0xE1, ExifWithThumbnail(160, 120)},
                                           {0xED, Photoshop({{25, "kw"}})}});
    // Walks the segments from just after the SOI using their big-endian lengths until SOS; a
    // segment at 2 with length 16 moves the walk to 20.
    size_t sos = 2;
    while (!(full[sos] == 0xFF && full[sos + 1] == 0xDA))
        sos += 2 + (size_t(full[sos + 2]) << 8 | full[sos + 3]);
    // The cut copy ends right after the SOS header, its marker and its length-counted bytes, so it
    // holds no entropy-coded data at all.
    const TBytes cut(full.begin(),
                     full.begin() + long(sos + 2 + (size_t(full[sos + 2]) << 8 | full[sos + 3])));

    TImageIO a, b;
    ASSERT_TRUE(a.ReadParamsFromFile(WriteFile(dir, "full.jpg", full)));
    ASSERT_TRUE(b.ReadParamsFromFile(WriteFile(dir, "cut.jpg", cut)));
    EXPECT_EQ(a.Params.WIDTH, b.Params.WIDTH);
    EXPECT_EQ(a.Params.DPIX, b.Params.DPIX);
    EXPECT_EQ(a.Params.JPEG_WARNINGTOT, b.Params.JPEG_WARNINGTOT);
    EXPECT_EQ(a.Params.XMP_INFO, b.Params.XMP_INFO);
    EXPECT_EQ(a.Params.EXIF_BITMAP.Data, b.Params.EXIF_BITMAP.Data);
    EXPECT_EQ(a.Params.IPTC_INFO.Count(), b.Params.IPTC_INFO.Count());
    ASSERT_EQ(a.Params.JPEG_MARKERLIST.Count(), b.Params.JPEG_MARKERLIST.Count());
    for (int i = 0; i < a.Params.JPEG_MARKERLIST.Count(); ++i) {
        // Each kept marker's payload must match byte for byte.
        const auto pa = a.Params.JPEG_MARKERLIST.GetPayload(i), pb = b.Params.JPEG_MARKERLIST.GetPayload(i);
        EXPECT_TRUE(std::equal(pa.begin(), pa.end(), pb.begin(), pb.end()));
    }
}

// The stored thumbnail stays the file's bytes; only the decoded copy is turned, so saving cannot
// turn the file's thumbnail again on every save.
TEST(JpegParams, ThumbnailBytesAreNeverTheTurnedCopy)
{
    testsupport::TempDir dir;
    // Orientation 6 and a 160 x 120 thumbnail, so turning the thumbnail is visible as swapped
    // sides.
    const TBytes exif = ExifWithThumbnail(160, 120, 72, 6);
    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(WriteFile(dir, "t.jpg", BuildJpeg(Base(), {{0xE1, exif}}))));
    const TBytes stored = io.Params.EXIF_BITMAP.Data;
    ASSERT_FALSE(stored.empty());
    // The stored bytes occur as-is inside the Exif payload, so they were never decoded and
    // re-encoded.
    EXPECT_NE(std::search(exif.begin(), exif.end(), stored.begin(), stored.end()), exif.end())
        << "the thumbnail is the block's own JPEG bytes";

    io.Params.SetTiffOrientation(6);
    const QImage shown = io.ExifThumbnail();
    // Orientation 6 swaps the sides: the shown copy of 160 x 120 is 120 x 160.
    EXPECT_EQ(shown.size(), QSize(120, 160)) << "orientation 6 turns the shown copy";
    EXPECT_EQ(io.Params.EXIF_BITMAP.Data, stored);
    EXPECT_EQ(io.ExifThumbnail().size(), QSize(120, 160))
        << "a second look turns the stored bytes again, once";
}

// JPEG_GETEXIFTHUMBNAIL gives the Exif thumbnail instead of the image when there is one.
TEST(JpegParams, LoadExifThumbnailInsteadOfImage)
{
    testsupport::TempDir dir;
    TImageIO io;
    // The flag must be set before LoadFromFile; the thumbnail is white and the base is red (200,
    // 40, 40), so a red value of 255 tells the two apart.
    io.Params.SetJpegGetExifThumbnail(true);
    ASSERT_TRUE(
        io.LoadFromFile(WriteFile(dir, "t.jpg", BuildJpeg(Base(), {{0xE1, ExifWithThumbnail(160, 120)}}))));
    EXPECT_EQ(io.Bitmap.size(), QSize(160, 120));
    EXPECT_EQ(qRed(io.Bitmap.pixel(80, 60)), 255) << "the white thumbnail, not the red image";

    // ExifWithThumbnail(0, 0) writes only IFD0, so the load falls back to the whole 64 x 48 image.
    ASSERT_TRUE(
        io.LoadFromFile(WriteFile(dir, "n.jpg", BuildJpeg(Base(), {{0xE1, ExifWithThumbnail(0, 0)}}))));
    EXPECT_EQ(io.Bitmap.size(), QSize(64, 48)) << "without a thumbnail the image itself";
}

TEST(JpegParams, XmpPacketSearch)
{
    // Start is the packet's offset inside the payload; 29 is the identifier's length with its NUL,
    // and XmpPayload("") is only those 29 bytes.
    const struct
    {
        TBytes Payload;
        std::optional<size_t> Start;
    } rows[] = {
        {XmpPayload("<x/>"), 29},
        {XmpPayload(""), std::nullopt}, // shorter than 30 bytes
        {Text("http://ns.adobe.com/xap/1.0/ no nul byte here"), std::nullopt},
        {Text(std::string("http://ns.adobe.com/xmp/extension/\0abc", 38)),
         std::nullopt}, // differs in the first 24
    };
    for (const auto& row : rows)
        EXPECT_EQ(FindXmpPacket(row.Payload), row.Start);
}

// A JPEG read builds what only a save needs (the directory tree it merges into, the entries without
// a field, the field values read) only when a save asks for it; they must be those of the block read,
// as the directory reader would have kept them at once, whatever was edited in between.
TEST(JpegParams, SaveStateIsTheStateOfTheBlockRead)
{
    std::vector<std::pair<std::string, TBytes>> files;
    const fs::path corpus = testsupport::CorpusDir();
    // Corpus JPEGs are used only when the directory exists; the two built files below make sure at
    // least one file with Exif always runs.
    if (fs::is_directory(corpus))
        for (const auto& e : fs::directory_iterator(corpus))
            if (e.path().extension() == ".jpg")
                files.emplace_back(e.path().filename().string(), testsupport::ReadFileBytes(e.path()));
    // An XMP APP1 first: the tree comes from the Exif APP1, not from the first APP1.
    files.emplace_back("xmp first",
                       BuildJpeg(Base(), {{0xE1, XmpPayload("<x/>")}, {0xE1, ExifWithThumbnail(160, 120)}}));
    // The JFIF density replaces the block's resolution: the values read have the density.
    files.emplace_back("jfif density", BuildJpeg(Base(), {{0xE0, JfifPayload(1, 300, 300)},
                                                          {0xE1, ExifWithThumbnail(160, 120, 72)}}));

    testsupport::TempDir dir;
    int withExif = 0;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        TImageIO io;
        io.ReadParamsFromFile(WriteFile(dir, "read.jpg", bytes));
        // This snapshot is taken before the edits; ExifReadValues must still equal it after the
        // artist and DPI are changed.
        const std::vector<std::string> asRead = ExifFieldValues(io.Params);
        io.Params.EXIF_ARTIST += "edited";
        io.Params.SetDpiX(io.Params.DPIX + 1);
        EXPECT_EQ(io.Params.ExifReadValues(), asRead);
        const TMarkerList& markers = io.Params.JPEG_MARKERLIST;
        int exif = -1;
        // Finds the first APP1 that IsExifApp1 accepts; a file without one must give an empty
        // tree.
        for (int i = 0; i < markers.Count() && exif < 0; ++i)
            if (markers.GetType(i) == 0xE1 && IsExifApp1(markers.GetData(i), size_t(markers.GetLength(i))))
                exif = i;
        if (exif < 0) {
            EXPECT_TRUE(io.Params.ExifTreeAsRead().Empty());
            continue;
        }
        ++withExif;
        TIOParamsVals eager;
        // The reference is an immediate parse of the same payload into a fresh TIFF reader state;
        // the lazily built tree must match it field by field.
        ASSERT_TRUE(LoadExifFromApp1(markers.GetPayload(exif), eager));
        EXPECT_EQ(io.Params.RawTags(), eager.RawTags());
        const TTiffTree& a = io.Params.ExifTreeAsRead();
        const TTiffTree& b = eager.ExifTree;
        EXPECT_EQ(a.Order, b.Order);
        EXPECT_EQ(a.Main, b.Main);
        EXPECT_EQ(a.ChainLength, b.ChainLength);
        EXPECT_EQ(a.Source, b.Source);
        EXPECT_EQ(a.MakerNote.Dir, b.MakerNote.Dir);
        EXPECT_EQ(a.MakerNote.Offset, b.MakerNote.Offset);
        EXPECT_EQ(a.MakerNote.Reach, b.MakerNote.Reach);
        ASSERT_EQ(a.Dirs.size(), b.Dirs.size());
        for (size_t d = 0; d < a.Dirs.size(); ++d) {
            EXPECT_EQ(a.Dirs[d].Offset, b.Dirs[d].Offset);
            EXPECT_EQ(a.Dirs[d].NextOffset, b.Dirs[d].NextOffset);
            ASSERT_EQ(a.Dirs[d].Entries.size(), b.Dirs[d].Entries.size());
            for (size_t e = 0; e < a.Dirs[d].Entries.size(); ++e) {
                const TTiffTreeEntry &x = a.Dirs[d].Entries[e], &y = b.Dirs[d].Entries[e];
                EXPECT_EQ(x.Tag, y.Tag);
                EXPECT_EQ(x.Type, y.Type);
                EXPECT_EQ(x.Count, y.Count);
                EXPECT_EQ(x.Value, y.Value);
                EXPECT_EQ(x.Field, y.Field);
                EXPECT_EQ(x.SubDirs, y.SubDirs);
            }
        }
    }
    // Ensures that the tree comparisons ran at least once.
    EXPECT_GT(withExif, 0);

    // Dropping the Exif part drops the tree with it, even when the file holds a second Exif APP1.
    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(WriteFile(
        dir, "two.jpg",
        BuildJpeg(Base(), {{0xE1, ExifWithThumbnail(160, 120)}, {0xE1, ExifWithThumbnail(80, 60)}}))));
    // After ResetExif the tree stays empty instead of being rebuilt from the second Exif APP1.
    io.Params.ResetExif();
    EXPECT_TRUE(io.Params.ExifTreeAsRead().Empty());
}
