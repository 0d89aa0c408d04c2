// The TIFF and Exif directory reader: field values by tag and type in both byte orders, malformed
// structures, sub-directories and pages, and what the record keeps of tags it has no field for.
#include "metadata/TiffReader.h"

#include "TiffFixture.h"
#include "metadata/IOParams.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using tifffixture::Bytes;
using tifffixture::TiffBuilder;
using tifffixture::ToBytes;

// Outcome of one read: the record the reader filled, and whether its progress record ended with
// the abort flag set.
struct TRead
{
    std::unique_ptr<TIOParamsVals> Rec = std::make_unique<TIOParamsVals>();
    bool Aborted = false;
};

// Creates a fresh record, lets setup preset fields the reader consults, such as the page index or
// sub-index, then runs ReadTiffStream over the bytes with a new progress record. For example,
// PagesAndSubDirectories passes a setup that calls SetImageIndex(1) before the stream is read.
TRead Read(const Bytes& bytes, const TTiffReadOptions& options = {},
           const std::function<void(TIOParamsVals&)>& setup = {})
{
    TRead r;
    // Most callers pass no setup, and calling an empty std::function throws bad_function_call, so
    // the call is guarded.
    if (setup)
        setup(*r.Rec);
    TProgressRec progress;
    // The reader fills the record in place; the abort state is taken from the progress record
    // afterwards, not from a return value.
    ReadTiffStream(TByteReader(bytes), options, progress, *r.Rec);
    r.Aborted = progress.Aborting;
    return r;
}

// Width and height, so that the abort flag only speaks of the structure.
void Image(TiffBuilder& t, int ifd = 0)
{
    // Chained so both entries land in the directory given by ifd. Cases that skip this call, such
    // as NoImageSize and ZeroLengthFirstDirectory, expect the read to abort.
    t.Short(ifd, 256, {4}).Short(ifd, 257, {3});
}

// Each call adds a new directory and one more pointer entry in the first directory, then returns
// the new directory's index for adding entries to it.
int ExifDir(TiffBuilder& t)
{
    const int exif = t.AddIfd();
    t.SubIfd(0, 34665, exif);
    return exif;
}

// Same as ExifDir, but linked through tag 34853, which the GPS checks read from.
int GpsDir(TiffBuilder& t)
{
    const int gps = t.AddIfd();
    t.SubIfd(0, 34853, gps);
    return gps;
}

// Builds the raw value bytes that kept entries are compared against; with nul set, the stored
// terminator is added. "host" gives 5 bytes, matching the count of 5 at the entry check below.
std::vector<uint8_t> ToBytesVec(std::string_view text, bool nul)
{
    std::vector<uint8_t> v(text.begin(), text.end());
    if (nul)
        v.push_back(0);
    return v;
}

// Gives the two's-complement bit pattern of a negative value, so the builder's unsigned rational
// parts can carry SRATIONAL data: -7 becomes 0xFFFFFFF9.
uint32_t Neg(int32_t v)
{
    return uint32_t(v);
}

// Two-byte little-endian characters of an ASCII text (the XP tags are UTF-16LE in either file order).
Bytes Utf16(std::string_view text, int nuls)
{
    Bytes out;
    for (char c : text) {
        out.push_back(uint8_t(c));
        out.push_back(0);
    }
    // Adds 2 × nuls zero bytes, so each terminator is one whole UTF-16 unit. Utf16("Hi", 0) gives
    // H,0,i,0.
    out.insert(out.end(), size_t(2 * nuls), 0);
    return out;
}

// One field case: Build adds entries to a builder that already holds the image size, and Check
// inspects the record. Each case runs once in each byte order.
struct TFieldCase
{
    const char* Name;
    std::function<void(TiffBuilder&)> Build;
    std::function<void(const TIOParamsVals&)> Check;
};

