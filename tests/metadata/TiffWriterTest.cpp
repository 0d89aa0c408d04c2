#include "metadata/TiffWriter.h"

#include "TiffFixture.h"
#include "metadata/IOParams.h"
#include "metadata/TiffReader.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace tifffixture;

namespace {

// A record with every Exif, GPS and XP field set to a value that survives the rational convention
// (six decimals), plus kept raw entries of all four directories and a raw maker note.
void Populate(TIOParamsVals& r)
{
    r.EXIF_HASEXIF = true;
    int n = 0;
    for (const auto& f : ExifTextFields())
        r.*f.Member = std::string("text ") + f.Name;
    r.EXIF_EXIFVERSION = "0231";
    r.EXIF_FLASHPIXVERSION = "0100";
    r.EXIF_USERCOMMENTCODE = std::string("ASCII\0\0\0", 8);
    r.EXIF_USERCOMMENT = "a comment";
    r.EXIF_GPSVERSIONID = "2.3.0.0";
    r.EXIF_GPSALTITUDEREF = "1";
    // References as a file stores them, NUL included, and as typed.
    r.EXIF_GPSLATITUDEREF = std::string("N\0", 2);
    r.EXIF_GPSLONGITUDEREF = std::string("W\0", 2);
    for (auto* ref : {&r.EXIF_GPSSTATUS, &r.EXIF_GPSMEASUREMODE, &r.EXIF_GPSSPEEDREF, &r.EXIF_GPSTRACKREF,
                      &r.EXIF_GPSIMGDIRECTIONREF, &r.EXIF_GPSDESTLATITUDEREF, &r.EXIF_GPSDESTLONGITUDEREF,
                      &r.EXIF_GPSDESTBEARINGREF, &r.EXIF_GPSDESTDISTANCEREF})
        *ref = std::string("K\0", 2);
    r.EXIF_GPSDATESTAMP = "2024:05:06";
    for (const auto& f : ExifWideTextFields())
        r.*f.Member = u"wide \u00e9 " + std::u16string(f.Name, f.Name + 8);
    for (const auto& f : ExifIntegerFields())
        r.*f.Member = 1 + n++ % 7;
    r.EXIF_RESOLUTIONUNIT = 2;
    r.EXIF_EXIFIMAGEWIDTH = 70000;
    r.EXIF_EXIFIMAGEHEIGHT = 480;
    r.EXIF_FILESOURCE = 3;
    r.EXIF_SCENETYPE = 1;
    r.SetExifOrientation(6);
    for (const auto& f : ExifRealFields())
        r.*f.Member = 0.25 + n++ * 1.5;
    r.EXIF_SHUTTERSPEEDVALUE = -3.5;
    r.EXIF_BRIGHTNESSVALUE = -1.25;
    r.EXIF_EXPOSUREBIASVALUE = -0.666667;
    r.EXIF_GPSALTITUDE = 3000.5;
    r.SetExifXResolution(72);
    r.SetExifYResolution(300);
    for (const auto& f : ExifRealArrayFields())
        for (double& v : f.Values(r))
            v = 0.5 + n++;
    r.SetIsoSpeedRating(0, 200);
    r.SetIsoSpeedRating(1, 400);

    r.RawTags().Ifd0.push_back({316, TiffAscii, 5, {'h', 'o', 's', 't', 0}, TByteOrder::LittleEndian});
    r.RawTags().Exif.push_back(
        {42033, TiffAscii, 7, {'S', 'N', '1', '2', '3', '4', 0}, TByteOrder::LittleEndian});
    r.RawTags().Exif.push_back({42034, TiffRational, 1, {1, 0, 0, 0, 2, 0, 0, 0}, TByteOrder::LittleEndian});
    r.RawTags().Gps.push_back({27, TiffUndefined, 3, {'G', 'P', 'S'}, TByteOrder::LittleEndian});
    r.RawTags().Interop.push_back({1, TiffAscii, 4, {'R', '9', '8', 0}, TByteOrder::LittleEndian});
    r.RawTags().Interop.push_back({2, TiffUndefined, 4, {'0', '1', '0', '0'}, TByteOrder::LittleEndian});
    r.RawTags().MakerNote = {'M', 'A', 'K', 'E', 'R', 1, 2, 3, 4, 5};
}

// Everything a read fills that the writer is given back; only the maker note's place may differ.
void ExpectSameExif(const TIOParamsVals& a, const TIOParamsVals& b)
{
    for (const auto& f : ExifTextFields())
        EXPECT_EQ(a.*f.Member, b.*f.Member) << f.Name;
    for (const auto& f : ExifWideTextFields())
        EXPECT_EQ(a.*f.Member, b.*f.Member) << f.Name;
    for (const auto& f : ExifIntegerFields())
        EXPECT_EQ(a.*f.Member, b.*f.Member) << f.Name;
    for (const auto& f : ExifRealFields())
        EXPECT_NEAR(a.*f.Member, b.*f.Member, 1e-6) << f.Name;
    for (const auto& f : ExifRealArrayFields())
        for (size_t i = 0; i < f.ConstValues(a).size(); ++i)
            EXPECT_NEAR(f.ConstValues(a)[i], f.ConstValues(b)[i], 1e-6) << f.Name << i;
    for (const auto& f : ExifIntegerArrayFields())
        for (size_t i = 0; i < f.ConstValues(a).size(); ++i)
            EXPECT_EQ(f.ConstValues(a)[i], f.ConstValues(b)[i]) << f.Name << i;
    EXPECT_EQ(a.RawTags().Ifd0, b.RawTags().Ifd0);
    EXPECT_EQ(a.RawTags().Exif, b.RawTags().Exif);
    EXPECT_EQ(a.RawTags().Gps, b.RawTags().Gps);
    EXPECT_EQ(a.RawTags().Interop, b.RawTags().Interop);
    EXPECT_EQ(a.RawTags().MakerNote, b.RawTags().MakerNote);
    EXPECT_EQ(a.EXIF_HASEXIF, b.EXIF_HASEXIF);
}

// The directories of a written stream, loaded the way the reader loads them.
struct Written
{
    std::vector<uint8_t> Bytes;
    TTIFFDirContext Ifd0, Exif, Gps;

