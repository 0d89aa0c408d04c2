// The command-channel thread: waits on the channel's doorbell and tells the main window that
// commands are queued. The window reads them itself, on the window thread.
#pragma once

#include <QEvent>
#include <QPointer>
#include <QThread>

// Posted to the main window when commands arrive (the message number the second instance rings).
inline constexpr QEvent::Type WM_FILECOMMAND = QEvent::Type(0x55B);

class TEventWaitThread : public QThread
{
public:
    // Starts the thread for target, the main window, once per program (later calls do nothing);
    // RunApplication calls it when the window is first shown. Without a command channel the thread
    // ends at once.
    static void Start(QObject* target);
    // Stops the thread and waits for it: the doorbell is stopped explicitly, never closed under the
    // waiting thread. Called before the main window and the channel go; safe to call again.
    static void StopAndWait();
    // Whether the thread was started and has not ended yet (tests).
    static bool IsRunning();

protected:
    void run() override { Execute(); }
    // Runs on the window thread: hands WM_FILECOMMAND on to the target while it lives.
    bool event(QEvent* e) override;

private:
    explicit TEventWaitThread(QObject* target) : target_(target) {}
    // The wait loop: one WM_FILECOMMAND per wake-up, until the doorbell is stopped or fails.
    void Execute();

    QPointer<QObject> target_; // read on the window thread only
};
