/*
 * Maps each Exif panel field name to a rule, and turns record values into panel texts through
 * those rules. Each rule says how the raw text comes from the record (a kind and a member pointer)
 * and how the display text is drawn from that raw text (a kind and an affix). ExifRawValue looks
 * up the rule by name and switches on its raw kind. ExifStoredValue adds the zeros the file held
 * as read, which ExifHoldsZero confirms through the field table, the values read and the directory
 * tree read. ExifDisplayValue turns a raw text into display text, using value lists and the
 * interface language for captions and worded units.
 */
#include "core/qmExifText.h"

#include "core/AnsiText.h"
#include "core/ParentForm.h"
#include "core/qmExifFields.h"
#include "core/qmExifValueLists.h"
#include "core/qmUtils.h"
#include "metadata/ExifFields.h"

#include <QRegularExpression>
#include <array>
#include <cmath>
#include <string_view>

namespace {

using P = TIOParamsVals;
using R = TExifRaw;
using S = TExifShow;

// One row per field of the three field tables.
// clang-format off
constexpr std::array<TExifFieldRule, 108> Rules{{
    {"Imagedescription", R::Text, &P::EXIF_IMAGEDESCRIPTION},
    {"Make", R::Text, &P::EXIF_MAKE},
    {"Model", R::Text, &P::EXIF_MODEL},
    {"Orientation", R::IntNonZero, &P::EXIF_ORIENTATION, S::CodeNumber},
    {"XResolution", R::RealAlways, &P::EXIF_XRESOLUTION},
    {"YResolution", R::RealAlways, &P::EXIF_YRESOLUTION},
    {"Resolutionunit", R::IntNonZero, &P::EXIF_RESOLUTIONUNIT, S::CodeNumber},
    {"Software", R::Text, &P::EXIF_SOFTWARE},
    {"Date", R::Date, &P::EXIF_DATETIME},
    {"Time", R::Time, &P::EXIF_DATETIME},
    {"Artist", R::Text, &P::EXIF_ARTIST},
    {"Whitepoint", R::WhitePoint, {}, S::Divisor, "/10000"},
    {"Primarychromaticities", R::Chromaticities, {}, S::Divisor, "/1000"},
    {"YCbCrcoefficients", R::Coefficients, {}},
    {"YCbCrpositioning", R::IntNonZero, &P::EXIF_YCBCRPOSITIONING},
    {"Referenceblackwhite", R::BlackWhite, {}, S::Divisor, "/1"},
    {"Copyright", R::TwoParts, &P::EXIF_COPYRIGHT, S::Parts},

    {"ExposureTime", R::ExposureTime, &P::EXIF_EXPOSURETIME, S::Suffix, " sec"},
    {"FNumber", R::RealNonZero, &P::EXIF_FNUMBER, S::FNumber},
    {"ExposureProgram", R::IntNonZero, &P::EXIF_EXPOSUREPROGRAM, S::ProgramName},
    {"ISOSpeedRatings", R::IsoSpeed, {}},
    {"ExifVersion", R::Text, &P::EXIF_EXIFVERSION, S::CodeText},
    {"DateOriginal", R::Date, &P::EXIF_DATETIMEORIGINAL},
    {"TimeOriginal", R::Time, &P::EXIF_DATETIMEORIGINAL},
    {"DateDigitized", R::Date, &P::EXIF_DATETIMEDIGITIZED},
    {"TimeDigitized", R::Time, &P::EXIF_DATETIMEDIGITIZED},
    {"CompressedBitsPerPixel", R::RealNonZero, &P::EXIF_COMPRESSEDBITSPERPIXEL, S::OneDecimal, " bits/pixel"},
    {"ShutterSpeedValue", R::RealNonZero, &P::EXIF_SHUTTERSPEEDVALUE, S::Apex, " TV"},
    {"ApertureValue", R::RealNonZero, &P::EXIF_APERTUREVALUE, S::Apex, " AV"},
    {"BrightnessValue", R::RealNonZero, &P::EXIF_BRIGHTNESSVALUE, S::Apex, " BV"},
    {"ExposureBiasValue", R::ExposureBias, &P::EXIF_EXPOSUREBIASVALUE, S::Suffix, " EV"},
    {"MaxApertureValue", R::MaxAperture, &P::EXIF_MAXAPERTUREVALUE, S::FNumber},
    {"SubjectDistance", R::RealNonZero, &P::EXIF_SUBJECTDISTANCE, S::OneDecimal, " m"},
    {"MeteringMode", R::IntNonZero, &P::EXIF_METERINGMODE, S::CodeNumber},
    {"LightSource", R::IntNonZero, &P::EXIF_LIGHTSOURCE, S::CodeNumber},
    {"Flash", R::IntNonZero, &P::EXIF_FLASH, S::CodeNumber},
    {"FocalLength", R::RealNonZero, &P::EXIF_FOCALLENGTH},
    {"UserComment", R::Comment, &P::EXIF_USERCOMMENT},
    {"UserCommentCode", R::Trimmed, &P::EXIF_USERCOMMENTCODE},
    {"SubsecTime", R::Text, &P::EXIF_SUBSECTIME},
    {"SubsecTimeOriginal", R::Text, &P::EXIF_SUBSECTIMEORIGINAL},
    {"SubsecTimeDigitized", R::Text, &P::EXIF_SUBSECTIMEDIGITIZED},
    {"FlashpixVersion", R::Text, &P::EXIF_FLASHPIXVERSION, S::CodeText},
    {"ColorSpace", R::IntNonZero, &P::EXIF_COLORSPACE, S::CodeNumber},
    {"ExifImageWidth", R::IntNonZero, &P::EXIF_EXIFIMAGEWIDTH, S::Pixels, " pixels"},
    {"ExifImageHeight", R::IntNonZero, &P::EXIF_EXIFIMAGEHEIGHT, S::Pixels, " pixels"},
    {"RelatedSoundFile", R::Text, &P::EXIF_RELATEDSOUNDFILE},
    {"FocalPlaneXResolution", R::RealNonZero, &P::EXIF_FOCALPLANEXRESOLUTION},
    {"FocalPlaneYResolution", R::RealNonZero, &P::EXIF_FOCALPLANEYRESOLUTION},
    {"FocalPlaneResolutionUnit", R::IntNonZero, &P::EXIF_FOCALPLANERESOLUTIONUNIT},
    {"ExposureIndex", R::RealNonZero, &P::EXIF_EXPOSUREINDEX},
    {"SensingMethod", R::IntNonZero, &P::EXIF_SENSINGMETHOD, S::CodeNumber},
    // 0 is how a file without the tag reads; it shows nothing, not the caption of code 0.
    {"FileSource", R::IntNonZero, &P::EXIF_FILESOURCE, S::CodeNumber},
    {"SceneType", R::IntNonZero, &P::EXIF_SCENETYPE, S::CodeNumber},
    {"ExposureMode", R::IntPositive, &P::EXIF_EXPOSUREMODE, S::CodeNumber},
    {"WhiteBalance", R::IntPositive, &P::EXIF_WHITEBALANCE, S::CodeNumber},
    {"DigitalZoomRatio", R::RealPositive, &P::EXIF_DIGITALZOOMRATIO, S::CodeNumber},
    {"FocalLengthIn35mmFilm", R::IntPositive, &P::EXIF_FOCALLENGTHIN35MMFILM, S::OneDecimal, " mm"},
    {"SceneCaptureType", R::IntPositive, &P::EXIF_SCENECAPTURETYPE, S::CodeNumber},
    {"GainControl", R::IntPositive, &P::EXIF_GAINCONTROL, S::CodeNumber},
    {"Contrast", R::IntPositive, &P::EXIF_CONTRAST, S::CodeNumber},
    {"Saturation", R::IntPositive, &P::EXIF_SATURATION, S::CodeNumber},
    {"Sharpness", R::IntPositive, &P::EXIF_SHARPNESS, S::CodeNumber},
    {"SubjectDistanceRange", R::IntPositive, &P::EXIF_SUBJECTDISTANCERANGE, S::CodeNumber},
    {"ImageUniqueID", R::Text, &P::EXIF_IMAGEUNIQUEID},
    {"XPTitle", R::Wide, &P::EXIF_XPTITLE},
    {"XPComment", R::Wide, &P::EXIF_XPCOMMENT},
    {"XPAuthor", R::Wide, &P::EXIF_XPAUTHOR},
    {"XPKeywords", R::Wide, &P::EXIF_XPKEYWORDS},
    {"XPSubject", R::Wide, &P::EXIF_XPSUBJECT},

    {"GPSVersionID", R::Text, &P::EXIF_GPSVERSIONID, S::CodeText},
    {"GPSLatitudeRef", R::Text, &P::EXIF_GPSLATITUDEREF, S::CodeText},
    {"GPSLatitudeDegrees", R::RealAlways, &P::EXIF_GPSLATITUDEDEGREES},
    {"GPSLatitudeMinutes", R::RealAlways, &P::EXIF_GPSLATITUDEMINUTES},
    {"GPSLatitudeSeconds", R::RealAlways, &P::EXIF_GPSLATITUDESECONDS},
    {"GPSLongitudeRef", R::Text, &P::EXIF_GPSLONGITUDEREF, S::CodeText},
    {"GPSLongitudeDegrees", R::RealAlways, &P::EXIF_GPSLONGITUDEDEGREES},
    {"GPSLongitudeMinutes", R::RealAlways, &P::EXIF_GPSLONGITUDEMINUTES},
    {"GPSLongitudeSeconds", R::RealAlways, &P::EXIF_GPSLONGITUDESECONDS},
    {"GPSAltitudeRef", R::AltitudeRef, &P::EXIF_GPSALTITUDEREF, S::CodeText},
    {"GPSAltitude", R::RealNonZero, &P::EXIF_GPSALTITUDE, S::Number, " m"},
    {"GPSTimeStampHour", R::RealAlways, &P::EXIF_GPSTIMESTAMPHOUR},
    {"GPSTimeStampMinute", R::RealAlways, &P::EXIF_GPSTIMESTAMPMINUTE},
    {"GPSTimeStampSecond", R::RealAlways, &P::EXIF_GPSTIMESTAMPSECOND},
    {"GPSSatellites", R::Text, &P::EXIF_GPSSATELLITES},
    {"GPSStatus", R::Text, &P::EXIF_GPSSTATUS, S::CodeText},
    {"GPSMeasureMode", R::Text, &P::EXIF_GPSMEASUREMODE, S::CodeText},
    {"GPSDOP", R::RealNonZero, &P::EXIF_GPSDOP},
    {"GPSSpeedRef", R::Text, &P::EXIF_GPSSPEEDREF, S::CodeText},
    {"GPSSpeed", R::RealNonZero, &P::EXIF_GPSSPEED},
    {"GPSTrackRef", R::Text, &P::EXIF_GPSTRACKREF, S::CodeText},
    {"GPSTrack", R::RealNonZero, &P::EXIF_GPSTRACK},
    {"GPSImgDirectionRef", R::Text, &P::EXIF_GPSIMGDIRECTIONREF, S::CodeText},
    {"GPSImgDirection", R::RealNonZero, &P::EXIF_GPSIMGDIRECTION},
    {"GPSMapDatum", R::Text, &P::EXIF_GPSMAPDATUM},
    {"GPSDestLatitudeRef", R::Text, &P::EXIF_GPSDESTLATITUDEREF, S::CodeText},
    {"GPSDestLatitudeDegrees", R::RealAlways, &P::EXIF_GPSDESTLATITUDEDEGREES},
    {"GPSDestLatitudeMinutes", R::RealAlways, &P::EXIF_GPSDESTLATITUDEMINUTES},
    {"GPSDestLatitudeSeconds", R::RealAlways, &P::EXIF_GPSDESTLATITUDESECONDS},
    {"GPSDestLongitudeRef", R::Text, &P::EXIF_GPSDESTLONGITUDEREF, S::CodeText},
    {"GPSDestLongitudeDegrees", R::RealAlways, &P::EXIF_GPSDESTLONGITUDEDEGREES},
    {"GPSDestLongitudeMinutes", R::RealAlways, &P::EXIF_GPSDESTLONGITUDEMINUTES},
    {"GPSDestLongitudeSeconds", R::RealAlways, &P::EXIF_GPSDESTLONGITUDESECONDS},
    {"GPSDestBearingRef", R::Text, &P::EXIF_GPSDESTBEARINGREF, S::CodeText},
    {"GPSDestBearing", R::RealNonZero, &P::EXIF_GPSDESTBEARING},
    {"GPSDestDistanceRef", R::Text, &P::EXIF_GPSDESTDISTANCEREF, S::CodeText},
    {"GPSDestDistance", R::RealNonZero, &P::EXIF_GPSDESTDISTANCE},
    {"GPSDateStamp", R::GpsDate, &P::EXIF_GPSDATESTAMP},
}};
// clang-format on

QString Decimal(int32_t value)
{
    // QString::number writes no group separators, so integer raw texts read back as whole numbers.
    return QString::number(value);
}

// A fraction "n/d" with the smallest denominator up to maxDenominator that gives value exactly (within
// the rounding of a stored rational); none when there is no such fraction.
std::optional<QString> ExactFraction(double value, int maxDenominator)
{
    // Denominators are tried from 1 upward, so the smallest one that fits wins. The tolerance is
    // absolute below magnitude 1 and relative above it. For -0.666666666666667, d=1 gives -1 and
    // d=2 gives -1/2, both off; d=3 gives n=-2, and -2/3 fits, so the result is "-2/3". A value of
    // 2.0 fits at d=1 and gives "2".
    for (int d = 1; d <= maxDenominator; ++d) {
        const double n = std::round(value * d);
        if (std::abs(n / d - value) <= 1e-9 * std::max(1.0, std::abs(value)))
            return d == 1 ? QString::number(qint64(n))
                          : QString::number(qint64(n)) + u'/' + QString::number(d);
    }
    // Reached when no denominator up to the limit fits; for example 0.15 needs 20 and gets none
    // with a limit of 12.
    return std::nullopt;
}

QString ExposureTimeText(double seconds, const LocaleFormats& formats)
{
    // Exposure times are stored as 1/n; 1/80 s must read back as 1/80, not as the list's 1/90. A time
    // that went through single precision on its way (0.0166666656732559 for 1/60) is still 1/n.
    if (seconds > 0 && seconds < 1) {
        // For the single-precision 1/60, 1/0.0166666656732559 is about 60.0000036, which rounds to
        // 60. The gap between 1/60 and the stored value is about 1e-9, below 1e-6 of the value
        // (about 1.7e-8), so the result is "1/60". For 0.3 s, n=3, and 1/3 misses by 0.033, so 0.3
        // falls through.
        const double n = std::round(1.0 / seconds);
        if (n >= 1 && n < 1e9 && std::abs(1.0 / n - seconds) <= 1e-6 * seconds)
            return QStringLiteral("1/") + QString::number(qint64(n));
    }
    // Any other time needs no more digits than a camera can time: four significant ones, whole
    // seconds from 10000 s on, where 'g' would switch to an exponent.
    if (seconds >= 1e4)
        return formats.FixedText(std::round(seconds), 0);
    // Four significant digits in the locale's notation: 2.5 stays "2.5" and 1.23456 becomes
    // "1.235".
    return formats.Locale.toString(seconds, 'g', 4);
}

QString ExposureBiasText(double ev, const LocaleFormats& formats)
{
    // Bias steps are thirds or halves of an EV; "-2/3" reads back exactly, "-0.666666666666667" would not.
    if (const auto fraction = ExactFraction(ev, 12))
        return *fraction;
    // Used for values that are no twelfth-based fraction, such as 0.15.
    return formats.RealText(ev);
}

// Pieces of an array text: the first value gives the first piece, each further one "," and its piece,
// until a value is 0.
template <class Piece> QString ArrayText(std::span<const double> values, Piece piece)
{
    // An empty array or a leading 0 gives empty text, and a 0 later ends the text. With {0.3127,
    // 0.329, 0} at factor 10000, the pieces are 3127 and 3290, and the 0 is dropped.
    if (values.empty() || values[0] == 0)
        return {};
    QString text = piece(values[0], 0);
    for (size_t i = 1; i < values.size() && values[i] != 0; ++i)
        text += u',' + piece(values[i], int(i));
    return text;
}

QString ScaledPieces(std::span<const double> values, double factor, int width)
{
    return ArrayText(values, [&](double v, int) {
        // Each value is scaled and rounded to the nearest whole number, then given to
        // PadRightBlanks with the width. The Divisor display trims each piece again.
        return PadRightBlanks(QString::number(qint64(std::llround(v * factor))), width);
    });
}

// Reads only the first three reference values, each rounded to a whole number. After the first,
// each piece goes through PadRightBlanks with width 3.
QString BlackWhiteText(const TIOParamsVals& record)
{
    // The usual value starts with the black level 0: only three zeros mean no value.
    const double values[3] = {record.GetReferenceBlackWhite(0), record.GetReferenceBlackWhite(1),
                              record.GetReferenceBlackWhite(2)};
    // Unlike ArrayText, a leading 0 does not end the text: {0, 255, 128} gives the pieces 0, 255
    // and 128.
    if (values[0] == 0 && values[1] == 0 && values[2] == 0)
        return {};
    QString text = QString::number(qint64(std::llround(values[0])));
    for (int i = 1; i < 3; ++i)
        text += u',' + PadRightBlanks(QString::number(qint64(std::llround(values[i]))), 3);
    return text;
}

// The Date and Time rules name the same member, so each call shows one half of the same stored
// date-time.
QString DateTimePart(const std::string& stored, bool datePart, const LocaleFormats& formats)
{
    const QString text = ExifAsciiToText(stored);
    if (text.isEmpty())
        return {};
    // A readable date-time gives the user's locale form of the part asked for.
    if (const auto read = ExifTextToDateTime(text))
        return datePart ? formats.DateText(read->Date) : formats.TimeText(read->Time);
    // Shown as stored, so that "0000:00:00 00:00:00" stays what the camera wrote and no made-up
    // date reaches the file.
    const QString trimmed = TrimControls(text);
    // The split is at the first blank: "0000:00:00 00:00:00" gives "0000:00:00" as the date and
    // "00:00:00" as the time. Without a blank, the whole text is the date and the time is empty.
    const qsizetype blank = trimmed.indexOf(u' ');
    if (blank < 0)
        return datePart ? trimmed : QString();
    return datePart ? trimmed.left(blank) : trimmed.mid(blank + 1).trimmed();
}

// Gives a pointer into the record only when the variant holds a pointer-to-member of type T. The
// monostate of the array fields, or a member of another type, gives null.
template <class T> const T* MemberOf(const TIOParamsVals& record, const TExifMember& member)
{
    if (const auto* m = std::get_if<T TIOParamsVals::*>(&member))
        return &(record.**m);
    return nullptr;
}

// A rule without a double member reads as 0, which the non-zero kinds show as empty.
double RealOf(const TIOParamsVals& record, const TExifMember& member)
{
    const double* value = MemberOf<double>(record, member);
    return value ? *value : 0.0;
}

int32_t IntOf(const TIOParamsVals& record, const TExifMember& member)
{
    const int32_t* value = MemberOf<int32_t>(record, member);
    return value ? *value : 0;
}

// A missing string member gives empty text.
QString TextOf(const TIOParamsVals& record, const TExifMember& member)
{
    const std::string* value = MemberOf<std::string>(record, member);
    return value ? ExifAsciiToText(*value) : QString();
}

std::optional<int> WholeNumber(const QString& value)
{
    bool ok = false;
    // Surrounding blanks are ignored: " 3 " gives 3, while "3.0" or "" give none.
    const int number = value.trimmed().toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

} // namespace

const TExifFieldRule* ExifFieldRule(const QString& name)
{
    // A linear scan over all 108 rules with an exact, case-sensitive comparison, so
    // "Imagedescription" must be spelled as in the table.
    for (const TExifFieldRule& rule : Rules)
        if (name == QLatin1StringView(rule.Name))
            return &rule;
    return nullptr;
}

std::optional<TExifDateTime> ExifTextToDateTime(const QString& text)
{
    // Compiled once. The month, day and time parts may have one or two digits, the time follows a
    // blank or a 'T', and the seconds are optional.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}):(\\d{1,2}):(\\d{1,2})(?:[ T](\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?$"));
    const QRegularExpressionMatch m = pattern.match(TrimControls(WideStrUpToNul(text)));
    if (!m.hasMatch())
        return std::nullopt;
    // An all-zero date matches the pattern, but QDate(0,0,0) is invalid, so it is rejected below.
    // Impossible days such as 2021:02:30 are rejected too.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Time parts that are not there capture empty text, which toInt reads as 0, so a date alone
    // gets 00:00:00.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return TExifDateTime{date, time};
}

QString DecodeUserComment(const std::string& code, const std::string& bytes, bool bigEndian)
{
    QString text;
    // Fewer than two bytes can hold no UTF-16 unit, so such input takes the 8-bit path.
    if (code.starts_with("UNICODE") && bytes.size() >= 2) {
        // UTF-16 in the Exif block's byte order: text without any Latin letter (Japanese, Greek)
        // has no zero bytes that could tell the order.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto hi = uint8_t(bytes[bigEndian ? i : i + 1]);
            const auto lo = uint8_t(bytes[bigEndian ? i + 1 : i]);
            // Little-endian bytes 0x41 0x00 give hi 0x00 and lo 0x41, which is U+0041.
            text += QChar(char16_t((hi << 8) | lo));
        }
    } else {
        // A comment's 8-bit codes (ASCII, JIS, undefined) are not ASCII texts: Latin-1 as ever.
        text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    }
    // The first trim clears control characters at the ends, the cut stops at the first NUL, and
    // the last trim removes blanks that stood before that NUL.
    return TrimControls(WideStrUpToNul(TrimControls(text)));
}

