#include "core/MetaLines.h"

#include "core/AnsiText.h"
#include "metadata/IOParams.h"

#include <QRegularExpression>
#include <algorithm>
#include <span>

namespace {

QString NameOf(const QString& line)
{
    return line.left(line.indexOf(u'='));
}

QString ValueOf(const QString& line)
{
    const qsizetype equals = line.indexOf(u'=');
    return equals < 0 ? QString() : line.mid(equals + 1);
}

// A value stored in several fields, taken whole or not at all. The file has it when a field from
// FirstSign on holds a value: the altitude reference is no sign, a read gives "0" for it when the
// file has no altitude.
struct TFieldUnit
{
    std::span<const char* const> Fields;
    size_t FirstSign = 0;
};

constexpr const char* Position[] = {"GPSLatitudeRef",      "GPSLatitudeDegrees", "GPSLatitudeMinutes",
                                    "GPSLatitudeSeconds",  "GPSLongitudeRef",    "GPSLongitudeDegrees",
                                    "GPSLongitudeMinutes", "GPSLongitudeSeconds"};
constexpr const char* Destination[] = {
    "GPSDestLatitudeRef",  "GPSDestLatitudeDegrees",  "GPSDestLatitudeMinutes",  "GPSDestLatitudeSeconds",
    "GPSDestLongitudeRef", "GPSDestLongitudeDegrees", "GPSDestLongitudeMinutes", "GPSDestLongitudeSeconds"};
constexpr const char* Altitude[] = {"GPSAltitudeRef", "GPSAltitude"};
// The writers keep a time stamp of 00:00:00 beside a date stamp.
constexpr const char* TimeStamp[] = {"GPSTimeStampHour", "GPSTimeStampMinute", "GPSTimeStampSecond",
                                     "GPSDateStamp"};
// 0 is no code of either.
constexpr const char* FileSource[] = {"FileSource"};
constexpr const char* SceneType[] = {"SceneType"};

const TFieldUnit Units[] = {{Position}, {Destination}, {Altitude, 1}, {TimeStamp}, {FileSource}, {SceneType}};

// A GPS directory holds its version whenever it holds anything.
constexpr const char* GpsVersion[] = {"GPSVersionID"};

// Ends a backup whose values say which fields the file held (MarkFieldsAsStored).
constexpr const char* StoredMark = "BackupHoldsFieldsAsStored=1";

bool InUnit(const QString& name, std::span<const char* const> fields)
{
    return std::any_of(fields.begin(), fields.end(), [&](const char* field) {
        return name.compare(QLatin1StringView(field), Qt::CaseInsensitive) == 0;
    });
}

// Zeros in any form the panel or a hand writes them ("0", "0,0", "0000:00:00") are no value.
bool HoldsValue(const QString& value)
{
    const QString text = value.trimmed();
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return !QStringView(u"0.,:+-").contains(c); });
}

// What describes the target's own pixels and how they are stored: a template from another photo never
// sets it (an sRGB colour space in an Adobe RGB photo would make viewers show wrong colours). The
// interoperability index and the components configuration are no fields of the lines at all.
constexpr const char* PixelFields[] = {"ExifImageWidth",   "ExifImageHeight",        "ColorSpace",
                                       "YCbCrpositioning", "CompressedBitsPerPixel", "Orientation"};

bool IsMakeOrModel(const QString& name)
{
    return name.compare(u"Make", Qt::CaseInsensitive) == 0 ||
           name.compare(u"Model", Qt::CaseInsensitive) == 0;
}

// The maker's name as maker notes go by it: "NIKON CORPORATION" and "Nikon" are one make.
QString MakerOf(const QString& make)
{
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    const QStringList words = make.split(separators, Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.first().toCaseFolded();
}

} // namespace

bool TakesTemplateMake(const TIOParamsVals& record, const QString& make)
{
    const bool hasNote = !record.EXIF_MAKERNOTE.Block.empty() || !record.RawTags().MakerNote.empty();
    return !hasNote || MakerOf(make) == MakerOf(ExifAsciiToText(record.EXIF_MAKE));
}

