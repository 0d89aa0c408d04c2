// Writing metadata into JPEG files: the segment rewrites over the corpus (compressed image and
// trailer untouched, checked with djpeg and exiftool), Photoshop and MPF fixtures, failures that must
// leave the file byte-identical, the lossless metadata removal and the encoding whole save.
#include "imaging/JpegRewrite.h"

#include "ImagingFixtures.h"
#include "TestSupport.h"
#include "WriteFaults.h"
#include "imaging/ImageIO.h"
#include "imaging/JpegMetaReader.h"
#include "platform/SafeWrite.h"

#include <QCryptographicHash>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using imgfix::TBytes;

namespace {

// fromStdString reads the bytes as UTF-8.
QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// Only the exact lowercase ".jpg" extension is taken, and sorting fixes the order the traces
// appear in; a missing corpus gives an empty list, which the callers turn into a skip.
std::vector<fs::path> CorpusJpegs()
{
    std::vector<fs::path> files;
    const fs::path dir = testsupport::CorpusDir();
    if (!fs::is_directory(dir))
        return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".jpg")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

QByteArray Sha256(const fs::path& p)
{
    const TBytes b = testsupport::ReadFileBytes(p);
    return QCryptographicHash::hash(QByteArrayView(b.data(), qsizetype(b.size())),
                                    QCryptographicHash::Sha256);
}

// The bytes from the first SOS segment to the end of the file.
TBytes FromSos(const TBytes& jpeg)
{
    // Starts past the two SOI bytes and hops segment to segment by the big-endian length, which
    // counts its own two bytes but not the marker: an APP0 of length 16 at offset 2 puts the next
    // marker at 20. Bytes that are not 0xFF, or a file that ends first, give an empty result.
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        if (jpeg[pos + 1] == 0xDA)
            return TBytes(jpeg.begin() + long(pos), jpeg.end());
        pos += 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    }
    return {};
}

// The same walk, collecting each marker byte in file order and stopping before SOS, so SOI and
// everything from the scan on never appear.
std::vector<uint8_t> MarkersOf(const TBytes& jpeg)
{
    std::vector<uint8_t> out;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        out.push_back(jpeg[pos + 1]);
        pos += 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    }
    return out;
}

std::string Output(const std::vector<std::string>& args)
{
    std::string out;
    testsupport::RunProgram(args, &out);
    return out;
}

// exiftool's validation warnings about the file's structure (segments, thumbnail directory, Photoshop
// and MPF blocks). Warnings about the values of the Exif, GPS and maker-note tags judge the TIFF
// writer, whose own tests hold them; the count line changes with those.
std::set<std::string> Warnings(const fs::path& p)
{
    // A set makes the comparison ignore order and repeats; lines naming any of the tag groups, or
    // the "Validate:" count line, are dropped.
    std::set<std::string> out;
    std::istringstream in(Output({"exiftool", "-validate", "-warning", "-a", "-s", "-s", p.string()}));
    for (std::string line; std::getline(in, line);) {
        bool tagValue = false;
        for (const char* about : {"ExifIFD", "GPS", "IFD0", "NikonScan", "MakerNote", "Validate:"})
            tagValue = tagValue || line.find(about) != std::string::npos;
        if (!line.empty() && !tagValue)
            out.insert(line);
    }
    return out;
}

// djpeg's PPM output is the decoded pixels, so two equal strings mean the same picture; a file
// djpeg cannot decode gives whatever it prints.
std::string Decoded(const fs::path& p)
{
    return Output({"djpeg", "-ppm", p.string()});
}

fs::path Write(const fs::path& dir, const std::string& name, const TBytes& bytes)
{
    const fs::path p = dir / name;
    testsupport::WriteFileBytes(p, bytes);
    return p;
}

} // namespace

