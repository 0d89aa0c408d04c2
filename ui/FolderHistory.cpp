#include "ui/FolderHistory.h"

void TFolderHistory::Add(const QString& folder)
{
    if (folder.isEmpty() || (index_ >= 0 && folders_.at(index_) == folder))
        return;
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
