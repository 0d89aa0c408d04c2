// The Exif block a save writes: the fields of the field table read back as set, fields nobody edited
// keep their stored bytes, the maker note and the data its offsets reach stay where they were, and
// what an edit leaves behind is cleared.
#include "TestSupport.h"
#include "TiffFixture.h"
#include "metadata/ExifFields.h"
#include "metadata/IOParams.h"
#include "metadata/TiffMerge.h"
#include "metadata/TiffWriter.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace tifffixture;

namespace {

// The TIFF block of a JPEG's first Exif APP1, empty when there is none.
Bytes ExifBlockOf(const Bytes& jpeg)
{
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const uint8_t marker = jpeg[pos + 1];
        const size_t length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        if (marker == 0xDA || pos + 2 + length > jpeg.size())
            break;
        if (marker == 0xE1 && length > 8 && std::memcmp(&jpeg[pos + 4], "Exif\0\0", 6) == 0)
            return Bytes(jpeg.begin() + long(pos) + 10, jpeg.begin() + long(pos + 2 + length));
        pos += 2 + length;
    }
    return {};
}

// A camera block with an Exif directory and a thumbnail directory.
Bytes CameraBlock()
{
    TiffBuilder b;
    const int exif = b.AddIfd();
    const int ifd1 = b.AddIfd();
    b.Ascii(0, 271, "Maker").Ascii(0, 315, "A rather long artist name").Short(0, 274, {6});
    b.Rational(0, 282, {{72, 1}}).Rational(0, 283, {{72, 1}}).Short(0, 296, {2});
    b.Add(0, 33432, 2, 5, ToBytes(std::string_view("    \0", 5))).Ascii(0, 50000, "unknown tag");
    b.SubIfd(0, 34665, exif).Next(0, ifd1);
    b.Rational(exif, 33434, {{10, 1250}}).Undefined(exif, 36864, ToBytes("0221"));
    b.Rational(exif, 37382, {{0, 0}}).Long(exif, 40962, {640}).Long(exif, 40963, {480});
    b.Short(ifd1, 259, {6}).Rational(ifd1, 282, {{180, 1}}).Short(ifd1, 274, {1});
    return b.Build();
}

bool Read(const Bytes& block, TIOParamsVals& r)
{
    ReadTiffStream(block, r);
    r.EXIF_HASEXIF = true;
    return !r.ExifTree.Empty();
}

// A sample value for every record field of a row, different from the fixture's.
void SetSample(TIOParamsVals& r, const TExifField& f)
{
    for (const char* name : f.Members) {
        if (!name)
            continue;
        for (const auto& t : ExifTextFields())
            if (!std::strcmp(t.Name, name))
                r.*t.Member =
                    f.Codec == TFieldCodec::Ref           ? std::string("S\0", 2)
                    : f.Codec == TFieldCodec::Version     ? "0231"
                    : f.Codec == TFieldCodec::GpsVersion  ? "2.3.0.0"
                    : f.Codec == TFieldCodec::AltitudeRef ? "1"
                    : f.Codec == TFieldCodec::UserComment && t.Member == &TIOParamsVals::EXIF_USERCOMMENTCODE
                        ? std::string("ASCII\0\0\0", 8)
                        : "Edited text";
        for (const auto& t : ExifWideTextFields())
            if (!std::strcmp(t.Name, name))
                r.*t.Member = u"Edited";
        for (const auto& t : ExifIntegerFields())
            if (!std::strcmp(t.Name, name))
                // A resolution stays in inches: over 1 in centimetres it would not read back exactly.
                r.*t.Member = f.Codec == TFieldCodec::Dimension    ? 70000
                              : f.Codec == TFieldCodec::Resolution ? 2
                                                                   : 3;
        for (const auto& t : ExifRealFields())
            if (!std::strcmp(t.Name, name))
                r.*t.Member = f.Codec == TFieldCodec::Resolution ? 300.0 : 1.5;
        for (const auto& t : ExifRealArrayFields())
            if (!std::strcmp(t.Name, name))
                for (double& v : t.Values(r))
                    v = 0.5 + (&v - t.Values(r).data());
        for (const auto& t : ExifIntegerArrayFields())
            if (!std::strcmp(t.Name, name))
                t.Values(r)[0] = 400;
    }
}