QString ExifRawValue(const TIOParamsVals& record, const QString& name, const LocaleFormats& formats)
{
    // A name without a rule gives empty text, as does a kind whose value is 0 or absent. Callers
    // use that empty text as "no value".
    const TExifFieldRule* rule = ExifFieldRule(name);
    if (!rule)
        return {};
    const TExifMember& m = rule->Member;
    switch (rule->Raw) {
    case R::Text:
        return WideStrUpToNul(TextOf(record, m));
    case R::AltitudeRef:
        // The reference text is shown only while there is an altitude, since a read gives "0" for
        // an absent reference.
        return record.EXIF_GPSALTITUDE != 0 ? WideStrUpToNul(TextOf(record, m)) : QString();
    case R::Trimmed:
        return WideStrUpToNul(TrimControls(TextOf(record, m)));
    case R::TwoParts: {
        // Shown and carried with a line break between the parts, as other readers show them; an editor
        // alone stands behind the blank that takes the photographer's place.
        const QString text = TextOf(record, m);
        // The editor part is what follows the first NUL, cut at the next one; a text without NUL
        // has no editor. For "A\0B" the result is "A\nB".
        const qsizetype nul = text.indexOf(QChar(0));
        const QString editor = nul < 0 ? QString() : TrimControls(WideStrUpToNul(text.mid(nul + 1)));
        const QString photographer = WideStrUpToNul(text);
        // A photographer part of blanks alone trims to nothing, so the text starts with the line
        // break.
        return editor.isEmpty() ? photographer : TrimControls(photographer) + u'\n' + editor;
    }
    case R::Comment:
        return DecodeUserComment(record.EXIF_USERCOMMENTCODE, record.EXIF_USERCOMMENT,
                                 record.TIFF_BYTEORDER == 0);
    case R::Wide: {
        const std::u16string* wide = MemberOf<std::u16string>(record, m);
        return wide ? WideStrUpToNul(QString::fromStdU16String(*wide)) : QString();
    }
    case R::IntNonZero:
        return IntOf(record, m) != 0 ? Decimal(IntOf(record, m)) : QString();
    case R::IntPositive:
        return IntOf(record, m) > 0 ? Decimal(IntOf(record, m)) : QString();
    case R::IsoSpeed:
        // Only the first entry of the ISO array is shown.
        return record.GetIsoSpeedRating(0) != 0 ? Decimal(record.GetIsoSpeedRating(0)) : QString();
    case R::RealNonZero:
        return RealOf(record, m) != 0 ? formats.RealText(RealOf(record, m)) : QString();
    case R::RealAlways:
        return formats.RealText(RealOf(record, m));
    case R::RealPositive:
        return RealOf(record, m) > 0 ? formats.RealText(RealOf(record, m)) : QString();
    case R::MaxAperture:
        // APEX Av = 2 log2(F): the panel shows and edits the F-number the user knows from the lens.
        return RealOf(record, m) != 0 ? formats.RealText(std::exp2(RealOf(record, m) / 2)) : QString();
    case R::ExposureTime:
        return RealOf(record, m) != 0 ? ExposureTimeText(RealOf(record, m), formats) : QString();
    case R::ExposureBias:
        return RealOf(record, m) != 0 ? ExposureBiasText(RealOf(record, m), formats) : QString();
    case R::Date:
    case R::Time:
        // Every Date and Time rule in the table names a std::string member, and a rule of these
        // kinds requires one.
        return DateTimePart(*MemberOf<std::string>(record, m), rule->Raw == R::Date, formats);
    case R::GpsDate: {
        const QString text = TextOf(record, m);
        if (text.isEmpty())
            return {};
        const auto read = ExifTextToDateTime(text);
        // A stamp that does not read as a date is shown as stored, trimmed and cut at NUL.
        return read ? formats.DateText(read->Date) : TrimControls(WideStrUpToNul(text));
    }
    case R::WhitePoint:
        return ScaledPieces(record.EXIF_WHITEPOINT, 10000, 4);
    case R::Chromaticities:
        return ScaledPieces(record.EXIF_PRIMARYCHROMATICITIES, 1000, 3);
    case R::Coefficients:
        // A point whatever the locale: the comma separates the pieces.
        return ArrayText(record.EXIF_YCBCRCOEFFICIENTS,
                         [](double v, int) { return QString::number(v, 'f', 3); });
    case R::BlackWhite:
        return BlackWhiteText(record);
    }
    return {};
}

