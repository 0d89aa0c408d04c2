// The raw and display texts of the Exif panel's fields, under locales with a point and a comma and
// with differently ordered dates. The locales are QLocale objects handed in: no test depends on the
// locales installed on the machine.
#include "TestSupport.h"
#include "core/qmExifText.h"
#include "imaging/ImageIO.h"

#include <QImage>
#include <functional>
#include <gtest/gtest.h>

// Lets a failing EXPECT_EQ print QString values as quoted UTF-8 text instead of raw object bytes.
// It sits outside the anonymous namespace so that gtest's lookup by argument type finds it beside
// QString in the global namespace.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Pairs a locale with a short label; the label is used only in SCOPED_TRACE output.
struct NamedLocale
{
    const char* Name;
    QLocale Locale;
};

// Built once on the first call and returned by reference, so the indexed loop in
// DatesAndTimesInTheUsersFormats can call it repeatedly at no cost. The order C, en_US, de_DE,
// ja_JP must match the four columns of DateCase::Expected.
const std::vector<NamedLocale>& Locales()
{
    static const std::vector<NamedLocale> locales{
        {"C", QLocale::c()},
        {"en_US", QLocale(QLocale::English, QLocale::UnitedStates)},
        {"de_DE", QLocale(QLocale::German, QLocale::Germany)},
        {"ja_JP", QLocale(QLocale::Japanese, QLocale::Japan)},
    };
    return locales;
}

// One row checks one value of one field. Several rows share a Name, so the trace also prints the
// expected raw text to tell them apart.
struct DisplayCase
{
    const char* Name;
    // Receives a default-constructed record, so a lambda that does nothing tests how an untouched
    // field reads.
    std::function<void(TIOParamsVals&)> Set;
    // Both texts are expectations in UTF-8; WithSeparator turns them into the form for the locale
    // under test.
    const char* Raw;     // "#" stands for the locale's decimal separator
    const char* Display; // the same
};

// Replaces every '#' with the separator that LocaleFormats chose for the locale. For example,
// "3443#946" becomes "3443.946" with a point separator and "3443,946" with a comma. Texts without
// '#' come back unchanged.
QString WithSeparator(const char* text, const LocaleFormats& formats)
{
    return QString::fromUtf8(text).replace(u'#', formats.DecimalSeparator);
}