    explicit Written(std::vector<uint8_t> bytes, int index = 0) : Bytes(std::move(bytes))
    {
        for (TTIFFDirContext* c : {&Ifd0, &Exif, &Gps}) {
            c->Stream = TByteReader(Bytes);
            c->LittleEndian = Bytes.size() > 1 && Bytes[0] == 'I';
        }
        const TByteReader r(Bytes, Ifd0.Order());
        int walked = 0;
        LoadIfd(index, r.U32(4).value_or(0), Ifd0, walked);
        if (const int32_t at = ReadTagInteger(Ifd0, 34665, 0); at > 0)
            LoadIfd(0, uint32_t(at), Exif, walked);
        if (const int32_t at = ReadTagInteger(Ifd0, 34853, 0); at > 0)
            LoadIfd(0, uint32_t(at), Gps, walked);
    }
    std::optional<TTIFFEntry> Entry(const TTIFFDirContext& c, uint16_t tag) const
    {
        const int i = FindTag(tag, c);
        return i < 0 ? std::nullopt : std::optional<TTIFFEntry>(c.Entries[size_t(i)]);
    }
    std::pair<uint32_t, uint32_t> Pair(const TTIFFDirContext& c, uint16_t tag, int index = 0) const
    {
        const TByteReader r(Bytes, c.Order());
        const uint64_t at = Entry(c, tag)->Value + 8ull * uint32_t(index);
        return {*r.U32(at), *r.U32(at + 4)};
    }
};

// A new stream from the record alone, as the whole TIFF save writes one (record fields, raw entries and
// maker note given, nothing read).
std::vector<uint8_t> NewStream(const TIOParamsVals& r)
{
    TTiffOutStream stream;
    TProgressRec progress;
    WriteTiffStream(stream, false, nullptr, progress, r);
    return progress.Aborting ? std::vector<uint8_t>() : std::move(stream.Data);
}

std::vector<uint8_t> Block(const std::function<void(TIOParamsVals&)>& setup)
{
    TIOParamsVals r;
    r.EXIF_HASEXIF = true;
    setup(r);
    return BuildExifTiffBlock(r);
}

} // namespace

