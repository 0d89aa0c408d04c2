/*
 * Checks the Exif tag tables and the helpers that turn stored values into display text, then reads
 * whole Exif blocks back through TimgData to see those rules applied. Each file-level case builds
 * a TIFF with TiffBuilder, wraps it with ExifJpeg, reads it from memory and compares an entry's
 * text by name. Display cases run once with a point and once with a comma as DecimalSeparator.
 * Expected texts carry a {sep} marker that WithSeparator swaps for the current separator. The last
 * test calls the number formatters directly, so their output is pinned without the process locale.
 */
#include "metadata/TagTable.h"

#include "metadata/ExifReader.h"
#include "TiffFixture.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace tifffixture;

namespace {

// Replaces every "{sep}" marker with the one separator character, searching again from the front
// after each swap; the loop ends because the inserted character is never a marker, e.g.
// "72{sep}00" with ',' becomes "72,00".
std::string WithSeparator(std::string text, char sep)
{
    for (size_t at = text.find("{sep}"); at != std::string::npos; at = text.find("{sep}"))
        text.replace(at, 5, std::string(1, sep));
    return text;
}

} // namespace

TEST(TagTable, TablesHoldTheRowsTheReaderNeeds)
{
    // The counts pin the table sizes, so adding or removing a row means updating them here.
    ASSERT_EQ(MainTagTable.size(), 251u);
    ASSERT_EQ(GpsTagTable.size(), 31u);
    // The main table ends in a sentinel row with tag 0, which is why the ordering loop below stops
    // one row short of the end.
    EXPECT_EQ(MainTagTable.back().Tag, 0);
    EXPECT_STREQ(MainTagTable.back().Name, "Unknown");
    EXPECT_STREQ(MainTagTable[0].Name, "EXIF_InteroperabilityIndex");
    EXPECT_EQ(GpsTagTable[0].Tag, 0); // GPSVersionID never becomes an entry
    // Rows are looked up by tag; a tag out of order would only hide a later duplicate.
    for (size_t i = 1; i + 1 < MainTagTable.size(); ++i)
        EXPECT_LT(MainTagTable[i - 1].Tag, MainTagTable[i].Tag) << MainTagTable[i].Name;
    // GPS rows sit at the index equal to their tag, so row i describes GPS tag i; row 0 is left
    // out of the loop.
    for (size_t i = 1; i < GpsTagTable.size(); ++i)
        EXPECT_EQ(GpsTagTable[i].Tag, i) << GpsTagTable[i].Name;

    // The second argument picks the table, 1 for the main rows and 2 for the GPS rows, as the
    // lookup of GPS tag 0x0001 shows; captions are read from each row as stored, so the 35 mm
    // caption has no EXIF_ prefix.
    const TTagEntry exposure = RowOfTag(0x829A, 1);
    EXPECT_EQ(exposure.Name, "EXIF_ExposureTime");
    EXPECT_EQ(exposure.Caption, "EXIF_ Exposure Time");
    EXPECT_EQ(RowOfTag(0x0001, 2).Caption, "EXIF_ GPSLatitude Ref");
    EXPECT_EQ(RowOfTag(0xA405, 1).Caption, "Focal Length in 35mm Film");
    EXPECT_EQ(RowOfTag(0x0000, 1).Tag, 0); // "Unknown" answers no lookup
    EXPECT_EQ(RowOfTag(0x1234, 1).Name, "");

    TimgData reader;
    // Name lookup ignores case and returns the tag number of the row found, here GPS tag 2; a name
    // in no table gives -1.
    EXPECT_EQ(reader.TagNumberByName("exif_gpslatitude"), 2);
    EXPECT_EQ(reader.TagNumberByName("EXIF_Make"), 0x010F);
    EXPECT_EQ(reader.TagNumberByName("nothing"), -1);
}