TEST(JpegRewrite, CorpusRewritesKeepTheCompressedImage)
{
    const auto files = CorpusJpegs();
    if (files.empty())
        GTEST_SKIP() << "corpus not available";
    // Without these tools the byte and read-back checks still run; only the external comparisons
    // are left out.
    const bool haveTools = testsupport::HaveProgram("exiftool") && testsupport::HaveProgram("djpeg");
    testsupport::TempDir dir;
    int rewritten = 0;
    for (const fs::path& original : files) {
        SCOPED_TRACE(original.filename().string());
        const fs::path path = testsupport::CopyCorpusFile(original.filename().string(), dir.path());
        const TBytes before = testsupport::ReadFileBytes(path);
        TImageIO io;
        // For a file the reader refuses, the check fails only if the IPTC replacement both
        // succeeds and changes the bytes from SOS on.
        if (!io.ReadParamsFromFile(Q(path))) {
            // A file the reader refuses is not one the panels could save; the rewrite must still be safe.
            EXPECT_FALSE(io.ReplaceJpegIptc(Q(path)) &&
                         FromSos(testsupport::ReadFileBytes(path)) != FromSos(before));
            continue;
        }
        // Copied before any edit, so both saves below can be compared with the thumbnail the file
        // first held.
        const TBytes thumbnail = io.Params.EXIF_BITMAP.Data;
        io.Params.IPTC_INFO.AddText(2, 25, "rewritten");
        io.Params.EXIF_ARTIST = "Quillon test";
        io.Params.EXIF_HASEXIF = true;
        QString error;
        // The first rewrite changes only IPTC and the second only Exif, so each kind of segment
        // edit runs on its own over the same file.
        ASSERT_TRUE(RewriteJpegSegments(Q(path), JpegSegmentEdit(io.Params, true, false), nullptr, error))
            << error.toStdString();
        ASSERT_TRUE(RewriteJpegSegments(Q(path), JpegSegmentEdit(io.Params, false, true), nullptr, error))
            << error.toStdString();
        ++rewritten;
        const TBytes after = testsupport::ReadFileBytes(path);
        // Equal tails mean the scan, the EOI and any trailer after it were copied byte for byte.
        EXPECT_EQ(FromSos(after), FromSos(before));

        TImageIO again;
        ASSERT_TRUE(again.ReadParamsFromFile(Q(path)));
        EXPECT_EQ(again.Params.EXIF_ARTIST, "Quillon test");
        EXPECT_NE(again.Params.IPTC_INFO.IndexOf(2, 25), -1);
        EXPECT_EQ(again.Params.EXIF_BITMAP.Data, thumbnail);
        // A second save writes the same thumbnail bytes again.
        ASSERT_TRUE(again.ReplaceJpegExif(Q(path)));
        TImageIO third;
        ASSERT_TRUE(third.ReadParamsFromFile(Q(path)));
        EXPECT_EQ(third.Params.EXIF_BITMAP.Data, thumbnail);

        if (haveTools) {
            // Compared with the untouched corpus file, not the copy, since the copy has already
            // been rewritten.
            EXPECT_EQ(Decoded(path), Decoded(original));
            const auto oldWarnings = Warnings(original);
            // Warnings the corpus file already had are allowed; only ones the rewrite introduced
            // fail.
            for (const std::string& w : Warnings(path))
                EXPECT_TRUE(oldWarnings.count(w)) << "new warning: " << w;
            EXPECT_NE(Output({"exiftool", "-s3", "-Artist", path.string()}).find("Quillon test"),
                      std::string::npos);
            if (!thumbnail.empty()) {
                const std::string extracted = Output({"exiftool", "-b", "-ThumbnailImage", path.string()});
                EXPECT_EQ(TBytes(extracted.begin(), extracted.end()), thumbnail);
            }
        }
    }
    // Keeps the test from passing when the reader refuses nearly every corpus file and the loop
    // mostly takes the early continue.
    EXPECT_GT(rewritten, 10);
}

TEST(JpegRewrite, PhotoshopResourcesSurviveAnIptcRewrite)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    testsupport::TempDir dir;
    const fs::path path = Write(dir.path(), "ps.jpg", imgfix::EncodeJpeg(32, 24));
    // exiftool makes the Photoshop block: two unrelated resources, the IPTC and its digest.
    ASSERT_EQ(
        testsupport::RunProgram({"exiftool", "-q", "-overwrite_original", "-Photoshop:CopyrightFlag=true",
                                 "-Photoshop:URL=http://example.org/", "-IPTC:Keywords=old", path.string()}),
        0);
    // Setting the digest in its own run, the assertion below confirms it is present before the
    // edit, so its absence afterwards means something.
    ASSERT_EQ(testsupport::RunProgram(
                  {"exiftool", "-q", "-overwrite_original", "-Photoshop:IPTCDigest=new", path.string()}),
              0);
    const std::string before = Output({"exiftool", "-s", "-Photoshop:all", path.string()});
    ASSERT_NE(before.find("IPTCDigest"), std::string::npos) << before;

    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(Q(path)));
    // Clearing first leaves "new" as the only keyword, which the last check expects.
    io.Params.IPTC_INFO.Clear();
    io.Params.IPTC_INFO.AddText(2, 25, "new");
    ASSERT_TRUE(io.ReplaceJpegIptc(Q(path)));
    const std::string after = Output({"exiftool", "-s", "-Photoshop:all", path.string()});
    // The spacing matches how exiftool -s pads tag names into a column.
    EXPECT_NE(after.find("CopyrightFlag                   : True"), std::string::npos) << after;
    EXPECT_NE(after.find("URL                             : http://example.org/"), std::string::npos)
        << after;
    // The digest of the old IPTC would no longer match.
    EXPECT_EQ(after.find("IPTCDigest"), std::string::npos) << after;
    EXPECT_EQ(Output({"exiftool", "-s3", "-IPTC:Keywords", path.string()}), "new\n");
}

