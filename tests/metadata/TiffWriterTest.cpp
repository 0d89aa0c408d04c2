/*
 * Tests the TIFF and Exif writer by building a record, writing it and loading the bytes back.
 * Writing goes through WriteTiffStream, either as a new stream or inserted into an existing chain,
 * or through BuildExifTiffBlock. Loading goes through ReadTiffStream, the Written helper (the
 * first directory plus its Exif and GPS sub-directories) or DumpDirectories, which prints every
 * entry as text so a whole layout can be pinned. Populate and ExpectSameExif form a pair: one
 * fills every field, the other compares everything a read gives back. Insertion needs a
 * TTiffOutStream made from existing bytes with a byte order, and a TIFF_IMAGEINDEX on the record.
 */
#include "metadata/TiffWriter.h"

#include "TiffFixture.h"
#include "metadata/IOParams.h"
#include "metadata/TiffReader.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace tifffixture;

namespace {

// A record with every Exif, GPS and XP field set to a value that survives the rational convention
// (six decimals), plus kept raw entries of all four directories and a raw maker note.
void Populate(TIOParamsVals& r)
{
    // Setting the flag makes the writer emit an Exif directory (tag 34665); the "empty record"
    // dump below has none without it.
    r.EXIF_HASEXIF = true;
    // One running counter is shared by the integer, real and real-array loops and is never reset,
    // so every numeric field gets a distinct value and the reals start where the integers stopped.
    int n = 0;
    for (const auto& f : ExifTextFields())
        r.*f.Member = std::string("text ") + f.Name;
    r.EXIF_EXIFVERSION = "0231";
    r.EXIF_FLASHPIXVERSION = "0100";
    // Built with an explicit length of 8 so the three NULs padding the code are kept; a plain
    // literal would stop at the first NUL.
    r.EXIF_USERCOMMENTCODE = std::string("ASCII\0\0\0", 8);
    r.EXIF_USERCOMMENT = "a comment";
    // The version is given as dotted text but is written as four BYTE values (tag 0, type 1, count
    // 4 in the dump).
    r.EXIF_GPSVERSIONID = "2.3.0.0";
    r.EXIF_GPSALTITUDEREF = "1";
    // References as a file stores them, NUL included, and as typed.
    r.EXIF_GPSLATITUDEREF = std::string("N\0", 2);
    r.EXIF_GPSLONGITUDEREF = std::string("W\0", 2);
    // The remaining nine references are each set to one letter plus its NUL, so each is written
    // with count 2.
    for (auto* ref : {&r.EXIF_GPSSTATUS, &r.EXIF_GPSMEASUREMODE, &r.EXIF_GPSSPEEDREF, &r.EXIF_GPSTRACKREF,
                      &r.EXIF_GPSIMGDIRECTIONREF, &r.EXIF_GPSDESTLATITUDEREF, &r.EXIF_GPSDESTLONGITUDEREF,
                      &r.EXIF_GPSDESTBEARINGREF, &r.EXIF_GPSDESTDISTANCEREF})
        *ref = std::string("K\0", 2);
    r.EXIF_GPSDATESTAMP = "2024:05:06";
    for (const auto& f : ExifWideTextFields())
        r.*f.Member = u"wide \u00e9 " + std::u16string(f.Name, f.Name + 8);
    for (const auto& f : ExifIntegerFields())
        r.*f.Member = 1 + n++ % 7;
    // These overrides come after the loop so the fields hold values their tags accept. A width of
    // 70000 exceeds 65535 and so forces a LONG entry (40962 type 4 in the dump).
    r.EXIF_RESOLUTIONUNIT = 2;
    r.EXIF_EXIFIMAGEWIDTH = 70000;
    r.EXIF_EXIFIMAGEHEIGHT = 480;
    r.EXIF_FILESOURCE = 3;
    r.EXIF_SCENETYPE = 1;
    r.SetExifOrientation(6);
    for (const auto& f : ExifRealFields())
        r.*f.Member = 0.25 + n++ * 1.5;
    // These negative values land in the SRATIONAL tags. -0.666667 has six decimals, so it survives
    // the denominator of 1000000.
    r.EXIF_SHUTTERSPEEDVALUE = -3.5;
    r.EXIF_BRIGHTNESSVALUE = -1.25;
    r.EXIF_EXPOSUREBIASVALUE = -0.666667;
    // 3000.5 * 1000000 exceeds the int32 range, so this value is written over 100000 instead, as
    // the ToRational test shows.
    r.EXIF_GPSALTITUDE = 3000.5;
    r.SetExifXResolution(72);
    r.SetExifYResolution(300);
    // Values(r) yields the array elements by reference, so the inner loop writes into the record.
    for (const auto& f : ExifRealArrayFields())
        for (double& v : f.Values(r))
            v = 0.5 + n++;
    // Setting two ISO slots gives the entry count 2 (34855 type 3 count 2 in the dump).
    r.SetIsoSpeedRating(0, 200);
    r.SetIsoSpeedRating(1, 400);

    // Raw entries carry tag, type, count, value bytes and the order of those bytes. The dump shows
    // each one written in tag order among the record's own fields.
    r.RawTags().Ifd0.push_back({316, TiffAscii, 5, {'h', 'o', 's', 't', 0}, TByteOrder::LittleEndian});
    r.RawTags().Exif.push_back(
        {42033, TiffAscii, 7, {'S', 'N', '1', '2', '3', '4', 0}, TByteOrder::LittleEndian});
    // RATIONAL 1/2 as eight little-endian bytes: numerator 1, then denominator 2.
    r.RawTags().Exif.push_back({42034, TiffRational, 1, {1, 0, 0, 0, 2, 0, 0, 0}, TByteOrder::LittleEndian});
    r.RawTags().Gps.push_back({27, TiffUndefined, 3, {'G', 'P', 'S'}, TByteOrder::LittleEndian});
    // These two interop entries are the only content of the interop directory (40965) in the
    // "every field" dump.
    r.RawTags().Interop.push_back({1, TiffAscii, 4, {'R', '9', '8', 0}, TByteOrder::LittleEndian});
    r.RawTags().Interop.push_back({2, TiffUndefined, 4, {'0', '1', '0', '0'}, TByteOrder::LittleEndian});
    // Ten bytes do not fit in the 4-byte value field, so the note is written out of line (exif
    // 37500 type 7 count 10 in the dump).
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
    // Reals pass through rationals with six decimals, so they are compared within 1e-6 rather than
    // exactly.
    for (const auto& f : ExifRealFields())
        EXPECT_NEAR(a.*f.Member, b.*f.Member, 1e-6) << f.Name;
    for (const auto& f : ExifRealArrayFields())
        for (size_t i = 0; i < f.ConstValues(a).size(); ++i)
            EXPECT_NEAR(f.ConstValues(a)[i], f.ConstValues(b)[i], 1e-6) << f.Name << i;
    for (const auto& f : ExifIntegerArrayFields())
        for (size_t i = 0; i < f.ConstValues(a).size(); ++i)
            EXPECT_EQ(f.ConstValues(a)[i], f.ConstValues(b)[i]) << f.Name << i;
    // Raw entries are compared whole, including their byte order, so a read must hand them back
    // exactly as they were given.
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

    // index counts directories along the chain from the first one; the directory at that position
    // becomes Ifd0.
    explicit Written(std::vector<uint8_t> bytes, int index = 0) : Bytes(std::move(bytes))
    {
        // All three contexts read the same bytes. A first byte of 'I' means little-endian and any
        // other first byte means big-endian; a stream shorter than two bytes counts as big-endian.
        for (TTIFFDirContext* c : {&Ifd0, &Exif, &Gps}) {
            c->Stream = TByteReader(Bytes);
            c->LittleEndian = Bytes.size() > 1 && Bytes[0] == 'I';
        }
        // The header stores the first directory's offset at byte 4. If it cannot be read, 0 is
        // passed in its place.
        const TByteReader r(Bytes, Ifd0.Order());
        // One counter is passed to every LoadIfd call below, so the three loads share it.
        int walked = 0;
        LoadIfd(index, r.U32(4).value_or(0), Ifd0, walked);
        // The Exif pointer (34665) and the GPS pointer (34853) are read as integers. A result of 0
        // or less leaves that context without entries, which the "no GPS directory" case relies
        // on.
        if (const int32_t at = ReadTagInteger(Ifd0, 34665, 0); at > 0)
            LoadIfd(0, uint32_t(at), Exif, walked);
        if (const int32_t at = ReadTagInteger(Ifd0, 34853, 0); at > 0)
            LoadIfd(0, uint32_t(at), Gps, walked);
    }
    // Returns a copy of the entry, or nullopt when the directory lacks the tag.
    std::optional<TTIFFEntry> Entry(const TTIFFDirContext& c, uint16_t tag) const
    {
        const int i = FindTag(tag, c);
        return i < 0 ? std::nullopt : std::optional<TTIFFEntry>(c.Entries[size_t(i)]);
    }
    // Reads the index-th numerator/denominator pair of a RATIONAL entry, each pair being 8 bytes
    // from the value offset. The tag must be present and the bytes readable, because both the
    // entry and the reads are dereferenced unchecked.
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
    // false asks for a new stream rather than an insertion into existing bytes.
    WriteTiffStream(stream, false, nullptr, progress, r);
    // An aborted write yields an empty vector, which the callers assert against.
    return progress.Aborting ? std::vector<uint8_t>() : std::move(stream.Data);
}

std::vector<uint8_t> Block(const std::function<void(TIOParamsVals&)>& setup)
{
    // The Exif flag is set before setup runs, so a case's setup can still clear it.
    TIOParamsVals r;
    r.EXIF_HASEXIF = true;
    setup(r);
    // Builds the block directly without a progress record, so no abort state is checked here.
    return BuildExifTiffBlock(r);
}

} // namespace

