/*
 * Builds the quick-search drop-down: a captioned panel holding one edit box whose key presses are
 * screened before the box sees them. Each printable key is offered to OnFind together with the
 * text already typed, and the key reaches the box only when OnFind reports a match. Enter closes
 * the drop-down, and editing keys pass straight through. Each showing empties the box and focuses
 * it. SelectFirstRowStartingWith matches text against the first column of a table.
 */
#include "ui/qmQuickSearch.h"

#include "core/ParentForm.h"
#include "core/ThreadSyncObj.h"
#include "widgets/AdvPanel.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

TfmQuickSearch::TfmQuickSearch(QWidget* owner) : TfmDropDown(owner)
{
    setObjectName(QStringLiteral("fmQuickSearch"));
    // The form's height of 45 equals the panel's full height set below, so the panel fills it: a
    // caption bar on top and the edit box in the rest.
    resize(208, 45);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    plQuickSearch = new TAdvPanel(this);
    plQuickSearch->setObjectName(QStringLiteral("plQuickSearch"));
    plQuickSearch->SetFullHeight(45);
    column->addWidget(plQuickSearch);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("plQuickSearchCloseButton"));
    close->setText(QStringLiteral("\u00d7"));
    close->setAutoRaise(true);
    plQuickSearch->AddCaptionButton(close);
    connect(close, &QToolButton::clicked, this, &TfmQuickSearch::plQuickSearchClose);
    auto* body = new QVBoxLayout(plQuickSearch->Body());
    body->setContentsMargins(0, 0, 0, 0);
    edQuickSearch = new QLineEdit(plQuickSearch->Body());
    edQuickSearch->setObjectName(QStringLiteral("edQuickSearch"));
    // The filter lets eventFilter judge each key press before the QLineEdit inserts the character.
    edQuickSearch->installEventFilter(this);
    body->addWidget(edQuickSearch);

    ApplyTexts();
    // Registered so that scheme switches re-colour it; it is no base form, so it keeps its captions.
    if (ThreadSync)
        ThreadSync->FormList.append(this);
}

TfmQuickSearch::~TfmQuickSearch()
{
    RemoveFromFormList(this);
}

void TfmQuickSearch::ApplyTexts()
{
    plQuickSearch->SetCaption(LangText("cap_quick_search"));
    edQuickSearch->setToolTip(LangText("cap_quick_search_hint"));
}

void TfmQuickSearch::showEvent(QShowEvent* event)
{
    TfmDropDown::showEvent(event);
    // Every showing starts a fresh search from an empty box that already has the keyboard.
    edQuickSearch->clear();
    edQuickSearch->setFocus();
}

void TfmQuickSearch::plQuickSearchClose()
{
    close();
    plQuickSearch->show();
}

bool TfmQuickSearch::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the press, so a refused character never appears in the box.
    if (watched == edQuickSearch && event->type() == QEvent::KeyPress &&
        edQuickSearchKeyPress(static_cast<QKeyEvent*>(event)->text()))
        return true;
    return TfmDropDown::eventFilter(watched, event);
}

bool TfmQuickSearch::edQuickSearchKeyPress(const QString& key)
{
    // Keys without a character (arrows, Home) and backspace and Esc are the edit box's own.
    if (key.isEmpty() || key == QLatin1String("\b") || key == QLatin1String("\x1b") || key.at(0).isNull())
        return false;
    // Enter closes the drop-down and is not passed on to the box.
    if (key == QLatin1String("\r")) {
        close();
        return true;
    }
    // For example, with "Na" in the box and "m" typed, OnFind gets "Nam". If it returns true, the
    // "m" goes into the box. If it returns false or OnFind is unset, the press is swallowed and
    // the box keeps "Na".
    const bool found = OnFind && OnFind(edQuickSearch->text() + key);
    return !found;
}

bool SelectFirstRowStartingWith(QTableView* grid, const QString& text)
{
    const QAbstractItemModel* model = grid ? grid->model() : nullptr;
    if (!model)
        return false;
    // Both sides are lowered, so "na" matches "Name".
    const QString wanted = text.toLower();
    // The first match in model order wins. Hidden rows are skipped, so only rows the user can see
    // are chosen.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (grid->isRowHidden(row))
            continue;
        const QModelIndex cell = model->index(row, 0);
        if (!cell.data(Qt::DisplayRole).toString().toLower().startsWith(wanted))
            continue;
        // ClearAndSelect with Rows replaces any earlier selection with the whole matching row and
        // makes it the current index.
        grid->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
        // A row outside the visible area comes to the middle, as the user expects of a search.
        if (!grid->viewport()->rect().contains(grid->visualRect(cell)))
            grid->scrollTo(cell, QAbstractItemView::PositionAtCenter);
        return true;
    }
    return false;
}