// Works in two steps. First it finds the name whose member matches in the typed list for the
// member's type (text, integer or real). Then it finds the table row whose Members include that
// name. Wide (u16string) members and the monostate of the array fields have no typed list and give
// none.
const TExifField* ExifTableRowOf(const TExifMember& member)
{
    const char* name = std::visit(
        [](auto m) -> const char* {
            using T = decltype(m);
            if constexpr (std::is_same_v<T, std::string TIOParamsVals::*>) {
                for (const auto& f : ExifTextFields())
                    if (f.Member == m)
                        return f.Name;
            } else if constexpr (std::is_same_v<T, int32_t TIOParamsVals::*>) {
                for (const auto& f : ExifIntegerFields())
                    if (f.Member == m)
                        return f.Name;
            } else if constexpr (std::is_same_v<T, double TIOParamsVals::*>) {
                for (const auto& f : ExifRealFields())
                    if (f.Member == m)
                        return f.Name;
            }
            return nullptr;
        },
        member);
    if (!name)
        return nullptr;
    // The first row listing the name wins, and null entries in Members are skipped.
    for (const TExifField& field : ExifFieldTable())
        for (const char* fieldMember : field.Members)
            if (fieldMember && std::string_view(fieldMember) == name)
                return &field;
    return nullptr;
}