const std::vector<TFieldCase> FieldCases = {
    {"OrientationShortSix", [](TiffBuilder& t) { t.Short(0, 274, {6}); },
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.EXIF_ORIENTATION, 6);
         EXPECT_EQ(r.TIFF_ORIENTATION, 6);
     }},
    {"GpsReferenceKeepsNulAndVersionIsDotted",
     [](TiffBuilder& t) {
         // The checks below show what each GPS tag maps to: 0 version, 1 and 3 the latitude and
         // longitude references, 2 the latitude, 5 and 6 the altitude reference and altitude, 18
         // the map datum.
         const int gps = GpsDir(t);
         t.Byte(gps, 0, {2, 2, 0, 0});
         t.Ascii(gps, 1, "N");
         t.Rational(gps, 2, {{43, 1}, {28, 1}, {2, 100}});
         t.Ascii(gps, 3, "E");
         t.Byte(gps, 5, {1});
         t.Rational(gps, 6, {{1234, 10}});
         t.Ascii(gps, 18, "WGS-84");
     },
     [](const TIOParamsVals& r) {
         // The reference keeps its whole stored count, text plus NUL, as 2 bytes, unlike the texts
         // in TextsEndAtTheirFirstNul that stop at their NUL.
         EXPECT_EQ(r.EXIF_GPSLATITUDEREF, std::string("N\0", 2));
         EXPECT_EQ(r.EXIF_GPSLONGITUDEREF, std::string("E\0", 2));
         // The version bytes are joined with dots, the same form BytesToDotted gives in
         // DottedBytes.
         EXPECT_EQ(r.EXIF_GPSVERSIONID, "2.2.0.0");
         EXPECT_DOUBLE_EQ(r.EXIF_GPSLATITUDEDEGREES, 43.0);
         EXPECT_DOUBLE_EQ(r.EXIF_GPSLATITUDEMINUTES, 28.0);
         // 2/100 = 0.02; each of the three rationals goes to its own field.
         EXPECT_DOUBLE_EQ(r.EXIF_GPSLATITUDESECONDS, 0.02);
         // The altitude reference byte 1 reads back as the text "1"; with no such tag it is "0",
         // as AbsentTagsReadTheirDefaults shows.
         EXPECT_EQ(r.EXIF_GPSALTITUDEREF, "1");
         EXPECT_DOUBLE_EQ(r.EXIF_GPSALTITUDE, 123.4);
         EXPECT_EQ(r.EXIF_GPSMAPDATUM, "WGS-84");
     }},
    {"ResolutionInCentimetres",
     [](TiffBuilder& t) {
         // Tag 296 set to 3 makes both resolutions per-centimetre values of 28.
         t.Rational(0, 282, {{28, 1}}).Rational(0, 283, {{28, 1}}).Short(0, 296, {3});
     },
     [](const TIOParamsVals& r) {
         // Values are turned into per-inch ones: 28 × 2.54 = 71.12, and DPIX holds 71.
         EXPECT_DOUBLE_EQ(r.EXIF_XRESOLUTION, 28 * 2.54);
         EXPECT_DOUBLE_EQ(r.EXIF_YRESOLUTION, 28 * 2.54);
         EXPECT_EQ(r.DPIX, 71);
         // The unit itself is kept as stored, 3, even though the values above were converted to
         // inches.
         EXPECT_EQ(r.EXIF_RESOLUTIONUNIT, 3);
     }},
    {"SignedBiasAndZeroDenominator",
     [](TiffBuilder& t) {
         const int exif = ExifDir(t);
         t.Rational(exif, 37380, {{Neg(-7), 10}}, TiffSRational);
         // A zero denominator does not give zero or infinity here: 5/0 reads as 5.0, the numerator
         // alone.
         t.Rational(exif, 33437, {{5, 0}});
     },
     [](const TIOParamsVals& r) {
         EXPECT_DOUBLE_EQ(r.EXIF_EXPOSUREBIASVALUE, -0.7);
         EXPECT_DOUBLE_EQ(r.EXIF_FNUMBER, 5.0);
     }},
    // RATIONAL is unsigned: 0xFFFFFFFF / 1 is the standard's "infinity" and must not turn into -1 or
    // into a near number; numerators above 2^31 are ordinary values.
    {"RationalUnsignedSRationalSigned",
     [](TiffBuilder& t) {
         const int exif = ExifDir(t);
         // Read as unsigned, 0xFFFFFFFF/1 is 4294967295.0. That double is exact, so the check
         // below uses EXPECT_EQ.
         t.Rational(exif, 37382, {{0xFFFFFFFFu, 1}});
         // Both parts are above 2^31 and still unsigned: 3000000000 / 1000000000 = 3.0.
         t.Rational(exif, 33434, {{3000000000u, 1000000000u}});
         // The same bits as SRATIONAL are -1/1 = -1.0.
         t.Rational(exif, 37379, {{0xFFFFFFFFu, 1}}, TiffSRational);
         // Two negative parts: -30 / -10 = 3.0.
         t.Rational(exif, 37377, {{Neg(-30), Neg(-10)}}, TiffSRational);
     },
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.EXIF_SUBJECTDISTANCE, 4294967295.0);
         EXPECT_DOUBLE_EQ(r.EXIF_EXPOSURETIME, 3.0);
         EXPECT_DOUBLE_EQ(r.EXIF_BRIGHTNESSVALUE, -1.0);
         EXPECT_DOUBLE_EQ(r.EXIF_SHUTTERSPEEDVALUE, 3.0);
     }},
    {"XpTextsOutOfLineAndInline",
     [](TiffBuilder& t) {
         // "Test" with its terminator is 10 bytes, too long for the 4-byte value field, so it is
         // stored out of line. "A" with its terminator is 4 bytes and is stored inline.
         t.Byte(0, 40091, Utf16("Test", 1));
         t.Byte(0, 40092, Utf16("A", 1));
         t.Byte(0, 40094, Utf16("one;two", 1));
     },
     [](const TIOParamsVals& r) {
         // The UTF-16 terminator is not part of the text that is read.
         EXPECT_EQ(r.EXIF_XPTITLE, u"Test");
         EXPECT_EQ(r.EXIF_XPCOMMENT, u"A");
         EXPECT_EQ(r.EXIF_XPKEYWORDS, u"one;two");
         // No author tag was added, so the field stays empty.
         EXPECT_EQ(r.EXIF_XPAUTHOR, u"");
     }},
    {"DescriptionFillsBothFields", [](TiffBuilder& t) { t.Ascii(0, 270, "Harbour"); },
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.TIFF_IMAGEDESCRIPTION, "Harbour");
         EXPECT_EQ(r.EXIF_IMAGEDESCRIPTION, "Harbour");
     }},
    {"AbsentTagsReadTheirDefaults", [](TiffBuilder& t) { ExifDir(t); },
     [](const TIOParamsVals& r) {
         // An empty Exif directory is enough for HASEXIF. Every other check here is the field's
         // value when its tag is absent: unit 2, orientation 1, rating -1, one image, and a DPIX
         // of 0 with no resolution stored.
         EXPECT_TRUE(r.EXIF_HASEXIF);
         EXPECT_EQ(r.EXIF_EXPOSUREMODE, 0);
         EXPECT_EQ(r.EXIF_SUBJECTDISTANCERANGE, 0);
         EXPECT_EQ(r.EXIF_DIGITALZOOMRATIO, 0.0);
         EXPECT_EQ(r.EXIF_GPSALTITUDEREF, "0");
         EXPECT_EQ(r.EXIF_XPRATING, -1);
         EXPECT_EQ(r.EXIF_RESOLUTIONUNIT, 2);
         EXPECT_EQ(r.EXIF_ORIENTATION, 1);
         EXPECT_EQ(r.DPIX, 0);
         EXPECT_EQ(r.IMAGECOUNT, 1);
     }},
    // A single ISO value must not read back as two equal ones (a save would then write "100, 100").
    {"SingleIsoHasNoSecondValue", [](TiffBuilder& t) { t.Short(ExifDir(t), 34855, {100}); },
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.GetIsoSpeedRating(0), 100);
         // With a single stored value, index 1 reads 0 rather than a copy of index 0.
         EXPECT_EQ(r.GetIsoSpeedRating(1), 0);
     }},
    {"TwoIsoValuesInline",
     [](TiffBuilder& t) {
         // Two shorts fill exactly the 4-byte value field, so they sit inline.
         t.Short(ExifDir(t), 34855, {100, 200});
     },
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.GetIsoSpeedRating(0), 100);
         EXPECT_EQ(r.GetIsoSpeedRating(1), 200);
     }},
    {"IsoOutOfLine",
     [](TiffBuilder& t) {
         // Three shorts take 6 bytes and are stored out of line; only the first two are read back
         // here.
         t.Short(ExifDir(t), 34855, {400, 800, 1600});
     },
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.GetIsoSpeedRating(0), 400);
         EXPECT_EQ(r.GetIsoSpeedRating(1), 800);
     }},
    // The comment is kept as stored: nothing trimmed, so a UTF-16 text keeps the NUL byte of its
    // last character.
    {"UserCommentAsciiKeptWhole",
     [](TiffBuilder& t) {
         // The 16 bytes split into an 8-byte code and an 8-byte comment, and each keeps its
         // trailing NULs.
         t.Undefined(ExifDir(t), 37510, ToBytes(std::string_view("ASCII\0\0\0Hello\0\0\0", 16)));
     },
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.EXIF_USERCOMMENTCODE, std::string("ASCII\0\0\0", 8));
         EXPECT_EQ(r.EXIF_USERCOMMENT, std::string("Hello\0\0\0", 8));
     }},
    {"UserCommentUnicodeKeepsLastByte",
     [](TiffBuilder& t) {
         // The 8-byte code is followed by H,0,i,0 with no terminator. The final 0 byte belongs to
         // 'i' and is kept.
         Bytes v = ToBytes(std::string_view("UNICODE\0", 8));
         tifffixture::Append(v, Utf16("Hi", 0));
         t.Undefined(ExifDir(t), 37510, v);
     },
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.EXIF_USERCOMMENTCODE, std::string("UNICODE\0", 8));
         EXPECT_EQ(r.EXIF_USERCOMMENT, std::string("H\0i\0", 4));
     }},
    {"IntegersOfEachType",
     [](TiffBuilder& t) {
         const int exif = ExifDir(t);
         t.Long(exif, 40962, {4000});
         t.Short(exif, 40963, {3000});
         // A single UNDEFINED byte reads as the integer it holds, here 3.
         t.Undefined(exif, 41728, {3});
         t.Undefined(exif, 41729, {1});
         // Four UNDEFINED bytes are read as text, not as a number.
         t.Undefined(exif, 36864, ToBytes("0230"));
         t.Short(exif, 41986, {1});
         // Tags in the first directory, 18246 and 531, are checked as the rating and the
         // positioning fields.
         t.Short(0, 18246, {4});
         t.Short(0, 531, {2});
     },
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.EXIF_EXIFIMAGEWIDTH, 4000);
         EXPECT_EQ(r.EXIF_EXIFIMAGEHEIGHT, 3000);
         EXPECT_EQ(r.EXIF_FILESOURCE, 3);
         EXPECT_EQ(r.EXIF_SCENETYPE, 1);
         EXPECT_EQ(r.EXIF_EXIFVERSION, "0230");
         EXPECT_EQ(r.EXIF_EXPOSUREMODE, 1);
         EXPECT_EQ(r.EXIF_XPRATING, 4);
         EXPECT_EQ(r.EXIF_YCBCRPOSITIONING, 2);
     }},
    {"RationalArrays",
     [](TiffBuilder& t) {
         // 3127/10000 = 0.3127 and 329/1000 = 0.329, taken by index.
         t.Rational(0, 318, {{3127, 10000}, {329, 1000}});
         // Six rationals; the checks read index 1 as 255 and index 4 as 128.
         t.Rational(0, 532, {{0, 1}, {255, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}});
     },
     [](const TIOParamsVals& r) {
         EXPECT_DOUBLE_EQ(r.GetWhitePoint(0), 0.3127);
         EXPECT_DOUBLE_EQ(r.GetWhitePoint(1), 0.329);
         EXPECT_DOUBLE_EQ(r.GetReferenceBlackWhite(1), 255.0);
         EXPECT_DOUBLE_EQ(r.GetReferenceBlackWhite(4), 128.0);
         // No chromaticity tag was added, so the value reads 0.0.
         EXPECT_DOUBLE_EQ(r.GetPrimaryChromaticity(0), 0.0);
     }},
    // A text ends at its first NUL (cameras leave buffer bytes behind it); only Copyright holds two
    // parts, photographer and editor, with a NUL between them.
    {"TextsEndAtTheirFirstNul",
     [](TiffBuilder& t) {
         // The count of 8 covers bytes after the first NUL, but only "Can" is kept.
         t.Add(0, 271, TiffAscii, 8, ToBytes(std::string_view("Can\0on\0\0", 8)));
         t.Add(0, 272, TiffAscii, 9, ToBytes(std::string_view("ION230\0F\0", 9)));
         t.Add(0, 315, TiffAscii, 4, ToBytes(std::string_view("AB\0C", 4)));
         // 28 stored bytes read as 27: the NUL between the two parts stays and the final NUL goes.
         t.Add(0, 33432, TiffAscii, 28, ToBytes(std::string_view("Ann Photographer\0Bob Editor\0", 28)));
         t.Ascii(ExifDir(t), 36867, "2024:05:06 07:08:09");
         // A text that starts with NUL reads as empty.
         t.Add(ExifDir(t), 42016, TiffAscii, 6, ToBytes(std::string_view("\0junk\0", 6)));
     },
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.EXIF_MAKE, "Can");
         EXPECT_EQ(r.EXIF_MODEL, "ION230");
         EXPECT_EQ(r.EXIF_ARTIST, "AB");
         EXPECT_EQ(r.EXIF_COPYRIGHT, std::string("Ann Photographer\0Bob Editor", 27));
         EXPECT_EQ(r.EXIF_DATETIMEORIGINAL, "2024:05:06 07:08:09");
         EXPECT_EQ(r.EXIF_IMAGEUNIQUEID, "");
     }},
    {"XmpAndIptcFromTheirTags",
     [](TiffBuilder& t) {
         t.Byte(0, 700, ToBytes("<x:xmpmeta>packet</x:xmpmeta>"));
         // The 0x78 byte and the two-byte length 5 correspond to the dataset 120 and the text
         // "Hello" checked below.
         t.Undefined(0, 33723, Bytes{0x1C, 0x02, 0x78, 0x00, 0x05, 'H', 'e', 'l', 'l', 'o'});
     },
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.XMP_INFO, "<x:xmpmeta>packet</x:xmpmeta>");
         ASSERT_EQ(r.IPTC_INFO.Count(), 1);
         EXPECT_EQ(r.IPTC_INFO.GetDataset(0), 120);
         EXPECT_EQ(r.IPTC_INFO.GetText(0), "Hello");
     }},
    {"XmpOfTypeAsciiIsNotTaken", [](TiffBuilder& t) { t.Ascii(0, 700, "<x:xmpmeta/>"); },
     [](const TIOParamsVals& r) { EXPECT_EQ(r.XMP_INFO, ""); }},
};

