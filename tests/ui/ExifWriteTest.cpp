// Field texts back into the record: every field's raw text of every sample file gives back the same
// record, under four locales handed in as QLocale objects; the rules of dates, arrays, fractions,
// signs, the GPS version and the user comment on a small record.
#include "TestSupport.h"
#include "core/qmExifFields.h"
#include "core/qmExifText.h"
#include "core/qmExifWrite.h"
#include "imaging/ImageIO.h"
#include "metadata/ExifFields.h"

#include <QDate>
#include <QImage>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The same four locales as in ExifTextTest, without labels; traces print QLocale::name() instead.
const std::vector<QLocale>& Locales()
{
    static const std::vector<QLocale> locales{
        QLocale::c(),
        QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::Japanese, QLocale::Japan),
    };
    return locales;
}

// Collects only the .jpg and .tiff files found directly in the corpus directory, with
// case-sensitive extensions. The list is sorted so the order and the traces are stable. It is
// empty when the directory does not exist, which makes the round-trip test skip.
std::vector<fs::path> CorpusImages()
{
    std::vector<fs::path> files;
    if (!fs::exists(testsupport::CorpusDir()))
        return files;
    for (const auto& e : fs::directory_iterator(testsupport::CorpusDir()))
        if (e.path().extension() == ".jpg" || e.path().extension() == ".tiff")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The 108 names in table order.
std::vector<QString> FieldNames()
{
    // Joins the image, camera and GPS tables in that order. Each field name is stored as Latin-1
    // text.
    std::vector<QString> names;
    for (const std::span<const TTagStructG> fields :
         {std::span<const TTagStructG>(ExifImageFields), std::span<const TTagStructG>(ExifCameraFields),
          std::span<const TTagStructG>(ExifGpsFields)})
        for (const TTagStructG& field : fields)
            names.push_back(QString::fromLatin1(field.Name));
    return names;
}

} // namespace

// The texts the panel shows must write back without change: each field's raw text is applied to
// the record it came from and to an empty record, for every corpus file and every locale.
TEST(ExifWrite, RawTextOfEveryFieldGivesBackTheSameRecord)
{
    const auto files = CorpusImages();
    if (files.empty())
        GTEST_SKIP() << "no corpus";
    for (const fs::path& file : files) {
        TImageIO image;
        // Files the reader rejects are passed over, not counted as failures.
        if (!image.ReadParamsFromFile(QString::fromStdString(file.string())))
            continue;
        TIOParamsVals& record = image.Params;
        // A snapshot of every field value, taken once before any write. It is compared after each
        // single write, so a write that also changes a neighbouring field fails at the field that
        // caused it.
        const std::vector<std::string> read = ExifFieldValues(record);
        for (const QLocale& locale : Locales()) {
            const LocaleFormats formats = LocaleFormats::Of(locale);
            QString reason;
            // The texts typed into a record without values give the same texts back (typed texts lose
            // their outer blanks).
            TIOParamsVals fresh;
            // The fresh record gets the file's byte order, because UTF-16 user comments are read
            // by it. Without it, a comment written into the fresh record could read back in the
            // other order.
            fresh.TIFF_BYTEORDER = record.TIFF_BYTEORDER;
            for (const QString& name : FieldNames()) {
                SCOPED_TRACE(file.filename().string() + " " + locale.name().toStdString() + " " +
                             name.toStdString());
                const QString raw = ExifRawValue(record, name, formats);
                // ASSERT stops the test at the first text the writer rejects. The reason string is
                // filled in but not checked.
                ASSERT_TRUE(ApplyExifFieldText(record, name, raw, formats, reason));
                EXPECT_EQ(ExifRawValue(record, name, formats), raw);
                // The comparison is over the whole record, so any drift in any field stops the
                // loop right there.
                ASSERT_EQ(ExifFieldValues(record), read);
                ASSERT_TRUE(ApplyExifFieldText(fresh, name, raw, formats, reason));
                EXPECT_EQ(ExifRawValue(fresh, name, formats).trimmed(), raw.trimmed());
            }
        }
    }
}

