/*
 * A list of folders with a current position: Add drops the entries after it, GoTo moves it, and
 * Moved and Removed rewrite or drop entries before Merge folds neighbouring duplicates.
 */
#include "ui/FolderHistory.h"

void TFolderHistory::Add(const QString& folder)
{
    if (folder.isEmpty() || (index_ >= 0 && folders_.at(index_) == folder))
        return;
    // Entries after the current one are dropped; with index_ at -1 the list is empty and nothing
    // goes.
    folders_.erase(folders_.begin() + (index_ + 1), folders_.end());
    folders_.append(folder);
    index_ = Count() - 1;
}

QString TFolderHistory::GoTo(int index)
{
    if (index < 0 || index >= Count())
        return {};
    index_ = index;
    return folders_.at(index);
}

namespace {

bool IsAtOrBelow(const QString& path, const QString& folder)
{
    // The slash keeps "/a/bc" from counting as below "/a/b".
    return path == folder || path.startsWith(folder + u'/');
}

} // namespace

void TFolderHistory::Moved(const QString& from, const QString& to)
{
    for (QString& folder : folders_) {
        if (IsAtOrBelow(folder, from))
            folder = to + folder.mid(from.size());
    }
    Merge();
}

void TFolderHistory::Removed(const QString& path)
{
    for (int i = Count() - 1; i >= 0; --i) {
        if (!IsAtOrBelow(folders_.at(i), path))
            continue;
        folders_.removeAt(i);
        // Entries before the current one shift it down; at 0 it stays, so the next entry left
        // becomes current.
        if (index_ >= i && index_ > 0)
            --index_;
    }
    if (folders_.isEmpty())
        index_ = -1;
    Merge();
}

void TFolderHistory::Merge()
{
    for (int i = Count() - 1; i > 0; --i) {
        if (folders_.at(i) != folders_.at(i - 1))
            continue;
        folders_.removeAt(i);
        if (index_ >= i)
            --index_;
    }
}