// Lets gtest print a failing case by its name instead of by the bytes of the struct.
void PrintTo(const TFieldCase& c, std::ostream* os)
{
    *os << c.Name;
}

// The second parameter picks the byte order: true builds a big-endian (MM) file.
class TiffFieldTest : public testing::TestWithParam<std::tuple<TFieldCase, bool>>
{
};

TEST_P(TiffFieldTest, ReadsTheField)
{
    // The image size goes in first, so an abort can only come from the entries the case adds.
    const auto& [c, big] = GetParam();
    TiffBuilder t(big);
    Image(t);
    c.Build(t);
    const TRead r = Read(t.Build());
    EXPECT_FALSE(r.Aborted);
    // TIFF_BYTEORDER reads 0 for a big-endian file and 1 for a little-endian one.
    EXPECT_EQ(r.Rec->TIFF_BYTEORDER, big ? 0 : 1);
    c.Check(*r.Rec);
}

// Every case runs in both byte orders. Test names get an _MM or _II suffix, and gtest names allow
// only letters, digits and underscores, so the case names contain no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, TiffFieldTest,
                         testing::Combine(testing::ValuesIn(FieldCases), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) ? "_MM" : "_II");
                         });

// Malformed structures: each gives its defined partial result (and no out-of-bounds read under ASan).
struct TMalformedCase
{
    // Make takes the byte order and returns the whole stream. Aborts is the abort flag the read
    // must end with. Options defaults to a default-built set unless a case gives its own.
    const char* Name;
    std::function<Bytes(bool big)> Make;
    bool Aborts;
    std::function<void(const TIOParamsVals&)> Check;
    TTiffReadOptions Options{};
};

