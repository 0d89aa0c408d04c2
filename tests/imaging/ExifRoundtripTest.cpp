// Edits change only what was edited, judged by exiftool: the round-trip check over the sample images and
// over fixtures of the kinds they lack, and one edited field of each directory over the sample images.
#include "../metadata/TiffFixture.h"
#include "ImagingFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace tifffixture;

namespace {

fs::path Metaedit()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "metaedit";
}

fs::path Checker()
{
    return fs::path(QUILLON_SOURCE_DIR) / "scripts" / "roundtrip-check";
}

bool Ready()
{
    return fs::exists(Metaedit()) && testsupport::HaveProgram("exiftool") && testsupport::HaveProgram("python3");
}

std::vector<fs::path> CorpusJpegs()
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(testsupport::CorpusDir()))
        if (e.path().extension() == ".jpg")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A camera-like first directory with an Exif directory, for the fixtures to vary.
TiffBuilder CameraBlock(std::string_view exifVersion)
{
    TiffBuilder b;
    const int exif = b.AddIfd();
    b.Ascii(0, 271, "NIKON CORPORATION").Ascii(0, 272, "E4300");
    b.Rational(0, 282, {{72, 1}}).Rational(0, 283, {{72, 1}}).Short(0, 296, {2}).Short(0, 531, {1});
    b.SubIfd(0, 34665, exif);
    b.Rational(exif, 33434, {{1, 125}});
    b.Undefined(exif, 36864, ToBytes(exifVersion));
    b.Ascii(exif, 36867, "2004:05:06 07:08:09");
    b.Undefined(exif, 37121, {1, 2, 3, 0});
    b.Undefined(exif, 40960, ToBytes("0100"));
    b.Short(exif, 40961, {1});
    return b;
}

Bytes JpegWithExif(const Bytes& tiff)
{
    Bytes payload = ToBytes(std::string_view("Exif\0\0", 6));
    Append(payload, tiff);
    return imgfix::BuildJpeg(imgfix::EncodeJpeg(32, 24),
                             {{0xE0, imgfix::JfifPayload(1, 72, 72)}, {0xE1, payload}});
}

// IFD1 with an uncompressed 8 x 8 RGB thumbnail in one strip, as older cameras store it.
Bytes UncompressedThumbnailBlock()
{
    const auto build = [](uint32_t stripAt) {
        TiffBuilder b = CameraBlock("0220");
        const int ifd1 = b.AddIfd();
        b.Next(0, ifd1);
        b.Short(ifd1, 256, {8}).Short(ifd1, 257, {8}).Short(ifd1, 258, {8, 8, 8}).Short(ifd1, 259, {1});
        b.Short(ifd1, 262, {2}).Long(ifd1, 273, {stripAt}).Short(ifd1, 274, {1}).Short(ifd1, 277, {3});
        b.Short(ifd1, 278, {8})
            .Long(ifd1, 279, {192})
            .Rational(ifd1, 282, {{72, 1}})
            .Rational(ifd1, 283, {{72, 1}});
        b.Short(ifd1, 296, {2});
        return b.Build();
    };
    const size_t size = build(0).size();
    Bytes tiff = build(uint32_t(size));
    for (int i = 0; i < 192; ++i)
        tiff.push_back(uint8_t(i * 3));
    return tiff;
}

// An 8 x 8 grey page in one strip whose offset and byte count have the types given (TIFF allows
// SHORT or LONG for both).
Bytes GreyPage(uint16_t offsetType, uint16_t countType)
{
    const auto build = [&](uint32_t stripAt) {
        TiffBuilder b;
        b.Short(0, 256, {8}).Short(0, 257, {8}).Short(0, 258, {8}).Short(0, 259, {1}).Short(0, 262, {1});
        if (offsetType == 3)
            b.Short(0, 273, {uint16_t(stripAt)});
        else
            b.Long(0, 273, {stripAt});
        b.Short(0, 277, {1}).Short(0, 278, {8});
        if (countType == 3)
            b.Short(0, 279, {64});
        else
            b.Long(0, 279, {64});
        return b.Build();
    };
    Bytes tiff = build(uint32_t(build(0).size()));
    for (int i = 0; i < 64; ++i)
        tiff.push_back(uint8_t(i * 4));
    return tiff;
}

} // namespace

