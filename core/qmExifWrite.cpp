#include "core/qmExifWrite.h"

#include "core/AnsiText.h"
#include "core/qmExifText.h"
#include "core/qmExifValueLists.h"
#include "core/qmUtils.h"
#include "metadata/ExifFields.h"

#include <QRegularExpression>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace {

using R = TExifRaw;

// The date and time rows and the date-time each half belongs to.
struct TDateTimeRows
{
    const char* DateName;
    const char* TimeName;
    std::string TIOParamsVals::*Member;
};

constexpr std::array<TDateTimeRows, 3> DateTimeRows{{
    {"Date", "Time", &TIOParamsVals::EXIF_DATETIME},
    {"DateOriginal", "TimeOriginal", &TIOParamsVals::EXIF_DATETIMEORIGINAL},
    {"DateDigitized", "TimeDigitized", &TIOParamsVals::EXIF_DATETIMEDIGITIZED},
}};

// The combined names a template may carry: the Exif text unchanged.
struct TCombinedName
{
    const char* Name;
    std::string TIOParamsVals::*Member;
};

constexpr std::array<TCombinedName, 3> CombinedNames{{
    {"Datetime", &TIOParamsVals::EXIF_DATETIME},
    {"DateTimeOriginal", &TIOParamsVals::EXIF_DATETIMEORIGINAL},
    {"DateTimeDigitized", &TIOParamsVals::EXIF_DATETIMEDIGITIZED},
}};

// The GPS positions: a negative typed part means the southern or western hemisphere.
struct THemisphere
{
    std::array<double TIOParamsVals::*, 3> Parts;
    std::string TIOParamsVals::*Ref;
    char Negative;
};

using P = TIOParamsVals;
constexpr std::array<THemisphere, 4> Hemispheres{{
    {{&P::EXIF_GPSLATITUDEDEGREES, &P::EXIF_GPSLATITUDEMINUTES, &P::EXIF_GPSLATITUDESECONDS},
     &P::EXIF_GPSLATITUDEREF,
     'S'},
    {{&P::EXIF_GPSLONGITUDEDEGREES, &P::EXIF_GPSLONGITUDEMINUTES, &P::EXIF_GPSLONGITUDESECONDS},
     &P::EXIF_GPSLONGITUDEREF,
     'W'},
    {{&P::EXIF_GPSDESTLATITUDEDEGREES, &P::EXIF_GPSDESTLATITUDEMINUTES, &P::EXIF_GPSDESTLATITUDESECONDS},
     &P::EXIF_GPSDESTLATITUDEREF,
     'S'},
    {{&P::EXIF_GPSDESTLONGITUDEDEGREES, &P::EXIF_GPSDESTLONGITUDEMINUTES, &P::EXIF_GPSDESTLONGITUDESECONDS},
     &P::EXIF_GPSDESTLONGITUDEREF,
     'W'},
}};

constexpr std::string_view AsciiCode("ASCII\0\0\0", 8);
constexpr std::string_view UnicodeCode("UNICODE\0", 8);

// Every record field a conversion may change besides the rule's own member, and that member: put back
// when the text turns out to give the raw value the field already had.
class TKeptFields
{
public:
    TKeptFields(const TIOParamsVals& r, const TExifMember& member) : member_(member)
    {
        std::visit(
            [&](auto m) {
                if constexpr (!std::is_same_v<decltype(m), std::monostate>)
                    value_ = r.*m;
            },
            member);
        CopyExtras(r, *this);
    }

