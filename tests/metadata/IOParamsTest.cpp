/*
 * Tests the image-parameter record TIOParamsVals: its defaults, the RoundToEven helper, the
 * setters that keep paired fields in step, ResetExif, ResetMetadata, CopyExifFields and the name
 * tables of its Exif fields. AllFields and RealArrays reach the listed members through member
 * pointers, so Fill, Same and FillAll can write and compare each of them by type through
 * std::visit. FillAll gives a record distinct contents. The tests then check, against a freshly
 * built record, which fields an operation cleared, copied or left alone. Owner counts and records
 * the DPI callbacks the record makes.
 */
#include "metadata/IOParams.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <variant>
#include <vector>

namespace {

using Member = std::variant<std::string TIOParamsVals::*, std::u16string TIOParamsVals::*,
                            int32_t TIOParamsVals::*, double TIOParamsVals::*>;
// Pairs the printable name of a field with a pointer to it. The name appears in failure messages
// and is matched against the record's own tables.
struct Field
{
    const char* name;
    Member member;
};

// clang-format off
#define F(name) {#name, &TIOParamsVals::name}

// Every scalar Exif, GPS and XP field, listed here on its own (not taken from the record's tables) so
// that a field forgotten in the record's tables shows up.
const std::vector<Field> AllFields = {
    F(EXIF_IMAGEDESCRIPTION), F(EXIF_MAKE), F(EXIF_MODEL), F(EXIF_ORIENTATION), F(EXIF_XRESOLUTION),
    F(EXIF_YRESOLUTION), F(EXIF_RESOLUTIONUNIT), F(EXIF_SOFTWARE), F(EXIF_DATETIME), F(EXIF_ARTIST),
    F(EXIF_YCBCRPOSITIONING), F(EXIF_COPYRIGHT), F(EXIF_XPRATING), F(EXIF_XPTITLE), F(EXIF_XPCOMMENT),
    F(EXIF_XPAUTHOR), F(EXIF_XPKEYWORDS), F(EXIF_XPSUBJECT),
    F(EXIF_EXPOSURETIME), F(EXIF_FNUMBER), F(EXIF_EXPOSUREPROGRAM), F(EXIF_EXIFVERSION), F(EXIF_DATETIMEORIGINAL),
    F(EXIF_DATETIMEDIGITIZED), F(EXIF_COMPRESSEDBITSPERPIXEL), F(EXIF_SHUTTERSPEEDVALUE), F(EXIF_APERTUREVALUE),
    F(EXIF_BRIGHTNESSVALUE), F(EXIF_EXPOSUREBIASVALUE), F(EXIF_MAXAPERTUREVALUE), F(EXIF_SUBJECTDISTANCE),
    F(EXIF_METERINGMODE), F(EXIF_LIGHTSOURCE), F(EXIF_FLASH), F(EXIF_FOCALLENGTH), F(EXIF_SUBSECTIME),
    F(EXIF_SUBSECTIMEORIGINAL), F(EXIF_SUBSECTIMEDIGITIZED), F(EXIF_FLASHPIXVERSION), F(EXIF_COLORSPACE),
    F(EXIF_EXIFIMAGEWIDTH), F(EXIF_EXIFIMAGEHEIGHT), F(EXIF_RELATEDSOUNDFILE), F(EXIF_FOCALPLANEXRESOLUTION),
    F(EXIF_FOCALPLANEYRESOLUTION), F(EXIF_FOCALPLANERESOLUTIONUNIT), F(EXIF_EXPOSUREINDEX), F(EXIF_SENSINGMETHOD),
    F(EXIF_FILESOURCE), F(EXIF_SCENETYPE), F(EXIF_USERCOMMENTCODE), F(EXIF_USERCOMMENT), F(EXIF_EXPOSUREMODE),
    F(EXIF_WHITEBALANCE), F(EXIF_DIGITALZOOMRATIO), F(EXIF_FOCALLENGTHIN35MMFILM), F(EXIF_SCENECAPTURETYPE),
    F(EXIF_GAINCONTROL), F(EXIF_CONTRAST), F(EXIF_SATURATION), F(EXIF_SHARPNESS), F(EXIF_SUBJECTDISTANCERANGE),
    F(EXIF_IMAGEUNIQUEID),
    F(EXIF_GPSVERSIONID), F(EXIF_GPSLATITUDEREF), F(EXIF_GPSLATITUDEDEGREES), F(EXIF_GPSLATITUDEMINUTES),
    F(EXIF_GPSLATITUDESECONDS), F(EXIF_GPSLONGITUDEREF), F(EXIF_GPSLONGITUDEDEGREES), F(EXIF_GPSLONGITUDEMINUTES),
    F(EXIF_GPSLONGITUDESECONDS), F(EXIF_GPSALTITUDEREF), F(EXIF_GPSALTITUDE), F(EXIF_GPSTIMESTAMPHOUR),
    F(EXIF_GPSTIMESTAMPMINUTE), F(EXIF_GPSTIMESTAMPSECOND), F(EXIF_GPSSATELLITES), F(EXIF_GPSSTATUS),
    F(EXIF_GPSMEASUREMODE), F(EXIF_GPSDOP), F(EXIF_GPSSPEEDREF), F(EXIF_GPSSPEED), F(EXIF_GPSTRACKREF),
    F(EXIF_GPSTRACK), F(EXIF_GPSIMGDIRECTIONREF), F(EXIF_GPSIMGDIRECTION), F(EXIF_GPSMAPDATUM),
    F(EXIF_GPSDESTLATITUDEREF), F(EXIF_GPSDESTLATITUDEDEGREES), F(EXIF_GPSDESTLATITUDEMINUTES),
    F(EXIF_GPSDESTLATITUDESECONDS), F(EXIF_GPSDESTLONGITUDEREF), F(EXIF_GPSDESTLONGITUDEDEGREES),
    F(EXIF_GPSDESTLONGITUDEMINUTES), F(EXIF_GPSDESTLONGITUDESECONDS), F(EXIF_GPSDESTBEARINGREF),
    F(EXIF_GPSDESTBEARING), F(EXIF_GPSDESTDISTANCEREF), F(EXIF_GPSDESTDISTANCE), F(EXIF_GPSDATESTAMP),
};

#undef F
// clang-format on

// The arrays through their accessors, with their lengths.
struct ArrayField
{
    const char* name;
    // Element count; the tests use indexes 0 to size - 1 only.
    int size;
    // Member-function pointers, called as (r.*get)(i) and (r.*set)(i, v).
    double (TIOParamsVals::*get)(int) const;
    void (TIOParamsVals::*set)(int, double);
};
// The sizes add to 2 + 6 + 3 + 6 = 17 elements, which FillAll numbers 1.5 to 17.5.
const ArrayField RealArrays[] = {
    {"EXIF_WHITEPOINT", 2, &TIOParamsVals::GetWhitePoint, &TIOParamsVals::SetWhitePoint},
    {"EXIF_PRIMARYCHROMATICITIES", 6, &TIOParamsVals::GetPrimaryChromaticity,
     &TIOParamsVals::SetPrimaryChromaticity},
    {"EXIF_YCBCRCOEFFICIENTS", 3, &TIOParamsVals::GetYCbCrCoefficient, &TIOParamsVals::SetYCbCrCoefficient},
    {"EXIF_REFERENCEBLACKWHITE", 6, &TIOParamsVals::GetReferenceBlackWhite,
     &TIOParamsVals::SetReferenceBlackWhite},
};

// A distinct value for field number k; texts carry a NUL byte, which must survive.
void Fill(TIOParamsVals& r, const Field& f, int k)
{
    // std::visit instantiates the lambda for the pointer type held, and T, the member's type
    // without the reference, picks the branch at compile time. For k = 3 a text becomes "t3", a
    // NUL and "z", so a copy that stops at the NUL would lose the "z". An integer becomes 1003 and
    // a real 3.25. Wide texts put two non-ASCII characters around a letter that repeats every 26
    // fields.
    std::visit(
        [&](auto m) {
            using T = std::remove_reference_t<decltype(r.*m)>;
            if constexpr (std::is_same_v<T, std::string>)
                r.*m = "t" + std::to_string(k) + std::string(1, '\0') + "z";
            else if constexpr (std::is_same_v<T, std::u16string>)
                r.*m = u"w\u00e9" + std::u16string(1, char16_t('A' + k % 26)) + u"\u6771";
            else if constexpr (std::is_same_v<T, int32_t>)
                r.*m = 1000 + k;
            else
                r.*m = 0.25 + k;
        },
        f.member);
}

bool Same(const TIOParamsVals& a, const TIOParamsVals& b, const Field& f)
{
    // Uses the == of the member's type; for texts this compares the full length, embedded NULs
    // included.
    return std::visit([&](auto m) { return a.*m == b.*m; }, f.member);
}

// Fills every field, array, the maker note and the raw entries with distinct values.
void FillAll(TIOParamsVals& r)
{
    // k is the field's position in AllFields, so each field gets a value of its own.
    for (size_t k = 0; k < AllFields.size(); ++k)
        Fill(r, AllFields[k], int(k));
    // Both integer-array elements get non-zero values, so a reset or a copy of them can be seen.
    r.SetIsoSpeedRating(0, 100);
    r.SetIsoSpeedRating(1, 200);
    int n = 0;
    for (const ArrayField& a : RealArrays)
        for (int i = 0; i < a.size; ++i)
            (r.*a.set)(i, 0.5 + ++n);
    // A one-entry little-endian maker-note directory.
    r.EXIF_MAKERNOTE.Block = {1, 0, 0x01, 0x00, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0};
    // Update follows the write to Block; the copy test later expects the target to hold one entry
    // whose Value is 7.
    r.EXIF_MAKERNOTE.Update();
    // One raw entry in each directory, plus a maker note and its offset, so RawTags().Empty() is
    // false and a reset or copy of the raw tags shows.
    r.RawTags().Ifd0.push_back({0x8298 + 1, 2, 3, {'a', 'b', 0}, TByteOrder::BigEndian});
    r.RawTags().Exif.push_back({0xA420 + 10, 7, 2, {1, 2}, TByteOrder::LittleEndian});
    r.RawTags().Gps.push_back({30, 3, 1, {0, 1}, TByteOrder::BigEndian});
    r.RawTags().Interop.push_back({1, 2, 4, {'R', '9', '8', 0}, TByteOrder::LittleEndian});
    r.RawTags().MakerNote = {'N', 'i', 'k', 'o', 'n', 0};
    r.RawTags().MakerNoteOffset = 1234;
}

// Records each DpiChanged callback: calls counts them, and x and y keep the last pair.
struct Owner : TIOParamsOwner
{
    int calls = 0;
    int32_t x = 0, y = 0;
    void DpiChanged(int32_t dpiX, int32_t dpiY) override
    {
        ++calls;
        x = dpiX;
        y = dpiY;
    }
};

// The length argument keeps the embedded NUL bytes, which the plain C-string constructor would
// stop at.
const std::string ExifPayload = std::string("Exif\0\0II*\0", 10);

} // namespace