const std::vector<TMalformedCase> MalformedCases = {
    {"TwoStepLoop",
     [](bool big) {
         TiffBuilder t(big);
         Image(t);
         t.Ascii(0, 271, "Canon");
         const int page = t.AddIfd();
         Image(t, page);
         // Page 0 links to page, and page links back to 0. The walk stops after two pages, and
         // neither the abort flag nor Make is lost.
         t.Next(0, page).Next(page, 0);
         return t.Build();
     },
     false,
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.TIFF_IMAGECOUNT, 2);
         EXPECT_EQ(r.EXIF_MAKE, "Canon");
     }},
    {"DirectoryPointsToItself",
     [](bool big) {
         TiffBuilder t(big);
         Image(t);
         // A directory that links to itself counts once.
         t.Next(0, 0);
         return t.Build();
     },
     false, [](const TIOParamsVals& r) { EXPECT_EQ(r.TIFF_IMAGECOUNT, 1); }},
    {"NextDirectoryPastTheEnd",
     [](bool big) {
         TiffBuilder t(big);
         Image(t);
         // A next-directory offset far past the end is ignored, not treated as an abort.
         t.NextOffset(0, 0x7FFFFF00);
         return t.Build();
     },
     false, [](const TIOParamsVals& r) { EXPECT_EQ(r.TIFF_IMAGECOUNT, 1); }},
    {"ValueOffsetPastTheEnd",
     [](bool big) {
         TiffBuilder t(big);
         Image(t);
         // Only the out-of-range entry is lost; the Model entry after it is still read.
         t.AtOffset(0, 271, TiffAscii, 20, 0x7FFFFFF0);
         t.Ascii(0, 272, "EOS 5D");
         return t.Build();
     },
     false,
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.EXIF_MAKE, "");
         EXPECT_EQ(r.EXIF_MODEL, "EOS 5D");
     }},
    // In 32 bits offset + size wraps to 8, inside the file; the value is outside and reads as absent.
    {"OffsetPlusSizeWraps",
     [](bool big) {
         TiffBuilder t(big);
         Image(t);
         t.AtOffset(0, 271, TiffAscii, 16, 0xFFFFFFF8u);
         // A rational is 8 bytes, so 0xFFFFFFFC + 8 also wraps, to 4.
         t.AtOffset(0, 33434, TiffRational, 1, 0xFFFFFFFCu);
         return t.Build();
     },
     false,
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.EXIF_MAKE, "");
         // Neither entry is kept among the first directory's stored tags either.
         EXPECT_TRUE(r.RawTags().Ifd0.empty());
     }},
    // count x 4 wraps to 4 in 32 bits, which would read as an inline value.
    {"CountTimesSizeWraps",
     [](bool big) {
         TiffBuilder t(big);
         Image(t);
         // 0x40000001 × 4 = 0x100000004, which wraps to 4, the same size as the four value bytes
         // given.
         t.Add(0, 0xC000, TiffLong, 0x40000001u, Bytes{1, 2, 3, 4});
         t.Add(0, 33723, TiffLong, 0x40000001u, Bytes{0x1C, 2, 0x78, 0});
         // An UNDEFINED count of 0xFFFFFFFF does not wrap, but it is far larger than the file.
         t.Add(0, 700, TiffUndefined, 0xFFFFFFFFu, Bytes{'<', 'x', ':', 'x'});
         return t.Build();
     },
     false,
     [](const TIOParamsVals& r) {
         // The wrapped entries are dropped everywhere: not kept as raw tags, no IPTC datasets, no
         // XMP.
         EXPECT_TRUE(r.RawTags().Ifd0.empty());
         EXPECT_EQ(r.IPTC_INFO.Count(), 0);
         EXPECT_EQ(r.XMP_INFO, "");
     }},
    // The table runs past the end: the entries that are there are read.
    {"EntryCountFFFF",
     [](bool big) {
         TiffBuilder t(big);
         Image(t);
         t.Ascii(0, 271, "Canon");
         // Declares 0xFFFF entries, many more than are written after the count.
         t.DeclareCount(0, 0xFFFF);
         return t.Build();
     },
     false, [](const TIOParamsVals& r) { EXPECT_EQ(r.EXIF_MAKE, "Canon"); }},
    {"ZeroLengthFirstDirectory",
     [](bool big) {
         TiffBuilder t(big);
         t.Ascii(0, 271, "Canon");
         // With no entries in the first directory, the read aborts, Make stays unread and no page
         // is counted.
         t.DeclareCount(0, 0);
         return t.Build();
     },
     true,
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.EXIF_MAKE, "");
         EXPECT_EQ(r.TIFF_IMAGECOUNT, 0);
     }},
    {"ZeroLengthExifDirectory",
     [](bool big) {
         TiffBuilder t(big);
         Image(t);
         const int exif = ExifDir(t);
         t.Rational(exif, 33434, {{1, 250}});
         // HASEXIF stays true, but the exposure entry, no longer counted, is not read.
         t.DeclareCount(exif, 0);
         return t.Build();
     },
     false,
     [](const TIOParamsVals& r) {
         EXPECT_TRUE(r.EXIF_HASEXIF);
         EXPECT_EQ(r.EXIF_EXPOSURETIME, 0.0);
     }},
    {"ExifPointerLoopsToFirstDirectory",
     [](bool big) {
         TiffBuilder t(big);
         Image(t);
         // Both pointers lead back to the first directory. Its 41986 entry is then read as the
         // Exif exposure mode, and the read ends without aborting.
         t.SubIfd(0, 34665, 0);
         t.SubIfd(0, 34853, 0);
         t.Short(0, 41986, {2});
         return t.Build();
     },
     false,
     [](const TIOParamsVals& r) {
         EXPECT_TRUE(r.EXIF_HASEXIF);
         EXPECT_EQ(r.EXIF_EXPOSUREMODE, 2);
     }},
    {"FirstOffsetZero",
     [](bool big) {
         TiffBuilder t(big);
         Image(t);
         Bytes b = t.Build();
         // Bytes 4 to 7 of the classic header hold the first directory's offset; clearing them
         // makes the read abort with no pages.
         std::fill(b.begin() + 4, b.begin() + 8, 0);
         return b;
     },
     true, [](const TIOParamsVals& r) { EXPECT_EQ(r.TIFF_IMAGECOUNT, 0); }},
    // A first directory inside the header would read the header's bytes as entries; the tree that
    // writers start from has no such directory either, so a save would drop what was read there.
    {"FirstOffsetInsideTheHeader",
     [](bool big) {
         TiffBuilder t(big);
         Image(t);
         t.Ascii(0, 271, "Canon");
         Bytes b = t.Build();
         // Sets the offset's low byte to 3; that byte is last in MM order and first in II order.
         b[big ? 7 : 4] = 3;
         return b;
     },
     true,
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.TIFF_IMAGECOUNT, 0);
         EXPECT_TRUE(r.RawTags().Empty());
     }},
    {"UnknownByteOrder",
     [](bool big) {
         TiffBuilder t(big);
         Image(t);
         Bytes b = t.Build();
         // Neither byte-order mark is recognised, so the read aborts before anything is read.
         b[0] = b[1] = 'X';
         return b;
     },
     true, [](const TIOParamsVals&) {}},
    {"EmptyStream", [](bool) { return Bytes{}; }, true, [](const TIOParamsVals&) {}},
    {"BitsPerSampleDiffer",
     [](bool big) {
         TiffBuilder t(big);
         Image(t);
         // Unequal bits per sample make the read abort, and Make is left unread.
         t.Short(0, 258, {8, 8, 16});
         t.Ascii(0, 271, "Canon");
         return t.Build();
     },
     true, [](const TIOParamsVals& r) { EXPECT_EQ(r.EXIF_MAKE, ""); }},
    {"NoImageSize",
     [](bool big) {
         // With no image size the read aborts, yet Make is already in the record, unlike the case
         // above.
         TiffBuilder t(big);
         t.Ascii(0, 271, "Canon");
         return t.Build();
     },
     true, [](const TIOParamsVals& r) { EXPECT_EQ(r.EXIF_MAKE, "Canon"); }},
    // Offsets count from the header; a value is checked where it really lies (base + offset), not
    // against the size seen from the header.
    {"HeaderInsideTheStream",
     [](bool big) {
         // The probe has the same layout with a dummy offset, so its size is the real file's size;
         // the offset value does not change the layout.
         TiffBuilder probe(big);
         Image(probe);
         probe.Ascii(0, 272, "EOS 40D");
         probe.AtOffset(0, 271, TiffAscii, 12, 0);
         const uint32_t size = uint32_t(probe.Build().size());
         TiffBuilder t(big);
         Image(t);
         t.Ascii(0, 272, "EOS 40D");
         // For this file, offset size - 4 plus the count of 12 ends at size + 8, past the TIFF
         // part's size. Seen from the stream start, with base 16, it ends at size + 24 in a stream
         // of size + 16 bytes. Either way it must read as absent.
         t.AtOffset(0, 271, TiffAscii, 12, size - 4);
         // Sixteen filler bytes before the header, matching the 16 in this case's options.
         Bytes b(16, 0xEE);
         tifffixture::Append(b, t.Build());
         return b;
     },
     false,
     [](const TIOParamsVals& r) {
         EXPECT_EQ(r.EXIF_MODEL, "EOS 40D");
         EXPECT_EQ(r.EXIF_MAKE, "");
     },
     TTiffReadOptions{true, 16, false}},
};

