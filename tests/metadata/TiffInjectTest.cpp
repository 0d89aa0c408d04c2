/*
 * Checks that PatchExifIntoTiff writes edited record fields back into the bytes each entry already
 * has, keeping its type, count and position, and that PatchIptcIntoTiff adds, replaces, moves or
 * removes the IPTC entry. Each test builds a file with TiffBuilder, mostly through RawFile. It
 * reads the file into a TIOParamsVals with ReadTiffStream, edits the record and patches a copy. It
 * then reads the result back, either whole with ReadTiffStream or one raw value field at a time
 * with FieldAt. Most tests run in both byte orders. Refusals must leave the buffer byte for byte
 * as it was, and the tests that run exiftool only run where it is installed.
 */
#include "metadata/TiffInject.h"

#include "TestSupport.h"
#include "TiffFixture.h"
#include "metadata/IOParams.h"
#include "metadata/TiffReader.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

using namespace tifffixture;

namespace {

// A raw-like file: one image directory with Exif and GPS, values of the sizes the cases need.
Bytes RawFile(bool big, bool withIptc = false, bool iptcLast = true)
{
    // Directory 0 is the image directory. The Exif and GPS directories are further directories of
    // the same builder, reached only through the SubIfd pointer entries below, and BuildAt lays
    // them out right after directory 0.
    TiffBuilder b(big);
    const int exif = b.AddIfd(), gps = b.AddIfd();
    b.Long(0, 256, {16}).Long(0, 257, {16});
    // The Make is stored with count 10, "Canon" and five NULs, so a patch has exactly 10 bytes of
    // room: 9 characters and a closing NUL.
    b.Add(0, 271, TiffAscii, 10, ToBytes(std::string_view("Canon\0\0\0\0\0", 10)));
    // A single SHORT is inline: two value bytes and two pad bytes, whose placement in each byte
    // order the orientation case checks.
    b.Short(0, 274, {1});
    b.Rational(0, 282, {{300, 1}}).Rational(0, 283, {{300, 1}}).Short(0, 296, {2});
    b.SubIfd(0, 34665, exif).SubIfd(0, 34853, gps);
    Bytes title;
    for (char c : std::string_view("nine char")) // 9 UTF-16LE characters and their NUL: 20 bytes
        Append(title, {uint8_t(c), 0});
    Append(title, {0, 0});
    // XPTitle (40091) is stored as 20 BYTEs, so the patch has room for 20 / 2 - 1 = 9 UTF-16
    // characters before the closing NUL.
    b.Byte(0, 40091, title);
    // A RATIONAL takes 8 bytes and so is stored after the Exif directory, not inline; the exposure
    // case patches bytes out there.
    b.Rational(exif, 33434, {{1, 60}}).Short(exif, 34855, {100, 0});
    b.Add(exif, 41728, TiffUndefined, 1, {3});
    // The four version bytes and the one-byte altitude reference fit inline; the altitude rational
    // is stored out of line.
    b.Byte(gps, 0, {2, 2, 0, 0}).Byte(gps, 5, {0}).Rational(gps, 6, {{10, 1}});
    // Ascii appends the NUL, so "N" is stored with count 2, which is why a longer reference is cut
    // to one character.
    b.Ascii(gps, 1, "N");
    if (withIptc && !iptcLast) {
        // The IPTC block stands among the directory's values, not at the end of the file.
        b.Long(0, 33723, {0x0002021C, 0x00000200, 0x2019021C, 0x6F6C6F00});
    }
    // Build puts the first directory at offset 8, directly after the header.
    Bytes file = b.Build();
    if (withIptc && iptcLast) {
        // Rebuild with the block appended after everything else (the entry makes the file 12 bytes
        // longer, whatever its offset).
        TiffBuilder sized = b;
        // This copy uses a dummy offset of 0 only to measure the file. An AtOffset entry adds 12
        // directory bytes and no value bytes, so the measured size is where the appended block
        // will start.
        const uint32_t at = uint32_t(sized.AtOffset(0, 33723, TiffLong, 4, 0).Build().size());
        // The copy is taken from b again because sized already holds a dummy entry; adding the
        // real one to it would give the directory two IPTC entries.
        TiffBuilder c = b;
        file = c.AtOffset(0, 33723, TiffLong, 4, at).Build();
        // The 16 bytes match the entry's 4 LONGs. The replacement case reads keyword "old" from
        // them and locates them as the last 16 bytes of the file.
        Bytes block = {0x1C, 2, 0, 0, 2, 0, 2, 0x1C, 2, 25, 0, 3, 'o', 'l', 'd', 0};
        Append(file, block);
    }
    return file;
}

// Returns the raw 4-byte value field, not the decoded value, so checks can see the stored layout,
// padding and byte order; returns "absent" when the tag is missing. Only directory 0 and the
// directories its Exif or GPS pointer names are reachable.
std::string FieldAt(const Bytes& file, uint16_t tag, int dir = 0)
{
    // Value field of tag in directory dir of the chain (0) or in the Exif (1) or GPS (2) directory.
    TTIFFDirContext c;
    c.Stream = TByteReader(file);
    // Byte order comes from the first header byte: 'I' means little-endian, and anything else is
    // read as big-endian.
    c.LittleEndian = file[0] == 'I';
    const TByteReader r(file, c.Order());
    int walked = 0;
    // The first directory's offset is the header's LONG at bytes 4 to 7, read in the file's own
    // byte order.
    LoadIfd(0, *r.U32(4), c, walked);
    if (dir) {
        // The sub-directory offset is read from directory 0's pointer entry, defaulting to 0. That
        // directory is then loaded into the same context before FindTag searches it.
        const int32_t at = ReadTagInteger(c, dir == 1 ? 34665 : 34853, 0);
        LoadIfd(0, uint32_t(at), c, walked);
    }
    const int i = FindTag(tag, c);
    if (i < 0)
        return "absent";
    const auto& e = c.Entries[size_t(i)];
    return std::string(e.Inline.begin(), e.Inline.end());
}

// Returns r so a check can read a field in the same expression. A failed read counts as a test
// failure, but the record is still returned.
TIOParamsVals& ReadBack(const Bytes& file, TIOParamsVals& r)
{
    EXPECT_TRUE(ReadTiffStream(file, r));
    return r;
}

} // namespace