// --- Round trip ------------------------------------------------------------------------------------------

TEST(TiffWriterTest, NewStreamReadsBackAsTheRecord)
{
    TIOParamsVals source;
    // The populated record is written as a fresh stream and read back into an empty record, which
    // must then match field for field.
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
    // A minimal page with width (256), height (257) and make (271); the make lets the old page be
    // recognised after the insertion.
    page.Long(0, 256, {8}).Long(0, 257, {8}).Ascii(0, 271, "Old make");
    // The stream starts from the page's bytes and is declared little-endian, matching the
    // builder's default order.
    TTiffOutStream stream(page.Build(), TByteOrder::LittleEndian);
    TIOParamsVals source;
    Populate(source);
    // Index 0 places the new directory ahead of the existing page.
    source.TIFF_IMAGEINDEX = 0;
    TProgressRec progress;
    // Here the call returns 2, the new directory plus the old page; the read below reports the
    // same TIFF_IMAGECOUNT.
    EXPECT_EQ(WriteTiffStream(stream, true, nullptr, progress, source), 2);
    ASSERT_FALSE(progress.Aborting);

    TIOParamsVals back;
    ReadTiffStream(stream.Data, back);
    ExpectSameExif(source, back);
    EXPECT_EQ(back.TIFF_IMAGECOUNT, 2);
    // The old page follows the new directory.
    TIOParamsVals old;
    // Reading at index 1 reaches the old page, which must still carry its own make rather than the
    // record's.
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
    // The chain has one directory, so index 1 lies just past its end; the write appends the new
    // directory as the second page.
    r.TIFF_IMAGEINDEX = 1;
    r.TIFF_IMAGEDESCRIPTION = "second";
    TProgressRec progress;
    EXPECT_EQ(WriteTiffStream(stream, true, nullptr, progress, r), 2);
    // The two loads take positions 0 and 1 of the chain: the untouched page and the appended one.
    const Written first(stream.Data, 0), second(stream.Data, 1);
    EXPECT_EQ(ReadTagAscii(second.Ifd0, 270), "second");
    EXPECT_EQ(ReadTagInteger(first.Ifd0, 256, 0), 8);
}

TEST(TiffWriterTest, InsertRefusesStreamsItCannotLinkInto)
{
    // The builder writes big-endian bytes, but the stream below is declared little-endian.
    // InsertedBigEndian, which declares big-endian, succeeds with such bytes.
    TiffBuilder big(true);
    big.Long(0, 256, {8});
    TiffBuilder loop;
    // Next(0, 0) sets directory 0's next pointer; this is the case named "chain loop".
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
        // Index 5 is beyond every chain in these cases.
        r.TIFF_IMAGEINDEX = 5;
        TProgressRec progress;
        // On refusal the writer returns 0, sets Aborting and leaves the bytes exactly as given.
        EXPECT_EQ(WriteTiffStream(stream, true, nullptr, progress, r), 0) << c.Name;
        EXPECT_TRUE(progress.Aborting) << c.Name;
        EXPECT_EQ(stream.Data, c.Bytes) << c.Name;
    }
}