void PrintTo(const TMalformedCase& c, std::ostream* os)
{
    *os << c.Name;
}

class TiffMalformedTest : public testing::TestWithParam<std::tuple<TMalformedCase, bool>>
{
};

TEST_P(TiffMalformedTest, GivesThePartialResult)
{
    const auto& [c, big] = GetParam();
    const TRead r = Read(c.Make(big), c.Options);
    // The flag and the partial record both have to match the case.
    EXPECT_EQ(r.Aborted, c.Aborts);
    c.Check(*r.Rec);
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffMalformedTest,
                         testing::Combine(testing::ValuesIn(MalformedCases), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) ? "_MM" : "_II");
                         });

// A file cut at every length reads without harm; a text is either whole or absent, never garbage.
TEST(TiffReaderTest, TruncatedAtEveryLength)
{
    for (bool big : {false, true}) {
        TiffBuilder t(big);
        Image(t);
        t.Ascii(0, 271, "Canon").Ascii(0, 272, "Canon EOS 40D").Rational(0, 282, {{72, 1}});
        const int exif = ExifDir(t);
        t.Rational(exif, 33434, {{1, 250}}).Ascii(exif, 36867, "2008:05:30 15:56:01");
        // Forty zero bytes give the Exif directory an out-of-line value that many cut lengths
        // split.
        t.Undefined(exif, 37500, Bytes(40, 0));
        const int gps = GpsDir(t);
        t.Rational(gps, 2, {{43, 1}, {28, 1}, {2, 100}});
        const Bytes full = t.Build();
        // n runs up to and including the full size, so the whole file is read as well.
        for (size_t n = 0; n <= full.size(); ++n) {
            SCOPED_TRACE(testing::Message() << (big ? "MM" : "II") << " cut at " << n);
            // long(n) is the signed distance the iterator arithmetic takes.
            const TRead r = Read(Bytes(full.begin(), full.begin() + long(n)));
            EXPECT_TRUE(r.Rec->EXIF_MAKE.empty() || r.Rec->EXIF_MAKE == "Canon");
            EXPECT_TRUE(r.Rec->EXIF_MODEL.empty() || r.Rec->EXIF_MODEL == "Canon EOS 40D");
            EXPECT_TRUE(r.Rec->EXIF_DATETIMEORIGINAL.empty() ||
                        r.Rec->EXIF_DATETIMEORIGINAL == "2008:05:30 15:56:01");
            // 1/250 = 0.004, or 0.0 when the value was cut away.
            EXPECT_TRUE(r.Rec->EXIF_EXPOSURETIME == 0.0 || r.Rec->EXIF_EXPOSURETIME == 0.004);
            // Under 10 bytes, the 8-byte header and the 2-byte entry count cannot both be present.
            if (n < 10) {
                EXPECT_TRUE(r.Aborted);
            }
            if (n == full.size()) {
                EXPECT_FALSE(r.Aborted);
                EXPECT_EQ(r.Rec->EXIF_MAKE, "Canon");
                EXPECT_DOUBLE_EQ(r.Rec->EXIF_GPSLATITUDESECONDS, 0.02);
            }
        }
    }
}

