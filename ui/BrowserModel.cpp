/*
 * Keeps a list's rows in a vector with a path-to-row hash beside it, and keeps each row's decoded
 * picture and encoded thumbnail bytes in two cost-bounded caches keyed by path. Reindex rebuilds
 * the hash after SetItems, RemoveRow, RemoveRows and InsertItem. AppendItems adds only the new
 * rows' entries. MovePath rekeys both caches with the row's path, so a renamed file keeps its
 * thumbnail. data() gives the cached picture when there is one, and otherwise a refused, folder or
 * file icon. Undecodable items are shown but cannot be selected, renamed or dragged.
 */
#include "ui/BrowserModel.h"

#include "core/ParentForm.h"
#include "ui/FileActions.h"
#include "widgets/ThumbListView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace {

// Decoded thumbnails kept at once, in kilobytes: about 1,300 pictures of 150 x 120.
constexpr int PictureCacheKb = 96 * 1024;
// Encoded thumbnails kept at once, in kilobytes: a few thousand. The others are read from the
// catalogue when their rows come on screen, or made again where it has none.
constexpr int StreamCacheKb = 16 * 1024;

// The cost is counted at 4 bytes a pixel, plus one so that no entry costs 0. A 150 x 120 picture
// is 72,000 / 1024 = 70, plus 1, so 71 kB, and about 1,380 of them fit in the 96 MB bound.
qsizetype CostKb(const QPixmap& picture)
{
    return qsizetype(picture.width()) * picture.height() * 4 / 1024 + 1;
}

// Rounds down and adds one: a 500-byte stream costs 1 and a 2,048-byte stream costs 3.
qsizetype CostKb(const QByteArray& stream)
{
    return stream.size() / 1024 + 1;
}

// The cache entry of from, if any, now under to.
template <typename T> void Rekey(QCache<QString, T>& cache, const QString& from, const QString& to)
{
    // take removes the entry without deleting it, and insert hands it back to the cache under the
    // new key at a freshly computed cost.
    if (T* value = cache.take(from))
        cache.insert(to, value, CostKb(*value));
}

// Every item fills its list cell but for a small gap, which keeps the selections apart.
constexpr QSize ItemSize = TThumbListView::CellSize.shrunkBy(QMargins(2, 2, 2, 2));

// The file icon with a red "no entry" mark in its corner: a picture was refused, not still coming.
QIcon RefusedIcon(const QIcon& file)
{
    constexpr int Side = 64;
    QPixmap pixmap(Side, Side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    file.paint(&painter, QRect(0, 0, Side, Side));
    // With Side 64, the mark is a 32 x 32 circle at (28.8, 28.8), leaving 3.2 pixels at the right
    // and bottom. The stroke crosses it from 20 % to 80 % of its box.
    const QRectF mark(Side * 0.45, Side * 0.45, Side * 0.5, Side * 0.5);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0xC6, 0x28, 0x28), Side / 12.0));
    painter.drawEllipse(mark);
    painter.drawLine(QPointF(mark.left() + mark.width() * 0.2, mark.top() + mark.height() * 0.2),
                     QPointF(mark.right() - mark.width() * 0.2, mark.bottom() - mark.height() * 0.2));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

TBrowserModel::TBrowserModel(QObject* owner) : QAbstractListModel(owner)
{
    pictures_.setMaxCost(PictureCacheKb);
    streams_.setMaxCost(StreamCacheKb);
    // Styles exist only under a QApplication. Under a bare core application the three icons stay
    // null.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        folderIcon_ = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        fileIcon_ = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        refusedIcon_ = RefusedIcon(fileIcon_);
    }
}

int TBrowserModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant TBrowserModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(items_.size()))
        return {};
    const TBrowserItem& item = items_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item.Name;
    case Qt::ToolTipRole:
        // An undecodable name's reason comes before a thumbnail refusal. Refusal must be non-empty
        // for the refused hint and icon, and SetRefused makes sure that it is.
        if (item.Undecodable)
            return UndecodableReason();
        if (item.Thumb == TBrowserItem::TThumb::Failed && !item.Refusal.isEmpty())
            return item.Path + u'\n' + RefusalHint(item.Refusal);
        return item.Path;
    case Qt::DecorationRole:
        // A cached picture comes before every icon. Once it is evicted, the row falls back to its
        // icon until SetPicture is called again.
        if (const QPixmap* picture = pictures_.object(item.Path))
            return *picture;
        if (item.Thumb == TBrowserItem::TThumb::Failed && !item.Refusal.isEmpty())
            return refusedIcon_;
        return item.IsDir ? folderIcon_ : fileIcon_;
    case Qt::SizeHintRole:
        // Every cell alike, whatever a row shows now: the view takes one row's size for all, and
        // a folder's or a waiting file's small icon would squeeze the pictures that come later.
        return ItemSize;
    case PathRole:
        return item.Path;
    case IsDirRole:
        return item.IsDir;
    default:
        return {};
    }
}