bool SharesMembers(const TExifField& a, const TExifField& b)
{
    for (const char* x : a.Members)
        for (const char* y : b.Members)
            if (x && y && !std::strcmp(x, y))
                return true;
    return false;
}

} // namespace

TEST(ExifMerge, UnchangedRecordWritesTheBlockAsRead)
{
    // Also a GPS directory whose table the end of the block cuts off before its first entry.
    TiffBuilder cutGps;
    const int gps = cutGps.AddIfd();
    cutGps.Ascii(0, 271, "Maker").SubIfd(0, 34853, gps).DeclareCount(gps, 100);
    std::vector<Bytes> blocks = {CameraBlock(), cutGps.Build()};
    if (fs::exists(testsupport::CorpusDir()))
        for (const auto& e : fs::directory_iterator(testsupport::CorpusDir()))
            if (e.path().extension() == ".jpg")
                if (Bytes b = ExifBlockOf(testsupport::ReadFileBytes(e.path())); !b.empty())
                    blocks.push_back(std::move(b));
    for (const Bytes& block : blocks) {
        TIOParamsVals r;
        ASSERT_TRUE(Read(block, r));
        EXPECT_EQ(BuildExifTiffBlock(r), block) << r.EXIF_MAKE;
    }
}

// Each field set alone reads back as set; every field that does not share a record field with it
// reads as before. On a block read from a file and on a new record.
TEST(ExifMerge, EveryFieldReadsBackAndNoOtherChanges)
{
    const Bytes source = CameraBlock();
    for (bool fromFile : {true, false}) {
        for (const TExifField& f : ExifFieldTable()) {
            SCOPED_TRACE(std::to_string(f.Tag) + (fromFile ? " in a read block" : " in a new record"));
            TIOParamsVals r;
            if (fromFile) {
                ASSERT_TRUE(Read(source, r));
            }
            r.EXIF_HASEXIF = true;
            const std::vector<std::string> before = ExifFieldValues(r);
            SetSample(r, f);
            TIOParamsVals back;
            ReadTiffStream(BuildExifTiffBlock(r), back);
            const std::vector<std::string> after = ExifFieldValues(back);
            const auto table = ExifFieldTable();
            for (size_t i = 0; i < table.size(); ++i) {
                if (&table[i] == &f) {
                    EXPECT_EQ(after[i], ExifFieldValue(f, r)) << "edited field";
                } else if (!SharesMembers(table[i], f) && fromFile) {
                    EXPECT_EQ(after[i], before[i]) << "field " << table[i].Tag;
                }
            }
        }
    }
}