    void Restore(TIOParamsVals& r) const
    {
        std::visit(
            [&](auto m) {
                if constexpr (!std::is_same_v<decltype(m), std::monostate>)
                    r.*m = std::get<std::remove_reference_t<decltype(r.*m)>>(value_);
            },
            member_);
        r.TIFF_ORIENTATION = tiffOrientation_;
        r.EXIF_ORIENTATION = exifOrientation_;
        r.DPIX = dpiX_;
        r.DPIY = dpiY_;
        r.EXIF_XRESOLUTION = xResolution_;
        r.EXIF_YRESOLUTION = yResolution_;
        r.EXIF_USERCOMMENTCODE = commentCode_;
        r.EXIF_USERCOMMENT = comment_;
        r.EXIF_ISOSPEEDRATINGS = iso_;
        r.EXIF_WHITEPOINT = whitePoint_;
        r.EXIF_PRIMARYCHROMATICITIES = chromaticities_;
        r.EXIF_YCBCRCOEFFICIENTS = coefficients_;
        r.EXIF_REFERENCEBLACKWHITE = blackWhite_;
    }

private:
    static void CopyExtras(const TIOParamsVals& r, TKeptFields& k)
    {
        k.tiffOrientation_ = r.TIFF_ORIENTATION;
        k.exifOrientation_ = r.EXIF_ORIENTATION;
        k.dpiX_ = r.DPIX;
        k.dpiY_ = r.DPIY;
        k.xResolution_ = r.EXIF_XRESOLUTION;
        k.yResolution_ = r.EXIF_YRESOLUTION;
        k.commentCode_ = r.EXIF_USERCOMMENTCODE;
        k.comment_ = r.EXIF_USERCOMMENT;
        k.iso_ = r.EXIF_ISOSPEEDRATINGS;
        k.whitePoint_ = r.EXIF_WHITEPOINT;
        k.chromaticities_ = r.EXIF_PRIMARYCHROMATICITIES;
        k.coefficients_ = r.EXIF_YCBCRCOEFFICIENTS;
        k.blackWhite_ = r.EXIF_REFERENCEBLACKWHITE;
    }

    TExifMember member_;
    std::variant<std::monostate, std::string, std::u16string, int32_t, double> value_;
    int32_t tiffOrientation_ = 0, exifOrientation_ = 0, dpiX_ = 0, dpiY_ = 0;
    double xResolution_ = 0, yResolution_ = 0;
    std::string commentCode_, comment_;
    std::array<int32_t, 2> iso_{};
    std::array<double, 2> whitePoint_{};
    std::array<double, 6> chromaticities_{};
    std::array<double, 3> coefficients_{};
    std::array<double, 6> blackWhite_{};
};

// The type of the table row that stores a rule's member says whether the value may be negative and how
// large it may be.
bool IsSigned(const TExifField* row)
{
    return row && (row->Type == TiffSRational || row->Type == TiffSShort || row->Type == TiffSLong);
}

int64_t LargestValue(const TExifField* row)
{
    if (!row)
        return std::numeric_limits<int32_t>::max();
    switch (row->Codec) {
    case TFieldCodec::OneByte:
        return 255;
    case TFieldCodec::Integer:
        return row->Type == TiffLong ? std::numeric_limits<int32_t>::max() : 65535;
    default:
        return std::numeric_limits<int32_t>::max();
    }
}

// A copyright of photographer and editor, a line break between them, as the standard stores it: the
// parts with a NUL between them, a blank for a missing photographer. Both parts in one encoding, as
// the value is read back in one.
std::string TwoPartBytes(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    const QRegularExpressionMatch match = lineBreak.match(text);
    const QString editor = match.hasMatch() ? TrimControls(text.mid(match.capturedEnd())) : QString();
    if (editor.isEmpty())
        return TextToExifAscii(
            TrimControls(text.left(match.hasMatch() ? match.capturedStart() : text.size())));
    const QString photographer = TrimControls(text.left(match.capturedStart()));
    return TextToExifAscii((photographer.isEmpty() ? QStringLiteral(" ") : photographer) + QChar(0) + editor);
}

bool IsAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// The user comment's bytes after its code: "UNICODE" as UTF-16 in the record's byte order (which the
// writer converts from), any other code as 8-bit text. Text outside ASCII makes the code "UNICODE";
// text without code gets "ASCII".
void SetUserComment(TIOParamsVals& r, const QString& text, std::string code)
{
    code.resize(8, '\0');
    const bool noCode = code == std::string(8, '\0');
    if (!IsAscii(text) || code == UnicodeCode)
        code = UnicodeCode;
    else if (noCode || code.starts_with("ASCII"))
        code = AsciiCode;
    std::string bytes;
    if (code == UnicodeCode) {
        const bool bigEndian = r.TIFF_BYTEORDER == 0;
        for (const QChar c : text) {
            const auto hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            bytes += bigEndian ? hi : lo;
            bytes += bigEndian ? lo : hi;
        }
    } else {
        bytes = TextToExifAscii(text);
    }
    r.EXIF_USERCOMMENTCODE = code;
    r.EXIF_USERCOMMENT = bytes;
}