Qt::ItemFlags TBrowserModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Neither selected, renamed nor dragged: whatever acted on it would reach the file its shown
    // name stands for.
    if (index.row() < int(items_.size()) && items_[size_t(index.row())].Undecodable)
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable |
                          Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled;
    // Only folders take drops; files only go out as drags.
    if (index.row() < int(items_.size()) && items_[size_t(index.row())].IsDir)
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

bool TBrowserModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Without file actions, no rename can be carried out, so every edit is refused.
    if (role != Qt::EditRole || !index.isValid() || index.row() >= int(items_.size()) || !actions_)
        return false;
    if (items_[size_t(index.row())].Undecodable) {
        actions_->ReportFailures(
            TFileActions::TOperation::Rename,
            {items_[size_t(index.row())].Name + QStringLiteral(": ") + UndecodableReason()});
        return false;
    }
    const QString path = items_[size_t(index.row())].Path;
    const QString name = value.toString();
    // Rename reports its own refusals and failures. When the file actions have already moved the
    // item, MovePath finds nothing under path and returns 0.
    if (!actions_->Rename(path, name))
        return false;
    // The actions' report has moved the item already when the browser follows them.
    MovePath(path, PathIn(QFileInfo(path).absolutePath(), name));
    return true;
}

QStringList TBrowserModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files")};
}

QMimeData* TBrowserModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList paths;
    for (const QModelIndex& index : indexes) {
        // Undecodable rows are left out, so a drag made only of them carries an empty path list.
        if (index.isValid() && index.row() < int(items_.size()) && !items_[size_t(index.row())].Undecodable)
            paths.append(items_[size_t(index.row())].Path);
    }
    return FileMimeData(paths);
}

int TBrowserModel::MovePath(const QString& from, const QString& to)
{
    // The slash stops a sibling such as "/a/bc" from matching "/a/b". For from "/a/b" and to
    // "/a/x", the path "/a/b/c.jpg" becomes "/a/x" + "/c.jpg".
    const QString below = from + u'/';
    int moved = 0;
    for (size_t row = 0; row < items_.size(); ++row) {
        TBrowserItem& item = items_[row];
        if (item.Path != from && !item.Path.startsWith(below))
            continue;
        const QString path = to + item.Path.mid(from.size());
        Rekey(pictures_, item.Path, path);
        Rekey(streams_, item.Path, path);
        // The row number does not change, so only this row's hash key is replaced and no Reindex
        // is needed.
        rows_.remove(item.Path);
        item.Path = path;
        item.Name = QFileInfo(path).fileName();
        rows_.insert(path, int(row));
        const QModelIndex at = index(int(row));
        emit dataChanged(at, at);
        ++moved;
    }
    return moved;
}

void TBrowserModel::SetItems(std::vector<TBrowserItem> items)
{
    beginResetModel();
    items_ = std::move(items);
    // Both caches are keyed by path, so they are emptied: the new items start without pictures.
    pictures_.clear();
    streams_.clear();
    Reindex();
    endResetModel();
}

void TBrowserModel::AppendItems(std::vector<TBrowserItem> items)
{
    if (items.empty())
        return;
    const int first = int(items_.size());
    beginInsertRows({}, first, first + int(items.size()) - 1);
    for (TBrowserItem& item : items) {
        // Rows that already exist keep their numbers, so each new row only adds its own entry. A
        // repeated path ends up pointing at its last row.
        rows_.insert(item.Path, int(items_.size()));
        items_.push_back(std::move(item));
    }
    endInsertRows();
}

void TBrowserModel::RemoveRow(int row)
{
    if (row < 0 || row >= int(items_.size()))
        return;
    beginRemoveRows({}, row, row);
    // The cache entries are dropped before the erase, while the row still gives their path.
    pictures_.remove(items_[size_t(row)].Path);
    streams_.remove(items_[size_t(row)].Path);
    items_.erase(items_.begin() + row);
    Reindex();
    endRemoveRows();
}