// --- Round trip ------------------------------------------------------------------------------------------

TEST(TiffWriterTest, NewStreamReadsBackAsTheRecord)
{
    TIOParamsVals source;
    Populate(source);
    const std::vector<uint8_t> block = NewStream(source);
    ASSERT_FALSE(block.empty());
    TIOParamsVals back;
    ReadTiffStream(block, back); // no image size: the fields are read, the abort flag is the codec's
    ExpectSameExif(source, back);
}

TEST(TiffWriterTest, InsertedDirectoryReadsBackAsTheRecord)
{
    // A one-page little-endian TIFF; the new directory goes in front of it.
    TiffBuilder page;
    page.Long(0, 256, {8}).Long(0, 257, {8}).Ascii(0, 271, "Old make");
    TTiffOutStream stream(page.Build(), TByteOrder::LittleEndian);
    TIOParamsVals source;
    Populate(source);
    source.TIFF_IMAGEINDEX = 0;
    TProgressRec progress;
    EXPECT_EQ(WriteTiffStream(stream, true, nullptr, progress, source), 2);
    ASSERT_FALSE(progress.Aborting);

    TIOParamsVals back;
    ReadTiffStream(stream.Data, back);
    ExpectSameExif(source, back);
    EXPECT_EQ(back.TIFF_IMAGECOUNT, 2);
    // The old page follows the new directory.
    TIOParamsVals old;
    old.SetImageIndex(1);
    EXPECT_TRUE(ReadTiffStream(stream.Data, old));
    EXPECT_EQ(old.EXIF_MAKE, "Old make");
}

TEST(TiffWriterTest, InsertAtIndexPastTheChainAppends)
{
    TiffBuilder page;
    page.Long(0, 256, {8}).Long(0, 257, {8});
    TTiffOutStream stream(page.Build(), TByteOrder::LittleEndian);
    TIOParamsVals r;
    r.TIFF_IMAGEINDEX = 1;
    r.TIFF_IMAGEDESCRIPTION = "second";
    TProgressRec progress;
    EXPECT_EQ(WriteTiffStream(stream, true, nullptr, progress, r), 2);
    const Written first(stream.Data, 0), second(stream.Data, 1);
    EXPECT_EQ(ReadTagAscii(second.Ifd0, 270), "second");
    EXPECT_EQ(ReadTagInteger(first.Ifd0, 256, 0), 8);
}

