// The folder tree's model: the folders of the file system from the root down, files left out. A
// folder's sub-folders are read when it is first opened; afterwards a worker thread watches every
// folder read, and when one changes it reads that folder's sub-folders again, at most a few times a
// second, and tells the model only when they differ. A busy folder full of files (a download, a copy
// from a card) thus costs the window thread nothing.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>
#include <vector>

class TFileActions;
class TFolderWorker;

// Whether a sorts before b as the tree lists folders: letter case aside, numbers by their value
// ("2" before "10"); names equal but for case in a fixed order.
bool FolderNameLess(const QString& a, const QString& b);

class TFolderTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit TFolderTreeModel(QObject* owner = nullptr);
    ~TFolderTreeModel() override;

    // Renames go through these file operations; not owned.
    TFileActions* Actions = nullptr;

    // The folder at path (absolute, clean), reading the folders on the way; invalid when there is
    // no such folder.
    QModelIndex index(const QString& path) const;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Renames the folder through the file actions, which say why a name is refused.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    // Drops are the tree's: it asks and follows them.
    bool dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) override
    {
        return false;
    }

    QString filePath(const QModelIndex& index) const;
    QString fileName(const QModelIndex& index) const;

    // Folders on the clipboard are marked: cut ones greyed, copied ones in italics.
    void SetMarks(const QStringList& paths, bool cut);

private:
    friend class TFolderWorker;
    struct TNode;

    TNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(TNode* node) const;
    QString PathOf(const TNode* node) const;
    // The node of path among those read so far; null when it is not there.
    TNode* FindNode(const QString& path) const;
    // Reads node's sub-folders now and takes them in.
    void Read(TNode* node);
    // Makes node's children the folders names (sorted), keeping the nodes of names it has.
    void Apply(TNode* node, const QStringList& names);
    // Stops or starts the watch of node and of the folders read below it.
    void Unwatch(TNode* node);
    void Rewatch(TNode* node);
    // The worker saw the sub-folders of path change.
    void Changed(const QString& path);

    std::unique_ptr<TNode> top_; // above the root folder, never shown
    QThread thread_;
    TFolderWorker* worker_;
    QIcon folderIcon_;
    QIcon driveIcon_;
    QSet<QString> marks_;
    bool cut_ = false;
};