// The sample images and one fixture of each kind the samples lack: an uncompressed thumbnail in IFD1,
// an Exif 2.1 block (no 2.2 tag may appear), a maker note with data past its byte count, a fill byte
// before EOI, zero-length and blank strings, a Copyright of photographer and editor, and TIFF pages
// whose strip offsets or byte counts are SHORT.
TEST(ExifRoundtrip, EditsChangeOnlyWhatWasEdited)
{
    if (!Ready())
        GTEST_SKIP() << "metaedit, python3 or exiftool not available";
    ASSERT_TRUE(fs::exists(Checker())) << Checker();
    testsupport::TempDir dir;
    std::vector<std::string> args = {"python3", Checker().string(), "--tool", Metaedit().string()};
    for (const fs::path& f : CorpusJpegs())
        args.push_back(f.string());

    const auto fixture = [&](const char* name, const Bytes& bytes) {
        const fs::path path = dir / name;
        testsupport::WriteFileBytes(path, bytes);
        args.push_back(path.string());
    };
    fixture("thumbnail-uncompressed.jpg", JpegWithExif(UncompressedThumbnailBlock()));
    fixture("exif21.jpg", JpegWithExif(CameraBlock("0210").Build()));
    fixture("note-out-of-note.jpg",
            JpegWithExif(NikonNoteWithScanIfdPastIt([] { return CameraBlock("0220"); }, 1).Tiff));
    Bytes fill = JpegWithExif(CameraBlock("0220").Build());
    fill.insert(fill.end() - 2, 0xFF);
    fixture("fill-before-eoi.jpg", fill);
    TiffBuilder strings = CameraBlock("0220");
    strings.Add(0, 270, 2, 0, {})
        .Add(0, 305, 2, 1, {0})
        .Add(0, 33432, 2, 5, ToBytes(std::string_view("    \0", 5)));
    fixture("empty-strings.jpg", JpegWithExif(strings.Build()));
    TiffBuilder copyright = CameraBlock("0220");
    copyright.Add(0, 33432, 2, 28, ToBytes(std::string_view("Ann Photographer\0Bob Editor\0", 28)));
    fixture("copyright-two-parts.jpg", JpegWithExif(copyright.Build()));
    fixture("short-strip-offsets.tif", GreyPage(3, 4));
    fixture("short-strip-counts.tif", GreyPage(4, 3));
    fixture("short-strips.tif", GreyPage(3, 3));

    std::string out;
    testsupport::RunProgram(args, &out);
    // The sample without any Exif block gets the first directory the standard requires around the new
    // Artist (resolution, unit, YCbCr positioning, as exiftool's own edit does), which the check counts
    // as added; every other file must come back clean.
    const std::string noExif = (testsupport::CorpusDir() / "invalid-image01137.jpg").string();
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("roundtrip-check:", 0) != 0) {
            EXPECT_EQ(line.rfind(noExif + ": added: IFD0:ResolutionUnit=2; IFD0:XResolution=72; ", 0), 0u)
                << line;
        }
    EXPECT_NE(out.find("0 refused"), std::string::npos) << out;
}

// One modelled field of each directory edited in every sample: exactly those values change.
TEST(ExifRoundtrip, OneFieldOfEachDirectoryChangesAlone)
{
    if (!Ready())
        GTEST_SKIP() << "metaedit or exiftool not available";
    testsupport::TempDir dir;
    const std::set<std::string> edited = {"[ExifIFD] DateTimeOriginal", "[GPS] GPSLatitude", "[IFD0] XPTitle",
                                          "[IPTC] Caption-Abstract"};
    // Follow from the edits: the IPTC digest, and the record version of a new IPTC record.
    const std::set<std::string> follows = {"[Photoshop] IPTCDigest", "[IPTC] ApplicationRecordVersion"};
    const auto ignored = [&](const std::string& key) {
        for (const char* group : {"[ExifTool]", "[System]", "[File]", "[Composite]"})
            if (key.rfind(group, 0) == 0)
                return true;
        for (const char* movable : {"Offset", "Offsets", "Length", "ByteCount", "ByteCounts"})
            if (key.size() > strlen(movable) &&
                key.compare(key.size() - strlen(movable), strlen(movable), movable) == 0)
                return true;
        return edited.count(key) > 0 || follows.count(key) > 0;
    };
    for (const fs::path& sample : CorpusJpegs()) {
        SCOPED_TRACE(sample.filename().string());
        const fs::path file = testsupport::CopyCorpusFile(sample.filename().string(), dir.path());
        const auto before = testsupport::ExiftoolTags(file);
        std::string out;
        ASSERT_EQ(testsupport::RunProgram(
                      {Metaedit().string(), file.string(), "EXIF_DATETIMEORIGINAL=2001:02:03 04:05:06",
                       "EXIF_GPSLATITUDEDEGREES=12", "EXIF_XPTITLE=Harbour", "IPTC:2:120=A caption"},
                      &out),
                  0)
            << out;
        const auto after = testsupport::ExiftoolTags(file);
        EXPECT_EQ(after.at("[ExifIFD] DateTimeOriginal"), "2001:02:03 04:05:06");
        EXPECT_EQ(after.at("[IFD0] XPTitle"), "Harbour");
        EXPECT_EQ(after.at("[IPTC] Caption-Abstract"), "A caption");
        ASSERT_TRUE(after.count("[GPS] GPSLatitude"));
        EXPECT_EQ(int(std::stod(after.at("[GPS] GPSLatitude"))), 12); // minutes and seconds stay
        for (const auto& [key, value] : before)
            if (!ignored(key)) {
                EXPECT_EQ(after.count(key) ? after.at(key) : "(gone)", value) << key;
            }
        // A file without Exif block gets the first directory the standard requires (see above).
        const bool hadExif = before.count("[IFD0] XResolution") || before.count("[ExifIFD] ExifVersion");
        for (const auto& [key, value] : after)
            if (!ignored(key) && (hadExif || key.rfind("[IFD0]", 0) != 0)) {
                EXPECT_TRUE(before.count(key)) << "added " << key << " = " << value;
            }
    }
}
