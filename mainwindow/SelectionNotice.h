// The browser's selection notices, coalesced: Select All or a held arrow key changes the selection
// many times in a row, and the window follows it once, when the burst has settled (on the next turn
// of the event loop). While a batch runs, notices are held (a relist between its files must not ask
// about edits or show another file inside it) and the last one is delivered once it has ended.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class TSelectionNotice : public QObject
{
    Q_OBJECT

public:
    explicit TSelectionNotice(QObject* owner);

    // A notice about node; only the last one of a burst is delivered.
    void Notify(const QString& node);
    // Drops the notice waiting, if any: the selection is handled now, or it was cleared.
    void Cancel();
    // Delivers the notice waiting at once (for a step that needs the new current file before it
    // returns); nothing when none waits or notices are held.
    void Flush();
    // Notices wait from Hold until Release, which delivers the last one on the next turn of the event
    // loop (after the code that released them has returned).
    void Hold();
    void Release();
    bool IsHeld() const { return held_; }

signals:
    void Settled(const QString& node);

private:
    QTimer timer_;
    QString node_;
    bool held_ = false;
    bool waiting_ = false;
};
