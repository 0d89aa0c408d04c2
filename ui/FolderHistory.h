// The folders the folder tree went through, for the back and forward buttons: going to a folder
// drops the folders ahead of the current one, as in a web browser.
#pragma once

#include <QString>
#include <QStringList>

class TFolderHistory
{
public:
    // The tree shows folder now; nothing when it is the current entry already.
    void Add(const QString& folder);
    // Makes the entry at index current and returns its folder; empty when there is no such entry.
    QString GoTo(int index);
    QString Back() { return GoTo(index_ - 1); }
    QString Forward() { return GoTo(index_ + 1); }

    int ItemIndex() const { return index_; }
    int Count() const { return int(folders_.size()); }
    bool CanBack() const { return index_ > 0; }
    bool CanForward() const { return index_ < Count() - 1; }
    QString Folder(int index) const { return folders_.value(index); }

    // The folder from (and what lies below it) is now at to: its entries say so.
    void Moved(const QString& from, const QString& to);
    // The folder path is gone (to the trash): its entries and those below it go.
    void Removed(const QString& path);

private:
    // Neighbouring entries of one folder become one, the current entry kept current.
    void Merge();

    QStringList folders_;
    int index_ = -1;
};
