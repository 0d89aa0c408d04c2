/*
 * Each Start raises the shared counter newest_ and queues its work, tagged with that number, on a
 * two-thread pool. Deliver posts a result to the owner's thread and runs it only if the counter
 * has not moved since.
 */
#include "core/NewestOnlyPool.h"

#include "platform/DirWalk.h"

#include <QMetaObject>

namespace {

// Below the window thread, above the browser's thumbnail workers: the picture looked at comes first.
constexpr int WorkerNiceSteps = 5;

} // namespace

TNewestOnlyPool::TNewestOnlyPool(QObject* owner) : owner_(owner)
{
    pool_.setMaxThreadCount(2);
}

TNewestOnlyPool::~TNewestOnlyPool()
{
    // Raising the counter first makes every pending Current check fail, so queued deliveries are
    // dropped while the pool drains.
    Cancel();
    pool_.waitForDone();
}

void TNewestOnlyPool::Start(std::function<void(quint64 request)> work)
{
    const quint64 request = ++newest_;
    pool_.start([request, work = std::move(work)] {
        platform::LowerPoolThreadPriority(WorkerNiceSteps);
        work(request);
    });
}

void TNewestOnlyPool::Deliver(quint64 request, std::function<void()> what)
{
    QMetaObject::invokeMethod(
        owner_,
        [this, request, what = std::move(what)] {
            if (Current(request))
                what();
        },
        Qt::QueuedConnection);
}