QStringList BlankAbsentValues(const QStringList& lines)
{
    QStringList blanked = lines;
    for (const TFieldUnit& unit : Units) {
        const bool held = std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return line.contains(u'=') && InUnit(NameOf(line), unit.Fields.subspan(unit.FirstSign)) &&
                   HoldsValue(ValueOf(line));
        });
        if (held)
            continue;
        for (QString& line : blanked)
            if (line.contains(u'=') && InUnit(NameOf(line), unit.Fields))
                line = NameOf(line) + u'=';
    }
    return blanked;
}

QStringList MarkFieldsAsStored(const QStringList& lines)
{
    if (HoldsFieldsAsStored(lines))
        return lines;
    return lines + QStringList{QLatin1StringView(StoredMark)};
}

QStringList BackupLinesToStore(const QStringList& lines)
{
    QStringList stored = BlankAbsentValues(lines);
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (InUnit(NameOf(lines[i]), std::span(Altitude).first(1)))
            stored[i] = lines[i];
    return MarkFieldsAsStored(stored);
}

bool HoldsFieldsAsStored(const QStringList& lines)
{
    return lines.contains(QLatin1StringView(StoredMark));
}

QStringList BackupLinesToRestore(const QStringList& lines)
{
    QStringList restored;
    for (const QString& line : BlankAbsentValues(lines)) {
        const bool absent = line.contains(u'=') && ValueOf(line).isEmpty() &&
                            (InUnit(NameOf(line), GpsVersion) ||
                             std::any_of(std::begin(Units), std::end(Units), [&](const TFieldUnit& unit) {
                                 return InUnit(NameOf(line), unit.Fields);
                             }));
        if (!absent)
            restored.append(line);
    }
    return restored;
}

QStringList TemplateLinesToApply(const QStringList& templateLines, const TIOParamsVals* target)
{
    const QStringList lines = BlankAbsentValues(templateLines);
    QString make;
    for (const QString& line : lines)
        if (NameOf(line).compare(u"Make", Qt::CaseInsensitive) == 0)
            make = ValueOf(line);
    const bool keepMake = target && !make.trimmed().isEmpty() && !TakesTemplateMake(*target, make);
    QStringList applied;
    for (const QString& line : lines) {
        const QString name = NameOf(line);
        if (ValueOf(line).trimmed().isEmpty() || InUnit(name, PixelFields) || (keepMake && IsMakeOrModel(name)))
            continue;
        applied.append(line);
    }
    return applied;
}

QStringList EscapeMetaLines(const QStringList& lines)
{
    QStringList stored;
    stored.reserve(lines.size());
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        const QString value = line.mid(equals + 1);
        const bool plain = std::none_of(value.cbegin(), value.cend(),
                                        [](QChar c) { return c == u'\r' || c == u'\n' || c.unicode() == 0; });
        if (equals < 0 || plain) {
            stored.append(line);
            continue;
        }
        QString escaped = line.left(equals) + QStringLiteral("\\=");
        for (const QChar c : value) {
            switch (c.unicode()) {
            case u'\\':
                escaped += QStringLiteral("\\\\");
                break;
            case u'\n':
                escaped += QStringLiteral("\\n");
                break;
            case u'\r':
                escaped += QStringLiteral("\\r");
                break;
            case 0:
                escaped += QStringLiteral("\\0");
                break;
            default:
                escaped += c;
            }
        }
        stored.append(escaped);
    }
    return stored;
}

QStringList UnescapeMetaLines(const QStringList& stored)
{
    QStringList lines;
    lines.reserve(stored.size());
    for (const QString& line : stored) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 1 || line[equals - 1] != u'\\') {
            lines.append(line);
            continue;
        }
        QString text = line.left(equals - 1) + u'=';
        for (qsizetype i = equals + 1; i < line.size(); ++i) {
            const QChar c = line[i];
            if (c != u'\\' || i + 1 == line.size()) {
                text += c;
                continue;
            }
            switch (line[++i].unicode()) {
            case u'n':
                text += u'\n';
                break;
            case u'r':
                text += u'\r';
                break;
            case u'0':
                text += QChar(0);
                break;
            case u'\\':
                text += u'\\';
                break;
            default: // not an escape of ours: kept as written
                text += c;
                text += line[i];
            }
        }
        lines.append(text);
    }
    return lines;
}