// A record built with an owner and one built without share every default checked in the loop. Only
// the DPI differs: 300 with an owner and 0 without.
TEST(IOParams, FreshRecordHoldsTheDefaults)
{
    Owner owner;
    const TIOParamsVals owned(&owner);
    const TIOParamsVals bare;
    for (const TIOParamsVals* r : {&owned, &bare}) {
        EXPECT_FALSE(r->EXIF_HASEXIF);
        EXPECT_EQ(r->EXIF_XPRATING, -1);
        EXPECT_EQ(r->EXIF_EXPOSUREMODE, -1);
        EXPECT_EQ(r->EXIF_SUBJECTDISTANCERANGE, -1);
        EXPECT_EQ(r->EXIF_DIGITALZOOMRATIO, -1.0);
        EXPECT_EQ(r->EXIF_XRESOLUTION, 0.0);
        EXPECT_EQ(r->EXIF_ORIENTATION, 0);
        EXPECT_EQ(r->TIFF_ORIENTATION, 1);
        EXPECT_EQ(r->TIFF_SUBINDEX, -1);
        EXPECT_EQ(r->FILETYPE, 0);
        EXPECT_EQ(r->EXIF_GPSALTITUDEREF, "");
        EXPECT_EQ(r->IPTC_INFO.Count(), 0);
        EXPECT_EQ(r->JPEG_MARKERLIST.Count(), 0);
    }
    EXPECT_EQ(owned.DPIX, 300);
    EXPECT_EQ(owned.DPIY, 300);
    EXPECT_EQ(owner.calls, 0); // not called back while the owner may still be under construction
    EXPECT_EQ(bare.DPIX, 0);
    EXPECT_EQ(bare.DPIY, 0);
}