TEST(TiffWriterTest, InsertRefusesStreamsItCannotLinkInto)
{
    TiffBuilder big(true);
    big.Long(0, 256, {8});
    TiffBuilder loop;
    loop.Long(0, 256, {8}).Next(0, 0);
    const struct
    {
        const char* Name;
        std::vector<uint8_t> Bytes;
    } cases[] = {
        {"big-endian", big.Build()},
        {"no header", ToBytes("not a tiff at all")},
        {"chain loop", loop.Build()},
        {"pointer past end", Bytes{'I', 'I', 42, 0, 0xF0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        TTiffOutStream stream(c.Bytes, TByteOrder::LittleEndian);
        TIOParamsVals r;
        r.TIFF_IMAGEINDEX = 5;
        TProgressRec progress;
        EXPECT_EQ(WriteTiffStream(stream, true, nullptr, progress, r), 0) << c.Name;
        EXPECT_TRUE(progress.Aborting) << c.Name;
        EXPECT_EQ(stream.Data, c.Bytes) << c.Name;
    }
}

// --- Values and types ------------------------------------------------------------------------------------

TEST(TiffWriterTest, ToRationalKeepsTheDenominatorConventionAndNeverDividesByZero)
{
    const struct
    {
        double X;
        int64_t Num;
        uint32_t Den;
    } cases[] = {
        {0.004, 4000, 1000000},      {3000.5, 300050000, 100000}, {0.0, 0, 1000000},
        {-2.5, -2500000, 1000000},   {1e10, 2147483647, 1}, // beyond the range: clamped, denominator still 1
        {-1e10, -2147483647 - 1, 1}, {1.0 / 180, 1, 180},   // not exact over 1000000: the exact fraction
        {std::nan(""), 0, 1000000},
    };
    for (const auto& c : cases) {
        uint32_t den = 0;
        EXPECT_EQ(ToRational(c.X, den), c.Num) << c.X;
        EXPECT_EQ(den, c.Den) << c.X;
    }
    uint32_t den = 0;
    // A value read as 645599999/100000000 comes back exactly, whatever fraction gives it.
    for (double x : {645599999 / 100000000.0, -645599999 / 100000000.0}) {
        const double back =
            x < 0 ? double(ToRational(x, den)) / den : double(ToUnsignedRational(x, den)) / den;
        EXPECT_EQ(back, x);
    }
    EXPECT_EQ(ToUnsignedRational(-5.0, den), 0u);
    EXPECT_NE(den, 0u);
    EXPECT_EQ(ToUnsignedRational(4294967295.0, den), 0xFFFFFFFFu); // "infinity" of SubjectDistance
    EXPECT_EQ(den, 1u);
}

TEST(TiffWriterTest, EntriesHaveTheTypeCountAndPlaceTheStandardAsks)
{
    struct Case
    {
        const char* Name;
        std::function<void(TIOParamsVals&)> Setup;
        std::function<void(const Written&)> Check;
    };
    const Case cases[] = {
        {"one-character XP text stands inline", [](TIOParamsVals& r) { r.EXIF_XPTITLE = u"A"; },
         [](const Written& w) {
             const auto e = w.Entry(w.Ifd0, 40091);
             ASSERT_TRUE(e);
             EXPECT_EQ(e->Count, 4u);
             EXPECT_EQ(e->Inline, (std::array<uint8_t, 4>{'A', 0, 0, 0}));
             EXPECT_EQ(ReadTagWideText(w.Ifd0, 40091), u"A");
         }},
        {"negative APEX values are SRATIONAL",
         [](TIOParamsVals& r) {
             r.EXIF_SHUTTERSPEEDVALUE = -3.5;
             r.EXIF_BRIGHTNESSVALUE = -1.25;
             r.EXIF_EXPOSUREBIASVALUE = -0.7;
             r.EXIF_APERTUREVALUE = 2;
         },
         [](const Written& w) {
             for (uint16_t tag : {37377, 37379, 37380})
                 EXPECT_EQ(w.Entry(w.Exif, tag)->Type, TiffSRational) << tag;
             EXPECT_EQ(ReadTagRational(w.Exif, 37377), -3.5);
             EXPECT_EQ(ReadTagRational(w.Exif, 37379), -1.25);
             EXPECT_NEAR(ReadTagRational(w.Exif, 37380), -0.7, 1e-9);
             EXPECT_EQ(w.Entry(w.Exif, 37378)->Type, TiffRational);
         }},
        {"exposure time over a million, altitude over a hundred thousand",
         [](TIOParamsVals& r) {
             r.EXIF_EXPOSURETIME = 0.004;
             r.EXIF_GPSVERSIONID = "2.2.0.0";
             r.EXIF_GPSALTITUDE = 3000.5;
         },
         [](const Written& w) {
             EXPECT_EQ(w.Pair(w.Exif, 33434), std::make_pair(4000u, 1000000u));
             EXPECT_EQ(w.Pair(w.Gps, 6), std::make_pair(300050000u, 100000u));
         }},
        {"pixel dimensions beyond 65535 are LONG",
         [](TIOParamsVals& r) {
             r.EXIF_EXIFIMAGEWIDTH = 70000;
             r.EXIF_EXIFIMAGEHEIGHT = 4000;
         },
         [](const Written& w) {
             EXPECT_EQ(w.Entry(w.Exif, 40962)->Type, TiffLong);
             EXPECT_EQ(ReadTagInteger(w.Exif, 40962, 0), 70000);
             EXPECT_EQ(w.Entry(w.Exif, 40963)->Type, TiffShort);
         }},
        {"a single ISO value has count 1", [](TIOParamsVals& r) { r.SetIsoSpeedRating(0, 100); },
         [](const Written& w) {
             EXPECT_EQ(w.Entry(w.Exif, 34855)->Count, 1u);
             EXPECT_EQ(ReadTagIntegerArray(w.Exif, 34855), std::vector<int32_t>{100});
         }},
        {"two ISO values have count 2",
         [](TIOParamsVals& r) {
             r.SetIsoSpeedRating(0, 100);
             r.SetIsoSpeedRating(1, 200);
         },
         [](const Written& w) {
             EXPECT_EQ(ReadTagIntegerArray(w.Exif, 34855), (std::vector<int32_t>{100, 200}));
         }},
        {"user comment without code is ASCII, eight code bytes, no NUL after",
         [](TIOParamsVals& r) { r.EXIF_USERCOMMENT = "hi"; },
         [](const Written& w) {
             const auto e = w.Entry(w.Exif, 37510);
             EXPECT_EQ(e->Type, TiffUndefined);
             EXPECT_EQ(ReadTagBytes(w.Exif, 37510), std::string("ASCII\0\0\0hi", 10));
         }},
        {"user comment outside ASCII is UNICODE",
         [](TIOParamsVals& r) { r.EXIF_USERCOMMENT = "\xC3\xA9t\xC3\xA9"; },
         [](const Written& w) {
             EXPECT_EQ(ReadTagBytes(w.Exif, 37510), std::string("UNICODE\0\xE9\0t\0\xE9\0", 14));
         }},
        {"a big-endian UNICODE comment follows the stream's order",
         [](TIOParamsVals& r) {
             r.TIFF_BYTEORDER = 0;
             r.EXIF_USERCOMMENTCODE = std::string("UNICODE\0", 8);
             r.EXIF_USERCOMMENT = std::string("\0H\0i", 4);
         },
         [](const Written& w) {
             EXPECT_EQ(ReadTagBytes(w.Exif, 37510), std::string("UNICODE\0H\0i\0", 12));
         }},
        {"values that only stand for absent are not written", [](TIOParamsVals&) {},
         [](const Written& w) {
             for (uint16_t tag : {318, 319, 529, 531, 532})
                 EXPECT_FALSE(w.Entry(w.Ifd0, tag)) << tag;
         }},
        {"resolution rounded over 1, unit inch", [](TIOParamsVals& r) { r.SetExifXResolution(71.12); },
         [](const Written& w) {
             EXPECT_EQ(w.Pair(w.Ifd0, 282), std::make_pair(71u, 1u));
             EXPECT_EQ(ReadTagInteger(w.Ifd0, 296, 0), 2);
         }},
        {"no GPS directory when no GPS field holds data",
         [](TIOParamsVals& r) { r.EXIF_GPSALTITUDEREF = "0"; },
         [](const Written& w) { EXPECT_FALSE(w.Entry(w.Ifd0, 34853)); }},
        {"a position without GPS version is kept",
         [](TIOParamsVals& r) {
             r.EXIF_GPSLATITUDEREF = "N";
             r.EXIF_GPSLATITUDEDEGREES = 10;
         },
         [](const Written& w) {
             EXPECT_EQ(ReadTagInlineBytes(w.Gps, 1), std::string("N\0", 2));
             EXPECT_EQ(ReadTagRationalAt(w.Gps, 2, 0), 10.0);
             EXPECT_EQ(FindTag(0, w.Gps), -1);
         }},
        {"absent GPS values are not written as zeros",
         [](TIOParamsVals& r) { r.EXIF_GPSVERSIONID = "2.2.0.0"; },
         [](const Written& w) {
             // The version only: altitude reference 0 without altitude is what a read of no tag gives.
             ASSERT_EQ(w.Gps.Entries.size(), 1u);
             EXPECT_EQ(w.Gps.Entries[0].Tag, 0);
         }},
        {"values that cannot be 0 are absent when 0",
         [](TIOParamsVals& r) { r.EXIF_FOCALLENGTHIN35MMFILM = 0; },
         [](const Written& w) {
             for (uint16_t tag :
                  {33434, 33437, 37122, 37386, 40961, 41486, 41487, 41488, 41493, 41495, 41728, 41729, 41989})
                 EXPECT_FALSE(w.Entry(w.Exif, tag)) << tag;
             // Nor a reset value: a new record cannot tell "no compensation" from "not known".
             EXPECT_FALSE(w.Entry(w.Exif, 37380));
         }},
        {"exposure mode -1 is left out, 0 is written",
         [](TIOParamsVals& r) {
             r.EXIF_EXPOSUREMODE = -1;
             r.EXIF_WHITEBALANCE = 0;
         },
         [](const Written& w) {
             EXPECT_FALSE(w.Entry(w.Exif, 41986));
             EXPECT_TRUE(w.Entry(w.Exif, 41987));
         }},
        {"version tags and FileSource are UNDEFINED",
         [](TIOParamsVals& r) {
             r.EXIF_EXIFVERSION = "0230";
             r.EXIF_FLASHPIXVERSION = "0100";
             r.EXIF_FILESOURCE = 3;
         },
         [](const Written& w) {
             for (uint16_t tag : {36864, 40960, 41728, 41729})
                 EXPECT_EQ(w.Entry(w.Exif, tag)->Type, TiffUndefined) << tag;
             EXPECT_EQ(ReadTagInlineBytes(w.Exif, 36864), "0230");
         }},
        {"references keep the count they had in the file, typed ones get their NUL",
         [](TIOParamsVals& r) {
             r.EXIF_GPSVERSIONID = "2.2.0.0";
             r.EXIF_GPSLATITUDEREF = std::string("S\0", 2);
             r.EXIF_GPSLONGITUDEREF = "E";
         },
         [](const Written& w) {
             EXPECT_EQ(w.Entry(w.Gps, 1)->Count, 2u);
             EXPECT_EQ(w.Entry(w.Gps, 3)->Count, 2u);
             EXPECT_EQ(ReadTagInlineBytes(w.Gps, 3), std::string("E\0", 2));
             EXPECT_EQ(ReadTagInlineBytes(w.Gps, 0), std::string("\2\2\0\0", 4));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Check(Written(Block(c.Setup)));
    }
}

TEST(TiffWriterTest, WithoutExifTheDirectoryHoldsTheTiffFields)
{
    TIOParamsVals r;
    r.TIFF_IMAGEDESCRIPTION = "plain";
    r.SetDpiX(150);
    r.SetDpiY(75);
    const Written w(BuildExifTiffBlock(r));
    EXPECT_EQ(ReadTagAscii(w.Ifd0, 270), "plain");
    EXPECT_EQ(w.Pair(w.Ifd0, 282), std::make_pair(150u, 1u));
    EXPECT_EQ(w.Pair(w.Ifd0, 283), std::make_pair(75u, 1u));
    EXPECT_EQ(ReadTagInteger(w.Ifd0, 296, 0), 2);
    EXPECT_FALSE(w.Entry(w.Ifd0, 34665));
}

TEST(TiffWriterTest, WithoutExifTheFirstDirectoryFieldsStay)
{
    // A plain TIFF with Artist and Orientation but no Exif directory: a save keeps them.
    TIOParamsVals r;
    r.SetExifOrientation(8);
    r.EXIF_ARTIST = "Painter";
    r.EXIF_SOFTWARE = "Scanner 1.0";
    r.EXIF_GPSLATITUDEREF = "S";
    r.EXIF_GPSLATITUDEDEGREES = 33;
    const Written w(BuildExifTiffBlock(r));
    EXPECT_EQ(ReadTagInteger(w.Ifd0, 274, 0), 8);
    EXPECT_EQ(ReadTagAscii(w.Ifd0, 315), "Painter");
    EXPECT_EQ(ReadTagAscii(w.Ifd0, 305), "Scanner 1.0");
    EXPECT_EQ(ReadTagRationalAt(w.Gps, 2, 0), 33.0);
    EXPECT_FALSE(w.Entry(w.Ifd0, 34665));
}

TEST(TiffWriterTest, IptcBlockIsPaddedToLongs)
{
    // Record version (7 bytes) and one keyword of 5 + n bytes: bare blocks of 20 and 22 bytes.
    for (const auto& [bare, count] : {std::pair{20u, 5u}, std::pair{22u, 6u}}) {
        TIOParamsVals r;
        r.IPTC_INFO.AddText(2, 25, std::string(bare - 12, 'k'));
        ASSERT_EQ(r.IPTC_INFO.SaveToApp13Buffer(false).size(), bare);
        TTagList list;
        TTiffOutStream stream;
        stream.Write(std::vector<uint8_t>(8, 0));
        AddIptcEntry(TTagSink{list, stream}, r);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].Type, TiffLong);
        EXPECT_EQ(list[0].Count, count);
        EXPECT_EQ(stream.Size(), 8 + 4 * count);
    }
}

TEST(TiffWriterTest, EveryValueStartsAtAnEvenPosition)
{
    TIOParamsVals r;
    Populate(r);
    r.EXIF_MAKE = "Maker";
    r.EXIF_MODEL = "Model 1";
    r.EXIF_ARTIST = "An artist";
    const Written w(BuildExifTiffBlock(r));
    for (const TTIFFDirContext* c : {&w.Ifd0, &w.Exif, &w.Gps}) {
        ASSERT_FALSE(c->Entries.empty());
        for (const TTIFFEntry& e : c->Entries) {
            if (e.Size() > 4) {
                EXPECT_EQ(e.Value % 2, 0u) << e.Tag;
            }
        }
        EXPECT_TRUE(std::is_sorted(c->Entries.begin(), c->Entries.end(),
                                   [](const TTIFFEntry& a, const TTIFFEntry& b) { return a.Tag < b.Tag; }));
    }
}

// --- Maker notes ---------------------------------------------------------------------------------------

namespace {

// A maker-note block as the reader makes it: little-endian entries, values at offsets from the block.
std::vector<uint8_t> MakerNoteBlock()
{
    TiffBuilder b;
    b.Short(0, 1, {1, 2, 3, 4})                         // 8 bytes out of line
        .Undefined(0, 2, std::vector<uint8_t>(2000, 7)) // too big: left out
        .Long(0, 3, {42})                               // inline
        .Add(0, 4, 99, 1, {1, 2, 3, 4})                 // unknown type: left out
        .Ascii(0, 5, "serial 123");
    return b.BuildAt(0);
}

} // namespace

TEST(TiffWriterTest, MakerNoteBlockLeavesOutBigAndUnknownEntriesAndKeepsOffsetsWorking)
{
    TIOParamsVals r;
    r.EXIF_HASEXIF = true;
    r.EXIF_MAKERNOTE.Block = MakerNoteBlock();
    r.EXIF_MAKERNOTE.Update();
    const Written w(NewStream(r));
    const auto note = w.Entry(w.Exif, 37500);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->Type, TiffUndefined);
    // The written note is a directory whose offsets count from the stream's header.
    TTIFFDirContext c;
    c.Stream = TByteReader(w.Bytes);
    int walked = 0;
    ASSERT_TRUE(LoadIfd(0, note->Value, c, walked));
    ASSERT_EQ(c.Entries.size(), 3u); // no empty slots for the entries left out
    EXPECT_EQ(ReadTagIntegerArray(c, 1), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(ReadTagInteger(c, 3, 0), 42);
    EXPECT_EQ(ReadTagAscii(c, 5), "serial 123");
    EXPECT_EQ(FindTag(2, c), -1);
    EXPECT_EQ(FindTag(4, c), -1);
    EXPECT_LE(uint64_t(note->Value) + note->Count, w.Bytes.size());
}

TEST(TiffWriterTest, RawMakerNoteGoesBackToItsOldOffset)
{
    // A note whose values count from the outer header (the Canon way), read from offset 600.
    const uint32_t oldAt = 600;
    TiffBuilder b;
    b.Short(0, 1, {9, 8, 7, 6}).Ascii(0, 6, "Image type text");
    const std::vector<uint8_t> note = b.BuildAt(oldAt);
    TIOParamsVals r;
    r.EXIF_HASEXIF = true;
    r.EXIF_MAKE = "Canon";
    r.RawTags().MakerNote = note;
    r.RawTags().MakerNoteOffset = oldAt;
    const Written w(NewStream(r));
    const auto e = w.Entry(w.Exif, 37500);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Value, oldAt);
    EXPECT_EQ(std::vector<uint8_t>(w.Bytes.begin() + oldAt, w.Bytes.begin() + oldAt + note.size()), note);
}

TEST(TiffWriterTest, RawMakerNoteMovedBehindItsOldOffsetIsRebased)
{
    TIOParamsVals r;
    r.EXIF_HASEXIF = true;
    Populate(r);
    // Linked into a stream that has already passed the note's old offset.
    const uint32_t oldAt = 10;
    TiffBuilder page;
    page.Long(0, 256, {8}).Long(0, 257, {8}).Undefined(0, 700, std::vector<uint8_t>(64, 'x'));
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian note" : "little-endian note");
        TiffBuilder b(big);
        b.Short(0, 1, {9, 8, 7, 6}).Ascii(0, 6, "Image type text");
        std::vector<uint8_t> note = b.BuildAt(oldAt);
        // Canon's trailer: byte order, 42 and the note's offset.
        Append(note, big ? ToBytes("MM") : ToBytes("II"));
        Append(note, b.U16(42));
        Append(note, b.U32(oldAt));
        r.RawTags().MakerNote = note;
        r.RawTags().MakerNoteOffset = oldAt;
        r.RawTags().MakerNoteOrder = big ? TByteOrder::BigEndian : TByteOrder::LittleEndian;
        TTiffOutStream stream(page.Build(), TByteOrder::LittleEndian);
        TProgressRec progress;
        ASSERT_EQ(WriteTiffStream(stream, true, nullptr, progress, r), 2);
        const Written w(stream.Data);
        const auto e = w.Entry(w.Exif, 37500);
        ASSERT_TRUE(e);
        ASSERT_NE(e->Value, oldAt);
        TTIFFDirContext c;
        c.Stream = TByteReader(w.Bytes);
        c.LittleEndian = !big;
        int walked = 0;
        ASSERT_TRUE(LoadIfd(0, e->Value, c, walked));
        EXPECT_EQ(ReadTagIntegerArray(c, 1), (std::vector<int32_t>{9, 8, 7, 6}));
        EXPECT_EQ(ReadTagAscii(c, 6), "Image type text");
        const TByteReader tail(w.Bytes, c.Order());
        EXPECT_EQ(tail.U32(e->Value + e->Count - 4), e->Value);
    }
}

TEST(TiffWriterTest, RawEntriesTakeTheStreamsByteOrder)
{
    TIOParamsVals r;
    r.EXIF_HASEXIF = true;
    r.RawTags().Exif.push_back({42034, TiffRational, 1, {0, 0, 0, 24, 0, 0, 0, 1}, TByteOrder::BigEndian});
    r.RawTags().Ifd0.push_back({316, TiffShort, 2, {0, 5, 0, 6}, TByteOrder::BigEndian});
    const Written w(NewStream(r));
    EXPECT_EQ(ReadTagRational(w.Exif, 42034), 24.0);
    EXPECT_EQ(ReadTagIntegerArray(w.Ifd0, 316), (std::vector<int32_t>{5, 6}));
}