// Directory indices are negative when a directory is missing, and each step needs its parent.
// 34665 and 34853 are the Exif and GPS directory pointer tags in the main directory, and 40965 is
// the interoperability pointer in the Exif directory.
bool ExifTagAsRead(const TTiffTree& tree, const TExifField& field)
{
    const int main = tree.Main;
    const int exif = main < 0 ? -1 : tree.SubDir(main, 34665);
    int dir = -1;
    switch (field.Dir) {
    case TTiffDir::Ifd0:
        dir = main;
        break;
    case TTiffDir::Exif:
        dir = exif;
        break;
    case TTiffDir::Gps:
        dir = main < 0 ? -1 : tree.SubDir(main, 34853);
        break;
    case TTiffDir::Interop:
        dir = exif < 0 ? -1 : tree.SubDir(exif, 40965);
        break;
    }
    return dir >= 0 && tree.Dirs[size_t(dir)].Find(field.Tag);
}

// Only the kinds whose raw text hides a 0 are considered. For these, the value must be 0 now and
// must equal what was read, and the file as read must hold the tag; every other kind gives false.
bool ExifHoldsZero(const TIOParamsVals& record, const QString& name)
{
    const TExifFieldRule* rule = ExifFieldRule(name);
    if (!rule)
        return false;
    switch (rule->Raw) {
    case R::AltitudeRef:
        // For the altitude reference, the zero that counts is a missing altitude, not the
        // reference itself.
        if (record.EXIF_GPSALTITUDE != 0)
            return false;
        break;
    case R::IntNonZero:
    case R::IntPositive:
        if (IntOf(record, rule->Member) != 0)
            return false;
        break;
    case R::RealNonZero:
    case R::RealPositive:
    case R::MaxAperture:
    case R::ExposureTime:
    case R::ExposureBias:
        if (RealOf(record, rule->Member) != 0)
            return false;
        break;
    default:
        return false;
    }
    const TExifField* row = ExifTableRowOf(rule->Member);
    const std::span<const TExifField> table = ExifFieldTable();
    const auto& read = record.ExifReadValues();
    // The read values run in step with the table rows. A list of another size, such as one from a
    // record never read, means nothing is known about the file.
    if (!row || read.size() != table.size())
        return false;
    // A value changed since the read says nothing of what the file holds.
    return ExifFieldValue(*row, record) == read[size_t(row - table.data())] &&
           ExifTagAsRead(record.ExifTreeAsRead(), *row);
}