// Reads "n/d" or a real in the user's format; none for a text that does not read. The reason is set
// only for "n/d" with a part that is not a whole number or d = 0, which stops an import or a save.
std::optional<double> FractionOrReal(const QString& text, const LocaleFormats& formats, QString& reason)
{
    if (text.contains(u'/'))
        return FractionTextToFloat(text, reason);
    return formats.ReadReal(text);
}

std::optional<int64_t> WholeNumber(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<int64_t>(value) : std::nullopt;
}

// Array pieces: the pieces between commas, every blank and control character inside them dropped (the
// padded texts of the display read back); a comma at the very end starts no piece.
QStringList ArrayPieces(const QString& text)
{
    QStringList pieces = text.split(u',');
    for (QString& piece : pieces) {
        QString kept;
        for (const QChar c : piece)
            if (!c.isSpace() && c.unicode() >= 0x20)
                kept += c;
        piece = kept;
    }
    if (pieces.size() > 1 && pieces.back().isEmpty())
        pieces.removeLast();
    return pieces;
}

template <size_t N, class Read> void SetArray(std::array<double, N>& values, const QString& text, Read read)
{
    if (TrimControls(text).isEmpty())
        return;
    const QStringList pieces = ArrayPieces(text);
    // Pieces beyond the array (possible in template lines) are dropped.
    for (qsizetype k = 0; k < pieces.size() && k < qsizetype(N); ++k) {
        const std::optional<double> value = read(pieces[k]);
        values[size_t(k)] = value && *value >= 0 ? *value : 0.0;
    }
}

std::optional<double> ScaledWhole(const QString& piece, double divisor)
{
    const auto whole = WholeNumber(piece);
    return whole ? std::optional<double>(double(*whole) / divisor) : std::nullopt;
}

void ConvertArray(TIOParamsVals& r, TExifRaw raw, const QString& text)
{
    switch (raw) {
    case R::WhitePoint:
        SetArray(r.EXIF_WHITEPOINT, text, [](const QString& p) { return ScaledWhole(p, 10000); });
        break;
    case R::Chromaticities:
        SetArray(r.EXIF_PRIMARYCHROMATICITIES, text, [](const QString& p) { return ScaledWhole(p, 1000); });
        break;
    case R::Coefficients:
        // The point whatever the locale: the comma separates the pieces.
        SetArray(r.EXIF_YCBCRCOEFFICIENTS, text, [](const QString& p) -> std::optional<double> {
            bool ok = false;
            const double value = QLocale::c().toDouble(p, &ok);
            return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
        });
        break;
    case R::BlackWhite:
        SetArray(r.EXIF_REFERENCEBLACKWHITE, text, [](const QString& p) { return ScaledWhole(p, 1); });
        break;
    default:
        break;
    }
}

// A real typed into a GPS position part: a negative value goes in without its sign and means south
// (or west), whatever reference was stored or chosen before; a positive value leaves the reference
// as it is. True when it was such a part.
bool SetPositionPart(TIOParamsVals& r, double TIOParamsVals::*member, double value)
{
    for (const THemisphere& h : Hemispheres) {
        for (double TIOParamsVals::*part : h.Parts) {
            if (part != member)
                continue;
            r.*part = std::abs(value);
            if (value < 0)
                r.*h.Ref = std::string(1, h.Negative);
            return true;
        }
    }
    return false;
}