// clang-format off
const std::vector<DisplayCase> DisplayCases{
    {"Make", [](TIOParamsVals& r) { r.EXIF_MAKE = "Canon"; }, "Canon", "Canon"},
    {"Make", [](TIOParamsVals&) {}, "", ""},
    // Texts of up to four bytes are read with their NUL.
    {"SubsecTime", [](TIOParamsVals& r) { r.EXIF_SUBSECTIME = std::string("045\0", 4); }, "045", "045"},
    {"Orientation", [](TIOParamsVals& r) { r.EXIF_ORIENTATION = 6; }, "6", "right side top"},
    {"Orientation", [](TIOParamsVals& r) { r.EXIF_ORIENTATION = 0; }, "", ""},
    {"XResolution", [](TIOParamsVals& r) { r.EXIF_XRESOLUTION = 72; }, "72", "72"},
    {"XResolution", [](TIOParamsVals& r) { r.EXIF_XRESOLUTION = 0; }, "0", "0"},
    {"FocalPlaneXResolution", [](TIOParamsVals& r) { r.EXIF_FOCALPLANEXRESOLUTION = 3443.946; },
     "3443#946", "3443#946"},
    {"Flash", [](TIOParamsVals& r) { r.EXIF_FLASH = 16; }, "16", "Flash did not fire, compulsory flash mode"},
    {"Flash", [](TIOParamsVals& r) { r.EXIF_FLASH = 0; }, "", ""},
    {"Flash", [](TIOParamsVals& r) { r.EXIF_FLASH = 2; }, "2", "2"},
    {"ExposureMode", [](TIOParamsVals& r) { r.EXIF_EXPOSUREMODE = 0; }, "", ""},
    {"ExposureMode", [](TIOParamsVals& r) { r.EXIF_EXPOSUREMODE = 1; }, "1", "Manual exposure"},
    {"ExposureMode", [](TIOParamsVals& r) { r.EXIF_EXPOSUREMODE = -1; }, "", ""},
    {"ExposureProgram", [](TIOParamsVals& r) { r.EXIF_EXPOSUREPROGRAM = 3; }, "3", "Aperture priority"},
    {"ExposureProgram", [](TIOParamsVals& r) { r.EXIF_EXPOSUREPROGRAM = 12; }, "12", "12"},
    {"FileSource", [](TIOParamsVals& r) { r.EXIF_FILESOURCE = 3; }, "3", "DSC"},
    // 0 is how a file without the tag reads: nothing is shown, not the caption of code 0.
    {"FileSource", [](TIOParamsVals& r) { r.EXIF_FILESOURCE = 0; }, "", ""},
    {"SceneType", [](TIOParamsVals& r) { r.EXIF_SCENETYPE = 0; }, "", ""},
    {"SceneType", [](TIOParamsVals& r) { r.EXIF_SCENETYPE = 1; }, "1", "A directed photographed image"},
    {"ISOSpeedRatings", [](TIOParamsVals& r) { r.EXIF_ISOSPEEDRATINGS = {100, 200}; }, "100", "100"},
    {"ExifVersion", [](TIOParamsVals& r) { r.EXIF_EXIFVERSION = "0220"; }, "0220", "Version 2.2"},
    {"ExifVersion", [](TIOParamsVals& r) { r.EXIF_EXIFVERSION = "0230"; }, "0230", "0230"},
    // The stored value, not the nearest list entry: 1/80 s stays 1/80 s.
    {"ExposureTime", [](TIOParamsVals& r) { r.EXIF_EXPOSURETIME = 10.0 / 800; }, "1/80", "1/80 sec"},
    {"ExposureTime", [](TIOParamsVals& r) { r.EXIF_EXPOSURETIME = 0.008; }, "1/125", "1/125 sec"},
    {"ExposureTime", [](TIOParamsVals& r) { r.EXIF_EXPOSURETIME = 2.5; }, "2#5", "2#5 sec"},
    {"ExposureTime", [](TIOParamsVals& r) { r.EXIF_EXPOSURETIME = 0.3; }, "0#3", "0#3 sec"},
    {"ExposureTime", [](TIOParamsVals& r) { r.EXIF_EXPOSURETIME = 0; }, "", ""},
    // 1/60 s that went through single precision is still 1/60 s.
    {"ExposureTime", [](TIOParamsVals& r) { r.EXIF_EXPOSURETIME = double(1.0f / 60); }, "1/60", "1/60 sec"},
    // Times that are no 1/n show four significant digits at most.
    {"ExposureTime", [](TIOParamsVals& r) { r.EXIF_EXPOSURETIME = 0.0123456; }, "0#01235", "0#01235 sec"},
    {"ExposureTime", [](TIOParamsVals& r) { r.EXIF_EXPOSURETIME = 1.0 / 3 + 1; }, "1#333", "1#333 sec"},
    {"ExposureTime", [](TIOParamsVals& r) { r.EXIF_EXPOSURETIME = 12345.6; }, "12346", "12346 sec"},
    {"ExposureBiasValue", [](TIOParamsVals& r) { r.EXIF_EXPOSUREBIASVALUE = -2.0 / 3; }, "-2/3", "-2/3 EV"},
    {"ExposureBiasValue", [](TIOParamsVals& r) { r.EXIF_EXPOSUREBIASVALUE = 0.5; }, "1/2", "1/2 EV"},
    {"ExposureBiasValue", [](TIOParamsVals& r) { r.EXIF_EXPOSUREBIASVALUE = 0.35; }, "0#35", "0#35 EV"},
    {"FNumber", [](TIOParamsVals& r) { r.EXIF_FNUMBER = 2.8; }, "2#8", "F2#8"},
    {"FNumber", [](TIOParamsVals& r) { r.EXIF_FNUMBER = 0; }, "", ""},
    // Stored as APEX 3, which is F2.83.
    {"MaxApertureValue", [](TIOParamsVals& r) { r.EXIF_MAXAPERTUREVALUE = 3; }, "2#82842712474619", "F2#8"},
    {"MaxApertureValue", [](TIOParamsVals& r) { r.EXIF_MAXAPERTUREVALUE = 0; }, "", ""},
    {"ShutterSpeedValue", [](TIOParamsVals& r) { r.EXIF_SHUTTERSPEEDVALUE = 7; }, "7", "7#00  TV"},
    {"BrightnessValue", [](TIOParamsVals& r) { r.EXIF_BRIGHTNESSVALUE = -1.25; }, "-1#25", "-1#25  BV"},
    {"FocalLengthIn35mmFilm", [](TIOParamsVals& r) { r.EXIF_FOCALLENGTHIN35MMFILM = 35; }, "35", "35#0 mm"},
    {"SubjectDistance", [](TIOParamsVals& r) { r.EXIF_SUBJECTDISTANCE = 3.46; }, "3#46", "3#5 m"},
    {"CompressedBitsPerPixel", [](TIOParamsVals& r) { r.EXIF_COMPRESSEDBITSPERPIXEL = 2; }, "2",
     "2#0 bits/pixel"},
    {"ExifImageWidth", [](TIOParamsVals& r) { r.EXIF_EXIFIMAGEWIDTH = 640; }, "640", "640 pixels"},
    {"DigitalZoomRatio", [](TIOParamsVals& r) { r.EXIF_DIGITALZOOMRATIO = 2; }, "2", "2x"},
    {"DigitalZoomRatio", [](TIOParamsVals& r) { r.EXIF_DIGITALZOOMRATIO = 1.5; }, "1#5", "1#5"},
    {"DigitalZoomRatio", [](TIOParamsVals& r) { r.EXIF_DIGITALZOOMRATIO = -1; }, "", ""},
    {"GPSLatitudeRef", [](TIOParamsVals& r) { r.EXIF_GPSLATITUDEREF = std::string("N\0", 2); }, "N",
     "North latitude"},
    {"GPSDestLongitudeRef", [](TIOParamsVals& r) { r.EXIF_GPSDESTLONGITUDEREF = std::string("W\0", 2); },
     "W", "West longtitude"},
    {"GPSLatitudeDegrees", [](TIOParamsVals&) {}, "0", "0"},
    {"GPSAltitude", [](TIOParamsVals& r) { r.EXIF_GPSALTITUDE = 123.5; }, "123#5", "123#5 m"},
    {"GPSAltitude", [](TIOParamsVals& r) { r.EXIF_GPSALTITUDE = 0; }, "", ""},
    // The reference of an altitude the file does not have (a read gives "0") is no "Sea level".
    {"GPSAltitudeRef", [](TIOParamsVals& r) { r.EXIF_GPSALTITUDEREF = "0"; }, "", ""},
    {"GPSAltitudeRef", [](TIOParamsVals& r) { r.EXIF_GPSALTITUDEREF = "1"; r.EXIF_GPSALTITUDE = 430; }, "1",
     "Sea level reference (negative value)"},
    {"GPSVersionID", [](TIOParamsVals& r) { r.EXIF_GPSVERSIONID = "2.2.0.0"; }, "2.2.0.0", "Version 2.2"},
    {"Whitepoint", [](TIOParamsVals& r) { r.EXIF_WHITEPOINT = {0.3127, 0.329}; }, "3127,3290",
     "3127/10000,3290/10000"},
    {"Primarychromaticities", [](TIOParamsVals& r) { r.EXIF_PRIMARYCHROMATICITIES = {0.64, 0.33, 0.3, 0.6, 0.15, 0.06}; },
     "640,330,300,600,150,60 ", "640/1000,330/1000,300/1000,600/1000,150/1000,60/1000"},
    {"Primarychromaticities", [](TIOParamsVals& r) { r.EXIF_PRIMARYCHROMATICITIES = {0.64, 0.33, 0.3, 0, 0.15, 0.06}; },
     "640,330,300", "640/1000,330/1000,300/1000"},
    // A point in every locale: the comma separates the pieces.
    {"YCbCrcoefficients", [](TIOParamsVals& r) { r.EXIF_YCBCRCOEFFICIENTS = {0.299, 0.587, 0.114}; },
     "0.299,0.587,0.114", "0.299,0.587,0.114"},
    // The usual black level 0 does not hide the value.
    {"Referenceblackwhite", [](TIOParamsVals& r) { r.EXIF_REFERENCEBLACKWHITE = {0, 255, 128, 255, 128, 255}; },
     "0,255,128", "0/1,255/1,128/1"},
    {"Referenceblackwhite", [](TIOParamsVals&) {}, "", ""},
    {"XPTitle", [](TIOParamsVals& r) { r.EXIF_XPTITLE = u"Fuji \u5bcc\u58eb \u00fcber"; },
     "Fuji \u5bcc\u58eb \u00fcber", "Fuji \u5bcc\u58eb \u00fcber"},
    {"XPComment", [](TIOParamsVals& r) { r.EXIF_XPCOMMENT = std::u16string(u"note\0junk", 9); }, "note", "note"},
    {"UserCommentCode", [](TIOParamsVals& r) { r.EXIF_USERCOMMENTCODE = std::string("ASCII\0\0\0", 8); },
     "ASCII", "ASCII"},
    {"UserComment", [](TIOParamsVals& r) {
         // The 22-byte comment ends in blanks and NULs; the expected raw text drops both.
         r.EXIF_USERCOMMENTCODE = std::string("ASCII\0\0\0", 8);
         r.EXIF_USERCOMMENT = std::string("Harbour at dawn   \0\0\0\0", 22);
     }, "Harbour at dawn", "Harbour at dawn"},
    {"UserComment", [](TIOParamsVals& r) {
         // No byte order is set on the record, and the stored pairs put the letter byte first. The
         // final NUL pair ends the text.
         r.EXIF_USERCOMMENTCODE = std::string("UNICODE\0", 8);
         r.EXIF_USERCOMMENT = std::string("S\0e\0e\0 \0\xfc\0\0\0", 12);
     }, "See \u00fc", "See \u00fc"},
    // UTF-16 in the byte order of the Exif block, Latin or not.
    {"UserComment", [](TIOParamsVals& r) {
         // Byte order 0 is the value that ExifWriteTest pairs with "MM". The trailing "\0 " pair
         // is a blank that the raw text trims, leaving "Sea".
         r.TIFF_BYTEORDER = 0;
         r.EXIF_USERCOMMENTCODE = std::string("UNICODE\0", 8);
         r.EXIF_USERCOMMENT = std::string("\0S\0e\0a\0 \0 ", 10);
     }, "Sea", "Sea"},
    {"UserComment", [](TIOParamsVals& r) {
         // The same two characters are stored once per byte order. No byte in these pairs is zero,
         // so only TIFF_BYTEORDER can tell the reader how to pair them.
         r.TIFF_BYTEORDER = 0;
         r.EXIF_USERCOMMENTCODE = std::string("UNICODE\0", 8);
         r.EXIF_USERCOMMENT = std::string("\x65\xE5\x67\x2C", 4);
     }, "\u65e5\u672c", "\u65e5\u672c"},
    {"UserComment", [](TIOParamsVals& r) {
         r.TIFF_BYTEORDER = 1;
         r.EXIF_USERCOMMENTCODE = std::string("UNICODE\0", 8);
         r.EXIF_USERCOMMENT = std::string("\xE5\x65\x2C\x67", 4);
     }, "\u65e5\u672c", "\u65e5\u672c"},
    {"UserComment", [](TIOParamsVals& r) {
         // Non-Latin text followed by a blank pair, read in byte order 0; the blank is trimmed as
         // in the Latin case.
         r.TIFF_BYTEORDER = 0;
         r.EXIF_USERCOMMENTCODE = std::string("UNICODE\0", 8);
         r.EXIF_USERCOMMENT = std::string("\x03\xA3\x03\xB5\0 ", 6);
     }, "\u03a3\u03b5", "\u03a3\u03b5"},
    {"UserComment", [](TIOParamsVals& r) {
         // An all-NUL code and a comment of 64 blanks both read as nothing, in raw and display
         // text alike.
         r.EXIF_USERCOMMENTCODE = std::string(8, '\0');
         r.EXIF_USERCOMMENT = std::string(64, ' ');
     }, "", ""},
};
// clang-format on

