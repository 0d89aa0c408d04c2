#include "core/MetaLines.h"

#include "core/AnsiText.h"
#include "metadata/IOParams.h"

#include <QRegularExpression>
#include <algorithm>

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

QStringList TemplateLinesToApply(const QStringList& lines, const TIOParamsVals* target)
{
    QString make;
    for (const QString& line : lines)
        if (NameOf(line).compare(u"Make", Qt::CaseInsensitive) == 0)
            make = ValueOf(line);
    const bool keepMake = target && !make.trimmed().isEmpty() && !TakesTemplateMake(*target, make);
    QStringList applied;
    for (const QString& line : lines) {
        const QString name = NameOf(line);
        if (ValueOf(line).trimmed().isEmpty() || name.compare(u"ExifImageWidth", Qt::CaseInsensitive) == 0 ||
            name.compare(u"ExifImageHeight", Qt::CaseInsensitive) == 0 || (keepMake && IsMakeOrModel(name)))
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