TEST(TiffReaderTest, PagesAndSubDirectories)
{
    TiffBuilder t(true);
    Image(t);
    t.Ascii(0, 270, "first");
    const int second = t.AddIfd();
    Image(t, second);
    t.Ascii(second, 270, "second");
    const int third = t.AddIfd();
    Image(t, third);
    t.Ascii(third, 270, "third");
    // Only the three pages are chained; the sub-directory hangs off the second page through tag
    // 330, so it is not counted as a page.
    t.Next(0, second).Next(second, third);
    const int sub = t.AddIfd();
    Image(t, sub);
    t.Ascii(sub, 270, "sub page");
    t.SubIfd(second, 330, sub);
    const Bytes file = t.Build();

    // The index starts at zero, so 1 picks the page described as "second".
    const TRead pageTwo = Read(file, {}, [](TIOParamsVals& r) { r.SetImageIndex(1); });
    EXPECT_FALSE(pageTwo.Aborted);
    EXPECT_EQ(pageTwo.Rec->TIFF_IMAGEDESCRIPTION, "second");
    // The page count stays 3 whichever page or sub-directory is read.
    EXPECT_EQ(pageTwo.Rec->TIFF_IMAGECOUNT, 3);

    // The sub-index picks among the selected page's sub-directories, here the first one.
    const TRead subOfTwo = Read(file, {}, [](TIOParamsVals& r) {
        r.SetImageIndex(1);
        r.TIFF_SUBINDEX = 0;
    });
    EXPECT_EQ(subOfTwo.Rec->TIFF_IMAGEDESCRIPTION, "sub page");
    EXPECT_EQ(subOfTwo.Rec->TIFF_IMAGECOUNT, 3);

    // An index past the SubIFDs keeps the page itself.
    const TRead noSuchSub = Read(file, {}, [](TIOParamsVals& r) {
        r.SetImageIndex(1);
        r.TIFF_SUBINDEX = 1;
    });
    EXPECT_EQ(noSuchSub.Rec->TIFF_IMAGEDESCRIPTION, "second");

    // Index 3 is past the three pages, so the read aborts.
    const TRead beyond = Read(file, {}, [](TIOParamsVals& r) { r.SetImageIndex(3); });
    EXPECT_TRUE(beyond.Aborted);
}

