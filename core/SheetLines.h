// The lines of the Exif, IPTC and maker-note panels as the exports write them too, made from a
// record alone: the panels show them, the CSV export and the information sheets write them for
// files read into records of their own.
#pragma once

#include "core/qmExifFields.h"
#include "core/qmIptcFields.h"

#include <QString>
#include <QStringList>
#include <array>
#include <span>
#include <vector>

struct LocaleFormats;
class TIOParamsVals;
class TimgData;
struct TMakerNoteLine;

// The Exif fields under their headings (language keys), in table order.
struct TExifSection
{
    const char* Heading;
    std::span<const TTagStructG> Fields;
};
extern const std::array<TExifSection, 3> ExifSections;
// The heading (a language key) above the IPTC fields.
inline constexpr const char* IptcHeading = "cap_iptc_desc";

// One field: its name and stored text, its caption and the text drawn for it.
struct TFieldLine
{
    QString Name;
    QString Raw;
    QString Caption;
    QString Text;
};
// Fields under a heading, in the interface's language.
struct TFieldSection
{
    QString Heading;
    std::vector<TFieldLine> Lines;
};

// Whether name is one of the Exif headings.
bool IsExifHeading(const QString& name);
// The caption of an Exif or IPTC row: a heading in the interface's language, a field by its
// dictionary name.
QString ExifCaption(const QString& name);
QString IptcCaption(const QString& name);
// The text drawn for an IPTC value: keywords joined by commas, a code by its caption.
QString IptcDisplayValue(const QString& name, const QString& value);

// The three Exif sections of record; without one every stored text is empty.
std::vector<TFieldSection> ExifSectionsOf(const TIOParamsVals* record, const LocaleFormats& formats);
// The IPTC section of values (as ReadIptcValues gives them).
TFieldSection IptcSectionOf(const TIptcValues& values);
// The lines of sections: raw (name=stored text) or display (caption=drawn text).
QStringList FieldLines(const std::vector<TFieldSection>& sections, bool raw);

// A text as every export writes it: each line break (LF, CR LF or a lone CR) one LF, a tab kept,
// NUL bytes that only end the text dropped and every other control character (a NUL inside the
// text included) a blank. The writers then put LF in their own form.
QString ExportText(const QString& text);

// The maker-note lines of record, reader re-reading its file; numbers with the formats' decimal
// separator where it is one Latin-1 character, else ".".
std::vector<TMakerNoteLine> MakerNoteLinesOf(const TIOParamsVals& record, TimgData& reader,
                                             const LocaleFormats& formats);
