/*
 * Builds the model and the delegate from the same field info, hides both headers, fixes the row
 * height and lets the name column be resized while the value column stretches. After a model
 * reset, heading spans and hidden rows are reapplied from the model's rows. Between resets, the
 * model's row-hidden signal updates single rows. CommitOpenEditor asks the delegate for its open
 * editor, so a pending edit reaches the model before anything reads it.
 */
#include "widgets/MetaGrid.h"

#include <QFrame>
#include <QHeaderView>
#include <QVBoxLayout>

TMetaGrid::TMetaGrid(const TGridFieldInfo& info, QWidget* parent)
    : QTableView(parent), model_(new TMetaGridModel(info, this)), delegate_(new TMetaGridDelegate(info, this))
{
    setModel(model_);
    setItemDelegate(delegate_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(21);
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(true);
    setColumnWidth(0, 150);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    setMouseTracking(true);

    // Spans and hidden flags are view state, so they are rebuilt from the model's rows after every
    // reset.
    connect(model_, &QAbstractItemModel::modelReset, this, &TMetaGrid::ApplyRowLayout);
    connect(model_, &TMetaGridModel::RowHiddenChanged, this,
            [this](int row, bool hidden) { setRowHidden(row, hidden); });
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { emit CellClicked(index.row(), index.column()); });
}

void TMetaGrid::ApplyRowLayout()
{
    // Old spans are cleared first, so a row that is no longer a heading loses its span.
    clearSpans();
    for (int row = 0; row < model_->Count(); ++row) {
        const TMetaGridRow& r = model_->Row(row);
        if (r.Heading)
            setSpan(row, 0, 1, 2);
        setRowHidden(row, r.Hidden);
    }
}

void TMetaGrid::CommitOpenEditor()
{
    // The delegate's pointer empties when its editor is deleted, and the view must also be in its
    // editing state; with no open editor the call does nothing.
    if (QWidget* editor = delegate_->OpenEditor(); editor && IsEditing()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TMetaGrid::OpenEditor(int row)
{
    const QModelIndex index = model_->index(row, 1);
    // Column 1 is the value cell. An out-of-range row gives an invalid index, and cells the model
    // does not flag as editable stop here too.
    if (!index.isValid() || !(model_->flags(index) & Qt::ItemIsEditable))
        return;
    setCurrentIndex(index);
    edit(index);
}

void TMetaGrid::OpenCurrentEditor()
{
    const QModelIndex current = currentIndex();
    if (current.isValid())
        OpenEditor(current.row());
}

void TMetaGrid::enterEvent(QEnterEvent* event)
{
    QTableView::enterEvent(event);
    emit MouseEntered();
}

TMetaGrid* PlaceMetaGrid(QWidget& owner, const TGridFieldInfo& info, QFrame*& panel)
{
    auto* layout = new QVBoxLayout(&owner);
    layout->setContentsMargins(0, 0, 0, 0);
    panel = new QFrame(&owner);
    panel->setObjectName(QStringLiteral("AdvPanel1"));
    layout->addWidget(panel);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto* grid = new TMetaGrid(info, panel);
    grid->setObjectName(QStringLiteral("StrGrid"));
    panelLayout->addWidget(grid);
    // The grid starts hidden; the caller decides when to show it.
    grid->hide();
    return grid;
}
