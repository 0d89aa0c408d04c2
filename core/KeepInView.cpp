/*
 * Keeps a persistent index to the target row and scrolls the view back to it after each row
 * insertion, layout change or finished folder load. A click, key press or wheel turn clears the
 * target, so the view stops following once the user acts.
 */
#include "core/KeepInView.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFileSystemModel>
#include <QScrollBar>
#include <QTimer>

TKeepInView::TKeepInView(QAbstractItemView* view) : QObject(view), view_(view)
{
    QAbstractItemModel* model = view->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &TKeepInView::ScrollSoon);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TKeepInView::ScrollSoon);
    if (auto* files = qobject_cast<QFileSystemModel*>(model))
        connect(files, &QFileSystemModel::directoryLoaded, this, &TKeepInView::ScrollSoon);
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // The viewport and scroll bar are separate widgets whose events the view's own filter does not
    // see.
    view->verticalScrollBar()->installEventFilter(this);
}

void TKeepInView::SetTarget(const QModelIndex& target)
{
    target_ = target;
    if (target.isValid())
        view_->scrollTo(target);
}

bool TKeepInView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        // An empty persistent index is invalid, so ScrollSoon and any queued scroll then do
        // nothing.
        target_ = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TKeepInView::ScrollSoon()
{
    if (!target_.isValid())
        return;
    // After the view has laid out the rows that have just arrived.
    QTimer::singleShot(0, this, [this] {
        // Checked again because the user may act, or the row may be removed, before the zero-delay
        // timer fires.
        if (target_.isValid())
            view_->scrollTo(target_);
    });
}