TEST(ExifText, RawAndDisplayTextPerField)
{
    // Runs every case under every locale, so separators and number forms are checked with both a
    // point and a comma. LocaleFormats is built once per locale, not once per case.
    for (const NamedLocale& locale : Locales()) {
        const LocaleFormats formats = LocaleFormats::Of(locale.Locale);
        for (const DisplayCase& c : DisplayCases) {
            // The trace names the locale, the field and the expected raw text, because many rows
            // share a field name.
            SCOPED_TRACE(std::string(locale.Name) + " " + c.Name + " " + c.Raw);
            TIOParamsVals record;
            c.Set(record);
            // The display text is computed from the raw text alone, not from the record, so
            // ExifDisplayValue receives exactly what ExifRawValue returned.
            const QString raw = ExifRawValue(record, c.Name, formats);
            EXPECT_EQ(raw, WithSeparator(c.Raw, formats));
            EXPECT_EQ(ExifDisplayValue(c.Name, raw, formats), WithSeparator(c.Display, formats));
        }
    }
}

// exiftool writes UNICODE comments in the Exif block's byte order; the panel's text is what it wrote.
TEST(ExifText, UnicodeUserCommentInEitherByteOrder)
{
    // A missing exiftool skips the test rather than failing it; the table test above covers the
    // decoding without it.
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    testsupport::TempDir dir;
    const LocaleFormats formats = LocaleFormats::Of(QLocale::c());
    const struct
    {
        const char* Order;
        const char* Text;
    } cases[] = {
        {"Big-endian", "日本"},     {"Little-endian", "日本"},       {"Big-endian", "Grüße am Meer"},
        {"Little-endian", "Grüße"}, {"Big-endian", "Σ ε 東京 café"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Order) + " " + c.Text);
        // Every case reuses one path. The previous case's file is removed first, then a fresh 8x8
        // gray JPEG is saved, so each case starts without a UserComment.
        const std::filesystem::path path = dir.path() / "c.jpg";
        std::filesystem::remove(path);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::gray);
        ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG"));
        // exiftool writes the comment in the requested Exif byte order. -overwrite_original leaves
        // no backup file beside it, and -q silences its messages. Only exit status 0 lets the case
        // go on.
        ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-overwrite_original",
                                           "-ExifByteOrder=" + std::string(c.Order),
                                           "-UserComment=" + std::string(c.Text), path.string()}),
                  0);
        TImageIO io;
        // Reading the parameters must succeed before the comment is compared.
        ASSERT_TRUE(io.ReadParamsFromFile(QString::fromStdString(path.string())));
        // The expected text is exactly the UTF-8 text that was handed to exiftool, in both byte
        // orders.
        EXPECT_EQ(ExifRawValue(io.Params, "UserComment", formats), QString::fromUtf8(c.Text));
    }
}

