/*
 * Helpers over the constant extension tables: FileExtension cuts an extension from a name for the
 * metadata check, and the list functions read the tables' comma-separated text.
 */
#include "core/qmConst.h"

QString FileExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot before the last slash lies in a folder name, so "a.b/c" gives empty, while ".bashrc"
    // gives itself.
    if (dot < 0 || dot < fileName.lastIndexOf(u'/'))
        return {};
    return fileName.mid(dot);
}

bool IsJpegOrTiffFile(const QString& fileName)
{
    static const QStringList writable{".JPG", ".JP2", ".JPEG", ".J2K", ".TIFF", ".TIF"};
    // Upper-casing makes the test ignore case: "x.Jpeg" gives ".JPEG", which is listed.
    return writable.contains(FileExtension(fileName).toUpper());
}

bool CanWriteMetadata(const QString& fileName)
{
    return IsJpegOrTiffFile(fileName);
}

QString RawKindOfExt(const QString& ext)
{
    const QByteArray key = ext.toUtf8();
    // The match is exact and case-sensitive in table order, so ".DNG" gives the unknown kind and
    // ".tif" reaches Tif_Raw.
    for (const auto& family : RawFamilies)
        for (std::string_view e : family.Extensions)
            if (!e.empty() && e == std::string_view(key.constData(), size_t(key.size())))
                return QString::fromLatin1(family.Name);
    return QString::fromLatin1(UnknownRawKind);
}

bool StrInArray(const QStringList& items, const QString& value)
{
    return items.contains(value, Qt::CaseSensitive);
}

QString StripExtDescriptions(const QString& list)
{
    QString result;
    result.reserve(list.size());
    bool inDescription = false;
    for (QChar c : list) {
        // The ':' and its text are dropped but the ',' is kept, so the space after each comma
        // stays in the result.
        if (c == u':')
            inDescription = true;
        else if (c == u',')
            inDescription = false;
        if (!inDescription)
            result += c;
    }
    return result;
}

QList<TExtEntry> ParseExtList(const QString& list)
{
    QList<TExtEntry> entries;
    for (const QString& item : list.split(u',')) {
        const qsizetype colon = item.indexOf(u':');
        // Only the first ':' divides an item; an empty list still gives one entry with both parts
        // empty.
        if (colon < 0)
            entries.append({item.trimmed(), QString()});
        else
            entries.append({item.left(colon).trimmed(), item.mid(colon + 1).trimmed()});
    }
    return entries;
}

QStringList ExtensionsOfKind(int index)
{
    if (index < 0 || index >= int(FileKinds.size()))
        return {};
    QStringList extensions;
    for (const TExtEntry& entry : ParseExtList(QString::fromLatin1(FileKinds[size_t(index)].Extensions)))
        extensions.append(entry.Extension);
    return extensions;
}