// --- Values and types ------------------------------------------------------------------------------------

TEST(TiffWriterTest, ToRationalKeepsTheDenominatorConventionAndNeverDividesByZero)
{
    // Each row gives an input, the numerator and the denominator expected. For example, 0.004
    // becomes 4000/1000000; 3000.5 over 1000000 would overflow int32, so it becomes
    // 300050000/100000; NaN becomes 0/1000000.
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
        // den is reset to 0 before each call so the check proves the call set it.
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
    // A negative value in the unsigned form gives 0, still over a nonzero denominator, so dividing
    // it back cannot fail.
    EXPECT_EQ(ToUnsignedRational(-5.0, den), 0u);
    EXPECT_NE(den, 0u);
    // 4294967295 is the largest unsigned 32-bit value; it is written over 1, so it is kept
    // exactly.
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
    // Each case builds a block through Block (Exif flag on), loads it with Written and checks
    // particular entries.
    const Case cases[] = {
        {"one-character XP text stands inline", [](TIOParamsVals& r) { r.EXIF_XPTITLE = u"A"; },
         [](const Written& w) {
             const auto e = w.Entry(w.Ifd0, 40091);
             ASSERT_TRUE(e);
             // XP tags are BYTE entries holding UTF-16 little-endian text with a two-byte
             // terminator. "A" takes 4 bytes, which fit the value field, so it is stored inline.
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
             // Tags 37377, 37379 and 37380 take SRATIONAL, while the aperture (37378) stays
             // RATIONAL even though it is set here.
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
             // The exposure time is 4000/1000000. The altitude, GPS tag 6, is 300050000/100000
             // because 3000.5 over 1000000 would overflow.
             EXPECT_EQ(w.Pair(w.Exif, 33434), std::make_pair(4000u, 1000000u));
             EXPECT_EQ(w.Pair(w.Gps, 6), std::make_pair(300050000u, 100000u));
         }},
        {"pixel dimensions beyond 65535 are LONG",
         [](TIOParamsVals& r) {
             r.EXIF_EXIFIMAGEWIDTH = 70000;
             r.EXIF_EXIFIMAGEHEIGHT = 4000;
         },
         [](const Written& w) {
             // Only the dimension above 65535 becomes LONG; 4000 stays SHORT.
             EXPECT_EQ(w.Entry(w.Exif, 40962)->Type, TiffLong);
             EXPECT_EQ(ReadTagInteger(w.Exif, 40962, 0), 70000);
             EXPECT_EQ(w.Entry(w.Exif, 40963)->Type, TiffShort);
         }},
        {"a single ISO value has count 1", [](TIOParamsVals& r) { r.SetIsoSpeedRating(0, 100); },
         [](const Written& w) {
             // The count follows the number of ISO slots set, here 1.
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
             // With no code given the writer uses "ASCII" padded to eight bytes and appends the
             // text without a terminator: 8 + 2 = 10 bytes.
             EXPECT_EQ(ReadTagBytes(w.Exif, 37510), std::string("ASCII\0\0\0hi", 10));
         }},
        {"user comment outside ASCII is UNICODE",
         [](TIOParamsVals& r) { r.EXIF_USERCOMMENT = "\xC3\xA9t\xC3\xA9"; },
         [](const Written& w) {
             // The UTF-8 input contains characters outside ASCII, so it is converted to UTF-16 in
             // the stream's order after "UNICODE\0": three characters at two bytes each, 8 + 6 =
             // 14 bytes.
             EXPECT_EQ(ReadTagBytes(w.Exif, 37510), std::string("UNICODE\0\xE9\0t\0\xE9\0", 14));
         }},
        {"a big-endian UNICODE comment follows the stream's order",
         [](TIOParamsVals& r) {
             // The comment is given high byte first and comes out low byte first, in the order of
             // the stream this TIFF_BYTEORDER value gives.
             r.TIFF_BYTEORDER = 0;
             r.EXIF_USERCOMMENTCODE = std::string("UNICODE\0", 8);
             r.EXIF_USERCOMMENT = std::string("\0H\0i", 4);
         },
         [](const Written& w) {
             EXPECT_EQ(ReadTagBytes(w.Exif, 37510), std::string("UNICODE\0H\0i\0", 12));
         }},
        {"values that only stand for absent are not written", [](TIOParamsVals&) {},
         [](const Written& w) {
             // A fresh record leaves out the chromaticity and YCbCr tags: 318, 319, 529, 531 and
             // 532.
             for (uint16_t tag : {318, 319, 529, 531, 532})
                 EXPECT_FALSE(w.Entry(w.Ifd0, tag)) << tag;
         }},
        {"resolution rounded over 1, unit inch", [](TIOParamsVals& r) { r.SetExifXResolution(71.12); },
         [](const Written& w) {
             // 71.12 is rounded to the whole value 71 over 1, and the unit is written as 2.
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
             // The typed reference "N" has no NUL, so one is added: count 2, inline. The version
             // tag 0 is not added.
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
             // None of these Exif tags are written when their value is 0 in a fresh record.
             for (uint16_t tag :
                  {33434, 33437, 37122, 37386, 40961, 41486, 41487, 41488, 41493, 41495, 41728, 41729, 41989})
                 EXPECT_FALSE(w.Entry(w.Exif, tag)) << tag;
             // Nor a reset value: a new record cannot tell "no compensation" from "not known".
             EXPECT_FALSE(w.Entry(w.Exif, 37380));
         }},
        {"exposure mode -1 is left out, 0 is written",
         [](TIOParamsVals& r) {
             // -1 means absent for the exposure mode. 0 is a real white-balance value, so that
             // entry is present.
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
             // All four tags must be present here, since the type check dereferences each entry;
             // 41729 is not set in this setup.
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
        // Labels any failure in the check with the case name.
        SCOPED_TRACE(c.Name);
        c.Check(Written(Block(c.Setup)));
    }
}

TEST(TiffWriterTest, WithoutExifTheDirectoryHoldsTheTiffFields)
{
    TIOParamsVals r;
    // Without the Exif flag, the description and resolutions still go into the first directory,
    // and no Exif pointer is written.
    r.TIFF_IMAGEDESCRIPTION = "plain";
    r.SetDpiX(150);
    r.SetDpiY(75);
    const Written w(BuildExifTiffBlock(r));
    EXPECT_EQ(ReadTagAscii(w.Ifd0, 270), "plain");
    // A DPI of 150 is written as 150/1, with unit 2 (inch).
    EXPECT_EQ(w.Pair(w.Ifd0, 282), std::make_pair(150u, 1u));
    EXPECT_EQ(w.Pair(w.Ifd0, 283), std::make_pair(75u, 1u));
    EXPECT_EQ(ReadTagInteger(w.Ifd0, 296, 0), 2);
    EXPECT_FALSE(w.Entry(w.Ifd0, 34665));
}

TEST(TiffWriterTest, WithoutExifTheFirstDirectoryFieldsStay)
{
    // A plain TIFF with Artist and Orientation but no Exif directory: a save keeps them.
    TIOParamsVals r;
    // Orientation, artist, software and GPS survive without an Exif directory; the GPS directory
    // is still linked from the first directory.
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
        // The text length is bare - 12: 7 bytes for the record version plus 5 header bytes of the
        // keyword's own dataset. This gives bare blocks of 20 and 22 bytes.
        r.IPTC_INFO.AddText(2, 25, std::string(bare - 12, 'k'));
        ASSERT_EQ(r.IPTC_INFO.SaveToApp13Buffer(false).size(), bare);
        TTagList list;
        TTiffOutStream stream;
        // Eight zero bytes take the place of a header, so the IPTC value lands after them.
        stream.Write(std::vector<uint8_t>(8, 0));
        AddIptcEntry(TTagSink{list, stream}, r);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].Type, TiffLong);
        // The entry counts in LONGs, rounding up: 20 bytes give 5 and 22 bytes give 6 (24 bytes).
        EXPECT_EQ(list[0].Count, count);
        // The stream grows by the padded size, 4 * count, so the padding bytes are written as
        // well.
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
            // Values of 4 bytes or fewer sit inside the entry and have no offset to check.
            if (e.Size() > 4) {
                // Every out-of-line value offset must be even.
                EXPECT_EQ(e.Value % 2, 0u) << e.Tag;
            }
        }
        // Entries within each directory must come in rising tag order.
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
    // Four SHORTs are 8 bytes, so this value sits outside its entry.
    b.Short(0, 1, {1, 2, 3, 4})                         // 8 bytes out of line
        .Undefined(0, 2, std::vector<uint8_t>(2000, 7)) // too big: left out
        .Long(0, 3, {42})                               // inline
        .Add(0, 4, 99, 1, {1, 2, 3, 4})                 // unknown type: left out
        .Ascii(0, 5, "serial 123");
    // BuildAt(0) makes the value offsets count from the start of the block itself.
    return b.BuildAt(0);
}

} // namespace