void ConvertReal(TIOParamsVals& r, const TExifFieldRule& rule, const QString& trimmed,
                 const LocaleFormats& formats, QString& error)
{
    auto* member = std::get_if<double TIOParamsVals::*>(&rule.Member);
    if (!member)
        return;
    if (rule.Raw == R::ExposureTime || rule.Raw == R::ExposureBias) {
        // Clearing the row removes the value; a text that does not read leaves it.
        const std::optional<double> value = trimmed.isEmpty() ? 0.0 : FractionOrReal(trimmed, formats, error);
        if (value && std::isfinite(*value) && (*value >= 0 || IsSigned(ExifTableRowOf(rule.Member))))
            r.** member = *value;
        return;
    }
    const std::optional<double> value = formats.ReadReal(trimmed);
    if (!value || !std::isfinite(*value))
        return;
    if (SetPositionPart(r, *member, *value))
        return;
    if (*value < 0 && !IsSigned(ExifTableRowOf(rule.Member)))
        return;
    if (rule.Raw == R::MaxAperture) {
        // The row shows the F-number, the field holds APEX 2 log2(F).
        if (*value > 0)
            r.EXIF_MAXAPERTUREVALUE = 2 * std::log2(*value);
    } else if (*member == &TIOParamsVals::EXIF_XRESOLUTION) {
        r.SetExifXResolution(*value);
    } else if (*member == &TIOParamsVals::EXIF_YRESOLUTION) {
        r.SetExifYResolution(*value);
    } else {
        r.** member = *value;
    }
}

void ConvertInteger(TIOParamsVals& r, const TExifFieldRule& rule, const QString& trimmed)
{
    const std::optional<int64_t> value = WholeNumber(trimmed);
    if (!value || *value < 0)
        return;
    if (rule.Raw == R::IsoSpeed) {
        if (*value <= 65535)
            r.SetIsoSpeedRating(0, int32_t(*value));
        return;
    }
    auto* member = std::get_if<int32_t TIOParamsVals::*>(&rule.Member);
    if (!member || *value > LargestValue(ExifTableRowOf(rule.Member)))
        return;
    if (*member == &TIOParamsVals::EXIF_ORIENTATION)
        r.SetExifOrientation(int32_t(*value));
    else
        r.** member = int32_t(*value);
}

void ConvertText(TIOParamsVals& r, const TExifFieldRule& rule, const QString& text)
{
    const QString trimmed = TrimControls(text);
    switch (rule.Raw) {
    case R::Comment:
        SetUserComment(r, trimmed, r.EXIF_USERCOMMENTCODE);
        return;
    case R::Trimmed: {
        // A new character code: the comment's text stays what it was, coded anew; no code lets the
        // text choose its own.
        SetUserComment(r,
                       DecodeUserComment(r.EXIF_USERCOMMENTCODE, r.EXIF_USERCOMMENT, r.TIFF_BYTEORDER == 0),
                       TextToExifAscii(trimmed));
        return;
    }
    case R::Wide:
        if (auto* m = std::get_if<std::u16string TIOParamsVals::*>(&rule.Member))
            r.** m = trimmed.toStdU16String();
        return;
    default:
        break;
    }
    auto* member = std::get_if<std::string TIOParamsVals::*>(&rule.Member);
    if (!member)
        return;
    const bool subsec = *member == &TIOParamsVals::EXIF_SUBSECTIME ||
                        *member == &TIOParamsVals::EXIF_SUBSECTIMEORIGINAL ||
                        *member == &TIOParamsVals::EXIF_SUBSECTIMEDIGITIZED;
    if (subsec) {
        // Written as typed, but never emptied by a blank row.
        if (!trimmed.isEmpty())
            r.** member = TextToExifAscii(text);
        return;
    }
    if (rule.Raw == R::TwoParts) {
        r.** member = TwoPartBytes(text);
        return;
    }
    r.** member = TextToExifAscii(trimmed);
}

// error is set (and the record then restored by the caller) for a fraction that is none.
void Convert(TIOParamsVals& r, const TExifFieldRule& rule, const QString& text, const LocaleFormats& formats,
             QString& error)
{
    const QString trimmed = TrimControls(text);
    switch (rule.Raw) {
    case R::Text:
    case R::AltitudeRef:
    case R::TwoParts:
    case R::Trimmed:
    case R::Comment:
    case R::Wide:
        ConvertText(r, rule, text);
        break;
    case R::IntNonZero:
    case R::IntPositive:
    case R::IsoSpeed:
        ConvertInteger(r, rule, trimmed);
        break;
    case R::RealNonZero:
    case R::RealAlways:
    case R::RealPositive:
    case R::MaxAperture:
    case R::ExposureTime:
    case R::ExposureBias:
        ConvertReal(r, rule, trimmed, formats, error);
        break;
    case R::WhitePoint:
    case R::Chromaticities:
    case R::Coefficients:
    case R::BlackWhite:
        ConvertArray(r, rule.Raw, text);
        break;
    case R::Date:
    case R::Time:
    case R::GpsDate:
        // Through ApplyExifFieldText: the rows show dates in the user's format.
        break;
    }
}