namespace {

// A record as a camera leaves it, for the rule cases to change.
void FillCameraRecord(TIOParamsVals& r)
{
    // The values each rule case checks against. A text that is not taken must leave them as they
    // are: for example Flash stays 16, FNumber 5.6, ExposureTime 1/80 and SubsecTime "12".
    r.EXIF_HASEXIF = true;
    r.EXIF_MAKE = "Canon";
    r.EXIF_DATETIME = "2008:05:12 09:30:15";
    r.EXIF_DATETIMEORIGINAL = "0000:00:00 00:00:00";
    r.EXIF_FLASH = 16;
    r.EXIF_FNUMBER = 5.6;
    r.EXIF_EXPOSURETIME = 1.0 / 80;
    r.EXIF_SUBSECTIME = "12";
    // An 8-byte ASCII code with a plain "Hi". The UNICODE code case expects exactly this text,
    // re-encoded.
    r.EXIF_USERCOMMENTCODE = std::string("ASCII\0\0\0", 8);
    r.EXIF_USERCOMMENT = "Hi";
    r.EXIF_GPSDATESTAMP = "2008:05:12";
    // These arrays give the array cases a stored value. An empty Whitepoint text must leave
    // 0.3127, and the Referenceblackwhite case keeps the pieces it does not overwrite.
    r.EXIF_WHITEPOINT = {0.3127, 0.329};
    r.EXIF_YCBCRCOEFFICIENTS = {0.3, 0.6, 0.1};
    r.EXIF_REFERENCEBLACKWHITE = {0, 255, 128, 255, 128, 255};
}

// One write and its check. Holds looks at the record after ApplyExifFieldText, which starts each
// time from a freshly filled camera record.
struct RuleCase
{
    const char* Name;
    const char* Text; // a point stands for the locale's decimal separator in real fields
    std::function<bool(const TIOParamsVals&)> Holds;
};

// Replaces every '.' with the locale's separator, so "-2.8" becomes "-2,8" under a comma. Text
// without a point is unchanged. YCbCrcoefficients alone is passed as typed.
QString Localised(const char* text, const char* name, const LocaleFormats& formats)
{
    QString t = QString::fromUtf8(text);
    // Arrays keep the point whatever the locale.
    const bool array = std::string_view(name) == "YCbCrcoefficients";
    return array ? t : t.replace(u'.', formats.DecimalSeparator);
}

} // namespace