TEST(TiffWriterTest, MakerNoteBlockLeavesOutBigAndUnknownEntriesAndKeepsOffsetsWorking)
{
    TIOParamsVals r;
    r.EXIF_HASEXIF = true;
    r.EXIF_MAKERNOTE.Block = MakerNoteBlock();
    // Update is called after the block is assigned, before the record is written.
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
    // Three entries remain (tags 1, 3 and 5), written without gaps where tags 2 and 4 were
    // dropped.
    ASSERT_EQ(c.Entries.size(), 3u); // no empty slots for the entries left out
    EXPECT_EQ(ReadTagIntegerArray(c, 1), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(ReadTagInteger(c, 3, 0), 42);
    EXPECT_EQ(ReadTagAscii(c, 5), "serial 123");
    EXPECT_EQ(FindTag(2, c), -1);
    EXPECT_EQ(FindTag(4, c), -1);
    // The rewritten note must end inside the stream.
    EXPECT_LE(uint64_t(note->Value) + note->Count, w.Bytes.size());
}

TEST(TiffWriterTest, RawMakerNoteGoesBackToItsOldOffset)
{
    // A note whose values count from the outer header (the Canon way), read from offset 600.
    const uint32_t oldAt = 600;
    TiffBuilder b;
    b.Short(0, 1, {9, 8, 7, 6}).Ascii(0, 6, "Image type text");
    // BuildAt(600) lays the note out as if it sat at offset 600, so its inner offsets are only
    // right at that position.
    const std::vector<uint8_t> note = b.BuildAt(oldAt);
    TIOParamsVals r;
    r.EXIF_HASEXIF = true;
    r.EXIF_MAKE = "Canon";
    r.RawTags().MakerNote = note;
    r.RawTags().MakerNoteOffset = oldAt;
    const Written w(NewStream(r));
    const auto e = w.Entry(w.Exif, 37500);
    ASSERT_TRUE(e);
    // The note is written back at exactly offset 600 with its bytes unchanged, so the inner
    // offsets still point at its values.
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
    // The page carries a 64-byte value, so the existing bytes already reach past offset 10 and the
    // note cannot return there.
    page.Long(0, 256, {8}).Long(0, 257, {8}).Undefined(0, 700, std::vector<uint8_t>(64, 'x'));
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian note" : "little-endian note");
        TiffBuilder b(big);
        b.Short(0, 1, {9, 8, 7, 6}).Ascii(0, 6, "Image type text");
        // The note is rebuilt for each byte order so both orders are checked against the same
        // record.
        std::vector<uint8_t> note = b.BuildAt(oldAt);
        // Canon's trailer: byte order, 42 and the note's offset.
        Append(note, big ? ToBytes("MM") : ToBytes("II"));
        Append(note, b.U16(42));
        Append(note, b.U32(oldAt));
        r.RawTags().MakerNote = note;
        r.RawTags().MakerNoteOffset = oldAt;
        // The note's byte order is given separately, since it can differ from the order of the
        // stream it is written into.
        r.RawTags().MakerNoteOrder = big ? TByteOrder::BigEndian : TByteOrder::LittleEndian;
        TTiffOutStream stream(page.Build(), TByteOrder::LittleEndian);
        TProgressRec progress;
        ASSERT_EQ(WriteTiffStream(stream, true, nullptr, progress, r), 2);
        const Written w(stream.Data);
        const auto e = w.Entry(w.Exif, 37500);
        ASSERT_TRUE(e);
        // The note must have moved away from its old offset.
        ASSERT_NE(e->Value, oldAt);
        TTIFFDirContext c;
        c.Stream = TByteReader(w.Bytes);
        // The note is read in its own order, not the stream's, because its inner numbers keep that
        // order.
        c.LittleEndian = !big;
        int walked = 0;
        // Loading at the new position succeeds and finds both values, so the inner offsets were
        // shifted by the distance the note moved.
        ASSERT_TRUE(LoadIfd(0, e->Value, c, walked));
        EXPECT_EQ(ReadTagIntegerArray(c, 1), (std::vector<int32_t>{9, 8, 7, 6}));
        EXPECT_EQ(ReadTagAscii(c, 6), "Image type text");
        const TByteReader tail(w.Bytes, c.Order());
        // The trailer's last four bytes now hold the note's new offset.
        EXPECT_EQ(tail.U32(e->Value + e->Count - 4), e->Value);
    }
}