bool IsGpsName(const QString& name)
{
    return name.startsWith(u"GPS");
}

// A GPS directory without version is not written: the first GPS value gets the version it is written by.
void EnsureGpsVersion(TIOParamsVals& r, const QString& name)
{
    if (IsGpsName(name) && name != u"GPSVersionID" &&
        TrimControls(QString::fromLatin1(r.EXIF_GPSVERSIONID)).isEmpty())
        r.EXIF_GPSVERSIONID = "2.2.0.0";
}

// The stored date-time split at its blank into the date and the time text.
std::pair<std::string, std::string> StoredHalves(const std::string& stored)
{
    const QString text = TrimControls(WideStrUpToNul(ExifAsciiToText(stored)));
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0)
        return {TextToExifAscii(text), {}};
    return {TextToExifAscii(text.left(blank)), TextToExifAscii(text.mid(blank + 1).trimmed())};
}

void SetDateTimeHalf(TIOParamsVals& r, const TDateTimeRows& rows, bool datePart, const QString& text,
                     const LocaleFormats& formats)
{
    auto [date, time] = StoredHalves(r.*rows.Member);
    if (datePart) {
        const QDate read = formats.ReadDate(text);
        if (!read.isValid())
            return;
        date = TextToExifAscii(read.toString(QStringLiteral("yyyy:MM:dd")));
        // A date-time that had no time gets midnight: Exif writes both halves.
        if (time.empty())
            time = "00:00:00";
    } else {
        const QTime read = formats.ReadTime(text);
        // Without a date there is no date-time to put the time into.
        if (!read.isValid() || date.empty())
            return;
        time = TextToExifAscii(read.toString(QStringLiteral("HH:mm:ss")));
    }
    r.*rows.Member = date + ' ' + time;
}

} // namespace

bool SetExifRecordField(TIOParamsVals& record, const QString& name, const QString& text,
                        const LocaleFormats& formats, QString& reason)
{
    for (const TCombinedName& combined : CombinedNames) {
        if (name == QLatin1StringView(combined.Name)) {
            record.*combined.Member = TextToExifAscii(text);
            return true;
        }
    }
    const TExifFieldRule* rule = ExifFieldRule(name);
    if (!rule)
        return true;
    const QString before = ExifRawValue(record, name, formats);
    // The text the field shows (blanks after a camera's model included) is no edit.
    if (text == before)
        return true;
    const TKeptFields kept(record, rule->Member);
    // The altitude's reference shows only beside an altitude, and a template gives it before the
    // altitude: whether it changed is told by its stored text.
    const std::string refBefore = record.EXIF_GPSALTITUDEREF;
    const auto unchanged = [&] {
        return rule->Raw == R::AltitudeRef ? record.EXIF_GPSALTITUDEREF == refBefore
                                           : ExifRawValue(record, name, formats) == before;
    };
    QString why;
    Convert(record, *rule, text, formats, why);
    if (!why.isEmpty()) {
        kept.Restore(record);
        reason = name + QStringLiteral(": ") + why;
        return false;
    }
    if (unchanged()) {
        kept.Restore(record);
        return true;
    }
    EnsureGpsVersion(record, name);
    return true;
}

