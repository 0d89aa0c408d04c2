/*
 * ReadLanguageFile decodes a file and splits it into lines. ScanFolder reads each matching file in
 * name order and records "language=path" in Languages. SelectLanguage looks a name up there and
 * loads that file into Texts, and Translate looks keys up in Texts.
 */
#include "shellext/qmMultiLang.h"

#include "platform/TextDecode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The value of the first line named name (letter case ignored), or a null string.
QString ValueOf(const QStringList& lines, const QString& name)
{
    // The name is the text before the first '=', so "a=b=c" matches "a" with value "b=c". Lines
    // without '=' are skipped, and the first match wins.
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf('=');
        if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    // A null string means the name is absent; "key=" gives an empty but non-null value instead.
    return QString();
}

} // namespace

QStringList ReadLanguageFile(const QString& path, bool* ok)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (ok)
            *ok = false;
        return {};
    }
    const QString text = platform::DecodeMarkedText(file.readAll());
    if (ok)
        *ok = true;
    static const QRegularExpression lineBreak("\\r\\n|\\r|\\n");
    QStringList lines = text.split(lineBreak);
    // A final line break would leave one empty last item, which is dropped here.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TMultiLangObj::ScanFolder(const QString& folder)
{
    const QDir dir(folder);
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Only the suffix is lowercased, so "X.LNG" matches only while Extension is itself lower
        // case.
        if ("." + entry.suffix().toLower() != Extension)
            continue;
        bool ok = false;
        // After the loop, Texts holds the lines of the last file read.
        Texts = ReadLanguageFile(entry.absoluteFilePath(), &ok);
        const QString language = ValueOf(Texts, "language");
        if (ok && !language.isNull())
            Languages.append(language + "=" + entry.absoluteFilePath());
    }
    if (!Languages.isEmpty())
        Language = Languages.first().section('=', 0, 0);
}

void TMultiLangObj::SelectLanguage(const QString& name)
{
    // Reset first, so every failure below leaves NoLanguage.
    Language = NoLanguage;
    const QString path = ValueOf(Languages, name);
    if (path.isNull())
        return;
    // FileName is set even when the file then cannot be read.
    FileName = path;
    if (QFileInfo(path).isFile()) {
        bool ok = false;
        QStringList lines = ReadLanguageFile(path, &ok);
        if (ok) {
            Texts = std::move(lines);
            Language = name;
        }
    }
}

QString TMultiLangObj::Translate(const QString& key) const
{
    const QString value = ValueOf(Texts, key).trimmed();
    // With "k=  Turn " the result is "Turn"; with "k=" or no line at all it is "k".
    return value.isEmpty() ? key : value;
}
