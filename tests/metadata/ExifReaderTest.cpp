#include "metadata/ExifReader.h"

#include "TestSupport.h"
#include "TiffFixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>

using namespace tifffixture;

namespace {

// The file name decides which reader runs: ".jpg" scans JPEG segments, while ".tif" and ".cr2"
// read the bytes as TIFF.
std::unique_ptr<TimgData> Read(const Bytes& bytes, const std::string& name = "test.jpg")
{
    auto reader = std::make_unique<TimgData>(255);
    reader->ReadFromMemory(bytes, name);
    return reader;
}

// IFD0 holds Make, Model and DateTime, and the Exif directory holds ExposureTime and
// DateTimeOriginal. The width is stored as LONG and the height as SHORT, so both types must give
// the pixel size.
Bytes SimpleTiff(const std::string& make, bool bigEndian = false)
{
    TiffBuilder t(bigEndian);
    const int exif = t.AddIfd();
    t.Ascii(0, 0x010F, make).Ascii(0, 0x0110, "Model X").Ascii(0, 0x0132, "2001:01:01 01:01:01");
    t.SubIfd(0, 0x8769, exif);
    t.Rational(exif, 0x829A, {{1, 125}}).Ascii(exif, 0x9003, "2002:02:02 02:02:02");
    t.Long(exif, 0xA002, {640}).Short(exif, 0xA003, {480});
    return t.Build();
}

// Counting rather than looking up shows both a skipped entry (0) and a duplicate read twice (2).
int CountNamed(const TImageInfo& info, const std::string& name)
{
    return int(std::count_if(info.Entries.begin(), info.Entries.end(),
                             [&](const TTagEntry& e) { return e.Name == name; }));
}

// Exiftool lines end in a newline or carriage return, and maker texts can be padded with spaces.
std::string TrimRight(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace

TEST(ExifReader, ReadsTheDirectoriesOfAnExifBlockInEitherByteOrder)
{
    for (const bool big : {false, true}) {
        const auto r = Read(ExifJpeg(SimpleTiff("Maker", big)));
        ASSERT_TRUE(r->Exif);
        EXPECT_EQ(r->Problem, "<none>");
        EXPECT_EQ(r->Exif->BigEndian, big);
        EXPECT_EQ(r->Exif->MakeText, "Maker");
        EXPECT_EQ(r->Exif->ModelText, "Model X");
        EXPECT_EQ(r->Exif->DateText, "2002:02:02 02:02:02"); // DateTimeOriginal replaces DateTime
        EXPECT_EQ(r->Exif->PixelWidth, 640);
        EXPECT_EQ(r->Exif->PixelHeight, 480);
        EXPECT_EQ(r->Exif->TextByName("exif_exposuretime"), "1/125 sec");
        EXPECT_EQ(r->Exif->TextByTagName("EXIF_Model"), "Model X");
        const TTagEntry make = r->Exif->EntryByName("EXIF_Make");
        // The raw value keeps the NUL terminator, 6 bytes for "Maker". Type 2 is the TIFF ASCII
        // type.
        EXPECT_EQ(make.RawValue, std::string("Maker\0", 6));
        EXPECT_EQ(make.ValueType, 2);
        // Value positions count from 1 in the segment bytes: the TIFF header starts at position 9.
        EXPECT_EQ(r->Exif->Buffer.substr(size_t(make.Position - 1), 5), "Maker");
        EXPECT_TRUE(r->HasExifSection());
    }
}

TEST(ExifReader, IterationVisitsOneTableAtATime)
{
    const auto r = Read(ExifJpeg(SimpleTiff("Maker")));
    ASSERT_TRUE(r->Exif);
    // The added text goes into table 1, so table 0 still holds exactly the entries read from the
    // file.
    r->Exif->AddTextEntry("Extra", "text", 2);
    r->Exif->RestartTagIteration();
    TTagEntry e;
    int main = 0;
    while (r->Exif->NextTagOfTable(0, e))
        ++main;
    EXPECT_EQ(main, r->Exif->EntryCount() - 1);
    r->Exif->RestartTagIteration();
    ASSERT_TRUE(r->Exif->NextTagOfTable(1, e));
    EXPECT_EQ(e.Text, "text");
    EXPECT_FALSE(r->Exif->NextTagOfTable(1, e));
    // After the last entry of a table, the entry handed in is cleared.
    EXPECT_EQ(e.Name, "");
}

TEST(ExifReader, JpegScanKeepsTheSegmentsTheRulesName)
{
    const Bytes exifA = ExifPayload(SimpleTiff("First"));
    const Bytes exifB = ExifPayload(SimpleTiff("Second"));
    const Bytes xmp = ToBytes(std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
    const Bytes app = ToBytes("filler");
    const Bytes comment = ToBytes("a comment");
    // An APP1 "Exif" segment whose TIFF header has neither II nor MM as its byte order.
    const Bytes badOrder = ToBytes(std::string("Exif\0\0XX\x2a\0\x08\0\0\0", 14));
    struct Case
    {
        const char* name;
        Bytes file;
        bool ok;
        bool exif;
        const char* make;
    };
    // Per these cases, an Exif APP1 reached as the fifth segment is not kept. A file with only a
    // JFIF segment is refused, while an earlier comment lets the read succeed without Exif. An XMP
    // APP1 is passed over, and of two Exif segments only the first is kept.
    const Case cases[] = {
        {"exif first", JpegWithSegments({{0xE0, app}, {0xE1, exifA}}), true, true, "First"},
        {"xmp before exif", JpegWithSegments({{0xE1, xmp}, {0xE1, exifA}}), true, true, "First"},
        {"second exif not kept", JpegWithSegments({{0xE1, exifA}, {0xE1, exifB}}), true, true, "First"},
        {"exif as fifth segment",
         JpegWithSegments({{0xE0, app}, {0xE2, app}, {0xE2, app}, {0xE2, app}, {0xE1, exifA}}), false, false,
         ""},
        {"exif after fifth segment",
         JpegWithSegments(
             {{0xE0, app}, {0xFE, comment}, {0xE2, app}, {0xE2, app}, {0xE2, app}, {0xE1, exifA}}),
         true, false, ""},
        {"comment only", JpegWithSegments({{0xFE, comment}}), true, false, ""},
        {"no metadata", JpegWithSegments({{0xE0, app}}), false, false, ""},
        {"bad byte order mark", JpegWithSegments({{0xE1, badOrder}}), true, true, ""},
        {"not a jpeg", Bytes{0x00, 0xD8, 0xFF, 0xE1}, false, false, ""},
        {"length below two", Bytes{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x01, 0xFF, 0xD9}, false, false, ""},
        {"empty", Bytes{}, false, false, ""},
    };
    for (const Case& c : cases) {
        const auto r = Read(c.file);
        EXPECT_EQ(r->Problem, c.ok ? "<none>" : "Not an EXIF file") << c.name;
        EXPECT_EQ(r->HasExifSection(), c.exif) << c.name;
        EXPECT_EQ(r->Exif ? r->Exif->MakeText : std::string(), c.make) << c.name;
    }

    const auto r =
        Read(JpegWithSegments({{0xE0, app}, {0xE1, xmp}, {0xED, app}, {0xE1, exifA}, {0xFE, comment}}));
    // Slots are numbered in segment order from 1: JFIF 1, XMP 2, APP13 3, Exif 4, comment 5, start
    // of scan 6.
    EXPECT_EQ(r->SlotCount, 6); // the five segments and the start of scan
    EXPECT_EQ(r->JfifSlot, 1);
    EXPECT_EQ(r->IptcSlot, 3);
    EXPECT_EQ(r->ExifSlot, 4);
    EXPECT_EQ(r->CommentSlot, 5);
    ASSERT_TRUE(r->Slot(5));
    // Slot bytes start with the two length bytes, so Length is 2 + 9 ("a comment") = 11.
    EXPECT_EQ(r->Slot(5)->Bytes.substr(2), "a comment");
    EXPECT_EQ(r->Slot(5)->Length, 11);
    // An APP13 segment sets Iptc even though its content is only filler.
    EXPECT_TRUE(r->Iptc);
}

TEST(ExifReader, FileNamesChooseTheReader)
{
    testsupport::TempDir dir;
    const Bytes jpeg = ExifJpeg(SimpleTiff("Maker"));
    // The extension is matched without regard to case. JPEG bytes named ".png" are refused.
    testsupport::WriteFileBytes(dir / "UPPER.JPG", jpeg);
    testsupport::WriteFileBytes(dir / "picture.png", jpeg);
    testsupport::WriteFileBytes(dir / "plain.tif", SimpleTiff("TiffMaker", true));

    TimgData reader;
    EXPECT_TRUE(reader.ReadFromFile(dir / "UPPER.JPG"));
    EXPECT_EQ(reader.Exif->MakeText, "Maker");
    EXPECT_EQ(reader.SourceSize, jpeg.size());
    EXPECT_EQ(reader.SourceName, (dir / "UPPER.JPG").string());

    EXPECT_FALSE(reader.ReadFromFile(dir / "picture.png"));
    EXPECT_EQ(reader.Problem, "Not an EXIF file");
    EXPECT_FALSE(reader.Exif);

    EXPECT_FALSE(reader.ReadFromFile(dir / "missing.jpg"));
    // A missing file fails with an empty Problem, not with the refusal text.
    EXPECT_EQ(reader.Problem, "");

    EXPECT_TRUE(reader.ReadFromFile(dir / "plain.tif"));
    EXPECT_EQ(reader.Problem, "<none>");
    EXPECT_EQ(reader.Exif->MakeText, "TiffMaker");
    EXPECT_TRUE(reader.Exif->TiffMode);
    EXPECT_FALSE(reader.TiffMode); // set only while reading
}

TEST(ExifReader, TiffStructureIsReadFromItsFirstDirectory)
{
    // CR2 files put their first directory at 16.
    TiffBuilder t;
    t.Ascii(0, 0x010F, "Canon").Long(0, 0x0100, {5184});
    auto r = Read(t.Build(16), "image.cr2");
    ASSERT_TRUE(r->Exif);
    EXPECT_EQ(r->Exif->MakeText, "Canon");
    EXPECT_EQ(r->Exif->PixelWidth, 5184);
    // The first slot records where the first directory was found.
    EXPECT_EQ(r->Slots[0].Position, 16);

    // Writers that put the directory after the image data: its place alone decides nothing.
    r = Read(t.Build(300000), "late.tif");
    ASSERT_TRUE(r->Exif);
    EXPECT_EQ(r->Exif->MakeText, "Canon");

    Bytes beyond = t.Build();
    // Only the low byte of the little-endian offset is written, which works while the block is
    // under 256 bytes. A directory starting exactly at the end is refused.
    beyond[4] = uint8_t(beyond.size()); // first directory at the end of the file
    beyond[5] = beyond[6] = beyond[7] = 0;
    r = Read(beyond, "image.tif");
    EXPECT_EQ(r->Problem, "Not an EXIF file");
    EXPECT_FALSE(r->Exif);

    // In a TIFF file a bad byte order mark refuses the whole read, unlike inside a JPEG Exif
    // segment.
    r = Read(ToBytes("XX*\0\x08\0\0\0"), "image.tif");
    EXPECT_EQ(r->Problem, "Not an EXIF file");
}

// Malformed directories give the partial result, never a crash or a loop.
TEST(ExifReader, MalformedDirectoriesGiveThePartialResult)
{
    struct Case
    {
        const char* name;
        std::function<Bytes()> tiff;
        const char* make;
        int exposureEntries;
    };
    const Case cases[] = {
        {"value offset past end",
         [] {
             TiffBuilder t;
             // Make's value lies far outside the data and is dropped, while ExposureTime after it
             // still reads.
             t.AtOffset(0, 0x010F, 2, 20, 0xFFFFFF00).Rational(0, 0x829A, {{1, 2}});
             return t.Build();
         },
         "", 1},
        {"value just past the end of the file",
         [] {
             TiffBuilder t;
             // Offset 400 plus 8 bytes lies past the end of the small block.
             t.AtOffset(0, 0x010F, 2, 8, 400).Rational(0, 0x829A, {{1, 2}});
             return t.Build();
         },
         "", 1},
        {"count overflow",
         [] {
             TiffBuilder t;
             // 0x40000001 LONGs are 4 bytes in 32-bit arithmetic: the value must not be read inline
             t.Add(0, 0x0111, 4, 0x40000001, {1, 2, 3, 4});
             // Type 5 (RATIONAL) with count 0xFFFFFFFF must not wrap into a small size, so
             // ExposureTime is dropped and Make still reads.
             t.Add(0, 0x829A, 5, 0xFFFFFFFF, {1, 0, 0, 0});
             t.Ascii(0, 0x010F, "Kept");
             return t.Build();
         },
         "Kept", 0},
        {"ifd loop",
         [] {
             TiffBuilder t;
             const int exif = t.AddIfd();
             t.Ascii(0, 0x010F, "Loop").SubIfd(0, 0x8769, exif);
             // The Exif directory lists itself through 0xA005 and leads back to IFD0 through
             // 0x8769. Each directory is read once, so ExposureTime counts 1, not more.
             t.Rational(exif, 0x829A, {{1, 2}}).SubIfd(exif, 0xA005, exif).SubIfd(exif, 0x8769, 0);
             return t.Build();
         },
         "Loop", 1},
        {"ifd lists itself",
         [] {
             TiffBuilder t;
             t.Ascii(0, 0x010F, "Self").Rational(0, 0x829A, {{1, 2}}).SubIfd(0, 0x8769, 0);
             return t.Build();
         },
         "Self", 1},
        {"entry count past the data",
         [] {
             TiffBuilder t;
             t.Ascii(0, 0x010F, "Never").DeclareCount(0, 5000);
             return t.Build();
         },
         "", 0},
        {"sub-directory past the data",
         [] {
             TiffBuilder t;
             // The Exif pointer leads past the data: IFD0's own fields are kept.
             t.Ascii(0, 0x010F, "Outer").AtOffset(0, 0x8769, 4, 1, 0x7FFFFFF0);
             return t.Build();
         },
         "Outer", 0},
        {"unknown type",
         [] {
             TiffBuilder t;
             // An entry of unknown type 99 is skipped, and the entries after it still read.
             t.Add(0, 0x829A, 99, 1, {1, 2, 3, 4}).Ascii(0, 0x010F, "Typed");
             return t.Build();
         },
         "Typed", 0},
    };
    for (const Case& c : cases) {
        // Each case is read both inside a JPEG Exif segment and as a ".tif" file.
        for (const bool tiffMode : {false, true}) {
            const Bytes tiff = c.tiff();
            const auto r = tiffMode ? Read(tiff, "case.tif") : Read(ExifJpeg(tiff));
            EXPECT_EQ(r->Problem, "<none>") << c.name << tiffMode;
            ASSERT_TRUE(r->Exif) << c.name;
            EXPECT_EQ(r->Exif->MakeText, c.make) << c.name << tiffMode;
            EXPECT_EQ(CountNamed(*r->Exif, "EXIF_ExposureTime"), c.exposureEntries) << c.name << tiffMode;
            // A value outside the bytes held is skipped, not read as zeros.
            EXPECT_EQ(CountNamed(*r->Exif, "EXIF_Make"), *c.make ? 1 : 0) << c.name << tiffMode;
        }
    }
}

TEST(ExifReader, AFlashThatIsNotANumberEndsOnlyItsDirectory)
{
    TiffBuilder t;
    const int exif = t.AddIfd();
    t.Ascii(0, 0x010F, "Maker").SubIfd(0, 0x8769, exif).Ascii(0, 0x0110, "After");
    // Flash with two SHORTs: ExposureTime of the same directory is lost, while Model in IFD0 still
    // reads.
    t.Short(exif, 0x9209, {1, 2}).Rational(exif, 0x829A, {{1, 2}});
    const auto r = Read(ExifJpeg(t.Build()));
    EXPECT_EQ(r->Problem, "<none>");
    EXPECT_EQ(r->Exif->ModelText, "After");
    EXPECT_EQ(r->Exif->IndexOfName("EXIF_ExposureTime"), -1);
}

TEST(ExifReader, TruncatedCopiesReadWithoutHarm)
{
    TiffBuilder t;
    const int exif = t.AddIfd();
    const int gps = t.AddIfd();
    t.Ascii(0, 0x010F, "Canon").SubIfd(0, 0x8769, exif).SubIfd(0, 0x8825, gps);
    t.Rational(exif, 0x829A, {{1, 2}}).Undefined(exif, 0x927C, Bytes(40, 1));
    t.Rational(gps, 0x0002, {{1, 1}, {2, 1}, {3, 1}});
    for (const Bytes& file : {ExifJpeg(t.Build()), t.Build()}) {
        const std::string name = file[0] == 0xFF ? "cut.jpg" : "cut.tif";
        // Every prefix length from 0 to the whole file is tried. No raw value may be longer than
        // the bytes handed in.
        for (size_t n = 0; n <= file.size(); ++n) {
            const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(n));
            TimgData reader;
            reader.ReadFromMemory(cut, name);
            if (reader.Exif) {
                for (const auto& e : reader.Exif->Entries)
                    EXPECT_LE(e.RawValue.size(), n);
            }
        }
    }
}

// The corpus: every file reads, cut copies read without harm, and the texts agree with exiftool.
TEST(ExifReader, CorpusFilesAgreeWithExiftool)
{
    const auto corpus = testsupport::CorpusDir();
    // Without a corpus the test is skipped, not failed.
    if (corpus.empty() || !std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "no corpus";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        if (entry.path().extension() == ".jpg" || entry.path().extension() == ".tiff")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    // One exiftool run: a tab-separated line per file, "-" for a missing tag.
    std::map<std::string, std::vector<std::string>> expected;
    // Without exiftool, expected stays empty: the files and their cut copies are still read, but
    // nothing is compared and the final count is not checked.
    if (testsupport::HaveProgram("exiftool")) {
        std::vector<std::string> args{"exiftool", "-T", "-FileName", "-Make", "-Model", "-DateTimeOriginal"};
        for (const auto& f : files)
            args.push_back(f.string());
        std::string out;
        testsupport::RunProgram(args, &out);
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');)
                fields.push_back(TrimRight(cell));
            // Only lines with exactly four fields are used, keyed by file name: name, make, model
            // and date.
            if (fields.size() == 4)
                expected[fields[0]] = fields;
        }
    }
    int compared = 0;
    for (const auto& path : files) {
        TimgData reader;
        const bool ok = reader.ReadFromFile(path);
        const Bytes bytes = testsupport::ReadFileBytes(path);
        for (size_t n :
             {size_t(0), size_t(3), bytes.size() / 7, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
            TimgData cut;
            cut.ReadFromMemory(std::span(bytes.data(), std::min(n, bytes.size())), path.filename().string());
        }
        const auto it = expected.find(path.filename().string());
        if (!ok || !reader.Exif || it == expected.end())
            continue;
        const auto& want = it->second;
        // Exiftool prints "-" for a missing tag.
        if (want[1] == "-")
            continue; // no Exif make: nothing to compare
        // The reader's maker and model texts are trimmed the same way as the exiftool cells before
        // comparing.
        EXPECT_EQ(TrimRight(reader.Exif->MakeText), want[1]) << path.filename();
        EXPECT_EQ(TrimRight(reader.Exif->ModelText), want[2]) << path.filename();
        if (want[3] != "-") {
            EXPECT_EQ(reader.Exif->DateText, want[3]) << path.filename();
        }
        ++compared;
    }
    if (!expected.empty()) {
        // Once exiftool output was parsed, at least 12 corpus files must actually have been
        // compared.
        EXPECT_GE(compared, 12);
    }
}
