// The items of one browser list (a folder's entries, or the files a search found) with their
// thumbnails: the state and stamp of the thumbnail per item; its encoded bytes and decoded picture
// in caches of bounded size (the catalogue keeps the bytes of them all), so that what a list holds
// per item stays small however many files it shows.
#pragma once

#include "core/qmUtils.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QCache>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <vector>

struct TBrowserItem
{
    enum class TThumb : uint8_t
    {
        None,   // not asked for yet
        Queued, // a job is on its way
        Ready,  // made or stored: the cache or the catalogue holds its bytes
        Failed, // the file could not be read
    };

    QString Path;
    QString Name;
    bool IsDir = false;
    bool IsImage = false; // has a thumbnail extension
    // The name on disk is not valid UTF-8: Name shows it with replacement characters and Path is a
    // key that names no file. The item is shown, but nothing acts on it.
    bool Undecodable = false;
    int64_t Size = 0;
    TFileTime Write = 0; // the file's last write as last seen
    TThumb Thumb = TThumb::None;
    TFileTime ThumbTime = 0; // the file's last write the thumbnail was made from
    int64_t CatalogId = 0;   // the catalogue row that stores the thumbnail; 0 when none does
    QString Refusal;         // why no thumbnail could be made (Failed), shown on hover
};

class TFileActions;

class TBrowserModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum TRole
    {
        PathRole = Qt::UserRole + 1,
        IsDirRole,
    };

    explicit TBrowserModel(QObject* owner = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Renames the item's file through the file actions, which say why a name is refused; false
    // (nothing changed) then.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Items are dragged as the files they are.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

    // The file operations renames go through; not owned.
    void SetFileActions(TFileActions* actions) { actions_ = actions; }
    // Items of from, or of files below the folder from, now stand for their paths below to (renamed
    // or moved), keeping their thumbnails; the number of items changed.
    int MovePath(const QString& from, const QString& to);

    void SetItems(std::vector<TBrowserItem> items);
    void AppendItems(std::vector<TBrowserItem> items);
    void RemoveRow(int row);
    // Removes the given rows (any order, repeats allowed), each run of neighbours in one step.
    void RemoveRows(std::vector<int> rows);
    void InsertItem(int row, TBrowserItem item);

    int RowOf(const QString& path) const;
    const TBrowserItem& Item(int row) const { return items_[size_t(row)]; }
    TBrowserItem& Item(int row) { return items_[size_t(row)]; }
    const std::vector<TBrowserItem>& Items() const { return items_; }

    // The decoded thumbnail of a row, put in the cache; transparency is flattened onto background.
    void SetPicture(int row, const QImage& image);
    bool HasPicture(int row) const;
    // Forgets every decoded picture; the encoded thumbnails stay where they are kept.
    void ClearPictures();
    void SetBackground(const QColor& color) { background_ = color; }
    // The encoded thumbnail of a row, put in the cache; empty bytes when the cache does not hold it.
    void SetStream(int row, const QByteArray& stream);
    QByteArray Stream(int row) const;
    // Forgets the thumbnail of a row (the file changed).
    void DropThumbnail(int row);
    // No thumbnail can be made for a row: it shows the refused placeholder, and reason on hover.
    void SetRefused(int row, const QString& reason);
    // What a refused row shows on hover after its path.
    static QString RefusalHint(const QString& reason);

private:
    void Reindex();

    TFileActions* actions_ = nullptr;
    std::vector<TBrowserItem> items_;
    QHash<QString, int> rows_;
    mutable QCache<QString, QPixmap> pictures_;
    QCache<QString, QByteArray> streams_;
    QColor background_ = Qt::white;
    QIcon folderIcon_;
    QIcon fileIcon_;
    QIcon refusedIcon_; // the file icon marked as refused
};