// Each case edits one field of the record read from RawFile, patches a copy of the file, and then
// checks the bytes or the value read back. It also checks what the patch reports as cut.
TEST(TiffInjectTest, PatchesKeepTypeCountAndPlace)
{
    struct Case
    {
        const char* Name;
        std::function<void(TIOParamsVals&)> Change;
        std::function<void(const Bytes& before, const Bytes& after, bool big)> Check;
        // What the patch says it cut.
        std::string Cut;
    };
    // The 10 bytes of the Make after the patch.
    const auto make = [](const Bytes& file) {
        // Every case that uses this helper writes a Make starting "ABC", so the first "ABC" in the
        // file marks the patched value. The helper returns the 10 stored bytes, or an empty string
        // when none is found.
        const std::string_view start = "ABC";
        const auto at = std::search(file.begin(), file.end(), start.begin(), start.end());
        return at == file.end() ? std::string() : std::string(at, at + 10);
    };
    const Case cases[] = {
        {"a longer Make is cut short of its ending NUL, and the cut is said",
         [](TIOParamsVals& r) { r.EXIF_MAKE = "ABCDEFGHIJKL"; },
         [&](const Bytes&, const Bytes& after, bool) {
             TIOParamsVals r;
             // "ABCDEFGHIJKL" has 12 characters, but count 10 leaves room for 9 and the NUL, so
             // "ABCDEFGHI" is read back.
             EXPECT_EQ(ReadBack(after, r).EXIF_MAKE, "ABCDEFGHI");
             EXPECT_EQ(make(after), std::string("ABCDEFGHI\0", 10));
         },
         "EXIF_MAKE: cut to its stored length, \"ABCDEFGHI\" kept"},
        {"a Make that fills the count with its NUL is not cut",
         [](TIOParamsVals& r) { r.EXIF_MAKE = "ABCDEFGHI"; },
         [&](const Bytes&, const Bytes& after, bool) {
             // Nine characters plus the NUL fill the count exactly, so nothing is cut and the
             // reported cut stays empty.
             EXPECT_EQ(make(after), std::string("ABCDEFGHI\0", 10));
         },
         ""},
        {"an emptied Make leaves NUL bytes", [](TIOParamsVals& r) { r.EXIF_MAKE.clear(); },
         [](const Bytes&, const Bytes& after, bool) {
             TIOParamsVals r;
             EXPECT_EQ(ReadBack(after, r).EXIF_MAKE, "");
             const std::string_view canon = "Canon";
             // Every byte of the old "Canon" must be overwritten, so no trace of it can be found
             // anywhere in the file.
             EXPECT_EQ(std::search(after.begin(), after.end(), canon.begin(), canon.end()), after.end());
         },
         ""},
        {"a reference keeps its NUL inside its count of 2",
         [](TIOParamsVals& r) { r.EXIF_GPSLATITUDEREF = "North"; },
         [](const Bytes&, const Bytes& after, bool) {
             // "North" in a count-2 ASCII keeps "N" and its NUL; the inline field's two pad bytes
             // stay zero.
             EXPECT_EQ(FieldAt(after, 1, 2), std::string("N\0\0\0", 4));
         },
         "EXIF_GPSLATITUDEREF: cut to its stored length, \"N\" kept"},
        {"orientation in the layout of a SHORT", [](TIOParamsVals& r) { r.EXIF_ORIENTATION = 6; },
         [](const Bytes&, const Bytes& after, bool big) {
             // SHORT 6 sits in the field's first two bytes: 06 00 in II order, 00 06 in MM order,
             // followed by two zero pad bytes.
             EXPECT_EQ(FieldAt(after, 274), big ? std::string("\0\6\0\0", 4) : std::string("\6\0\0\0", 4));
         },
         ""},
        {"rationals over a million, divided when needed",
         [](TIOParamsVals& r) {
             // Exact equality is expected on read-back, so the rational written for each value
             // must divide back to exactly the same double.
             r.EXIF_EXPOSURETIME = 0.004;
             r.EXIF_GPSALTITUDE = 3000.5;
         },
         [](const Bytes&, const Bytes& after, bool) {
             TIOParamsVals r;
             ReadBack(after, r);
             EXPECT_EQ(r.EXIF_EXPOSURETIME, 0.004);
             EXPECT_EQ(r.EXIF_GPSALTITUDE, 3000.5);
         },
         ""},
        {"XP title cut to count / 2 - 1 characters and NUL-padded",
         [](TIOParamsVals& r) { r.EXIF_XPTITLE = u"fifteen letters"; },
         [](const Bytes&, const Bytes& after, bool) {
             TIOParamsVals r;
             // "fifteen letters" has 15 characters, but 20 bytes hold 9 and a NUL, so "fifteen l"
             // is read back.
             EXPECT_EQ(ReadBack(after, r).EXIF_XPTITLE, u"fifteen l");
         },
         "EXIF_XPTITLE: cut to its stored length, \"fifteen l\" kept"},
        {"a BYTE altitude reference takes the first byte in either order",
         [](TIOParamsVals& r) { r.EXIF_GPSALTITUDEREF = "1"; },
         [](const Bytes&, const Bytes& after, bool) {
             // A BYTE value lives in the first byte of the field in both orders, unlike the SHORT
             // above.
             EXPECT_EQ(FieldAt(after, 5, 2), std::string("\1\0\0\0", 4));
         },
         ""},
        {"a tag the file lacks stays absent and the file keeps its size",
         [](TIOParamsVals& r) { r.EXIF_ARTIST = "Someone"; },
         [](const Bytes& before, const Bytes& after, bool) {
             // RawFile has no Artist (315) entry. The patch adds no entries and no bytes, so the
             // size is unchanged and the tag stays absent.
             EXPECT_EQ(after.size(), before.size());
             EXPECT_EQ(FieldAt(after, 315), "absent");
         },
         ""},
        {"ISO with one stored value keeps count 1", [](TIOParamsVals& r) { r.SetIsoSpeedRating(0, 800); },
         [](const Bytes&, const Bytes& after, bool) {
             TIOParamsVals r;
             EXPECT_EQ(ReadBack(after, r).GetIsoSpeedRating(0), 800);
         },
         ""},
    };
    // Each case starts from a fresh RawFile in each byte order, so no case sees another case's
    // patch.
    for (bool big : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (big ? " (MM)" : " (II)"));
            const Bytes before = RawFile(big);
            TIOParamsVals r;
            ASSERT_TRUE(ReadTiffStream(before, r));
            c.Change(r);
            Bytes after = before;
            // cut starts as "stale" so the check proves the patch always writes the report,
            // including "" when nothing was cut.
            std::string cut = "stale";
            // The patch edits after in place; before stays as it was for the size checks.
            ASSERT_TRUE(PatchExifIntoTiff(after, r, &cut));
            c.Check(before, after, big);
            EXPECT_EQ(cut, c.Cut);
        }
    }
}