TEST(JpegRewrite, MpfPreviewStaysReachable)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    const TBytes preview = imgfix::EncodeJpeg(16, 16, qRgb(0, 0, 255));
    const TBytes base = imgfix::EncodeJpeg(64, 48);
    // Build the file twice: once to learn the main image's size, once with the right MP entries.
    auto build = [&](uint32_t mainSize, uint32_t previewOffset) {
        // The MPF payload is its identifier and NUL, then a little-endian TIFF header pointing to
        // a directory at offset 8 with three entries. The entry data offset of 50 is 8 for the
        // header, 2 for the count, 3 x 12 for the entries and 4 for the next-directory link. Its
        // count of 32 is two 16-byte MP entries.
        TBytes mpf = imgfix::Text(std::string("MPF") + '\0');
        const TBytes header = {'I',  'I',  42, 0, 8,  0, 0,   0,   3,   0,   0x00, 0xB0,
                               7,    0,    4,  0, 0,  0, '0', '1', '0', '0',          // MPFVersion
                               0x01, 0xB0, 4,  0, 1,  0, 0,   0,   2,   0,   0,    0, // NumberOfImages
                               0x02, 0xB0, 7,  0, 32, 0, 0,   0,   50,  0,   0,    0, // MPEntry at 50
                               0,    0,    0,  0};
        mpf.insert(mpf.end(), header.begin(), header.end());
        auto put32 = [&mpf](uint32_t v) {
            for (int k = 0; k < 4; ++k)
                mpf.push_back(uint8_t(v >> (8 * k)));
        };
        // Each MP entry takes four 32-bit words, written low byte first to match "II": attribute,
        // size, offset, then one word for the two dependent-image fields. The first image's offset
        // is 0.
        put32(0x20030000), put32(mainSize), put32(0), put32(0);
        put32(0x00020002), put32(uint32_t(preview.size())), put32(previewOffset), put32(0); // disparity image
        TBytes file = imgfix::BuildJpeg(base, {{0xE0, imgfix::JfifPayload(1, 72, 72)}, {0xE2, mpf}});
        // The file size before the preview is appended is the preview's file offset.
        const size_t mainEnd = file.size();
        imgfix::Append(file, preview);
        return std::make_pair(file, mainEnd);
    };
    // Every field has a fixed width, so the probe built with zeros has the same layout and mainEnd
    // as the real build.
    const auto [probe, mainEnd] = build(0, 0);
    // The file offset of the MP header ("II"): SOI, the APP0 marker and length, the JFIF payload,
    // the APP2 marker and length, then the four bytes of "MPF\0". MP offsets count from there, so
    // the preview's offset is mainEnd minus this.
    const size_t mpHeader = 2 + 4 + imgfix::JfifPayload(1, 72, 72).size() + 4 + 4;
    const auto [source, unused] = build(uint32_t(mainEnd), uint32_t(mainEnd - mpHeader));
    (void)unused;
    testsupport::TempDir dir;
    const fs::path path = Write(dir.path(), "mpf.jpg", source);
    auto previewOf = [](const fs::path& p) {
        // exiftool finds the second image through the MP entry's offset, so equal bytes show the
        // offsets point at the preview.
        const std::string b = Output({"exiftool", "-b", "-MPImage2", p.string()});
        return TBytes(b.begin(), b.end());
    };
    ASSERT_EQ(previewOf(path), preview);

    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(Q(path)));
    io.Params.IPTC_INFO.AddText(2, 120, "a caption long enough to move the preview");
    ASSERT_TRUE(io.ReplaceJpegIptc(Q(path)));
    // The new APP13 stands after the MPF APP2, so the MP offsets had to move.
    EXPECT_EQ(MarkersOf(testsupport::ReadFileBytes(path))[2], 0xED);
    EXPECT_EQ(previewOf(path), preview);
    // The Exif rewrite changes segment sizes too, so it must also move the MP offsets.
    io.Params.EXIF_HASEXIF = true;
    io.Params.EXIF_MAKE = "Maker";
    ASSERT_TRUE(io.ReplaceJpegExif(Q(path)));
    EXPECT_EQ(previewOf(path), preview);
}

