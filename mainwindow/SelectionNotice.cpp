#include "mainwindow/SelectionNotice.h"

TSelectionNotice::TSelectionNotice(QObject* owner) : QObject(owner)
{
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { emit Settled(node_); });
}

void TSelectionNotice::Notify(const QString& node)
{
    node_ = node;
    timer_.start();
}

void TSelectionNotice::Cancel()
{
    timer_.stop();
}

void TSelectionNotice::Flush()
{
    if (!timer_.isActive())
        return;
    timer_.stop();
    emit Settled(node_);
}