// Reading a file and patching it with no edits must change no byte in either order. Any
// re-encoding that differs from what is stored makes this fail.
TEST(TiffInjectTest, UnchangedRecordRewritesTheSameBytes)
{
    for (bool big : {false, true}) {
        const Bytes before = RawFile(big);
        TIOParamsVals r;
        ASSERT_TRUE(ReadTiffStream(before, r));
        Bytes after = before;
        ASSERT_TRUE(PatchExifIntoTiff(after, r));
        // Every value goes back as it was stored: an unchanged record changes no byte.
        EXPECT_EQ(after, before);
    }
}

// Only the edited field is patched: a resolution stored as 300/2 (which the patch would write as
// 150/1) stays as it was when only the make changes.
TEST(TiffInjectTest, OnlyTheEditedFieldIsPatched)
{
    TiffBuilder b;
    b.Short(0, 256, {1})
        .Short(0, 257, {1})
        .Add(0, 271, 2, 10, ToBytes(std::string_view("Maker\0\0\0\0\0", 10)));
    b.Rational(0, 282, {{300, 2}}).Rational(0, 283, {{300, 2}}).Short(0, 296, {2});
    const Bytes before = b.Build();
    TIOParamsVals r;
    ASSERT_TRUE(ReadTiffStream(before, r));
    r.EXIF_MAKE = "Other";
    Bytes after = before;
    ASSERT_TRUE(PatchExifIntoTiff(after, r));
    // The patch works in place, so both buffers have the same length and can be compared index by
    // index.
    std::vector<size_t> differ;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            differ.push_back(i);
    const std::string_view maker = "Maker";
    const size_t make =
        size_t(std::search(before.begin(), before.end(), maker.begin(), maker.end()) - before.begin());
    // All changed bytes must fall inside the 10-byte Make value, so the 300/2 resolutions remain
    // untouched.
    ASSERT_FALSE(differ.empty());
    EXPECT_GE(differ.front(), make);
    EXPECT_LT(differ.back(), make + 10);
}