TEST(JpegRewrite, FailuresLeaveTheFileByteIdentical)
{
    testsupport::TempDir dir;
    const TBytes good =
        imgfix::BuildJpeg(imgfix::EncodeJpeg(32, 24), {{0xE0, imgfix::JfifPayload(1, 72, 72)}});
    // Bytes after EOI make the file larger than one write of the safe-write helper (1 MiB), so the
    // injected failure of the second write comes half-way through.
    TBytes large = good;
    // 1536 KiB of padding after EOI puts the file well past 1 MiB, so it needs at least two
    // writes.
    large.resize(large.size() + 1536 * 1024, 0x55);
    TBytes invalid = good;
    invalid.insert(invalid.end() - 2, {0xFF, 0x05}); // a marker that cannot stand in a scan

    struct TCase
    {
        const char* Name;
        TBytes Source;
        size_t CaptionSize;
        bool FailWrite;
    };
    // A segment's 16-bit length counts itself, which caps a payload at 65533 bytes, so 70000
    // caption bytes cannot fit one APP13.
    const std::vector<TCase> cases = {
        {"write fails half-way", large, 10, true},
        {"invalid marker", invalid, 10, false},
        {"70 KB IPTC block", good, 70000, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path path = Write(dir.path(), "f.jpg", c.Source);
        const QByteArray hash = Sha256(path);
        TImageIO io;
        // The result is ignored: the rewrites below must fail, and leave the file alone, whether
        // or not this read succeeded.
        io.ReadParamsFromFile(Q(path));
        io.Params.IPTC_INFO.AddText(2, 120, std::string(c.CaptionSize, 'c'));
        io.Params.EXIF_HASEXIF = true;
        io.Params.EXIF_ARTIST = "x";
        if (c.FailWrite)
            testsupport::SetSafeWriteFailureHook([](int n) { return n != 2; });
        QString error;
        EXPECT_FALSE(RewriteJpegSegments(Q(path), JpegSegmentEdit(io.Params, true, false), nullptr, error));
        EXPECT_FALSE(error.isEmpty());
        // Only the small cases expect the Exif-only edit to fail too; the 70 KB case's problem
        // lies in the IPTC block that this edit does not write.
        if (c.CaptionSize < 1000) {
            EXPECT_FALSE(
                RewriteJpegSegments(Q(path), JpegSegmentEdit(io.Params, false, true), nullptr, error));
        }
        if (c.FailWrite || c.CaptionSize > 1000) {
            // The whole save of an image without a JPEG source, over the same file.
            io.Params.FILETYPE = 0;
            io.Bitmap = QImage(600, 600, QImage::Format_RGB32);
            io.Bitmap.fill(Qt::red);
            if (c.FailWrite)
                testsupport::SetSafeWriteFailureHook([](int n) { return n != 1; });
            EXPECT_FALSE(SaveJpegFile(io, Q(path), error));
        }
        // Cleared before the checks so no later case or test inherits an injected failure.
        testsupport::SetSafeWriteFailureHook({});
        EXPECT_EQ(Sha256(path), hash);
        // The directory is expected to hold nothing but the file each case writes.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename(), "f.jpg"); // no temporary left behind
    }
}

// The image object keeps why its last read or write failed, and forgets it after a success.
TEST(JpegRewrite, ImageIoSaysWhyTheLastOperationFailed)
{
    testsupport::TempDir dir;
    TBytes jpeg = imgfix::BuildJpeg(imgfix::EncodeJpeg(16, 16), {});
    jpeg.insert(jpeg.end() - 2, {0xFF, 0x05}); // a marker that cannot stand in a scan
    const fs::path bare = Write(dir.path(), "bare.jpg", jpeg);
    TImageIO io;
    // A failed read sets the error text.
    EXPECT_FALSE(io.ReadParamsFromFile(Q(dir / "missing.jpg")));
    EXPECT_FALSE(io.errorString().isEmpty());
    // The stray marker is inside the scan, which reading the parameters does not need, so this
    // read succeeds and clears the earlier error.
    ASSERT_TRUE(io.ReadParamsFromFile(Q(bare)));
    EXPECT_TRUE(io.errorString().isEmpty());
    io.Params.EXIF_HASEXIF = true;
    io.Params.EXIF_ARTIST = "x";
    EXPECT_FALSE(io.ReplaceJpegExif(Q(bare)));
    EXPECT_NE(io.errorString().toStdString().find("invalid marker"), std::string::npos)
        << io.errorString().toStdString();
}

// A file without application segments (a web export, or one whose metadata was deleted) takes new
// Exif and IPTC segments, which the independent readers find.
TEST(JpegRewrite, StrippedFileTakesNewSegments)
{
    if (!testsupport::HaveProgram("exiftool") || !testsupport::HaveProgram("exiv2"))
        GTEST_SKIP() << "exiftool or exiv2 not installed";
    testsupport::TempDir dir;
    const TBytes image = imgfix::EncodeJpeg(32, 24);
    struct TCase
    {
        const char* Name;
        std::vector<imgfix::TSegment> Segments;
        bool Iptc, Exif;
        std::vector<uint8_t> Markers;
    };
    // The new Exif APP1 and IPTC APP13 are expected after a JFIF APP0 and before a comment.
    const std::vector<TCase> cases = {
        {"no segment, both edits", {}, true, true, {0xE1, 0xED}},
        {"no segment, Exif only", {}, false, true, {0xE1}},
        {"no segment, IPTC only", {}, true, false, {0xED}},
        {"JFIF only, both edits", {{0xE0, imgfix::JfifPayload(1, 72, 72)}}, true, true, {0xE0, 0xE1, 0xED}},
        {"comment only, both edits", {{0xFE, imgfix::Text("made here")}}, true, true, {0xE1, 0xED, 0xFE}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path path = Write(dir.path(), "s.jpg", imgfix::BuildJpeg(image, c.Segments));
        TImageIO io;
        ASSERT_TRUE(io.ReadParamsFromFile(Q(path)));
        io.Params.IPTC_INFO.AddText(2, 90, "Ulm");
        io.Params.EXIF_HASEXIF = true;
        io.Params.EXIF_ARTIST = "Anna";
        QString error;
        ASSERT_TRUE(RewriteJpegSegments(Q(path), JpegSegmentEdit(io.Params, c.Iptc, c.Exif), nullptr, error))
            << error.toStdString();
        const TBytes written = testsupport::ReadFileBytes(path);
        std::vector<uint8_t> markers = MarkersOf(written);
        // Dropping markers below 0xE0 leaves only the application segments and the comment to
        // compare.
        std::erase_if(markers, [](uint8_t m) { return m < 0xE0; }); // the tables and frame
        EXPECT_EQ(markers, c.Markers);
        // The tail must equal that of the same image built with no segments at all, whichever
        // edits ran.
        EXPECT_EQ(FromSos(written), FromSos(imgfix::BuildJpeg(image, {})));
        const auto tags = testsupport::ExiftoolTags(path);
        // A tag exiftool does not report counts as empty, so the edit that was not asked for must
        // not appear.
        EXPECT_EQ(tags.count("[IFD0] Artist") ? tags.at("[IFD0] Artist") : "", c.Exif ? "Anna" : "");
        EXPECT_EQ(tags.count("[IPTC] City") ? tags.at("[IPTC] City") : "", c.Iptc ? "Ulm" : "");
        const std::string exiv2 = Output({"exiv2", "-q", "-Pkv", "pr", path.string()});
        EXPECT_EQ(exiv2.find("Exif.Image.Artist") != std::string::npos, c.Exif) << exiv2;
        EXPECT_EQ(exiv2.find("Iptc.Application2.City") != std::string::npos, c.Iptc) << exiv2;
        EXPECT_TRUE(Warnings(path).empty()) << *Warnings(path).begin();
    }
}

// A file without Exif gets the first-directory tags the Exif standard requires from its JFIF density,
// in inches. A density without unit is only an aspect ratio, and a file without JFIF segment states
// none (libjpeg reports 1 without unit): both get 72 dots per inch, never 1 pixel per nothing.
TEST(JpegRewrite, RequiredResolutionTagsFollowTheJfifUnit)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    testsupport::TempDir dir;
    const struct
    {
        const char* Name;
        std::vector<imgfix::TSegment> Segments;
        const char* Resolution;
    } cases[] = {
        {"no JFIF segment", {}, "72"},
        {"aspect ratio only", {{0xE0, imgfix::JfifPayload(0, 1, 1)}}, "72"},
        {"aspect ratio of 3 to 3", {{0xE0, imgfix::JfifPayload(0, 3, 3)}}, "72"},
        {"dots per inch", {{0xE0, imgfix::JfifPayload(1, 300, 300)}}, "300"},
        {"dots per centimetre", {{0xE0, imgfix::JfifPayload(2, 118, 118)}}, "300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path path =
            Write(dir.path(), "j.jpg", imgfix::BuildJpeg(imgfix::EncodeJpeg(16, 16), c.Segments));
        TImageIO io;
        ASSERT_TRUE(io.ReadParamsFromFile(Q(path)));
        io.Params.EXIF_HASEXIF = true;
        io.Params.EXIF_ARTIST = "Anna";
        ASSERT_TRUE(io.ReplaceJpegExif(Q(path)));
        const auto tags = testsupport::ExiftoolTags(path);
        EXPECT_EQ(tags.at("[IFD0] Artist"), "Anna");
        EXPECT_EQ(tags.at("[IFD0] XResolution"), c.Resolution);
        EXPECT_EQ(tags.at("[IFD0] YResolution"), c.Resolution);
        // In Exif, ResolutionUnit 2 means inches and YCbCrPositioning 1 means centred.
        EXPECT_EQ(tags.at("[IFD0] ResolutionUnit"), "2");
        EXPECT_EQ(tags.at("[IFD0] YCbCrPositioning"), "1");
    }
}

TEST(JpegRewrite, OversizedThumbnailIsLeftOutNotTheEdit)
{
    testsupport::TempDir dir;
    const fs::path path =
        Write(dir.path(), "t.jpg",
              imgfix::BuildJpeg(imgfix::EncodeJpeg(32, 24), {{0xE0, imgfix::JfifPayload(1, 72, 72)}}));
    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(Q(path)));
    io.Params.EXIF_HASEXIF = true;
    io.Params.EXIF_MODEL = "Big thumbnail";
    io.Params.EXIF_BITMAP.Data = imgfix::EncodeJpeg(300, 300, qRgb(1, 2, 3), 100, 0);
    // The 70000 bytes exceed the 65533 a segment can carry, so the thumbnail cannot go into the
    // Exif APP1.
    io.Params.EXIF_BITMAP.Data.resize(70000, 0); // padding after EOI makes it too large for a segment
    // The save must succeed, keep the model and write no thumbnail.
    ASSERT_TRUE(io.ReplaceJpegExif(Q(path)));
    TImageIO again;
    ASSERT_TRUE(again.ReadParamsFromFile(Q(path)));
    EXPECT_EQ(again.Params.EXIF_MODEL, "Big thumbnail");
    EXPECT_TRUE(again.Params.EXIF_BITMAP.Empty());
}

TEST(JpegRewrite, MetadataRemovalIsLossless)
{
    const auto files = CorpusJpegs();
    if (files.empty() || !testsupport::HaveProgram("exiftool") || !testsupport::HaveProgram("djpeg"))
        GTEST_SKIP() << "corpus, exiftool or djpeg not available";
    testsupport::TempDir dir;
    // The -G1 groups a stripped file may still show: exiftool's own and file information, JFIF,
    // the colour profile, the Adobe segment and derived tags.
    const std::set<std::string> allowed = {"ExifTool",   "System",   "File",     "JFIF",  "ICC_Profile",
                                           "ICC-header", "ICC-view", "ICC-meas", "Adobe", "Composite"};
    for (const char* name : {"BlueSquare.jpg", "DSCN0010.jpg", "Canon_40D.jpg", "landscape_6.jpg"}) {
        SCOPED_TRACE(name);
        const fs::path path = testsupport::CopyCorpusFile(name, dir.path());
        TImageIO io;
        // Loads the pixels too, unlike ReadParamsFromFile, so the whole save has an image.
        ASSERT_TRUE(io.LoadFromFile(Q(path)));
        io.Params.ResetMetadata();
        QString error;
        ASSERT_TRUE(SaveJpegFile(io, Q(path), error)) << error.toStdString();
        // The pixels must decode the same as the original, so the removal did not re-encode.
        EXPECT_EQ(Decoded(path), Decoded(testsupport::CorpusDir() / name));
        const auto warnings = Warnings(path);
        EXPECT_TRUE(warnings.empty()) << *warnings.begin();
        std::istringstream in(Output({"exiftool", "-a", "-G1", "-s", path.string()}));
        for (std::string line; std::getline(in, line);) {
            // Each -G1 line begins with "[group]"; the text between the brackets is checked
            // against the allowed set.
            const std::string group = line.substr(1, line.find(']') - 1);
            EXPECT_TRUE(allowed.count(group)) << line;
        }
    }
}

// Metadata deletion reads parameters only: when the segments cannot be rebuilt around the stored image
// the save must fail with the rebuild's reason, never encode pixels it does not have.
TEST(JpegRewrite, ParamsOnlySaveOfAnUnrebuildableFileFailsWithTheReason)
{
    testsupport::TempDir dir;
    TBytes jpeg = imgfix::BuildJpeg(
        imgfix::EncodeJpeg(32, 24),
        {{0xE0, imgfix::JfifPayload(1, 72, 72)},
         {0xE1, imgfix::ExifPayload(imgfix::BuildTiff({{{imgfix::Ascii(315, "Me")}, {}}}))}});
    // Stray bytes in front of the first table, which decoders pass over.
    size_t at = 2;
    // Walks the segments up to the first quantization table (0xDB) and inserts three bytes in
    // front of it.
    while (at + 4 < jpeg.size() && jpeg[at + 1] != 0xDB)
        at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    jpeg.insert(jpeg.begin() + long(at), {'x', 'y', 'z'});
    const fs::path path = Write(dir.path(), "stray.jpg", jpeg);
    TImageIO io;
    // Reading the parameters still succeeds and finds the Exif block, so the failure must come
    // from the save.
    ASSERT_TRUE(io.ReadParamsFromFile(Q(path)));
    ASSERT_TRUE(io.Params.EXIF_HASEXIF);
    io.Params.ResetMetadata();
    QString error;
    EXPECT_FALSE(SaveJpegFile(io, Q(path), error));
    EXPECT_TRUE(error.startsWith("bytes between segments")) << error.toStdString();
    // On failure the file must be byte for byte what was written.
    EXPECT_EQ(testsupport::ReadFileBytes(path), jpeg);
}

TEST(JpegRewrite, WholeSaveEncodesWithTheRecordsMarkers)
{
    testsupport::TempDir dir;
    const fs::path path = dir / "scan.jpg";
    TImageIO io;
    io.Bitmap = QImage(40, 30, QImage::Format_RGB32);
    io.Bitmap.fill(qRgb(10, 200, 30));
    // A zero horizontal density is expected to come out as 300 in the JFIF segment, next to the
    // 150 that is kept.
    io.Params.SetDpiX(0);
    io.Params.SetDpiY(150);
    // An old Exif and an XMP block in the list: the save writes one Exif APP1 first, then the XMP.
    io.Params.JPEG_MARKERLIST.Add(0xE1, imgfix::XmpPayload("<old/>"));
    const TBytes oldExif = imgfix::Text(std::string("Exif") + '\0' + '\0' + "II*");
    io.Params.JPEG_MARKERLIST.Add(0xE1, oldExif);
    // No APP14 appears in the expected markers, so this list entry is not written.
    io.Params.JPEG_MARKERLIST.Add(0xEE, imgfix::Text("Adobe-from-the-list"));
    io.Params.EXIF_HASEXIF = true;
    io.Params.EXIF_ARTIST = "Scanner";
    io.Params.XMP_INFO =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:format>image/jpeg</dc:format>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    io.Params.IPTC_INFO.AddText(2, 5, "Scan title");
    QString error;
    ASSERT_TRUE(SaveJpegFile(io, Q(path), error)) << error.toStdString();
    // The save updates the record's file type and file name to the written file.
    EXPECT_EQ(io.Params.FILETYPE, 3);
    EXPECT_EQ(QString::fromStdU16String(io.Params.FILENAME), Q(path));

    const TBytes bytes = testsupport::ReadFileBytes(path);
    // The order is JFIF, the one new Exif, the XMP and the IPTC, followed by the encoder's two
    // quantization tables, the baseline frame and four Huffman tables.
    EXPECT_EQ(MarkersOf(bytes),
              (std::vector<uint8_t>{0xE0, 0xE1, 0xE1, 0xED, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4}));
    TImageIO back;
    ASSERT_TRUE(back.ReadParamsFromFile(Q(path)));
    EXPECT_EQ(back.Params.EXIF_ARTIST, "Scanner");
    EXPECT_EQ(back.Params.XMP_INFO, io.Params.XMP_INFO);
    // The title is the only dataset, so it is at index 0.
    EXPECT_EQ(back.Params.IPTC_INFO.GetText(0), "Scan title");
    if (testsupport::HaveProgram("exiftool")) {
        EXPECT_EQ(Output({"exiftool", "-s3", "-JFIF:XResolution", "-JFIF:YResolution", path.string()}),
                  "300\n150\n");
        EXPECT_EQ(Output({"exiftool", "-s3", "-XMP-dc:Format", path.string()}), "image/jpeg\n");
        const auto warnings = Warnings(path);
        EXPECT_TRUE(warnings.empty()) << *warnings.begin();
    }
}

TEST(JpegRewrite, ThumbnailTooLargeToShowIsKept)
{
    // The reader leaves a 512 x 384 thumbnail out of the record; the Exif rewrite must not drop it.
    const TBytes thumbnail = imgfix::EncodeJpeg(512, 384, qRgb(255, 255, 255));
    // IFD0 carries Make (271); IFD1 carries Compression (259) set to 6, the Exif value for a JPEG
    // thumbnail, plus tags 513 and 514, its offset and length, filled in from the thumbnail bytes.
    const TBytes tiff = imgfix::BuildTiff({
        {{imgfix::Ascii(271, "Maker")}, {}},
        {{imgfix::Short(259, 6), {513, 4, 1, {}}, {514, 4, 1, {}}}, thumbnail},
    });
    TBytes app1 = imgfix::Text(std::string("Exif") + '\0' + '\0');
    imgfix::Append(app1, tiff);
    testsupport::TempDir dir;
    const fs::path path =
        Write(dir.path(), "big-thumb.jpg", imgfix::BuildJpeg(imgfix::EncodeJpeg(64, 48), {{0xE1, app1}}));
    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(Q(path)));
    ASSERT_TRUE(io.Params.EXIF_BITMAP.Empty());
    io.Params.EXIF_ARTIST = "Kept";
    ASSERT_TRUE(io.ReplaceJpegExif(Q(path)));

    TImageIO again;
    ASSERT_TRUE(again.ReadParamsFromFile(Q(path)));
    EXPECT_EQ(again.Params.EXIF_ARTIST, "Kept");
    const TBytes bytes = testsupport::ReadFileBytes(path);
    // The thumbnail's exact bytes must still be somewhere in the file after the rewrite.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), thumbnail.begin(), thumbnail.end()), bytes.end());
    if (testsupport::HaveProgram("exiftool")) {
        const std::string extracted = Output({"exiftool", "-b", "-ThumbnailImage", path.string()});
        EXPECT_EQ(TBytes(extracted.begin(), extracted.end()), thumbnail);
    }
}

TEST(JpegRewrite, WholeSaveEncodesAnImageChangedSinceTheRead)
{
    // A turned image no longer matches the file's compressed image: copying that would undo the turn.
    testsupport::TempDir dir;
    const fs::path path =
        Write(dir.path(), "turn.jpg",
              imgfix::BuildJpeg(imgfix::EncodeJpeg(64, 48), {{0xE0, imgfix::JfifPayload(1, 72, 72)}}));
    TImageIO io;
    ASSERT_TRUE(io.LoadFromFile(Q(path)));
    // Orientation 6 turns the 64 x 48 image a quarter turn, so the saved file must measure 48 x
    // 64.
    io.Bitmap = ApplyExifOrientation(io.Bitmap, 6);
    // The member save, not the free function, is what the turn must pass through.
    ASSERT_TRUE(io.SaveJpegFile(Q(path)));
    TImageIO back;
    ASSERT_TRUE(back.ReadParamsFromFile(Q(path)));
    EXPECT_EQ(back.Params.WIDTH, 48);
    EXPECT_EQ(back.Params.HEIGHT, 64);
}
