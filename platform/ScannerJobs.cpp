#include "platform/ScannerJobs.h"

#include <QThread>

namespace platform {

namespace {

// A thread running work once, whose end is announced as owner's Finished on owner's thread.
template <class Job, class Work> std::unique_ptr<QThread> StartThread(Job* owner, Work work)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    QObject::connect(thread.get(), &QThread::finished, owner, &Job::Finished, Qt::QueuedConnection);
    thread->start();
    return thread;
}

} // namespace

TScannerListJob::TScannerListJob(QObject* parent) : QObject(parent) {}

TScannerListJob::~TScannerListJob()
{
    if (thread_)
        thread_->wait();
}

void TScannerListJob::Start()
{
    if (Running())
        return;
    if (thread_)
        thread_->wait();
    Devices.clear();
    Error.clear();
    thread_ = StartThread(this, [this] {
        std::string why;
        if (!ListScanners(Devices, &why))
            Error = QString::fromStdString(why);
    });
}

bool TScannerListJob::Running() const
{
    return thread_ && thread_->isRunning();
}

TScanJob::TScanJob(TScanner& scanner, QObject* parent) : QObject(parent), scanner_(scanner) {}

TScanJob::~TScanJob()
{
    if (thread_) {
        if (thread_->isRunning())
            scanner_.Cancel();
        thread_->wait();
    }
}

void TScanJob::Cancel()
{
    if (Running())
        scanner_.Cancel();
}

void TScanJob::Start()
{
    if (Running())
        return;
    if (thread_)
        thread_->wait();
    Ok = Cancelled = false;
    Error.clear();
    // A cancel between here and the acquisition's start still ends it.
    scanner_.ClearCancel();
    thread_ = StartThread(this, [this] {
        std::string why;
        // One event per percent, not per block read.
        const auto report = [this, shown = -2](int64_t done, int64_t total) mutable {
            const int percent = total > 0 ? int(std::min<int64_t>(100, done * 100 / total)) : -1;
            if (percent == shown)
                return;
            shown = percent;
            QMetaObject::invokeMethod(
                this, [this, percent] { emit Progress(percent); }, Qt::QueuedConnection);
        };
        Ok = scanner_.Acquire(Image, report, &why, &Cancelled);
        if (!Ok)
            Error = QString::fromStdString(why);
    });
}

bool TScanJob::Running() const
{
    return thread_ && thread_->isRunning();
}

} // namespace platform