TEST(ExifWrite, FieldRules)
{
    using R = const TIOParamsVals&;
    // Many rows check that a text which cannot be used (empty, letters, negative, or above the
    // 16-bit range, such as Flash 70000) still returns true but leaves the camera value. Other
    // rows pin side effects: Orientation also sets TIFF_ORIENTATION, and XResolution also sets
    // DPIX. A negative ExposureTime keeps 1/80, while an empty one sets 0.
    const std::vector<RuleCase> cases{
        {"Make", "", [](R r) { return r.EXIF_MAKE.empty(); }},
        {"Make", "  Nikon \t", [](R r) { return r.EXIF_MAKE == "Nikon"; }},
        // Text beyond Latin-1 as UTF-8, as other tools read it; Latin-1 text as ever.
        {"Artist", "Ewa Zielińska", [](R r) { return r.EXIF_ARTIST == "Ewa Zieli\xC5\x84ska"; }},
        {"Imagedescription", "東京",
         [](R r) { return r.EXIF_IMAGEDESCRIPTION == "\xE6\x9D\xB1\xE4\xBA\xAC"; }},
        {"Artist", "Café", [](R r) { return r.EXIF_ARTIST == "Caf\xE9"; }},
        {"Flash", "", [](R r) { return r.EXIF_FLASH == 16; }},
        {"Flash", "abc", [](R r) { return r.EXIF_FLASH == 16; }},
        {"Flash", "-1", [](R r) { return r.EXIF_FLASH == 16; }},
        {"Flash", "70000", [](R r) { return r.EXIF_FLASH == 16; }},
        {"Flash", "9", [](R r) { return r.EXIF_FLASH == 9; }},
        {"Orientation", "6", [](R r) { return r.EXIF_ORIENTATION == 6 && r.TIFF_ORIENTATION == 6; }},
        {"ExifImageWidth", "70000", [](R r) { return r.EXIF_EXIFIMAGEWIDTH == 70000; }},
        {"ISOSpeedRatings", "400", [](R r) { return r.GetIsoSpeedRating(0) == 400; }},
        {"FNumber", "-2.8", [](R r) { return r.EXIF_FNUMBER == 5.6; }},
        {"FNumber", "2.8", [](R r) { return r.EXIF_FNUMBER == 2.8; }},
        {"BrightnessValue", "-1.5", [](R r) { return r.EXIF_BRIGHTNESSVALUE == -1.5; }},
        {"MaxApertureValue", "2", [](R r) { return std::abs(r.EXIF_MAXAPERTUREVALUE - 2) < 1e-12; }},
        {"XResolution", "300", [](R r) { return r.EXIF_XRESOLUTION == 300 && r.DPIX == 300; }},
        {"ExposureTime", "1/125", [](R r) { return r.EXIF_EXPOSURETIME == 0.008; }},
        {"ExposureTime", "", [](R r) { return r.EXIF_EXPOSURETIME == 0; }},
        {"ExposureTime", "-1/125", [](R r) { return r.EXIF_EXPOSURETIME == 1.0 / 80; }},
        {"ExposureBiasValue", "-2/3", [](R r) { return r.EXIF_EXPOSUREBIASVALUE == -2.0 / 3; }},
        {"SubsecTime", "  ", [](R r) { return r.EXIF_SUBSECTIME == "12"; }},
        {"SubsecTime", "45", [](R r) { return r.EXIF_SUBSECTIME == "45"; }},
        {"XPTitle", " Grüße ", [](R r) { return r.EXIF_XPTITLE == u"Grüße"; }},
        {"Whitepoint", "3000, 3100", [](R r) { return r.EXIF_WHITEPOINT[1] == 0.31; }},
        {"Whitepoint", "", [](R r) { return r.EXIF_WHITEPOINT[0] == 0.3127; }},
        {"Primarychromaticities", "640,330,300,600,150,60 ",
         [](R r) {
             // Each piece is divided by 1000, so "640" becomes 0.64 and "60" becomes 0.06; the
             // trailing blank is accepted.
             return r.EXIF_PRIMARYCHROMATICITIES[0] == 0.64 && r.EXIF_PRIMARYCHROMATICITIES[5] == 0.06;
         }},
        {"Primarychromaticities", "1,2,3,4,5,6,7,8",
         [](R r) { return r.EXIF_PRIMARYCHROMATICITIES[5] == 0.006; }},
        {"YCbCrcoefficients", "0.299,0.587,0.114",
         [](R r) {
             // Exact equality holds because, per Localised, the point text reaches the parser
             // unchanged in every locale. With eight pieces in the row above, the sixth piece "6"
             // still lands in element 5 as 0.006.
             return r.EXIF_YCBCRCOEFFICIENTS == std::array<double, 3>{0.299, 0.587, 0.114};
         }},
        {"Referenceblackwhite", "0,255,x",
         [](R r) { return r.EXIF_REFERENCEBLACKWHITE == std::array<double, 6>{0, 255, 0, 255, 128, 255}; }},
        {"Datetime", "2010:01:02 03:04:05", [](R r) { return r.EXIF_DATETIME == "2010:01:02 03:04:05"; }},
        {"GPSLatitudeDegrees", "-33.5",
         [](R r) {
             return r.EXIF_GPSLATITUDEDEGREES == 33.5 && r.EXIF_GPSLATITUDEREF == "S" &&
                    r.EXIF_GPSVERSIONID == "2.2.0.0";
         }},
        {"GPSAltitude", "-10", [](R r) { return r.EXIF_GPSALTITUDE == 0 && r.EXIF_GPSVERSIONID.empty(); }},
        {"GPSMapDatum", "WGS-84", [](R r) { return r.EXIF_GPSVERSIONID == "2.2.0.0"; }},
        {"GPSVersionID", "", [](R r) { return r.EXIF_GPSVERSIONID.empty(); }},
        {"UserComment", "Hello",
         [](R r) {
             // ASCII text keeps the ASCII code and is stored as typed, in 8-bit form.
             return r.EXIF_USERCOMMENTCODE == std::string("ASCII\0\0\0", 8) && r.EXIF_USERCOMMENT == "Hello";
         }},
        {"UserCommentCode", "UNICODE",
         [](R r) {
             // Changing only the code to UNICODE re-encodes the stored "Hi" as UTF-16, with the
             // zero byte after each letter, since this record has no byte order set.
             return r.EXIF_USERCOMMENTCODE == std::string("UNICODE\0", 8) &&
                    r.EXIF_USERCOMMENT == std::string("H\0i\0", 4);
         }},
        {"UserComment", "Grüße",
         [](R r) {
             // Text outside ASCII switches the code to UNICODE even though the record said ASCII.
             // Each of the five characters becomes two bytes.
             return r.EXIF_USERCOMMENTCODE == std::string("UNICODE\0", 8) &&
                    r.EXIF_USERCOMMENT == std::string("G\0r\0\xFC\0\xDF\0e\0", 10);
         }},
    };
    // A new code keeps the text of a UTF-16 comment: with no Latin letter in it, only the block's byte
    // order tells how to read it.
    const struct
    {
        const char* Name;
        int ByteOrder;
        std::string Stored;
    } recoded[] = {
        {"MM", 0, std::string("\x65\xE5\x67\x2C", 4)},
        {"II", 1, std::string("\xE5\x65\x2C\x67", 4)},
    };
    // In both byte orders, choosing JIS keeps the UNICODE code and leaves the stored bytes
    // untouched. The raw text must still give the same two characters.
    for (const auto& c : recoded) {
        SCOPED_TRACE(c.Name);
        const LocaleFormats formats = LocaleFormats::Of(QLocale::c());
        QString reason;
        TIOParamsVals record;
        FillCameraRecord(record);
        // The byte order, the code and the bytes are set after FillCameraRecord, so the ASCII
        // defaults are overwritten.
        record.TIFF_BYTEORDER = c.ByteOrder;
        record.EXIF_USERCOMMENTCODE = std::string("UNICODE\0", 8);
        record.EXIF_USERCOMMENT = c.Stored;
        // Text outside ASCII keeps the code UNICODE whatever code was chosen.
        EXPECT_TRUE(ApplyExifFieldText(record, "UserCommentCode", "JIS", formats, reason));
        EXPECT_EQ(record.EXIF_USERCOMMENTCODE, std::string("UNICODE\0", 8));
        EXPECT_EQ(record.EXIF_USERCOMMENT, c.Stored);
        EXPECT_EQ(ExifRawValue(record, "UserComment", formats), QString::fromUtf16(u"\u65e5\u672c"));
    }
    // Every rule case runs in all four locales. The reason string is shared across cases and never
    // checked.
    for (const QLocale& locale : Locales()) {
        const LocaleFormats formats = LocaleFormats::Of(locale);
        QString reason;
        for (const RuleCase& c : cases) {
            SCOPED_TRACE(locale.name().toStdString() + " " + c.Name + "=" + c.Text);
            TIOParamsVals record;
            FillCameraRecord(record);
            // Expected to be true even for texts the writer does not take: per the rows above,
            // such texts report success and leave the old value.
            EXPECT_TRUE(
                ApplyExifFieldText(record, c.Name, Localised(c.Text, c.Name, formats), formats, reason));
            EXPECT_TRUE(c.Holds(record));
        }
    }
}