TEST(TiffInjectTest, RefusesWhatItCannotPatchAndLeavesTheBytes)
{
    TiffBuilder outside;
    // The Make value is said to lie at 0x7FFFFFF0, far beyond the end of this small file.
    outside.Long(0, 256, {16}).Long(0, 257, {16}).AtOffset(0, 271, TiffAscii, 20, 0x7FFFFFF0);
    TiffBuilder outsideXp;
    // Offset plus count runs past 2^32: 0xFFFFFFF0 + 40 wraps to 0x18 in 32 bits, yet the patch
    // must still be refused.
    outsideXp.Long(0, 256, {16}).Long(0, 257, {16}).AtOffset(0, 40091, TiffByte, 40, 0xFFFFFFF0);
    Bytes badOrder = RawFile(false);
    // "XX" is neither "II" nor "MM".
    badOrder[0] = 'X';
    badOrder[1] = 'X';
    Bytes noDirectory = RawFile(false);
    // Zeroes the header's first-directory offset (bytes 4 to 7).
    std::fill_n(noDirectory.begin() + 4, 4, 0);
    const struct
    {
        const char* Name;
        Bytes File;
    } cases[] = {
        {"value offset past the end", outside.Build()},
        {"wide text past the end", outsideXp.Build()},
        {"unknown byte order", badOrder},
        {"first directory offset 0", noDirectory},
        {"empty file", {}},
    };
    // The record edits Make, XPTitle and IPTC, so every patch call has something to write.
    TIOParamsVals r;
    r.EXIF_MAKE = "New make";
    r.EXIF_XPTITLE = u"title";
    r.IPTC_INFO.AddText(2, 25, "keyword");
    for (const auto& c : cases) {
        // Separate copies let each call's result be compared with the unchanged original.
        Bytes exif = c.File, iptc = c.File;
        EXPECT_FALSE(PatchExifIntoTiff(exif, r)) << c.Name;
        EXPECT_EQ(exif, c.File) << c.Name;
        // IPTC refusal is checked only for the bad header and empty file cases. The past-the-end
        // files have a valid header and directory; only their Exif values lie out of range.
        if (std::string_view(c.Name).find("past the end") == std::string_view::npos) {
            EXPECT_FALSE(PatchIptcIntoTiff(iptc, r)) << c.Name;
            EXPECT_EQ(iptc, c.File) << c.Name;
        }
    }
}

