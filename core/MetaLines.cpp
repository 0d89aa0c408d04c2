#include "core/MetaLines.h"

#include "metadata/IOParams.h"

#include <QRegularExpression>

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
    const bool hasNote = !record.EXIF_MAKERNOTE.Block.empty() || !record.RawTags.MakerNote.empty();
    return !hasNote || MakerOf(make) == MakerOf(QString::fromLatin1(record.EXIF_MAKE));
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
