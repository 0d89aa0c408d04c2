/*
 * Builds the Exif, IPTC and maker-note lines from a record for the panels and exports.
 * ExifSectionsOf walks the three headings of ExifSections in order and pairs each field's stored
 * text with its caption and drawn text; IptcSectionOf does the same for the IPTC values by
 * position. FieldLines flattens either into name=value lines. Captions come from the language
 * texts for headings and from the dictionary for fields. ExportText cleans a text for any export,
 * and MakerNoteLinesOf hands the maker-note reading on with a one-byte decimal separator.
 */
#include "core/SheetLines.h"

#include "base/LocaleFormats.h"
#include "core/ParentForm.h"
#include "core/qmExifText.h"
#include "core/qmUtils.h"
#include "metadata/IOParams.h"
#include "metadata/MakerNoteLines.h"

// This order is the order of the Exif sections and their lines wherever they are built, and
// IsExifHeading tests names against these three headings.
const std::array<TExifSection, 3> ExifSections{{
    {"cap_image", ExifImageFields},
    {"cap_camera", ExifCameraFields},
    {"cap_gps", ExifGpsFields},
}};

namespace {

// The code of a value list that a value stands for: as a whole number ("2" is "02") or exactly.
const TCodeCaption* FindCode(const TIptcValueList& list, const QString& value)
{
    // With numeric codes the value is trimmed and parsed, so " 2" and "02" both give 2; a value
    // that is no number, an empty one included, matches nothing and is drawn as typed.
    bool ok = false;
    const int number = list.CodesAsNumbers ? value.trimmed().toInt(&ok) : 0;
    if (list.CodesAsNumbers && !ok)
        return nullptr;
    for (const TCodeCaption& item : list.Items) {
        // Example: code "02" and value "2" both parse to 2 and match; without numeric codes "2"
        // matches only a code written exactly "2".
        if (list.CodesAsNumbers ? QString::fromLatin1(item.Code).toInt() == number
                                : value == QLatin1StringView(item.Code))
            return &item;
    }
    // When several items share a code, the first in the list is the one drawn.
    return nullptr;
}

} // namespace

bool IsExifHeading(const QString& name)
{
    for (const TExifSection& section : ExifSections)
        if (name == QLatin1StringView(section.Heading))
            return true;
    return false;
}

QString ExifCaption(const QString& name)
{
    // A heading goes through the language texts and any other name through the dictionary.
    return IsExifHeading(name) ? LangText(name) : DicText(name);
}

QString IptcCaption(const QString& name)
{
    return name == QLatin1StringView(IptcHeading) ? LangText(name) : DicText(name);
}

QString IptcDisplayValue(const QString& name, const QString& value)
{
    // Keywords are stored one per line: "a\nb" is drawn "a,b", and an empty value stays empty
    // rather than being split.
    if (name == u"Keywords")
        return value.isEmpty() ? value : JoinStrings(value.split(u'\n'), u',');
    // A field is drawn by a caption only when it has a value list and its value matches a code;
    // otherwise the stored text is drawn.
    if (const TIptcValueList* list = IptcValueListOf(name))
        if (const TCodeCaption* item = FindCode(*list, value))
            return QString::fromLatin1(item->Caption);
    return value;
}

std::vector<TFieldSection> ExifSectionsOf(const TIOParamsVals* record, const LocaleFormats& formats)
{
    std::vector<TFieldSection> sections;
    for (const TExifSection& section : ExifSections) {
        TFieldSection& out = sections.emplace_back();
        out.Heading = LangText(QString::fromLatin1(section.Heading));
        for (const TTagStructG& field : section.Fields) {
            const QString name = QString::fromLatin1(field.Name);
            // Without a record every line is still made with an empty stored text, so the rows
            // keep their count and order.
            const QString raw = record ? ExifRawValue(*record, name, formats) : QString();
            out.Lines.push_back({name, raw, ExifCaption(name), ExifDisplayValue(name, raw, formats)});
        }
    }
    return sections;
}

TFieldSection IptcSectionOf(const TIptcValues& values)
{
    TFieldSection section{LangText(QString::fromLatin1(IptcHeading)), {}};
    for (size_t i = 0; i < IptcFields.size(); ++i) {
        const QString name = QString::fromLatin1(IptcFields[i].Name);
        // values[i] belongs to IptcFields[i]: both are taken by position in the same table order.
        section.Lines.push_back({name, values[i], IptcCaption(name), IptcDisplayValue(name, values[i])});
    }
    return section;
}

QStringList FieldLines(const std::vector<TFieldSection>& sections, bool raw)
{
    QStringList lines;
    for (const TFieldSection& section : sections)
        for (const TFieldLine& line : section.Lines)
            lines.append(raw ? line.Name + u'=' + line.Raw : line.Caption + u'=' + line.Text);
    return lines;
}

QString ExportText(const QString& text)
{
    qsizetype end = text.size();
    // Only trailing NULs are cut: "ab\0\0" ends at 2, while a NUL inside the text stays and
    // becomes a blank below.
    while (end > 0 && text[end - 1] == QChar(0))
        --end;
    QString out;
    out.reserve(end);
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\r') {
            out.append(u'\n');
            // A CR followed by LF counts as one break: "a\r\nb" gives "a\nb", and a lone CR also
            // gives one LF.
            if (i + 1 < end && text[i + 1] == u'\n')
                ++i;
        } else if (u == u'\n' || u == u'\t') {
            out.append(QChar(u));
        } else if (u < 0x20) {
            // Any other code below 0x20 becomes a blank, so "a\0b" gives "a b".
            out.append(u' ');
        } else {
            out.append(QChar(u));
        }
    }
    return out;
}

std::vector<TMakerNoteLine> MakerNoteLinesOf(const TIOParamsVals& record, TimgData& reader,
                                             const LocaleFormats& formats)
{
    // The library's texts are 8-bit: a separator that is no single Latin-1 character falls back to ".".
    const QString& sep = formats.DecimalSeparator;
    const char decimal = sep.size() == 1 && sep[0].unicode() < 0x100 ? char(sep[0].unicode()) : '.';
    return MakerNoteLines(record, reader, decimal);
}