// Tags without a field are kept as stored, by directory; pointers and image-data tags are not.
TEST(TiffReaderTest, KeepsTagsWithoutAField)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffBuilder t(big);
        Image(t);
        // Of these, only 316 is kept: 271 has a field and 273 is an image-data tag.
        t.Long(0, 273, {8}).Ascii(0, 316, "host").Ascii(0, 271, "Canon");
        const int exif = ExifDir(t);
        // 42034 + 100 = 42134 has no field and is kept. 33434 has one and is not.
        t.Ascii(exif, 42035, "LensMaker").Short(exif, 42034 + 100, {1, 2, 3}).Rational(exif, 33434, {{1, 8}});
        t.Undefined(exif, 37500, ToBytes("Nikon\0\2\0\0\0MM"));
        const int gps = GpsDir(t);
        t.Undefined(gps, 27, ToBytes("GPS-FIX-METHOD")).Ascii(gps, 1, "S");
        const int interop = t.AddIfd();
        // The Interop pointer sits in the Exif directory. Only the entry in the directory it
        // points to is kept.
        t.SubIfd(exif, 40965, interop);
        t.Ascii(interop, 1, "R98");
        const TRead r = Read(t.Build());
        const TRawExifTags& raw = r.Rec->RawTags();
        const TByteOrder order = big ? TByteOrder::BigEndian : TByteOrder::LittleEndian;

        ASSERT_EQ(raw.Ifd0.size(), 1u);
        // The kept entry holds tag, type, count (4 characters plus NUL), value bytes and the
        // file's byte order.
        EXPECT_EQ(raw.Ifd0[0], (TRawTiffEntry{316, TiffAscii, 5, ToBytesVec("host", true), order}));
        ASSERT_EQ(raw.Exif.size(), 2u);
        EXPECT_EQ(raw.Exif[0].Tag, 42035);
        EXPECT_EQ(raw.Exif[1].Tag, 42134);
        // Values stay in file byte order: the shorts 1, 2, 3 are 0,1,0,2,0,3 in MM and 1,0,2,0,3,0
        // in II.
        EXPECT_EQ(raw.Exif[1].Value,
                  big ? (std::vector<uint8_t>{0, 1, 0, 2, 0, 3}) : (std::vector<uint8_t>{1, 0, 2, 0, 3, 0}));
        ASSERT_EQ(raw.Gps.size(), 1u);
        EXPECT_EQ(raw.Gps[0].Tag, 27);
        ASSERT_EQ(raw.Interop.size(), 1u);
        EXPECT_EQ(raw.Interop[0].Value, ToBytesVec("R98", true));
        EXPECT_EQ(raw.MakerNote, ToBytesVec("Nikon\0\2\0\0\0MM", false));
        EXPECT_EQ(raw.MakerNoteOrder, order);
        // The offset is where the note lies in the file, so it is past the 8-byte header.
        EXPECT_GT(raw.MakerNoteOffset, 8u);
        // A note with a signature text of its own is not a directory: no block.
        EXPECT_TRUE(r.Rec->EXIF_MAKERNOTE.Block.empty());
    }
}

