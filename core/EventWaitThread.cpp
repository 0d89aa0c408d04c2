#include "core/EventWaitThread.h"

#include "platform/CommandChannel.h"
#include "core/qmProgram.h"

#include <QCoreApplication>
#include <memory>

namespace {

std::unique_ptr<TEventWaitThread> Thread;
bool Started = false;

} // namespace

void TEventWaitThread::Start(QObject* target)
{
    if (Started)
        return;
    Started = true;
    Thread.reset(new TEventWaitThread(target));
    Thread->start();
}

void TEventWaitThread::StopAndWait()
{
    if (!Thread)
        return;
    if (CommandEvent)
        CommandEvent->Stop();
    Thread->wait();
    Thread.reset();
}

bool TEventWaitThread::IsRunning()
{
    return Thread && Thread->isRunning();
}

void TEventWaitThread::Execute()
{
    if (!CommandEvent)
        return;
    // The thread object lives on the window thread, so an event posted to it is handled there;
    // the target pointer is never touched from this thread, where the window may be going away.
    while (CommandEvent->Wait() == platform::TCommandEvent::TWait::Signalled)
        QCoreApplication::postEvent(this, new QEvent(WM_FILECOMMAND));
}

bool TEventWaitThread::event(QEvent* e)
{
    if (e->type() != WM_FILECOMMAND)
        return QThread::event(e);
    if (target_) {
        QEvent message(WM_FILECOMMAND);
        QCoreApplication::sendEvent(target_, &message);
    }
    return true;
}
