#include "widgets/ThumbListView.h"

#include <QScrollBar>

namespace {

// Scrolling restarts the wait: rows flying past are not worth a thumbnail.
constexpr int VisibleSettleMs = 40;

} // namespace

TThumbListView::TThumbListView(QWidget* owner) : QListView(owner)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setFlow(QListView::LeftToRight);
    setUniformItemSizes(true);
    // Thousands of rows are laid out a screenful at a time instead of in one go.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setGridSize(CellSize);
    setIconSize(ThumbBox);
    setSpacing(0);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setContextMenuPolicy(Qt::CustomContextMenu);
    viewport()->setMouseTracking(true);
    visibleTimer_.setSingleShot(true);
    visibleTimer_.setInterval(VisibleSettleMs);
    connect(&visibleTimer_, &QTimer::timeout, this, &TThumbListView::VisibleRowsChanged);
}

std::pair<int, int> TThumbListView::VisibleRows() const
{
    if (!model() || model()->rowCount() == 0)
        return {-1, -1};
    const QRect area = viewport()->rect();
    int first = -1;
    int last = -1;
    // One probe per cell row and column: with uniform cells the corners of the viewport may fall
    // between items.
    for (int y = area.top(); y <= area.bottom() + CellSize.height(); y += CellSize.height() / 2) {
        for (int x = area.left(); x <= area.right(); x += CellSize.width() / 2) {
            const QModelIndex index = indexAt(QPoint(x, qMin(y, area.bottom())));
            if (!index.isValid())
                continue;
            first = first < 0 ? index.row() : qMin(first, index.row());
            last = qMax(last, index.row());
        }
    }
    return {first, last};
}

void TThumbListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    visibleTimer_.start();
}

void TThumbListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    visibleTimer_.start();
}

void TThumbListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    visibleTimer_.start();
}

void TThumbListView::reset()
{
    QListView::reset();
    visibleTimer_.start();
}