// Each half of a timestamp can be changed on its own. Typing a time of 14:05 over "2008:05:12
// 09:30:15" gives "2008:05:12 14:05:00": the stored date stays, and the seconds come from the
// typed time. An empty or unreadable text keeps the stored value. An empty stored value takes a
// date with 00:00:00, but ignores a time typed alone.
TEST(ExifWrite, DateAndTimeHalvesKeepTheOtherHalfAsStored)
{
    const LocaleFormats formats = LocaleFormats::Of(QLocale(QLocale::English, QLocale::UnitedStates));
    QString reason;
    struct Case
    {
        const char* Stored;
        const char* Name;
        QString Text;
        const char* Expected;
    };
    const std::vector<Case> cases{
        {"2008:05:12 09:30:15", "Time", formats.TimeText(QTime(14, 5)), "2008:05:12 14:05:00"},
        {"2008:05:12 09:30:15", "Time", formats.TimeText(QTime(0, 0)), "2008:05:12 00:00:00"},
        {"2008:05:12 09:30:15", "Date", formats.DateText(QDate(2010, 1, 2)), "2010:01:02 09:30:15"},
        {"2008:05:12 09:30:15", "Date", "", "2008:05:12 09:30:15"},
        {"2008:05:12 09:30:15", "Date", "yesterday", "2008:05:12 09:30:15"},
        {"2008:05:12 09:30:15", "Time", "", "2008:05:12 09:30:15"},
        {"0000:00:00 00:00:00", "Time", formats.TimeText(QTime(14, 5)), "0000:00:00 14:05:00"},
        {"0000:00:00 00:00:00", "Date", "0000:00:00", "0000:00:00 00:00:00"},
        {"", "Date", formats.DateText(QDate(2010, 1, 2)), "2010:01:02 00:00:00"},
        {"", "Time", formats.TimeText(QTime(14, 5)), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Stored) + " " + c.Name + "=" + c.Text.toStdString());
        TIOParamsVals record;
        record.EXIF_DATETIMEDIGITIZED = c.Stored;
        // The half plus "Digitized" names the DateDigitized or TimeDigitized field, and both write
        // EXIF_DATETIMEDIGITIZED.
        ASSERT_TRUE(ApplyExifFieldText(record, QString(c.Name) + "Digitized", c.Text, formats, reason));
        EXPECT_EQ(record.EXIF_DATETIMEDIGITIZED, c.Expected);
    }

    TIOParamsVals record;
    record.EXIF_GPSDATESTAMP = "2008:05:12";
    // The return value is ignored here, and only the stored text is checked. An unreadable date
    // leaves "2008:05:12". A valid en_US date text is stored in colon form.
    ApplyExifFieldText(record, "GPSDateStamp", "not a date", formats, reason);
    EXPECT_EQ(record.EXIF_GPSDATESTAMP, "2008:05:12");
    ApplyExifFieldText(record, "GPSDateStamp", formats.DateText(QDate(2009, 7, 1)), formats, reason);
    EXPECT_EQ(record.EXIF_GPSDATESTAMP, "2009:07:01");
}