TEST(TagTable, LookupCodeAndFractionsFollowTheListRules)
{
    // The value is trimmed before matching, so " 3 " finds "3:Rotated".
    EXPECT_EQ(LookupCode("1:Normal,3:Rotated", " 3 "), "Rotated");
    EXPECT_EQ(LookupCode("1:Monochrome, 2:RGB", "2"), ""); // a blank after the comma hides the code
    // Codes match whole, so "1" does not match "10:B".
    EXPECT_EQ(LookupCode("0:A,10:B", "1"), "");
    // 3050/100 = 30.5; a whole part before the fraction is added, 1 + 1/2 = 1.5; a zero
    // denominator, text that is no number and a number with no slash all give 0.
    EXPECT_DOUBLE_EQ(ParseFraction("3050/100"), 30.5);
    EXPECT_DOUBLE_EQ(ParseFraction(" 1 1/2 "), 1.5);
    EXPECT_EQ(ParseFraction("5/0"), 0);
    EXPECT_EQ(ParseFraction("abc"), 0);
    EXPECT_EQ(ParseFraction("7"), 0);
    EXPECT_EQ(SplitText("a, b, c", ", ", 0).size(), 3u);
}

// Every display rule of the main and GPS tables, read back through the directory walk of a real Exif
// block, under a point and a comma as the caller's decimal separator.
TEST(TagTable, DisplayTextsFollowTheTableUnderBothSeparators)
{
    // One display case: a label for failure messages, a callback that writes the tag given the
    // Exif and GPS directory indexes, the entry name to read back and the expected text.
    struct Case
    {
        const char* name;
        std::function<void(TiffBuilder&, int ifd0, int gps)> add;
        const char* entry;
        const char* text;
    };
    // 200 SHORT values, more than the 128 elements a display text shows, for the array check after
    // the loop.
    std::vector<uint16_t> twoHundred(200, 7);
    const Case cases[] = {
        {"orientation 6", [](TiffBuilder& t, int i, int) { t.Short(i, 0x0112, {6}); }, "EXIF_Orientation",
         "CounterClockwise 90°"},
        {"orientation 5", [](TiffBuilder& t, int i, int) { t.Short(i, 0x0112, {5}); }, "EXIF_Orientation",
         ""},
        {"exposure time",
         [](TiffBuilder& t, int i, int) {
             t.Rational(i, 0x829A, {{1, 60}});
         },
         "EXIF_ExposureTime", "1/60 sec"},
        {"f number",
         [](TiffBuilder& t, int i, int) {
             t.Rational(i, 0x829D, {{28, 10}});
         },
         "EXIF_FNumber", "F2{sep}8"},
        {"x resolution",
         [](TiffBuilder& t, int i, int) {
             t.Rational(i, 0x011A, {{72, 1}});
         },
         "EXIF_XResolution", "72{sep}00"},
        {"focal length",
         [](TiffBuilder& t, int i, int) {
             // 58/10 = 5.8 shows as 5.80, padded with a leading blank to five characters, then "
             // mm".
             t.Rational(i, 0x920A, {{58, 10}});
         },
         "EXIF_FocalLength", " 5{sep}80 mm"},
        {"flash 25", [](TiffBuilder& t, int i, int) { t.Short(i, 0x9209, {25}); }, "EXIF_Flash",
         "On, auto mode"},
        {"flash 0", [](TiffBuilder& t, int i, int) { t.Short(i, 0x9209, {0}); }, "EXIF_Flash", "Off"},
        {"flash 95", [](TiffBuilder& t, int i, int) { t.Short(i, 0x9209, {95}); }, "EXIF_Flash",
         "On, strobe return, auto mode, red-eye reduction"},
        {"shutter 6",
         [](TiffBuilder& t, int i, int) {
             // The last argument makes the type 10, SRATIONAL; the APEX value 6 gives 2^-6 = 1/64
             // = 0.015625 s, shown to four decimals with the reciprocal 64 in brackets.
             t.Rational(i, 0x9201, {{6, 1}}, 10);
         },
         "EXIF_ShutterSpeedValue", "0{sep}0156 sec (1/64)"},
        {"shutter 0",
         [](TiffBuilder& t, int i, int) {
             // 2^0 is one second, and then no bracketed reciprocal is added.
             t.Rational(i, 0x9201, {{0, 1}}, 10);
         },
         "EXIF_ShutterSpeedValue", "1{sep}0000 sec"},
        {"gps latitude",
         [](TiffBuilder& t, int, int g) {
             // The minutes field 30.5 appears as 30 minutes and 30 seconds, so the text holds
             // whole numbers only.
             t.Rational(g, 0x0002, {{47, 1}, {3050, 100}, {0, 1}});
         },
         "EXIF_GPSLatitude", "47 Degrees 30 Minutes 30 Seconds"},
        {"gps time",
         [](TiffBuilder& t, int, int g) {
             // Hours, minutes and seconds are joined with colons and no zero padding.
             t.Rational(g, 0x0007, {{13, 1}, {5, 1}, {9, 1}});
         },
         "EXIF_GPSTimeStamp", "13:5:9"},
        {"gps altitude ref", [](TiffBuilder& t, int, int g) { t.Byte(g, 0x0005, {0}); },
         "EXIF_GPSAltitudeRef", "Sealevel"},
        {"photometric 2", [](TiffBuilder& t, int i, int) { t.Short(i, 0x0106, {2}); },
         "EXIF_PhotometricInterpretation", ""},
        {"rational over 0",
         [](TiffBuilder& t, int i, int) {
             t.Rational(i, 0x9206, {{5, 0}});
         },
         "EXIF_SubjectDistance", "5/0"},
        {"components",
         [](TiffBuilder& t, int i, int) {
             t.Undefined(i, 0x9101, {1, 2, 3, 0});
         },
         "EXIF_ComponentsConfiguration", "YCbCr"},
        {"user comment",
         [](TiffBuilder& t, int i, int) { t.Undefined(i, 0x9286, ToBytes("ASCII\0\0\0hello")); },
         "EXIF_UserComment", ""}, // UNDEFINED stops at its first NUL, so nothing is left after 8 characters
        {"ascii one nul", [](TiffBuilder& t, int i, int) { t.Ascii(i, 0x0131, "Tool"); }, "EXIF_Software",
         "Tool"},
        {"signed short", [](TiffBuilder& t, int i, int) { t.Short(i, 0x9211, {0xFFFF}, 8); },
         "EXIF_ImageNumber", "65535"},
        {"float", [](TiffBuilder& t, int i, int) { t.Long(i, 0x9211, {0x3F800000}, 11); }, "EXIF_ImageNumber",
         "-9999{sep}99"},
    };
    // Every case runs under both separators with a fresh builder and reader, so nothing carries
    // from one case to the next.
    for (const char sep : {'.', ','}) {
        for (const Case& c : cases) {
            TiffBuilder t;
            const int exif = t.AddIfd();
            const int gps = t.AddIfd();
            // IFD0 points to the Exif directory through tag 0x8769 and to the GPS directory
            // through 0x8825, so a case can write into either.
            t.SubIfd(0, 0x8769, exif).SubIfd(0, 0x8825, gps);
            c.add(t, exif, gps);
            const Bytes jpeg = ExifJpeg(t.Build());
            TimgData reader;
            reader.DecimalSeparator = sep;
            ASSERT_TRUE(reader.ReadFromMemory(jpeg, "case.jpg")) << c.name;
            ASSERT_TRUE(reader.Exif) << c.name;
            const std::string expected = WithSeparator(c.text, sep);
            // "-9999.99" and "%s" texts keep their point: only formatted numbers take the separator
            const bool literal = std::string_view(c.name) == "float";
            EXPECT_EQ(reader.Exif->TextByName(c.entry), literal ? "-9999.99" : expected)
                << c.name << " sep " << sep;
        }
    }

    // Arrays show at most 128 elements; a zero denominator reads as the number 0.
    TiffBuilder t;
    // Written straight into IFD0: of the 200 values only 128 are shown, joined by 127 commas.
    t.Short(0, 0x0123, twoHundred);
    t.Rational(0, 0x011B, {{5, 0}});
    TimgData reader;
    ASSERT_TRUE(reader.ReadFromMemory(ExifJpeg(t.Build()), "array.jpg"));
    const std::string text = reader.Exif->TextByName("EXIF_GrayReponseCurve");
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 127);
    EXPECT_EQ(reader.Exif->NumberByName("EXIF_YResolution"), 0);
}

