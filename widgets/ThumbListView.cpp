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
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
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
    const int rows = model() ? model()->rowCount() : 0;
    if (rows == 0)
        return {-1, -1};
    // Worked out from the fixed cells: asking the view item by item would make it lay out every
    // row at once, which is what the batched layout is there to avoid.
    const QSize area = viewport()->size();
    const int columns = std::max(1, area.width() / CellSize.width());
    const int top = verticalScrollBar()->value();
    const int first = top / CellSize.height() * columns;
    const int last = ((top + area.height()) / CellSize.height() + 1) * columns - 1;
    if (first >= rows)
        return {-1, -1};
    return {first, std::min(last, rows - 1)};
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