TEST(TiffReaderTest, ThumbnailModeTakesTheStoredJpeg)
{
    const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 3, 0xFF, 0xD9};
    // The JPEG goes after the directories; the layout does not depend on the offset's value.
    const auto make = [&](uint32_t jpegAt) {
        TiffBuilder t;
        t.Ascii(0, 271, "Canon");
        const int ifd1 = t.AddIfd();
        t.Next(0, ifd1);
        // Tag 259 is set to 6, and 513 and 514 give the JPEG's offset and length in the second
        // directory.
        t.Short(ifd1, 259, {6}).Long(ifd1, 513, {jpegAt}).Long(ifd1, 514, {uint32_t(jpeg.size())});
        return t.Build();
    };
    // The first build's size is where the appended JPEG begins, and it becomes the offset of the
    // second build.
    Bytes file = make(uint32_t(make(0).size()));
    tifffixture::Append(file, jpeg);
    const auto second = [](TIOParamsVals& rec) { rec.SetImageIndex(1); };

    // The third option, with index 1 selecting the second directory, returns the stored JPEG
    // bytes.
    const TRead r = Read(file, TTiffReadOptions{false, 0, true}, second);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Rec->EXIF_BITMAP.Data, jpeg);

    // Cut inside the JPEG: no thumbnail bytes rather than a part of them.
    const TRead cut = Read(Bytes(file.begin(), file.end() - 2), TTiffReadOptions{false, 0, true}, second);
    EXPECT_TRUE(cut.Rec->EXIF_BITMAP.Data.empty());

    TiffBuilder big;
    big.Ascii(0, 271, "Canon");
    const int large = big.AddIfd();
    big.Next(0, large);
    // A directory with 640 × 480 dimensions and no JPEG tags makes this mode abort.
    big.Long(large, 256, {640}).Long(large, 257, {480});
    const TRead tooLarge = Read(big.Build(), TTiffReadOptions{false, 0, true}, second);
    EXPECT_TRUE(tooLarge.Aborted);
}

TEST(TiffReaderTest, DottedBytes)
{
    const struct
    {
        std::string bytes;
        std::string dotted;
    } cases[] = {
        {std::string("\2\2\0\0", 4), "2.2.0.0"}, {"", ""}, {"\xFF", "255"}, {std::string("\0", 1), "0"}};
    for (const auto& c : cases) {
        // Each case must convert in both directions, including the empty string and a single zero
        // byte.
        EXPECT_EQ(BytesToDotted(c.bytes), c.dotted);
        EXPECT_EQ(DottedToBytes(c.dotted), c.bytes);
    }
    // Each part becomes one byte: 2, then 0 for "x", then 300 - 256 = 44 = 0x2C, then -1 as 0xFF.
    EXPECT_EQ(DottedToBytes("2.x.300.-1"), std::string("\2\0\x2C\xFF", 4));
    // An empty part between dots gives a 0 byte.
    EXPECT_EQ(DottedToBytes("1..2"), std::string("\1\0\2", 3));
}

} // namespace

// A tag stored twice reads as its first entry, whether the directory is in tag order (looked up by
// halves) or not (walked), and only that entry is kept of a tag without a field.
TEST(TiffReaderTest, TagStoredTwiceReadsTheFirst)
{
    const struct
    {
        const char* Name;
        std::vector<std::pair<uint16_t, const char*>> Entries;
    } rows[] = {
        {"in tag order", {{271, "First"}, {271, "Second"}, {272, "Model"}, {50000, "a"}, {50000, "b"}}},
        {"out of order", {{50000, "a"}, {272, "Model"}, {271, "First"}, {50000, "b"}, {271, "Second"}}},
        {"order broken late", {{271, "First"}, {272, "Model"}, {50000, "a"}, {271, "Second"}, {50000, "b"}}},
    };
    for (const auto& row : rows) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(row.Name) + (big ? " MM" : " II"));
            TiffBuilder t(big);
            Image(t);
            // Entries are added in row order, so the file's directory keeps the order listed.
            for (const auto& [tag, text] : row.Entries)
                t.Ascii(0, tag, text);
            const TRead r = Read(t.Build());
            EXPECT_EQ(r.Rec->EXIF_MAKE, "First");
            EXPECT_EQ(r.Rec->EXIF_MODEL, "Model");
            // Tag 50000 has no field and is kept once, as its first entry "a" with its NUL.
            ASSERT_EQ(r.Rec->RawTags().Ifd0.size(), 1u);
            EXPECT_EQ(r.Rec->RawTags().Ifd0[0].Value, ToBytesVec("a", true));
        }
    }
}
