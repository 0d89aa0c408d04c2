/*
 * Keeps saved search lists as one file per caption in a folder of the user's local application
 * data: the caption plus SearchListExt is the file name. Every path is built through
 * SearchListPath, which rejects a caption that IsSafeListName refuses, so a caption cannot reach
 * outside the folder. New captions come from date text cleaned into an acceptable name plus a
 * counter.
 */
#include "tools/SavedSearches.h"

#include "core/WideStrings.h"
#include "core/qmUtils.h"
#include "platform/FileOps.h"
#include "platform/LocalPath.h"

#include <QDir>
#include <QFileInfo>

QString GetSearchFolder()
{
    const QString folder = GetSpecialFolder(CSIDL_LOCAL_APPDATA) + QStringLiteral("/Norvale/Quillon/Search");
    // The folder is created on every call, so callers can write to it at once.
    platform::MakeFolders(platform::LocalPath(folder));
    return folder;
}

bool IsSafeListName(const QString& caption)
{
    // Rejects empty text, a leading dot, either separator, any "..", and NUL, so that folder, "/"
    // and caption always name one entry directly inside folder.
    return !caption.isEmpty() && !caption.startsWith(u'.') && !caption.contains(u'/') &&
           !caption.contains(u'\\') && !caption.contains(QStringLiteral("..")) && !caption.contains(QChar(0));
}

QString DateToListName(const QString& dateText)
{
    QString name = dateText;
    // Separators become dashes, so "a/b" gives "a-b".
    name.replace(u'/', u'-').replace(u'\\', u'-').remove(QChar(0));
    // The replacement is repeated because one pass turns "..." into "..".
    while (name.contains(QStringLiteral("..")))
        name.replace(QStringLiteral(".."), QStringLiteral("."));
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // The result passes IsSafeListName unless it ends up empty, as it does for text made only of
    // dots.
    return name;
}

QString NewSearchName(const QString& dateText, const QStringList& captions)
{
    const QString stem = DateToListName(dateText) + QStringLiteral("__#");
    // Takes the first counter not in use: with "X__#1" and "X__#2" taken it returns "X__#3". The
    // comparison is case-sensitive.
    for (int n = 1;; ++n) {
        const QString name = stem + QString::number(n);
        if (!captions.contains(name))
            return name;
    }
}

QString SearchListPath(const QString& folder, const QString& caption)
{
    if (!IsSafeListName(caption))
        return {};
    return folder + u'/' + caption + QLatin1String(SearchListExt);
}

bool SaveSearchList(const QString& folder, const QString& caption, const QStringList& paths, QString& error)
{
    const QString path = SearchListPath(folder, caption);
    if (path.isEmpty()) {
        error = QStringLiteral("not a valid list name: ") + caption;
        return false;
    }
    return SaveWideLines(path, paths, error);
}

bool LoadSearchList(const QString& folder, const QString& caption, QStringList& paths, QString& reason)
{
    const QString path = SearchListPath(folder, caption);
    // A rejected caption and a missing file give the same reason.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        reason = QStringLiteral("no saved list: ") + caption;
        return false;
    }
    return LoadWideLines(path, paths, reason);
}

QStringList ListSavedSearches(const QString& folder)
{
    QStringList captions;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // The extension is matched in any case and cut off by its length, so the caption keeps the
        // case of the stem.
        if (name.toLower().endsWith(QLatin1String(SearchListExt)))
            captions.append(name.left(name.size() - qsizetype(qstrlen(SearchListExt))));
    }
    return captions;
}

bool RemoveSearchList(const QString& folder, const QString& caption)
{
    const QString path = SearchListPath(folder, caption);
    // False for a rejected caption, a missing file or a failed delete.
    return !path.isEmpty() && QFileInfo::exists(path) && ShellDelete(path);
}

bool RenameSearchList(const QString& folder, const QString& from, const QString& to)
{
    const QString source = SearchListPath(folder, from);
    const QString target = SearchListPath(folder, to);
    // An existing target is refused before the rename is tried.
    if (source.isEmpty() || target.isEmpty() || QFileInfo::exists(target))
        return false;
    return platform::RenameNoReplace(platform::LocalPath(source), platform::LocalPath(target));
}