QString ExifStoredValue(const TIOParamsVals& record, const QString& name, const LocaleFormats& formats)
{
    const QString raw = ExifRawValue(record, name, formats);
    // A non-empty raw text, or an empty one for a tag the file lacks, is stored as it is.
    if (!raw.isEmpty() || !ExifHoldsZero(record, name))
        return raw;
    // The maximum aperture shows as an F-number: APEX 0 is F1. An altitude reference without altitude
    // is its text.
    if (name == u"GPSAltitudeRef")
        return WideStrUpToNul(TextOf(record, ExifFieldRule(name)->Member));
    // APEX 0 gives exp2(0) = 1, written as the real 1; every other zero field is written "0".
    return name == u"MaxApertureValue" ? formats.RealText(1) : QStringLiteral("0");
}

namespace {

// Units that are words are read in the interface's language; symbols (EV, mm, m, TV) stay as they are.
struct TWordedAffix
{
    // The affix exactly as it appears in the rules, with its leading blank.
    const char* Affix;
    // The language key that translates the affix's word.
    const char* Key;
};
// Only these three affixes are translated.
constexpr TWordedAffix WordedAffixes[] = {
    {" sec", "cap_sec"},
    {" pixels", "cap_pixels"},
    {" bits/pixel", "cap_bits_per_pixel"},
};

QString AffixText(const char* affix)
{
    // A null affix gives empty text; the default "" of a rule also ends empty through fromLatin1.
    if (!affix)
        return {};
    for (const TWordedAffix& worded : WordedAffixes)
        if (std::string_view(affix) == worded.Affix)
            return u' ' + LangTextOr(worded.Key, worded.Affix + 1);
    return QString::fromLatin1(affix);
}

} // namespace

