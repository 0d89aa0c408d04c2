// The texts of the Exif panel's fields: the raw value text of each field as the record holds it (what
// the grid cells, backups and templates carry) and the display text drawn for it. Pure functions of
// the record, the field name and the user's formats, so that they are tested without a window.
#pragma once

#include "base/LocaleFormats.h"
#include "metadata/IOParams.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>
#include <string>
#include <variant>

// How the raw text of a field comes from the record.
enum class TExifRaw : uint8_t
{
    Text,           // the 8-bit text up to its NUL: short texts such as "N" keep it after a read
    AltitudeRef,    // as Text, empty while there is no altitude: a read gives "0" for an absent one
    Trimmed,        // blanks and control characters off both ends, then cut at NUL
    TwoParts,       // the copyright's photographer and editor parts; the NUL between them a line break
    Comment,        // the user comment, decoded by its character code
    Wide,           // the XP texts
    IntNonZero,     // empty for 0
    IntPositive,    // empty for 0 and the -1 of an absent tag
    IsoSpeed,       // first value of the ISO array, empty for 0
    RealNonZero,    // empty for 0
    RealAlways,     // "0" too
    RealPositive,   // empty for 0 and the -1 of an absent tag
    MaxAperture,    // stored as APEX, shown as F-number
    ExposureTime,   // exact, as a fraction "1/80" where it is one
    ExposureBias,   // exact, as a fraction "-2/3" where it is one
    Date,           // date part of an Exif date-time
    Time,           // time part of an Exif date-time
    GpsDate,        // an Exif date
    WhitePoint,     // 2 values x 10000, pieces 4 wide
    Chromaticities, // 6 values x 1000, pieces 3 wide
    Coefficients,   // 3 values with 3 decimals and a point
    BlackWhite,     // the first 3 values, whole numbers
};

// How the display text comes from the raw text.
enum class TExifShow : uint8_t
{
    Plain,
    Parts,       // the parts of a TwoParts text with " / " between them
    CodeNumber,  // caption of the list entry whose code is the same whole number
    ProgramName, // caption of the exposure program 0..8
    CodeText,    // caption of the list entry whose code is the same text
    Divisor,     // every piece followed by the affix ("3127/10000,3290/10000")
    Suffix,      // the text and the affix, when not empty
    FNumber,     // "F" and the real with one decimal
    Apex,        // the real with two decimals, a blank and the affix
    OneDecimal,  // the real with one decimal and the affix
    Pixels,      // a whole number and the affix
    Number,      // a number as written and the affix
};

using TExifMember =
    std::variant<std::monostate, std::string TIOParamsVals::*, std::u16string TIOParamsVals::*,
                 int32_t TIOParamsVals::*, double TIOParamsVals::*>;

struct TExifFieldRule
{
    const char* Name;
    TExifRaw Raw;
    TExifMember Member; // none for the array fields, read through the record's accessors
    TExifShow Show = TExifShow::Plain;
    const char* Affix = "";
};

// The rule of a field of the panel's tables; none for any other name.
const TExifFieldRule* ExifFieldRule(const QString& name);

// The raw value text of the field named name; empty for a name without a rule.
QString ExifRawValue(const TIOParamsVals& record, const QString& name, const LocaleFormats& formats);

struct TExifField;
struct TTiffTree;
// The row of the Exif field table that stores a rule's member; none for the array fields.
const TExifField* ExifTableRowOf(const TExifMember& member);
// Whether the directories of a file as read hold the row's tag.
bool ExifTagAsRead(const TTiffTree& tree, const TExifField& field);
// Whether the file the record was read from holds the field's tag with the value 0, which the raw text
// shows as empty (an exposure bias of 0 EV, a flash that did not fire, a normal contrast, an altitude
// reference without altitude).
bool ExifHoldsZero(const TIOParamsVals& record, const QString& name);
// The raw value text as backups store it: a zero the file holds is written out ("0"; for the maximum
// aperture its F-number 1, for the altitude reference its text), so that a restore tells it from a
// field the file lacks, whose text is empty.
QString ExifStoredValue(const TIOParamsVals& record, const QString& name, const LocaleFormats& formats);
// The display text of a raw value text in the value column.
QString ExifDisplayValue(const QString& name, const QString& value, const LocaleFormats& formats);

// The caption of one code of a field's value list, and of an exposure program by its number, in the
// interface's language; the list's own English text while no language is loaded or it lacks the key.
QString ExifCodeCaption(const QString& name, const char* code, const char* caption);
QString ExifProgramName(size_t index);

struct TExifDateTime
{
    QDate Date;
    QTime Time;
};
// An Exif date-time "yyyy:MM:dd HH:mm:ss" (or a date alone); none when empty, all zero ("0000:00:00
// 00:00:00", which cameras write for an unset clock) or not a real date and time.
std::optional<TExifDateTime> ExifTextToDateTime(const QString& text);

// The text of a user comment's bytes (after the 8-byte character code): UTF-16 in the Exif block's
// byte order (bigEndian for "MM", the record's TIFF_BYTEORDER 0) for the code "UNICODE", else 8-bit;
// cut at its first NUL, without blanks and control characters at either end.
QString DecodeUserComment(const std::string& code, const std::string& bytes, bool bigEndian);