TEST(TiffInjectTest, IptcIsAddedReplacedOrMoved)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TIOParamsVals keyword;
        keyword.IPTC_INFO.AddText(2, 25, "new keyword");

        // No IPTC yet: a copy of the directory with the entry in tag order, header re-pointed.
        {
            Bytes file = RawFile(big);
            const size_t oldSize = file.size();
            // With no IPTC entry the file grows, because the directory copy and the block are
            // appended.
            ASSERT_TRUE(PatchIptcIntoTiff(file, keyword));
            EXPECT_GT(file.size(), oldSize);
            TIOParamsVals back;
            ReadBack(file, back);
            ASSERT_EQ(back.IPTC_INFO.Count(), 2); // record version and the keyword
            EXPECT_EQ(back.IPTC_INFO.GetText(back.IPTC_INFO.IndexOf(2, 25)), "new keyword");
            EXPECT_EQ(back.EXIF_MAKE, "Canon");
            // The latitude reference is read with its stored NUL, as two characters.
            EXPECT_EQ(back.EXIF_GPSLATITUDEREF, std::string("N\0", 2));
            TTIFFDirContext c;
            c.Stream = TByteReader(file);
            c.LittleEndian = !big;
            int walked = 0;
            // The directory is walked again from the header's offset, which the patch re-pointed
            // at the copy.
            ASSERT_TRUE(LoadIfd(0, *TByteReader(file, c.Order()).U32(4), c, walked));
            // The new entry must sit in ascending tag order among the copied entries.
            EXPECT_TRUE(
                std::is_sorted(c.Entries.begin(), c.Entries.end(),
                               [](const TTIFFEntry& a, const TTIFFEntry& b) { return a.Tag < b.Tag; }));
        }
        // The block ends the file: replaced where it stands.
        {
            Bytes file = RawFile(big, true, true);
            TIOParamsVals before;
            ReadBack(file, before);
            ASSERT_EQ(before.IPTC_INFO.GetText(before.IPTC_INFO.IndexOf(2, 25)), std::string("old", 3));
            // The RawFile block is the last 16 bytes of the file.
            const size_t blockAt = file.size() - 16;
            ASSERT_TRUE(PatchIptcIntoTiff(file, keyword));
            // Replaced where it stands: the file ends right after the new block, so its size is
            // the old block's start plus the new block's length.
            EXPECT_EQ(file.size(), blockAt + keyword.IPTC_INFO.SaveToTiffTagBuffer(false).size());
            TIOParamsVals back;
            EXPECT_EQ(ReadBack(file, back).IPTC_INFO.GetText(back.IPTC_INFO.IndexOf(2, 25)), "new keyword");
        }
        // The block stands before other data: the new one goes to an even end of file.
        {
            Bytes file = RawFile(big, true, false);
            const Bytes old = file;
            ASSERT_TRUE(PatchIptcIntoTiff(file, keyword));
            // The old block stands among the directory's values, so the new one is appended and
            // the file grows.
            EXPECT_GT(file.size(), old.size());
            TIOParamsVals back;
            EXPECT_EQ(ReadBack(file, back).IPTC_INFO.GetText(back.IPTC_INFO.IndexOf(2, 25)), "new keyword");
            EXPECT_EQ(back.EXIF_MAKE, "Canon");
        }
        // An empty list removes the entry.
        {
            Bytes file = RawFile(big, true, true);
            TIOParamsVals none;
            // A record with no IPTC data removes the entry, and the other fields still read.
            ASSERT_TRUE(PatchIptcIntoTiff(file, none));
            TIOParamsVals back;
            EXPECT_EQ(ReadBack(file, back).IPTC_INFO.Count(), 0);
            EXPECT_EQ(back.EXIF_MAKE, "Canon");
        }
    }
}