void RemoveExifField(TIOParamsVals& record, const QString& name)
{
    const TExifFieldRule* rule = ExifFieldRule(name);
    if (!rule)
        return;
    switch (rule->Raw) {
    case R::IsoSpeed:
        record.EXIF_ISOSPEEDRATINGS = {};
        return;
    case R::WhitePoint:
        record.EXIF_WHITEPOINT = {};
        return;
    case R::Chromaticities:
        record.EXIF_PRIMARYCHROMATICITIES = {};
        return;
    case R::Coefficients:
        record.EXIF_YCBCRCOEFFICIENTS = {};
        return;
    case R::BlackWhite:
        record.EXIF_REFERENCEBLACKWHITE = {};
        return;
    // The comment and its character code are one tag: each row empties its own part, and the tag goes
    // with both.
    case R::Comment:
        record.EXIF_USERCOMMENT.clear();
        return;
    case R::Trimmed:
        record.EXIF_USERCOMMENTCODE.clear();
        return;
    default:
        break;
    }
    const TExifField* row = ExifTableRowOf(rule->Member);
    const double reset = row ? ExifFieldReset(*row).value_or(0) : 0;
    // A 0 the file held is not kept: the tag goes.
    std::visit(
        [&](auto m) {
            using T = decltype(m);
            if constexpr (std::is_same_v<T, std::string TIOParamsVals::*> ||
                          std::is_same_v<T, std::u16string TIOParamsVals::*>) {
                (record.*m).clear();
            } else if constexpr (std::is_same_v<T, int32_t TIOParamsVals::*>) {
                record.*m = int32_t(reset);
                MarkExifRemoved(record, m);
            } else if constexpr (std::is_same_v<T, double TIOParamsVals::*>) {
                record.*m = reset;
                MarkExifRemoved(record, m);
            }
        },
        rule->Member);
    if (name == u"Orientation")
        record.SetExifOrientation(0);
}

bool CheckExifFieldText(const TIOParamsVals& record, const QString& name, const QString& text,
                        const LocaleFormats& formats, QString& reason)
{
    const QString trimmed = TrimControls(text);
    // An emptied or unchanged row has nothing to read.
    if (trimmed.isEmpty() || text == ExifRawValue(record, name, formats))
        return true;
    const auto fail = [&](const char* what) {
        reason =
            name + QStringLiteral(": \"") + text + QStringLiteral("\" is not ") + QLatin1StringView(what);
        return false;
    };
    for (const TDateTimeRows& rows : DateTimeRows) {
        if (name == QLatin1StringView(rows.DateName))
            return formats.ReadDate(text).isValid() || fail("a date");
        if (name == QLatin1StringView(rows.TimeName))
            return formats.ReadTime(text).isValid() || fail("a time");
    }
    if (name == u"GPSDateStamp")
        return formats.ReadDate(text).isValid() || fail("a date");
    const TExifFieldRule* rule = ExifFieldRule(name);
    if (!rule)
        return true;
    switch (rule->Raw) {
    case R::IntNonZero:
    case R::IntPositive:
    case R::IsoSpeed:
        return WholeNumber(trimmed).has_value() || fail("a whole number");
    case R::ExposureTime:
    case R::ExposureBias: {
        // "1/0" reads as no number too; the apply step says why.
        QString why;
        return FractionOrReal(trimmed, formats, why).has_value() || !why.isEmpty() || fail("a number");
    }
    case R::RealNonZero:
    case R::RealAlways:
    case R::RealPositive:
    case R::MaxAperture:
        return formats.ReadReal(trimmed).has_value() || fail("a number");
    default:
        return true;
    }
}

bool ApplyExifFieldText(TIOParamsVals& record, const QString& name, const QString& text,
                        const LocaleFormats& formats, QString& reason)
{
    for (const TDateTimeRows& rows : DateTimeRows) {
        const bool datePart = name == QLatin1StringView(rows.DateName);
        if (!datePart && name != QLatin1StringView(rows.TimeName))
            continue;
        // The row's text as shown: an unchanged half keeps the stored text as it is.
        if (text == ExifRawValue(record, name, formats))
            return true;
        SetDateTimeHalf(record, rows, datePart, text, formats);
        return true;
    }
    if (name == u"GPSDateStamp") {
        if (text == ExifRawValue(record, name, formats))
            return true;
        const QDate date = formats.ReadDate(text);
        if (date.isValid()) {
            record.EXIF_GPSDATESTAMP = TextToExifAscii(date.toString(QStringLiteral("yyyy:MM:dd")));
            EnsureGpsVersion(record, name);
        }
        return true;
    }
    return SetExifRecordField(record, name, text, formats, reason);
}
