// The browser's selection notices, coalesced: Select All or a held arrow key changes the selection
// many times in a row, and the window follows it once, when the burst has settled (on the next turn
// of the event loop).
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
    // returns); nothing when none waits.
    void Flush();

signals:
    void Settled(const QString& node);

private:
    QTimer timer_;
    QString node_;
};