// Unlike ApplyExifFieldText, SetExifRecordField returns false for a fraction with a zero or
// non-numeric part. Its error begins with the field name and a colon, and the record keeps 0.5.
TEST(ExifWrite, FractionWithoutValueStopsWithItsReason)
{
    const LocaleFormats formats = LocaleFormats::Of(QLocale::c());
    for (const char* text : {"1/0", "1/x", "a/3"}) {
        SCOPED_TRACE(text);
        TIOParamsVals record;
        record.EXIF_EXPOSURETIME = 0.5;
        QString error;
        EXPECT_FALSE(SetExifRecordField(record, "ExposureTime", text, formats, error));
        EXPECT_TRUE(error.startsWith("ExposureTime: "));
        EXPECT_EQ(record.EXIF_EXPOSURETIME, 0.5);
    }
}

// A negative latitude or longitude means south or west whatever reference the file had, and a
// reference chosen in the same save (its row comes first) agrees with the sign typed after it;
// exiftool reads the signed position back.
TEST(ExifWrite, GpsSignMeansTheHemisphere)
{
    const LocaleFormats formats = LocaleFormats::Of(QLocale::c());
    QString reason;
    const bool exiftool = testsupport::HaveProgram("exiftool");
    testsupport::TempDir dir;
    const std::filesystem::path path = dir.path() / "gps.jpg";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG"));
    const QString file = QString::fromStdString(path.string());
    const struct
    {
        const char* Stored; // the file's references, latitude then longitude
        const char* Chosen; // the references set in the same save; "" for none
        double Typed;       // typed into both degree rows
        double Expected;    // the signed position after the save
    } cases[] = {
        {"NE", "", 33.5, 33.5}, {"NE", "", -33.5, -33.5}, {"SW", "", 33.5, -33.5}, {"SW", "", -33.5, -33.5},
        {"NE", "SW", -33, -33}, {"SW", "SW", -33, -33},   {"NE", "SW", 33, -33},   {"SW", "NE", 33, 33},
        {"SW", "NE", -33, -33}, {"NE", "NE", -33, -33},
    };
    // A positive typed value follows the hemisphere already set, whether stored in the file or
    // chosen in the same save: SW and 33.5 give -33.5. A negative value always gives S and W.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Stored) + " chosen " + c.Chosen + " typed " + std::to_string(c.Typed));
        TIOParamsVals r;
        r.EXIF_HASEXIF = true;
        r.EXIF_GPSVERSIONID = "2.2.0.0";
        r.EXIF_GPSLATITUDEREF = std::string(1, c.Stored[0]);
        r.EXIF_GPSLONGITUDEREF = std::string(1, c.Stored[1]);
        // Both degree fields start at 10, so the references are not written into an empty
        // position.
        r.EXIF_GPSLATITUDEDEGREES = r.EXIF_GPSLONGITUDEDEGREES = 10;
        // The references are applied before the degrees, matching the order of the rows in a save.
        if (*c.Chosen) {
            ASSERT_TRUE(
                ApplyExifFieldText(r, "GPSLatitudeRef", QString(QChar(c.Chosen[0])), formats, reason));
            ASSERT_TRUE(
                ApplyExifFieldText(r, "GPSLongitudeRef", QString(QChar(c.Chosen[1])), formats, reason));
        }
        // QString::number writes "-33.5" with a point, which the C formats read.
        const QString typed = QString::number(c.Typed);
        ASSERT_TRUE(ApplyExifFieldText(r, "GPSLatitudeDegrees", typed, formats, reason));
        ASSERT_TRUE(ApplyExifFieldText(r, "GPSLongitudeDegrees", typed, formats, reason));
        // The expected sign decides both references. Only the first byte is compared, so a
        // trailing NUL in a stored reference does not matter.
        const char lat = c.Expected < 0 ? 'S' : 'N', lon = c.Expected < 0 ? 'W' : 'E';
        EXPECT_EQ(r.EXIF_GPSLATITUDEREF.substr(0, 1), std::string(1, lat));
        EXPECT_EQ(r.EXIF_GPSLONGITUDEREF.substr(0, 1), std::string(1, lon));
        // The degrees are always stored without a sign, whatever was typed.
        EXPECT_EQ(r.EXIF_GPSLATITUDEDEGREES, std::abs(c.Typed));
        // Without exiftool only the in-memory checks run; the file part below is skipped.
        if (!exiftool)
            continue;
        // Reads the JPEG's own parameters, copies the edited record's Exif fields over them, marks
        // Exif as present and rewrites the file's Exif block. The same file is rewritten in every
        // case.
        TImageIO io;
        ASSERT_TRUE(io.ReadParamsFromFile(file));
        CopyExifFields(r, io.Params);
        io.Params.EXIF_HASEXIF = true;
        ASSERT_TRUE(io.ReplaceJpegExif(file));
        std::string out;
        // -n prints numbers, -s3 prints bare values, and the Composite tags combine degrees with
        // references into signed positions, one per line. Both lines must equal QString::number of
        // the expected value, for example "-33".
        testsupport::RunProgram(
            {"exiftool", "-n", "-s3", "-Composite:GPSLatitude", "-Composite:GPSLongitude", path.string()},
            &out);
        const std::string expected = QString::number(c.Expected).toStdString();
        EXPECT_EQ(out, expected + "\n" + expected + "\n");
    }
}