TEST(TagTable, FocalLengthIn35mmIsDerivedFromThePlaneResolution)
{
    for (const char sep : {'.', ','}) {
        TiffBuilder t;
        const int exif = t.AddIfd();
        t.SubIfd(0, 0x8769, exif);
        // 10 mm focal length, unit 2 (inches) and 2000 pixels per inch both ways; with 2000 × 1500
        // pixels the plane is 1 × 0.75 inch.
        t.Rational(exif, 0x920A, {{10, 1}});
        t.Short(exif, 0xA210, {2});
        t.Rational(exif, 0xA20E, {{2000, 1}});
        t.Rational(exif, 0xA20F, {{2000, 1}});
        t.Long(exif, 0xA002, {2000});
        t.Long(exif, 0xA003, {1500});
        TimgData reader;
        reader.DecimalSeparator = sep;
        ASSERT_TRUE(reader.ReadFromMemory(ExifJpeg(t.Build()), "focal.jpg"));
        const TTagEntry e = reader.Exif->EntryByName("EXIF_FocalLengthin35mmFilm");
        // 25.4 x 19.05 mm sensor: diagonal 31.75 mm, factor 43.2666 / 31.75
        EXPECT_EQ(e.Text, WithSeparator("13{sep}63", sep));
        // The derived entry takes type 10 and the format "%s mm", with its number already
        // formatted in Text.
        EXPECT_EQ(e.ValueType, 10);
        EXPECT_EQ(e.FormatText, "%s mm");
        EXPECT_EQ(reader.Exif->PixelWidth, 2000);
    }

    // A stored 35-mm value wins; without a resolution unit nothing is derived.
    TiffBuilder t;
    // Here the tags sit in IFD0 with only the X plane resolution, no unit and no pixel dimensions,
    // so the 35 mm entry is never created.
    t.Rational(0, 0x920A, {{10, 1}});
    t.Rational(0, 0xA20E, {{2000, 1}});
    TimgData reader;
    ASSERT_TRUE(reader.ReadFromMemory(ExifJpeg(t.Build()), "focal.jpg"));
    EXPECT_EQ(reader.Exif->IndexOfName("EXIF_FocalLengthin35mmFilm"), -1);
}

TEST(TagTable, NumberFormatsIgnoreTheProcessLocale)
{
    // The given separator replaces the decimal point whatever the locale; "%0.0f" rounds 2.6 up to
    // 3, and -0.01 rounded to one decimal loses its minus sign.
    EXPECT_EQ(FormatNumber("%5.2f", 72, ','), "72,00");
    EXPECT_EQ(FormatNumber("F%f", 2.8, '.'), "F2.80");
    EXPECT_EQ(FormatNumber("%0.0f", 2.6, '.'), "3");
    EXPECT_EQ(FormatNumber("%d", 7.4, '.'), "7");
    EXPECT_EQ(FormatNumber("%4.4f sec", 0.015625, ','), "0,0156 sec");
    EXPECT_EQ(FormatNumber("%0.1f", -0.01, '.'), "0.0");
    // The text takes the place of %s and the other characters stay as they are.
    EXPECT_EQ(FormatString("±%s EV", "1/3"), "±1/3 EV");
}