// Ties go to the even neighbour, so 72.5 gives 72, 73.5 gives 74 and -2.5 gives -2.
// 0.49999999999999994, the largest double below 0.5, must give 0, which floor(x + 0.5) would not,
// because that sum rounds to 1.0. Values beyond int32 saturate, NaN gives 0 and -0.5 gives 0.
TEST(IOParams, RoundsTiesToEven)
{
    const struct
    {
        double in;
        int32_t out;
    } cases[] = {
        {72.5, 72},        {73.5, 74},        {71.12, 71},
        {-2.5, -2},        {-3.5, -4},        {0.49999999999999994, 0},
        {299.9, 300},      {1e12, INT32_MAX}, {-1e12, INT32_MIN},
        {std::nan(""), 0}, {-0.5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundToEven(c.in), c.out) << c.in;
}

// Each setter writes the field it names and its partner. A resolution sets the rounded DPI and
// calls the owner back, with 72.5 giving 72 by ties to even. A DPI writes the resolution back as a
// double. Orientation is mirrored between its Exif and TIFF forms, and the adjust-orientation and
// thumbnail flags are set as groups.
TEST(IOParams, GroupedSettersKeepTheirFieldsTogether)
{
    Owner owner;
    TIOParamsVals r(&owner);
    r.SetExifXResolution(72.5);
    EXPECT_EQ(r.DPIX, 72);
    EXPECT_EQ(r.EXIF_XRESOLUTION, 72.5);
    EXPECT_EQ(owner.x, 72);
    r.SetExifYResolution(71.12);
    EXPECT_EQ(r.DPIY, 71);
    EXPECT_EQ(r.EXIF_YRESOLUTION, 71.12);
    r.SetDpiX(96);
    EXPECT_EQ(r.EXIF_XRESOLUTION, 96.0);

    r.SetTiffOrientation(6);
    EXPECT_EQ(r.EXIF_ORIENTATION, 6);
    r.SetExifOrientation(8);
    EXPECT_EQ(r.TIFF_ORIENTATION, 8);

    r.SetImageIndex(2);
    EXPECT_EQ(r.TIFF_IMAGEINDEX, 2);
    r.SetImageCount(5);
    EXPECT_EQ(r.TIFF_IMAGECOUNT, 5);
    r.SetEnableAdjustOrientation(true);
    EXPECT_TRUE(r.JPEG_ENABLEADJUSTORIENTATION && r.TIFF_ENABLEADJUSTORIENTATION &&
                r.ENABLEADJUSTORIENTATION);
    r.SetGetThumbnail(true);
    EXPECT_TRUE(r.JPEG_GETEXIFTHUMBNAIL && r.RAW_GETEXIFTHUMBNAIL);
    // The JPEG thumbnail setter clears GETTHUMBNAIL along with its own flag, but leaves the RAW
    // flag that SetGetThumbnail set.
    r.SetJpegGetExifThumbnail(false);
    EXPECT_FALSE(r.GETTHUMBNAIL || r.JPEG_GETEXIFTHUMBNAIL);
    EXPECT_TRUE(r.RAW_GETEXIFTHUMBNAIL);

    // Array accessors ignore an index outside the array instead of writing past it.
    r.SetWhitePoint(2, 9.0);
    r.SetIsoSpeedRating(-1, 9);
    // Both reads are out of range as well, and the getters return 0 for them.
    EXPECT_EQ(r.GetWhitePoint(2), 0.0);
    EXPECT_EQ(r.GetIsoSpeedRating(-1), 0);
}

// FillAll, the flag, the bitmap and the markers give every Exif part a value. After ResetExif each
// field in AllFields must equal a fresh record's, the arrays must be 0, and the maker note and raw
// tags must be empty. Non-Exif fields keep their values. Of the two identical Exif APP1 markers
// only the first goes, leaving the other APP1 at index 0 and the second Exif copy at index 1.
TEST(IOParams, ResetExifEmptiesEveryFieldAndTheFirstExifApp1Only)
{
    TIOParamsVals r;
    FillAll(r);
    r.EXIF_HASEXIF = true;
    r.TIFF_ORIENTATION = 5;
    r.EXIF_BITMAP.Data = {0xFF, 0xD8};
    r.IPTC_INFO.AddText(2, 25, "kept");
    r.XMP_INFO = "<x/>";
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    // An APP1 whose payload is not Exif comes before the two Exif copies, so the reset has to pass
    // over it.
    r.JPEG_MARKERLIST.Add(0xE1, reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size());
    r.JPEG_MARKERLIST.Add(0xE1, reinterpret_cast<const uint8_t*>(ExifPayload.data()), ExifPayload.size());
    r.JPEG_MARKERLIST.Add(0xE1, reinterpret_cast<const uint8_t*>(ExifPayload.data()), ExifPayload.size());

    r.ResetExif();

    const TIOParamsVals fresh;
    for (const Field& f : AllFields)
        EXPECT_TRUE(Same(r, fresh, f)) << f.name;
    // XPRATING and DIGITALZOOMRATIO default to -1, so a reset that zeroed every field would fail
    // here.
    EXPECT_EQ(r.EXIF_XPRATING, -1);
    EXPECT_EQ(r.EXIF_DIGITALZOOMRATIO, -1.0);
    EXPECT_EQ(r.EXIF_ORIENTATION, 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(r.GetIsoSpeedRating(i), 0);
    for (const ArrayField& a : RealArrays)
        for (int i = 0; i < a.size; ++i)
            EXPECT_EQ((r.*a.get)(i), 0.0) << a.name << i;
    EXPECT_FALSE(r.EXIF_HASEXIF);
    EXPECT_TRUE(r.EXIF_BITMAP.Empty());
    EXPECT_TRUE(r.EXIF_MAKERNOTE.Block.empty());
    EXPECT_TRUE(r.EXIF_MAKERNOTE.Entries().empty());
    EXPECT_TRUE(r.RawTags().Empty());

    // TIFF_ORIENTATION was written directly, without its setter, and ResetExif leaves it at 5 even
    // though it cleared EXIF_ORIENTATION.
    EXPECT_EQ(r.TIFF_ORIENTATION, 5);
    EXPECT_EQ(r.IPTC_INFO.Count(), 1);
    EXPECT_EQ(r.XMP_INFO, "<x/>");
    ASSERT_EQ(r.JPEG_MARKERLIST.Count(), 2);
    EXPECT_EQ(r.JPEG_MARKERLIST.GetLength(0), int(xmp.size()));
    EXPECT_EQ(r.JPEG_MARKERLIST.GetLength(1), int(ExifPayload.size()));
}

TEST(IOParams, CopyExifFieldsCarriesEveryField)
{
    TIOParamsVals source;
    FillAll(source);
    source.TIFF_IMAGEDESCRIPTION = "Sunset";
    source.EXIF_IMAGEDESCRIPTION = "not this";
    source.EXIF_XRESOLUTION = 72.5;
    source.EXIF_YRESOLUTION = 299.5;
    source.EXIF_ORIENTATION = 6;
    source.EXIF_HASEXIF = true;
    source.EXIF_BITMAP.Data = {1};
    source.IPTC_INFO.AddText(2, 25, "no");
    source.XMP_INFO = "no";
    source.JPEG_MARKERLIST.Add(0xFE, reinterpret_cast<const uint8_t*>("no"), 2);

    Owner owner;
    TIOParamsVals target(&owner);
    CopyExifFields(source, target);

    for (const Field& f : AllFields) {
        // EXIF_IMAGEDESCRIPTION is checked on its own, because the copy takes it from
        // TIFF_IMAGEDESCRIPTION and not from the source's Exif field.
        if (std::string(f.name) != "EXIF_IMAGEDESCRIPTION") {
            EXPECT_TRUE(Same(source, target, f)) << f.name;
        }
    }
    EXPECT_EQ(target.EXIF_IMAGEDESCRIPTION, "Sunset");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(target.GetIsoSpeedRating(i), source.GetIsoSpeedRating(i));
    for (const ArrayField& a : RealArrays)
        for (int i = 0; i < a.size; ++i)
            EXPECT_EQ((target.*a.get)(i), (source.*a.get)(i)) << a.name << i;
    EXPECT_EQ(target.TIFF_ORIENTATION, 6);
    EXPECT_EQ(target.DPIX, 72);
    EXPECT_EQ(target.DPIY, 300);
    EXPECT_EQ(owner.y, 300);
    EXPECT_EQ(target.EXIF_MAKERNOTE.Block, source.EXIF_MAKERNOTE.Block);
    ASSERT_EQ(target.EXIF_MAKERNOTE.Entries().size(), 1u);
    // The target's Block equals the source's, and its Entries hold one entry whose Value is 7.
    EXPECT_EQ(target.EXIF_MAKERNOTE.Entries()[0].Value, 7u);
    EXPECT_EQ(target.RawTags(), source.RawTags());

    EXPECT_FALSE(target.EXIF_HASEXIF);
    EXPECT_TRUE(target.EXIF_BITMAP.Empty());
    EXPECT_EQ(target.IPTC_INFO.Count(), 0);
    EXPECT_EQ(target.XMP_INFO, "");
    EXPECT_EQ(target.JPEG_MARKERLIST.Count(), 0);

    // A copy leaves the target's flag as it was, set or not.
    target.EXIF_HASEXIF = true;
    source.EXIF_HASEXIF = false;
    CopyExifFields(source, target);
    EXPECT_TRUE(target.EXIF_HASEXIF);
}

// For every listed field, the table of its type must hold an entry with the same name and a
// pointer to the same member. For each array, a table entry with the same name and length must
// read, through ConstValues, the same last element that the getter returns, so the table and the
// accessor reach the same storage.
TEST(IOParams, FieldTablesNameEveryField)
{
    TIOParamsVals a, b;
    FillAll(a);
    for (const Field& f : AllFields) {
        bool found = false;
        std::visit(
            [&](auto m) {
                using T = std::remove_reference_t<decltype(a.*m)>;
                std::span<const TRecordField<T>> table;
                if constexpr (std::is_same_v<T, std::string>)
                    table = ExifTextFields();
                else if constexpr (std::is_same_v<T, std::u16string>)
                    table = ExifWideTextFields();
                else if constexpr (std::is_same_v<T, int32_t>)
                    table = ExifIntegerFields();
                else
                    table = ExifRealFields();
                for (const auto& t : table)
                    if (std::string(t.Name) == f.name && t.Member == m)
                        found = true;
            },
            f.member);
        EXPECT_TRUE(found) << f.name;
    }
    for (const ArrayField& arr : RealArrays) {
        bool found = false;
        for (const auto& t : ExifRealArrayFields())
            if (std::string(t.Name) == arr.name && int(t.ConstValues(a).size()) == arr.size)
                found = (t.ConstValues(a)[size_t(arr.size - 1)] == (a.*arr.get)(arr.size - 1));
        EXPECT_TRUE(found) << arr.name;
    }
    // The integer-array table has exactly one entry, and its element 1 is the 200 that FillAll
    // wrote with SetIsoSpeedRating(1, 200).
    ASSERT_EQ(ExifIntegerArrayFields().size(), 1u);
    EXPECT_EQ(ExifIntegerArrayFields()[0].ConstValues(a)[1], 200);
}

// ResetMetadata empties IPTC, the markers, Exif, the raw tags, XMP and the TIFF text fields, while
// the file name, type, DPI and width stay. FillAll writes the resolutions directly rather than
// through SetDpiX, so DPIX is still 72 from the earlier setter.
TEST(IOParams, ResetMetadataClearsMetadataButNotTheFormat)
{
    Owner owner;
    TIOParamsVals r(&owner);
    r.FILENAME = u"/photos/a.jpg";
    r.FILETYPE = 3;
    r.SetDpiX(72);
    r.WIDTH = 640;
    FillAll(r);
    r.TIFF_DOCUMENTNAME = "doc";
    r.TIFF_IMAGEDESCRIPTION = "desc";
    r.TIFF_PAGENAME = "page";
    r.XMP_INFO = "<x/>";
    r.JPEG_MARKERLIST.Add(0xFE, reinterpret_cast<const uint8_t*>("c"), 1);
    // One bare dataset, 2:25 holding "k". Loading it leaves UserChanged false, so the flag after
    // the reset shows that the reset set it.
    const uint8_t block[] = {0x1C, 2, 25, 0, 1, 'k'};
    r.IPTC_INFO.LoadFromBuffer(block, sizeof block);
    ASSERT_FALSE(r.IPTC_INFO.UserChanged());

    r.ResetMetadata();

    EXPECT_EQ(r.IPTC_INFO.Count(), 0);
    EXPECT_TRUE(r.IPTC_INFO.UserChanged()); // an empty list that is to be written as such
    EXPECT_EQ(r.JPEG_MARKERLIST.Count(), 0);
    EXPECT_EQ(r.EXIF_MAKE, "");
    EXPECT_TRUE(r.RawTags().Empty());
    EXPECT_EQ(r.TIFF_DOCUMENTNAME + r.TIFF_IMAGEDESCRIPTION + r.TIFF_PAGENAME + r.XMP_INFO, "");
    EXPECT_EQ(r.FILENAME, u"/photos/a.jpg");
    EXPECT_EQ(r.FILETYPE, 3);
    EXPECT_EQ(r.DPIX, 72);
    EXPECT_EQ(r.WIDTH, 640);
}