TEST(TiffInjectTest, IptcForTheSecondPageRepointsTheFirstPagesNextOffset)
{
    TiffBuilder b;
    const int page2 = b.AddIfd();
    b.Long(0, 256, {16}).Long(0, 257, {16}).Ascii(0, 270, "page one");
    b.Long(page2, 256, {8}).Long(page2, 257, {8}).Ascii(page2, 270, "page two");
    b.Next(0, page2);
    Bytes file = b.Build();
    TIOParamsVals r;
    // Index 1 selects the second page of the chain.
    r.SetImageIndex(1);
    r.IPTC_INFO.AddText(2, 25, "second");
    ASSERT_TRUE(PatchIptcIntoTiff(file, r));
    TIOParamsVals first, second;
    second.SetImageIndex(1);
    ReadBack(file, first);
    ReadBack(file, second);
    EXPECT_EQ(first.TIFF_IMAGEDESCRIPTION, "page one");
    EXPECT_EQ(first.IPTC_INFO.Count(), 0);
    EXPECT_EQ(second.TIFF_IMAGEDESCRIPTION, "page two");
    EXPECT_EQ(second.IPTC_INFO.GetText(second.IPTC_INFO.IndexOf(2, 25)), "second");
    // Both pages are still reachable through the chain after the patch.
    EXPECT_EQ(first.TIFF_IMAGECOUNT, 2);
}

TEST(TiffInjectTest, ExiftoolReadsThePatchedValues)
{
    // The test is skipped where exiftool is not installed.
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    testsupport::TempDir dir;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        Bytes file = RawFile(big);
        TIOParamsVals r;
        ASSERT_TRUE(ReadTiffStream(file, r));
        r.EXIF_MAKE = "Nikon";
        r.EXIF_ORIENTATION = 8;
        r.EXIF_EXPOSURETIME = 0.004;
        r.EXIF_GPSALTITUDE = 3000.5;
        r.EXIF_GPSALTITUDEREF = "1";
        r.EXIF_XPTITLE = u"Title";
        r.IPTC_INFO.AddText(2, 25, "kw");
        // Both patches go into the same buffer, Exif first, then IPTC.
        ASSERT_TRUE(PatchExifIntoTiff(file, r));
        ASSERT_TRUE(PatchIptcIntoTiff(file, r));
        const auto path = dir / (big ? "mm.tif" : "ii.tif");
        testsupport::WriteFileBytes(path, file);
        std::string out;
        // -n prints raw numbers, and -s -s prints bare tag names, giving the lines compared below.
        testsupport::RunProgram({"exiftool", "-n", "-s", "-s", "-Make", "-Orientation", "-ExposureTime",
                                 "-GPSAltitude", "-GPSAltitudeRef", "-XPTitle", "-Keywords", path.string()},
                                &out);
        // Reference 1 is below sea level: exiftool gives the altitude a sign.
        EXPECT_EQ(
            out, "Make: Nikon\nOrientation: 8\nExposureTime: 0.004\nGPSAltitude: -3000.5\nGPSAltitudeRef: 1\n"
                 "XPTitle: Title\nKeywords: kw\n");
    }
}