void TBrowserModel::RemoveRows(std::vector<int> rows)
{
    // Bad row numbers are dropped, then the rest are sorted and repeats removed. {5, 2, 3, 9, 3}
    // becomes {2, 3, 5, 9}. The loop below then removes 9, then 5, then 2..3 as one run.
    std::erase_if(rows, [this](int row) { return row < 0 || row >= int(items_.size()); });
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the end, so that the rows still to go keep their numbers.
    while (!rows.empty()) {
        const int last = rows.back();
        int first = last;
        // This walks down while the numbers stay consecutive. For the run 2, 3: first goes 3 → 2 →
        // 1, and the ++ after the loop brings it back to 2.
        while (!rows.empty() && rows.back() == first) {
            rows.pop_back();
            --first;
        }
        ++first;
        beginRemoveRows({}, first, last);
        for (int row = first; row <= last; ++row) {
            pictures_.remove(items_[size_t(row)].Path);
            streams_.remove(items_[size_t(row)].Path);
        }
        items_.erase(items_.begin() + first, items_.begin() + last + 1);
        // The hash is rebuilt before endRemoveRows, so views that react to the removal already
        // find the new numbers.
        Reindex();
        endRemoveRows();
    }
}

void TBrowserModel::InsertItem(int row, TBrowserItem item)
{
    // An out-of-range row is clamped: -1 inserts at the start, and a row past the end appends.
    row = std::clamp(row, 0, int(items_.size()));
    beginInsertRows({}, row, row);
    items_.insert(items_.begin() + row, std::move(item));
    Reindex();
    endInsertRows();
}

int TBrowserModel::RowOf(const QString& path) const
{
    // Returns -1 for a path that has no row.
    return rows_.value(path, -1);
}

void TBrowserModel::SetPicture(int row, const QImage& image)
{
    if (row < 0 || row >= int(items_.size()) || image.isNull())
        return;
    QImage flat = image;
    // Pixels are drawn over an opaque copy filled with background_. A later SetBackground does not
    // change pictures already cached until they are set again.
    if (image.hasAlphaChannel()) {
        flat = QImage(image.size(), QImage::Format_RGB32);
        flat.fill(background_);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    auto* picture = new QPixmap(QPixmap::fromImage(flat));
    // The cache owns the pixmap, and a previous picture under the same path is replaced.
    pictures_.insert(items_[size_t(row)].Path, picture, CostKb(*picture));
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::DecorationRole});
}

bool TBrowserModel::HasPicture(int row) const
{
    return row >= 0 && row < int(items_.size()) && pictures_.contains(items_[size_t(row)].Path);
}

void TBrowserModel::ClearPictures()
{
    pictures_.clear();
    // Skipped for an empty model, where index(-1) would be invalid.
    if (!items_.empty())
        emit dataChanged(index(0), index(int(items_.size()) - 1), {Qt::DecorationRole});
}

void TBrowserModel::SetStream(int row, const QByteArray& stream)
{
    if (row < 0 || row >= int(items_.size()) || stream.isEmpty())
        return;
    // Empty streams are never stored, so an empty result from Stream always means the cache does
    // not hold one.
    auto* bytes = new QByteArray(stream);
    streams_.insert(items_[size_t(row)].Path, bytes, CostKb(*bytes));
}

QByteArray TBrowserModel::Stream(int row) const
{
    if (row < 0 || row >= int(items_.size()))
        return {};
    const QByteArray* stream = streams_.object(items_[size_t(row)].Path);
    return stream ? *stream : QByteArray();
}

void TBrowserModel::DropThumbnail(int row)
{
    if (row < 0 || row >= int(items_.size()))
        return;
    TBrowserItem& item = items_[size_t(row)];
    // The state, stamp, catalogue row and refusal are all reset, so the row counts as never asked
    // for.
    item.Thumb = TBrowserItem::TThumb::None;
    item.ThumbTime = 0;
    item.CatalogId = 0;
    item.Refusal.clear();
    pictures_.remove(item.Path);
    streams_.remove(item.Path);
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::DecorationRole});
}

QString TBrowserModel::RefusalHint(const QString& reason)
{
    return LangTextOr("mess_picture_refused", "This picture cannot be shown: %1").arg(reason);
}

void TBrowserModel::SetRefused(int row, const QString& reason)
{
    if (row < 0 || row >= int(items_.size()))
        return;
    TBrowserItem& item = items_[size_t(row)];
    item.Thumb = TBrowserItem::TThumb::Failed;
    // A non-empty reason is needed for data() to show the refused icon and hint.
    item.Refusal = reason.isEmpty() ? QStringLiteral("unknown failure") : reason;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::DecorationRole, Qt::ToolTipRole});
}

void TBrowserModel::Reindex()
{
    // This costs one pass over all rows. With repeated paths, the last row wins.
    rows_.clear();
    rows_.reserve(qsizetype(items_.size()));
    for (size_t i = 0; i < items_.size(); ++i)
        rows_.insert(items_[i].Path, int(i));
}
