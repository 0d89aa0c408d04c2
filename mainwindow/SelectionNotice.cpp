/*
 * Coalesces notices with a zero-interval single-shot timer: each Notify overwrites node_ and
 * restarts the timer, so a burst emits Settled once, with the last node. Hold moves a pending
 * timer into waiting_, and Release restarts it.
 */
#include "mainwindow/SelectionNotice.h"

#include <utility>

TSelectionNotice::TSelectionNotice(QObject* owner) : QObject(owner)
{
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { emit Settled(node_); });
}

void TSelectionNotice::Notify(const QString& node)
{
    node_ = node;
    if (held_)
        waiting_ = true;
    else
        timer_.start();
}

void TSelectionNotice::Cancel()
{
    timer_.stop();
    waiting_ = false;
}

void TSelectionNotice::Flush()
{
    // Emits synchronously, without waiting for the next turn of the loop.
    if (held_ || !timer_.isActive())
        return;
    timer_.stop();
    emit Settled(node_);
}

void TSelectionNotice::Hold()
{
    held_ = true;
    // A notice already waiting for the next turn is held with the others.
    if (timer_.isActive()) {
        timer_.stop();
        waiting_ = true;
    }
}

void TSelectionNotice::Release()
{
    held_ = false;
    if (std::exchange(waiting_, false))
        timer_.start();
}