QString ExifCodeCaption(const QString& name, const char* code, const char* caption)
{
    // For example, the name MeteringMode with code 2 gives the key "val_MeteringMode_2"; a missing
    // key falls back to the caption given.
    const QByteArray key = "val_" + name.toLatin1() + '_' + code;
    return LangTextOr(key.constData(), caption);
}

QString ExifProgramName(size_t index)
{
    // The programs are the captions of the "ExposureProgram" field, numbered from 0.
    const QString field = QStringLiteral("ExposureProgram");
    const std::string code = std::to_string(index);
    // at() throws for an index past the list, so ExifDisplayValue checks the range before calling.
    return ExifCodeCaption(field, code.c_str(), ExposureProgramNames.at(index));
}

QString ExifDisplayValue(const QString& name, const QString& value, const LocaleFormats& formats)
{
    const TExifFieldRule* rule = ExifFieldRule(name);
    if (!rule)
        return value;
    // Worked out once for the whole call; kinds that do not use it ignore it.
    const QString affix = AffixText(rule->Affix);
    switch (rule->Show) {
    case S::Plain:
        return value;
    case S::Parts:
        // "A\nB" shows as "A / B".
        return value.split(u'\n').join(QStringLiteral(" / "));
    case S::CodeNumber: {
        const auto number = WholeNumber(value);
        if (!number)
            return value;
        for (const TCodeCaption& pair : ValueListOfField(name))
            if (WholeNumber(QString::fromLatin1(pair.Code)) == number)
                return ExifCodeCaption(name, pair.Code, pair.Caption);
        return value;
    }
    case S::ProgramName: {
        const auto number = WholeNumber(value);
        // Numbers outside the list show as written.
        if (number && *number >= 0 && *number < int(ExposureProgramNames.size()))
            return ExifProgramName(size_t(*number));
        return value;
    }
    case S::CodeText:
        // The codes are compared exactly as text, with no trimming.
        for (const TCodeCaption& pair : ValueListOfField(name))
            if (value == QLatin1StringView(pair.Code))
                return ExifCodeCaption(name, pair.Code, pair.Caption);
        return value;
    case S::Divisor: {
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty())
            return value;
        QStringList pieces = trimmed.split(u',');
        // Trimming removes the blanks of the padded pieces before the affix: "3127,3290" with
        // "/10000" gives "3127/10000,3290/10000".
        for (QString& piece : pieces)
            piece = piece.trimmed() + affix;
        return pieces.join(u',');
    }
    case S::Suffix:
        // An exposure time "1/80" shows as "1/80 sec", translated when a language is loaded.
        return value.trimmed().isEmpty() ? value : value + affix;
    case S::FNumber:
    case S::Apex:
    case S::OneDecimal:
    case S::Number: {
        const auto real = formats.ReadReal(value);
        // An unreadable real gives empty display text, where the other kinds show the value
        // unchanged.
        if (!real)
            return {};
        if (rule->Show == S::FNumber)
            return u'F' + formats.FixedText(*real, 1);
        if (rule->Show == S::Apex)
            return formats.FixedText(*real, 2) + u' ' + affix;
        if (rule->Show == S::OneDecimal)
            return formats.FixedText(*real, 1) + affix;
        // The value keeps its own digits: an altitude of "120.5" shows as "120.5 m".
        return value + affix;
    }
    case S::Pixels:
        // Text that is not a whole number gives nothing: "4000" shows as "4000 pixels".
        return WholeNumber(value) ? value + affix : QString();
    }
    return value;
}
