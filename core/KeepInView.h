// Keeps one row of a view in sight while its model still fills in the background: a
// QFileSystemModel reads folders on a thread and sorts them a moment later, and each step moves the
// rows above the one the view was sent to.
#pragma once

#include <QObject>
#include <QPersistentModelIndex>

class QAbstractItemView;

class TKeepInView : public QObject
{
    Q_OBJECT

public:
    // view: a view whose model is set; the keeper lives as long as the view.
    explicit TKeepInView(QAbstractItemView* view);

    // Scrolls target into view now and after every change of the model, until the user clicks,
    // types or scrolls in the view, or another target is set.
    void SetTarget(const QModelIndex& target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ScrollSoon();

    QAbstractItemView* view_;
    QPersistentModelIndex target_;
};