// Copyright holds a photographer's and an editor's part with a NUL between them: both are read, shown
// and written back as two parts.
TEST(ExifWrite, CopyrightKeepsItsTwoParts)
{
    struct Row
    {
        const char* Name;
        std::string Stored;  // the record's bytes as read
        QString Raw;         // the panel's raw text
        QString Shown;       // the display text
        std::string Written; // the bytes the raw text is written as
    };
    // The photographer part comes first and the editor part follows the NUL. An empty photographer
    // part is shown as nothing in the raw text but written back as one blank. A trailing NUL and
    // any bytes after the editor's NUL are dropped. The value is decoded as a whole, so UTF-8
    // bytes in one part mean both parts are read as UTF-8.
    const Row rows[] = {
        {"one part", "Ann", "Ann", "Ann", "Ann"},
        {"two parts", std::string("Ann\0Bob", 7), "Ann\nBob", "Ann / Bob", std::string("Ann\0Bob", 7)},
        {"editor alone", std::string(" \0Bob", 5), "\nBob", " / Bob", std::string(" \0Bob", 5)},
        {"empty editor", std::string("Ann\0", 4), "Ann", "Ann", "Ann"},
        {"camera's padding", std::string("Ann\0Bob\0\0xx", 11), "Ann\nBob", "Ann / Bob",
         std::string("Ann\0Bob", 7)},
        // Both parts in the one encoding the value is read in.
        {"Latin-1 parts", std::string("Caf\xE9\0Jos\xE9", 9), "Café\nJosé", "Café / José",
         std::string("Caf\xE9\0Jos\xE9", 9)},
        {"a part beyond Latin-1", std::string("\xC5\x81\xC3\xB3\x64\xC5\xBA\0Jos\xC3\xA9", 13), "Łódź\nJosé",
         "Łódź / José", std::string("\xC5\x81\xC3\xB3\x64\xC5\xBA\0Jos\xC3\xA9", 13)},
    };
    const LocaleFormats formats = LocaleFormats::Of(QLocale::c());
    QString reason;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TIOParamsVals record;
        record.EXIF_COPYRIGHT = row.Stored;
        // The raw text joins the two parts with a newline; the display text joins them with " / ".
        const QString raw = ExifRawValue(record, "Copyright", formats);
        EXPECT_EQ(raw, row.Raw);
        EXPECT_EQ(ExifDisplayValue("Copyright", raw, formats), row.Shown);
        // Into a record without a copyright: the same text over the same value changes nothing.
        TIOParamsVals fresh;
        // Writing the raw text turns the newline back into the NUL separator.
        ASSERT_TRUE(ApplyExifFieldText(fresh, "Copyright", raw, formats, reason));
        EXPECT_EQ(fresh.EXIF_COPYRIGHT, row.Written);
    }
    // Typed with a CR LF between the parts, as a memo gives them.
    TIOParamsVals record;
    // CR LF and the blanks around it become a single NUL, and each part loses its outer blanks.
    ASSERT_TRUE(ApplyExifFieldText(record, "Copyright", "Ann \r\n Bob", formats, reason));
    EXPECT_EQ(record.EXIF_COPYRIGHT, std::string("Ann\0Bob", 7));
}