// Stored is the record's "YYYY:MM:DD HH:MM:SS" text. Expected is indexed by the locale's position
// in Locales(), so its four entries must stay in that order.
struct DateCase
{
    const char* Stored;
    // Date row, time row per locale C, en_US, de_DE, ja_JP.
    std::array<std::pair<const char*, const char*>, 4> Expected;
};

TEST(ExifText, DatesAndTimesInTheUsersFormats)
{
    // Valid timestamps are reformatted per locale. The unset clock and the one with month 13 and
    // day 45 come back as stored in every locale, split into the date half and the time half. An
    // empty stored value gives two empty texts.
    const std::vector<DateCase> cases{
        {"2008:05:12 14:05:00",
         {{{"12 May 2008", "14:05:00"},
           {"5/12/2008", "2:05:00 PM"},
           {"12.05.2008", "14:05:00"},
           {"2008/05/12", "14\u664205\u520600\u79d2"}}}},
        {"2008:05:12 00:00:00",
         {{{"12 May 2008", "00:00:00"},
           {"5/12/2008", "12:00:00 AM"},
           {"12.05.2008", "00:00:00"},
           {"2008/05/12", "0\u664200\u520600\u79d2"}}}},
        // A camera with an unset clock: shown as stored, never as a made-up date.
        {"0000:00:00 00:00:00",
         {{{"0000:00:00", "00:00:00"},
           {"0000:00:00", "00:00:00"},
           {"0000:00:00", "00:00:00"},
           {"0000:00:00", "00:00:00"}}}},
        {"2008:13:45 10:00:00",
         {{{"2008:13:45", "10:00:00"},
           {"2008:13:45", "10:00:00"},
           {"2008:13:45", "10:00:00"},
           {"2008:13:45", "10:00:00"}}}},
        {"", {{{"", ""}, {"", ""}, {"", ""}, {"", ""}}}},
    };
    // An index loop rather than a range loop, because l also selects the Expected column for the
    // locale.
    for (size_t l = 0; l < Locales().size(); ++l) {
        const LocaleFormats formats = LocaleFormats::Of(Locales()[l].Locale);
        for (const DateCase& c : cases) {
            SCOPED_TRACE(std::string(Locales()[l].Name) + " " + c.Stored);
            TIOParamsVals record;
            // DateOriginal and TimeOriginal both read this one field and return its date half and
            // its time half.
            record.EXIF_DATETIMEORIGINAL = c.Stored;
            EXPECT_EQ(ExifRawValue(record, "DateOriginal", formats), QString::fromUtf8(c.Expected[l].first));
            // Newer locale data puts a narrow no-break space before "PM".
            EXPECT_EQ(ExifRawValue(record, "TimeOriginal", formats).replace(u'\u202f', u' '),
                      QString::fromUtf8(c.Expected[l].second));
        }
        // GPSDateStamp holds only a date. A valid one must format like the first case's date in
        // the same locale, for example "12.05.2008" for de_DE. February 30 is not a valid date, so
        // it comes back exactly as stored.
        TIOParamsVals record;
        record.EXIF_GPSDATESTAMP = "2008:05:12";
        EXPECT_EQ(ExifRawValue(record, "GPSDateStamp", formats),
                  QString::fromUtf8(cases[0].Expected[l].first));
        record.EXIF_GPSDATESTAMP = "2008:02:30";
        EXPECT_EQ(ExifRawValue(record, "GPSDateStamp", formats), "2008:02:30");
    }
}

// Writes 1908 as en_US date text and reads it back. If DateText dropped the century, ReadDate
// could not tell 1908 from 2008. The next check pins the four-digit year, and the last one checks
// that the time text carries no time zone name.
TEST(ExifText, ShortDatesCarryTheCentury)
{
    const LocaleFormats us = LocaleFormats::Of(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.ReadDate(us.DateText(QDate(1908, 5, 12))), QDate(1908, 5, 12));
    EXPECT_EQ(us.DateText(QDate(2008, 5, 12)), "5/12/2008");
    EXPECT_FALSE(us.TimeText(QTime(14, 5)).contains("UTC"));
}

} // namespace