TEST(TiffWriterTest, RawEntriesTakeTheStreamsByteOrder)
{
    TIOParamsVals r;
    r.EXIF_HASEXIF = true;
    // The raw values are given big-endian: RATIONAL 24/1 and SHORTs 5 and 6. The writer converts
    // them to the little-endian stream per their type, so they read back as 24 and {5, 6}.
    r.RawTags().Exif.push_back({42034, TiffRational, 1, {0, 0, 0, 24, 0, 0, 0, 1}, TByteOrder::BigEndian});
    r.RawTags().Ifd0.push_back({316, TiffShort, 2, {0, 5, 0, 6}, TByteOrder::BigEndian});
    const Written w(NewStream(r));
    EXPECT_EQ(ReadTagRational(w.Exif, 42034), 24.0);
    EXPECT_EQ(ReadTagIntegerArray(w.Ifd0, 316), (std::vector<int32_t>{5, 6}));
}

// --- Directories made anew -------------------------------------------------------------------------------

namespace {

// Every entry that a written stream's directories hold, one line each ("directory tag type count value
// bytes"), with pointers followed: what a reader sees, whatever order the values were laid out in.
std::string DumpDirectories(const std::vector<uint8_t>& bytes)
{
    // A first byte of 'M' selects big-endian; anything else, including an empty stream, is read as
    // little-endian.
    const TByteReader r(bytes,
                        !bytes.empty() && bytes[0] == 'M' ? TByteOrder::BigEndian : TByteOrder::LittleEndian);
    std::string out;
    // Prints one directory: its 2-byte entry count, then 12-byte entries (tag, type, count, value
    // or offset), then the 4-byte next pointer. The pointers 34665, 34853 and 40965 are followed
    // recursively.
    const std::function<void(const char*, uint64_t)> dir = [&](const char* name, uint64_t at) {
        const auto count = r.U16(at);
        // The count is optional; if it cannot be read, the directory is printed as unreadable. A
        // count of 0 prints no entries but still reads the next pointer.
        if (!count) {
            out += std::string(name) + " unreadable\n";
            return;
        }
        for (uint64_t i = 0; i < *count; ++i) {
            const uint64_t e = at + 2 + 12 * i;
            const uint16_t tag = *r.U16(e), type = *r.U16(e + 2);
            const uint32_t n = *r.U32(e + 4);
            const uint64_t size = uint64_t(n) * TIFFTypeSize(type);
            // Values of 4 bytes or fewer sit in the entry itself at e + 8; larger ones sit at the
            // offset stored there.
            const uint64_t valueAt = size > 4 ? *r.U32(e + 8) : e + 8;
            char head[64];
            std::snprintf(head, sizeof head, "%s %u %u %u ", name, tag, type, n);
            out += head;
            const char* sub = tag == 34665   ? "exif"
                              : tag == 34853 ? "gps"
                              : tag == 40965 ? "interop"
                                             : nullptr;
            if (sub) {
                out += "->\n";
                // A sub-directory pointer prints "->" instead of its value and is followed by that
                // directory's own lines.
                dir(sub, *r.U32(e + 8));
                continue;
            }
            const auto value = r.Bytes(valueAt, size);
            for (uint8_t b : value ? *value : std::span<const uint8_t>()) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", b);
                out += hex;
            }
            // A value that lies past the end of the stream prints "outside" in place of its hex.
            out += value ? "\n" : "outside\n";
        }
        // A nonzero next pointer prints "next", anything else "end"; the dump stops there without
        // following the chain.
        out += std::string(name) + (r.U32(at + 2 + 12ull * *count).value_or(0) ? " next\n" : " end\n");
    };
    if (const auto first = r.U32(4))
        dir("ifd0", *first);
    return out;
}

std::vector<uint8_t> InsertedBigEndian(const TIOParamsVals& r)
{
    // A one-page big-endian file into which the record is inserted. The dumps end in "ifd0 next",
    // so the new directory comes first and links to the old page.
    TiffBuilder page(true);
    page.Long(0, 256, {8}).Long(0, 257, {8});
    TTiffOutStream stream(page.Build(), TByteOrder::BigEndian);
    TProgressRec progress;
    WriteTiffStream(stream, true, nullptr, progress, r);
    // As in NewStream, an aborted write yields an empty vector.
    return progress.Aborting ? std::vector<uint8_t>() : std::move(stream.Data);
}

} // namespace