TEST(ExifMerge, EditKeepsTheRestOfTheBlockWhereItWas)
{
    const Bytes source = CameraBlock();
    TIOParamsVals r;
    ASSERT_TRUE(Read(source, r));
    r.EXIF_ARTIST = "Bob Smith";
    r.EXIF_XPTITLE = u"New title"; // a new entry: the first directory grows and moves
    const Bytes edited = BuildExifTiffBlock(r);
    TIOParamsVals back;
    ReadTiffStream(edited, back);
    EXPECT_EQ(back.EXIF_ARTIST, "Bob Smith");
    EXPECT_EQ(back.EXIF_XPTITLE, u"New title");
    // Untouched: the blank copyright, the 0/0 subject distance, the LONG dimensions, the unknown tag,
    // and the thumbnail directory with its own orientation.
    const TTiffTree& tree = back.ExifTree;
    const TTiffTreeDir& ifd0 = tree.Dirs[0];
    EXPECT_EQ(ifd0.Find(33432)->Value, ToBytes(std::string_view("    \0", 5)));
    EXPECT_TRUE(ifd0.Find(50000));
    const TTiffTreeDir& exif = tree.Dirs[size_t(tree.SubDir(0, 34665))];
    EXPECT_EQ(exif.Find(37382)->Value, (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(exif.Find(40962)->Type, TiffLong);
    ASSERT_EQ(tree.ChainLength, 2);
    // Its table follows the moved first directory (readers expect IFD1 after IFD0); its entries stay.
    ASSERT_EQ(tree.Dirs[1].Entries.size(), r.ExifTree.Dirs[1].Entries.size());
    for (size_t i = 0; i < tree.Dirs[1].Entries.size(); ++i) {
        EXPECT_EQ(tree.Dirs[1].Entries[i].Field, r.ExifTree.Dirs[1].Entries[i].Field);
        EXPECT_EQ(tree.Dirs[1].Entries[i].Value, r.ExifTree.Dirs[1].Entries[i].Value);
    }
    EXPECT_GT(tree.Dirs[1].Offset, tree.Dirs[0].Offset);
    // The old artist is gone from the bytes, not only from the directory.
    const std::string_view old = "A rather long artist name";
    EXPECT_EQ(std::search(edited.begin(), edited.end(), old.begin(), old.end()), edited.end());

    // Edited again and again, the block does not grow.
    TIOParamsVals again;
    ASSERT_TRUE(Read(edited, again));
    again.EXIF_ARTIST = "Cy Young";
    const Bytes twice = BuildExifTiffBlock(again);
    EXPECT_LE(twice.size(), edited.size());
}

// A Nikon note whose scan directory lies past the note's byte count: the tree knows how far the note
// reaches, and an edit that moves the first directory leaves note and scan directory in place.
TEST(ExifMerge, MakerNoteAndItsOutOfNoteDataStay)
{
    const auto base = [] {
        TiffBuilder b;
        const int exif = b.AddIfd();
        b.Ascii(0, 271, "NIKON CORPORATION").SubIfd(0, 34665, exif);
        return b;
    };
    const auto [block, note] = NikonNoteWithScanIfdPastIt(base, 1);

    TIOParamsVals r;
    ASSERT_TRUE(Read(block, r));
    EXPECT_EQ(r.ExifTree.MakerNote.Offset, note);
    EXPECT_EQ(r.ExifTree.MakerNote.Reach.size(), block.size() - note);
    r.EXIF_ARTIST = "Moves the first directory";
    const Bytes edited = BuildExifTiffBlock(r);
    ASSERT_GE(edited.size(), block.size());
    EXPECT_TRUE(std::equal(block.begin() + note, block.end(), edited.begin() + note));
}

// A damaged entry count that claims more entries than the block holds: the entries read past the
// real ones are the bytes of the values. An edit that removes an entry must not write the shorter
// table over those values; the table moves, and the values stay as stored.
TEST(ExifMerge, ACountRunningOverTheValuesKeepsThemOnEdit)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffBuilder b(big);
        b.Ascii(0, 271, "Maker").Ascii(0, 272, "A model name").Ascii(0, 315, "An artist name");
        b.DeclareCount(0, 40);
        TIOParamsVals r;
        ASSERT_TRUE(Read(b.Build(), r));
        ASSERT_EQ(r.EXIF_MAKE, "Maker");
        r.EXIF_MODEL.clear();
        TIOParamsVals back;
        ReadTiffStream(BuildExifTiffBlock(r), back);
        EXPECT_EQ(back.EXIF_MAKE, "Maker");
        EXPECT_EQ(back.EXIF_MODEL, "");
        EXPECT_EQ(back.EXIF_ARTIST, "An artist name");
    }
}

// An Exif or GPS pointer whose directory is empty or lies past the end of the block leads to no
// directory: an edit of a field of that directory makes a new one, and the pointer leads to it.
TEST(ExifMerge, ABrokenExifOrGpsPointerLeadsToTheNewDirectory)
{
    for (const uint16_t pointer : {34665, 34853}) {
        for (const bool empty : {true, false}) {
            SCOPED_TRACE(std::to_string(pointer) + (empty ? " empty" : " past the end"));
            TiffBuilder b;
            b.Ascii(0, 271, "Maker");
            if (empty)
                b.SubIfd(0, pointer, b.AddIfd());
            else
                b.AtOffset(0, pointer, TiffLong, 1, 0x10000);
            TIOParamsVals r;
            ASSERT_TRUE(Read(b.Build(), r));
            if (pointer == 34665) {
                r.SetIsoSpeedRating(0, 400);
            } else {
                r.EXIF_GPSLATITUDEREF = "N";
                r.EXIF_GPSLATITUDEDEGREES = 48;
            }
            TIOParamsVals back;
            ReadTiffStream(BuildExifTiffBlock(r), back);
            EXPECT_GE(back.ExifTree.SubDir(0, pointer), 0);
            EXPECT_EQ(back.EXIF_MAKE, "Maker");
            if (pointer == 34665)
                EXPECT_EQ(back.GetIsoSpeedRating(0), 400);
            else
                EXPECT_EQ(back.EXIF_GPSLATITUDEDEGREES, 48.0);
        }
    }
}