TEST(TiffInjectTest, IptcPointingAtItsOwnDirectoryIsNotCutOff)
{
    // The IPTC entry claims everything from the directory to the end of the file: cutting there would
    // take the directory with it.
    TiffBuilder b;
    b.Long(0, 256, {16}).Long(0, 257, {16}).Ascii(0, 270, "kept description");
    const Bytes plain = b.Build();
    // The IPTC entry adds 12 bytes to the directory and no value bytes.
    const uint32_t size = uint32_t(plain.size()) + 12; // with the IPTC entry
    TiffBuilder hostile = b;
    // The count (size - 8) / 4 LONGs starting at offset 8 covers everything from the directory to
    // the end of the file.
    hostile.AtOffset(0, 33723, TiffLong, (size - 8) / 4, 8);
    Bytes file = hostile.Build();
    ASSERT_EQ(file.size(), size);
    // The test runs once with a new keyword and once with an empty list, which removes the entry.
    for (bool empty : {false, true}) {
        Bytes bytes = file;
        TIOParamsVals r;
        if (!empty)
            r.IPTC_INFO.AddText(2, 25, "keyword");
        ASSERT_TRUE(PatchIptcIntoTiff(bytes, r));
        // The patch must never shrink this file, since cutting at the claimed block would cut the
        // directory.
        EXPECT_GE(bytes.size(), file.size());
        TIOParamsVals back;
        EXPECT_EQ(ReadBack(bytes, back).TIFF_IMAGEDESCRIPTION, "kept description");
    }
}

// Olympus raw files start "IIRO" or "IIRS" instead of 42; the reader takes them, so must the patcher.
TEST(TiffInjectTest, OlympusRawHeadersTakeExifAndIptcEdits)
{
    testsupport::TempDir dir;
    // Written as the little-endian bytes 52 4F and 52 53 in place of 42.
    for (uint16_t magic : {uint16_t(0x4F52), uint16_t(0x5352)}) {
        SCOPED_TRACE(magic);
        Bytes file = RawFile(false);
        file[2] = uint8_t(magic);
        file[3] = uint8_t(magic >> 8);
        TIOParamsVals r;
        ASSERT_TRUE(ReadTiffStream(file, r));
        r.EXIF_MAKE = "OLYMPUS";
        r.EXIF_EXPOSURETIME = 0.004;
        r.IPTC_INFO.AddText(2, 25, "orf keyword");
        ASSERT_TRUE(PatchExifIntoTiff(file, r));
        ASSERT_TRUE(PatchIptcIntoTiff(file, r));
        // Both patches must keep the header's magic as it was.
        EXPECT_EQ(TByteReader(file).U16(2), magic);
        TIOParamsVals back;
        ReadBack(file, back);
        EXPECT_EQ(back.EXIF_MAKE, "OLYMPUS");
        EXPECT_EQ(back.IPTC_INFO.GetText(back.IPTC_INFO.IndexOf(2, 25)), "orf keyword");
        // Without exiftool only the read-back checks run.
        if (!testsupport::HaveProgram("exiftool"))
            continue;
        const auto path = dir / "raw.orf";
        testsupport::WriteFileBytes(path, file);
        std::string out;
        testsupport::RunProgram(
            {"exiftool", "-n", "-s", "-s", "-Make", "-ExposureTime", "-Keywords", path.string()}, &out);
        EXPECT_EQ(out, "Make: OLYMPUS\nExposureTime: 0.004\nKeywords: orf keyword\n");
    }
}