// What a directory made anew holds, pinned entry by entry for records of each kind: the first
// directory's fixed unit and orientation, the Exif fields written even when 0, GPS values with and
// without their references, the TIFF fields of a file without Exif, both byte orders.
TEST(TiffWriterTest, NewDirectoriesHoldTheseEntries)
{
    struct Case
    {
        const char* Name;
        std::function<void(TIOParamsVals&)> Setup;
        std::function<std::vector<uint8_t>(const TIOParamsVals&)> Write;
        const char* Expected;
    };
    // An empty record still writes orientation 1 (274) and unit 2 (296). With the Exif flag it
    // also writes ten Exif fields, including zeros, with rationals as 0/1000000.
    const Case cases[] = {
        {"empty record", [](TIOParamsVals&) {}, NewStream, R"(
ifd0 274 3 1 0100
ifd0 296 3 1 0200
ifd0 end
)"},
        {"empty record with Exif", [](TIOParamsVals& r) { r.EXIF_HASEXIF = true; }, NewStream, R"(
ifd0 274 3 1 0100
ifd0 296 3 1 0200
ifd0 34665 4 1 ->
exif 34850 3 1 0000
exif 37377 10 1 0000000040420f00
exif 37378 5 1 0000000040420f00
exif 37379 10 1 0000000040420f00
exif 37380 10 1 0000000040420f00
exif 37381 5 1 0000000040420f00
exif 37382 5 1 0000000040420f00
exif 37383 3 1 0000
exif 37384 3 1 0000
exif 37385 3 1 0000
exif end
ifd0 end
)"},
        {"every field", Populate, NewStream, R"(
ifd0 270 2 27 7465787420455849465f494d4147454445534352495054494f4e00
ifd0 271 2 15 7465787420455849465f4d414b4500
ifd0 272 2 16 7465787420455849465f4d4f44454c00
ifd0 274 3 1 0600
ifd0 282 5 1 4800000001000000
ifd0 283 5 1 2c01000001000000
ifd0 296 3 1 0200
ifd0 305 2 19 7465787420455849465f534f46545741524500
ifd0 306 2 19 7465787420455849465f4441544554494d4500
ifd0 315 2 17 7465787420455849465f41525449535400
ifd0 316 2 5 686f737400
ifd0 318 5 2 a0acb90340420f00e0eec80340420f00
ifd0 319 5 6 2031d80340420f006073e70340420f00a0b5f60340420f00e0f7050440420f00203a150440420f00607c240440420f00
ifd0 529 5 3 a0be330440420f00e000430440420f002043520440420f00
ifd0 531 3 1 0300
ifd0 532 5 6 6085610440420f00a0c7700440420f00e009800440420f00204c8f0440420f00608e9e0440420f00a0d0ad0440420f00
ifd0 18246 3 1 0400
ifd0 33432 2 20 7465787420455849465f434f5059524947485400
ifd0 34665 4 1 ->
exif 33434 5 1 50e8560240420f00
exif 33437 5 1 b0cb6d0240420f00
exif 34850 3 1 0500
exif 34855 3 2 c8009001
exif 36864 7 4 30323331
exif 36867 2 27 7465787420455849465f4441544554494d454f524947494e414c00
exif 36868 2 28 7465787420455849465f4441544554494d454449474954495a454400
exif 37122 5 1 10af840240420f00
exif 37377 10 1 2098caff40420f00
exif 37378 5 1 d075b20240420f00
exif 37379 10 1 30edecff40420f00
exif 37380 10 1 d5d3f5ff40420f00
exif 37381 5 1 f01ff70240420f00
exif 37382 5 1 50030e0340420f00
exif 37383 3 1 0600
exif 37384 3 1 0700
exif 37385 3 1 0100
exif 37386 5 1 b0e6240340420f00
exif 37500 7 10 4d414b45520102030405
exif 37510 7 17 41534349490000006120636f6d6d656e74
exif 37520 2 21 7465787420455849465f53554253454354494d4500
exif 37521 2 29 7465787420455849465f53554253454354494d454f524947494e414c00
exif 37522 2 30 7465787420455849465f53554253454354494d454449474954495a454400
exif 40960 7 4 30313030
exif 40961 3 1 0200
exif 40962 4 1 70110100
exif 40963 3 1 e001
exif 40964 2 27 7465787420455849465f52454c41544544534f554e4446494c4500
exif 40965 4 1 ->
interop 1 2 4 52393800
interop 2 7 4 30313030
interop end
exif 41486 5 1 10ca3b0340420f00
exif 41487 5 1 70ad520340420f00
exif 41488 3 1 0500
exif 41493 5 1 d090690340420f00
exif 41495 3 1 0600
exif 41728 7 1 03
exif 41729 7 1 01
exif 41986 3 1 0200
exif 41987 3 1 0300
exif 41988 5 1 3074800340420f00
exif 41989 3 1 0400
exif 41990 3 1 0500
exif 41991 3 1 0600
exif 41992 3 1 0700
exif 41993 3 1 0100
exif 41994 3 1 0200
exif 41996 3 1 0300
exif 42016 2 24 7465787420455849465f494d414745554e49515545494400
exif 42033 2 7 534e3132333400
exif 42034 5 1 0100000002000000
exif end
ifd0 34853 4 1 ->
gps 0 1 4 02030000
gps 1 2 2 4e00
gps 2 5 3 9057970340420f00f03aae0340420f00501ec50340420f00
gps 3 2 2 5700
gps 4 5 3 b001dc0340420f0010e5f20340420f0070c8090440420f00
gps 5 1 1 01
gps 6 5 1 5066e211a0860100
gps 7 5 3 308f370440420f0090724e0440420f00f055650440420f00
gps 8 2 24 7465787420455849465f475053534154454c4c4954455300
gps 9 2 2 4b00
gps 10 2 2 4b00
gps 11 5 1 50397c0440420f00
gps 12 2 2 4b00
gps 13 5 1 b01c930440420f00
gps 14 2 2 4b00
gps 15 5 1 1000aa0440420f00
gps 16 2 2 4b00
gps 17 5 1 70e3c00440420f00
gps 18 2 22 7465787420455849465f4750534d4150444154554d00
gps 19 2 2 4b00
gps 20 5 3 d0c6d70440420f0030aaee0440420f00908d050540420f00
gps 21 2 2 4b00
gps 22 5 3 f0701c0540420f005054330540420f00b0374a0540420f00
gps 23 2 2 4b00
gps 24 5 1 101b610540420f00
gps 25 2 2 4b00
gps 26 5 1 70fe770540420f00
gps 27 7 3 475053
gps 29 2 11 323032343a30353a303600
gps end
ifd0 40091 1 32 77006900640065002000e900200045005800490046005f005800500054000000
ifd0 40092 1 32 77006900640065002000e900200045005800490046005f005800500043000000
ifd0 40093 1 32 77006900640065002000e900200045005800490046005f005800500041000000
ifd0 40094 1 32 77006900640065002000e900200045005800490046005f00580050004b000000
ifd0 40095 1 32 77006900640065002000e900200045005800490046005f005800500053000000
ifd0 end
)"},
        {"every field into a big-endian file", Populate, InsertedBigEndian, R"(
ifd0 270 2 27 7465787420455849465f494d4147454445534352495054494f4e00
ifd0 271 2 15 7465787420455849465f4d414b4500
ifd0 272 2 16 7465787420455849465f4d4f44454c00
ifd0 274 3 1 0006
ifd0 282 5 1 0000004800000001
ifd0 283 5 1 0000012c00000001
ifd0 296 3 1 0002
ifd0 305 2 19 7465787420455849465f534f46545741524500
ifd0 306 2 19 7465787420455849465f4441544554494d4500
ifd0 315 2 17 7465787420455849465f41525449535400
ifd0 316 2 5 686f737400
ifd0 318 5 2 03b9aca0000f424003c8eee0000f4240
ifd0 319 5 6 03d83120000f424003e77360000f424003f6b5a0000f42400405f7e0000f424004153a20000f424004247c60000f4240
ifd0 529 5 3 0433bea0000f4240044300e0000f424004524320000f4240
ifd0 531 3 1 0003
ifd0 532 5 6 04618560000f42400470c7a0000f4240048009e0000f4240048f4c20000f4240049e8e60000f424004add0a0000f4240
ifd0 18246 3 1 0004
ifd0 33432 2 20 7465787420455849465f434f5059524947485400
ifd0 34665 4 1 ->
exif 33434 5 1 0256e850000f4240
exif 33437 5 1 026dcbb0000f4240
exif 34850 3 1 0005
exif 34855 3 2 00c80190
exif 36864 7 4 30323331
exif 36867 2 27 7465787420455849465f4441544554494d454f524947494e414c00
exif 36868 2 28 7465787420455849465f4441544554494d454449474954495a454400
exif 37122 5 1 0284af10000f4240
exif 37377 10 1 ffca9820000f4240
exif 37378 5 1 02b275d0000f4240
exif 37379 10 1 ffeced30000f4240
exif 37380 10 1 fff5d3d5000f4240
exif 37381 5 1 02f71ff0000f4240
exif 37382 5 1 030e0350000f4240
exif 37383 3 1 0006
exif 37384 3 1 0007
exif 37385 3 1 0001
exif 37386 5 1 0324e6b0000f4240
exif 37500 7 10 4d414b45520102030405
exif 37510 7 17 41534349490000006120636f6d6d656e74
exif 37520 2 21 7465787420455849465f53554253454354494d4500
exif 37521 2 29 7465787420455849465f53554253454354494d454f524947494e414c00
exif 37522 2 30 7465787420455849465f53554253454354494d454449474954495a454400
exif 40960 7 4 30313030
exif 40961 3 1 0002
exif 40962 4 1 00011170
exif 40963 3 1 01e0
exif 40964 2 27 7465787420455849465f52454c41544544534f554e4446494c4500
exif 40965 4 1 ->
interop 1 2 4 52393800
interop 2 7 4 30313030
interop end
exif 41486 5 1 033bca10000f4240
exif 41487 5 1 0352ad70000f4240
exif 41488 3 1 0005
exif 41493 5 1 036990d0000f4240
exif 41495 3 1 0006
exif 41728 7 1 03
exif 41729 7 1 01
exif 41986 3 1 0002
exif 41987 3 1 0003
exif 41988 5 1 03807430000f4240
exif 41989 3 1 0004
exif 41990 3 1 0005
exif 41991 3 1 0006
exif 41992 3 1 0007
exif 41993 3 1 0001
exif 41994 3 1 0002
exif 41996 3 1 0003
exif 42016 2 24 7465787420455849465f494d414745554e49515545494400
exif 42033 2 7 534e3132333400
exif 42034 5 1 0000000100000002
exif end
ifd0 34853 4 1 ->
gps 0 1 4 02030000
gps 1 2 2 4e00
gps 2 5 3 03975790000f424003ae3af0000f424003c51e50000f4240
gps 3 2 2 5700
gps 4 5 3 03dc01b0000f424003f2e510000f42400409c870000f4240
gps 5 1 1 01
gps 6 5 1 11e26650000186a0
gps 7 5 3 04378f30000f4240044e7290000f4240046555f0000f4240
gps 8 2 24 7465787420455849465f475053534154454c4c4954455300
gps 9 2 2 4b00
gps 10 2 2 4b00
gps 11 5 1 047c3950000f4240
gps 12 2 2 4b00
gps 13 5 1 04931cb0000f4240
gps 14 2 2 4b00
gps 15 5 1 04aa0010000f4240
gps 16 2 2 4b00
gps 17 5 1 04c0e370000f4240
gps 18 2 22 7465787420455849465f4750534d4150444154554d00
gps 19 2 2 4b00
gps 20 5 3 04d7c6d0000f424004eeaa30000f424005058d90000f4240
gps 21 2 2 4b00
gps 22 5 3 051c70f0000f424005335450000f4240054a37b0000f4240
gps 23 2 2 4b00
gps 24 5 1 05611b10000f4240
gps 25 2 2 4b00
gps 26 5 1 0577fe70000f4240
gps 27 7 3 475053
gps 29 2 11 323032343a30353a303600
gps end
ifd0 40091 1 32 77006900640065002000e900200045005800490046005f005800500054000000
ifd0 40092 1 32 77006900640065002000e900200045005800490046005f005800500043000000
ifd0 40093 1 32 77006900640065002000e900200045005800490046005f005800500041000000
ifd0 40094 1 32 77006900640065002000e900200045005800490046005f00580050004b000000
ifd0 40095 1 32 77006900640065002000e900200045005800490046005f005800500053000000
ifd0 next
)"},
        {"zeros that are values",
         [](TIOParamsVals& r) {
             r.EXIF_HASEXIF = true;
             // Orientation 0 and XP rating 0 are written as zeros (274 and 18246), unlike in the
             // empty record, which writes orientation 1 and no rating.
             r.TIFF_ORIENTATION = 0;
             // A digital zoom ratio of 0 is written (41988), while the 35 mm focal length of 0 is
             // left out.
             r.EXIF_DIGITALZOOMRATIO = 0;
             r.EXIF_FOCALLENGTHIN35MMFILM = 0;
             r.EXIF_XPRATING = 0;
             // With the latitude reference given, the latitude is written as three zero rationals.
             // The longitude has no reference, so the longitude of 0 is left out.
             r.EXIF_GPSLATITUDEREF = "N";
             r.EXIF_GPSLONGITUDEDEGREES = 0;
             // Altitude reference 1 brings the altitude (tag 6) in as 0, and speed reference "K"
             // brings the speed (tag 13) in the same way.
             r.EXIF_GPSALTITUDEREF = "1";
             r.EXIF_GPSDATESTAMP = "2024:01:02";
             r.EXIF_GPSSPEEDREF = "K";
         },
         NewStream, R"(
ifd0 274 3 1 0000
ifd0 296 3 1 0200
ifd0 18246 3 1 0000
ifd0 34665 4 1 ->
exif 34850 3 1 0000
exif 37377 10 1 0000000040420f00
exif 37378 5 1 0000000040420f00
exif 37379 10 1 0000000040420f00
exif 37380 10 1 0000000040420f00
exif 37381 5 1 0000000040420f00
exif 37382 5 1 0000000040420f00
exif 37383 3 1 0000
exif 37384 3 1 0000
exif 37385 3 1 0000
exif 41988 5 1 0000000040420f00
exif end
ifd0 34853 4 1 ->
gps 1 2 2 4e00
gps 2 5 3 0000000040420f000000000040420f000000000040420f00
gps 5 1 1 01
gps 6 5 1 0000000040420f00
gps 7 5 3 0000000040420f000000000040420f000000000040420f00
gps 12 2 2 4b00
gps 13 5 1 0000000040420f00
gps 29 2 11 323032343a30313a303200
gps end
ifd0 end
)"},
        {"GPS with references, no Exif",
         [](TIOParamsVals& r) {
             r.TIFF_IMAGEDESCRIPTION = "A scanned page";
             // DPIX and DPIY are set directly and come out as 300/1 and 150/1 in the first
             // directory.
             r.DPIX = 300;
             r.DPIY = 150;
             r.TIFF_ORIENTATION = 3;
             r.EXIF_GPSVERSIONID = "2.2.0.0";
             r.EXIF_GPSLATITUDEREF = "S";
             r.EXIF_GPSLATITUDEDEGREES = 33;
             // 52.5 minutes becomes 52500000/1000000, and the seconds are written as 0 because the
             // degrees are given.
             r.EXIF_GPSLATITUDEMINUTES = 52.5;
             r.EXIF_GPSLONGITUDEREF = std::string("E\0", 2);
             r.EXIF_GPSLONGITUDEDEGREES = 151;
             r.EXIF_GPSALTITUDE = 12.5;
             // The image direction (tag 17) is written without its reference (tag 16).
             r.EXIF_GPSIMGDIRECTION = 270;
             r.EXIF_GPSMAPDATUM = "WGS-84";
         },
         InsertedBigEndian, R"(
ifd0 270 2 15 41207363616e6e6564207061676500
ifd0 274 3 1 0003
ifd0 282 5 1 0000012c00000001
ifd0 283 5 1 0000009600000001
ifd0 296 3 1 0002
ifd0 34853 4 1 ->
gps 0 1 4 02020000
gps 1 2 2 5300
gps 2 5 3 01f78a40000f424003211620000f424000000000000f4240
gps 3 2 2 4500
gps 4 5 3 090013c0000f424000000000000f424000000000000f4240
gps 5 1 1 00
gps 6 5 1 00bebc20000f4240
gps 17 5 1 1017df80000f4240
gps 18 2 7 5747532d383400
gps end
ifd0 next
)"},
        // Resolutions read in centimetres are written per inch, as the unit says.
        {"resolution read per centimetre",
         [](TIOParamsVals& r) {
             r.EXIF_HASEXIF = true;
             r.EXIF_RESOLUTIONUNIT = 3;
             // The dump shows 72.4 written as 72/1 and 300 as 300/1, with the unit given as 2.
             r.EXIF_XRESOLUTION = 72.4;
             r.EXIF_YRESOLUTION = 300;
         },
         NewStream, R"(
ifd0 274 3 1 0100
ifd0 282 5 1 4800000001000000
ifd0 283 5 1 2c01000001000000
ifd0 296 3 1 0200
ifd0 34665 4 1 ->
exif 34850 3 1 0000
exif 37377 10 1 0000000040420f00
exif 37378 5 1 0000000040420f00
exif 37379 10 1 0000000040420f00
exif 37380 10 1 0000000040420f00
exif 37381 5 1 0000000040420f00
exif 37382 5 1 0000000040420f00
exif 37383 3 1 0000
exif 37384 3 1 0000
exif 37385 3 1 0000
exif end
ifd0 end
)"},
        // Typed as 0 beside other GPS values: the equator, not an absent latitude.
        {"a latitude typed as 0",
         [](TIOParamsVals& r) {
             r.EXIF_GPSLONGITUDEREF = "E";
             r.EXIF_GPSLONGITUDEDEGREES = 151;
             // MarkExifZeroEdit marks the latitude degrees as typed 0, so the latitude is written
             // as 0/0/0 even without a latitude reference.
             MarkExifZeroEdit(r, &TIOParamsVals::EXIF_GPSLATITUDEDEGREES);
         },
         NewStream, R"(
ifd0 274 3 1 0100
ifd0 296 3 1 0200
ifd0 34853 4 1 ->
gps 2 5 3 0000000040420f000000000040420f000000000040420f00
gps 3 2 2 4500
gps 4 5 3 c013000940420f000000000040420f000000000040420f00
gps 5 1 1 00
gps end
ifd0 end
)"},
        // Short texts end in their NUL as the TIFF standard asks ("Leo" is 4 bytes, inline).
        {"Exif block of a JPEG without Exif",
         [](TIOParamsVals& r) {
             r.EXIF_MAKE = "Leo";
             r.EXIF_ARTIST = "Ann Example";
             // The embedded NUL is kept: 7 bytes plus the final NUL gives count 8.
             r.EXIF_COPYRIGHT = std::string("Ann\0Bob", 7);
             // "Title" is five UTF-16 characters plus a two-byte terminator, giving 12 bytes.
             r.EXIF_XPTITLE = u"Title";
             r.EXIF_XPRATING = 4;
             r.EXIF_WHITEPOINT[0] = 0.3127;
             r.EXIF_WHITEPOINT[1] = 0.329;
             // The white point gives two rationals (318) and the positioning gives 531 = 2. With
             // the Exif flag off, no Exif pointer is written.
             r.EXIF_YCBCRPOSITIONING = 2;
             r.TIFF_ORIENTATION = 6;
         },
         [](const TIOParamsVals& r) { return BuildExifTiffBlock(r); }, R"(
ifd0 271 2 4 4c656f00
ifd0 274 3 1 0600
ifd0 296 3 1 0200
ifd0 315 2 12 416e6e204578616d706c6500
ifd0 318 5 2 7cc5040040420f002805050040420f00
ifd0 531 3 1 0200
ifd0 18246 3 1 0400
ifd0 33432 2 8 416e6e00426f6200
ifd0 40091 1 12 5400690074006c0065000000
ifd0 end
)"},
    };
    for (const Case& c : cases) {
        TIOParamsVals r;
        c.Setup(r);
        const std::vector<uint8_t> bytes = c.Write(r);
        ASSERT_FALSE(bytes.empty()) << c.Name;
        // The expected raw strings begin with a newline, so the dump is prefixed with one to
        // match.
        EXPECT_EQ("\n" + DumpDirectories(bytes), c.Expected) << c.Name;
    }
}
