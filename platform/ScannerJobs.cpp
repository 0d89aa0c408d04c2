#include "platform/ScannerJobs.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// One run of a job on a detached thread. The thread fills the result; reports reach the owner on
// the owner's thread as long as the owner has not left the run.
template <class Result> class TDetachedRun
{
public:
    using TDone = std::function<void(Result&)>;

    template <class Work> static std::shared_ptr<TDetachedRun> Start(QObject* owner, Work work, TDone done)
    {
        auto run = std::shared_ptr<TDetachedRun>(new TDetachedRun(owner));
        std::thread([run, work = std::move(work), done = std::move(done)]() mutable {
            work(*run, run->result_);
            run->running_ = false;
            run->Post([run, done] { done(run->result_); });
        }).detach();
        return run;
    }

    bool Running() const { return running_; }

    // Calls report on the owner's thread, unless the owner has left. A report posted before the
    // owner went is dropped with the owner's other posted events.
    template <class Report> void Post(Report report)
    {
        const std::lock_guard lock(lock_);
        if (owner_)
            QMetaObject::invokeMethod(owner_, std::move(report), Qt::QueuedConnection);
    }

    // From the owner's thread: no more reports.
    void Leave()
    {
        const std::lock_guard lock(lock_);
        owner_ = nullptr;
    }

private:
    explicit TDetachedRun(QObject* owner) : owner_(owner) {}

    std::mutex lock_;
    QObject* owner_;
    std::atomic<bool> running_{true};
    Result result_;
};

struct TScannerListJob::TResult
{
    std::vector<TScannerDevice> Devices;
    std::string Error;
};

TScannerListJob::TScannerListJob(QObject* parent) : QObject(parent) {}

TScannerListJob::~TScannerListJob()
{
    if (run_)
        run_->Leave();
}

void TScannerListJob::Start()
{
    if (Running())
        return;
    if (run_)
        run_->Leave();
    Devices.clear();
    Error.clear();
    run_ = TDetachedRun<TResult>::Start(
        this,
        [](TDetachedRun<TResult>&, TResult& result) {
            if (!ListScanners(result.Devices, &result.Error) && result.Error.empty())
                result.Error = "cannot list the scanners";
        },
        [this](TResult& result) {
            Devices = std::move(result.Devices);
            Error = QString::fromStdString(result.Error);
            emit Finished();
        });
}

bool TScannerListJob::Running() const
{
    return run_ && run_->Running();
}

struct TScanJob::TResult
{
    bool Ok = false;
    bool Cancelled = false;
    std::string Error;
    TScanImage Image;
};

TScanJob::TScanJob(TScanner& scanner, QObject* parent) : QObject(parent), scanner_(scanner) {}

TScanJob::~TScanJob()
{
    if (!run_)
        return;
    if (run_->Running())
        scanner_.Cancel();
    run_->Leave();
}

void TScanJob::Cancel()
{
    if (Running())
        scanner_.Cancel();
}

void TScanJob::LeaveBehind()
{
    if (!Running())
        return;
    run_->Leave();
    run_.reset();
    scanner_.Abandon();
}

void TScanJob::Start()
{
    if (Running())
        return;
    if (run_)
        run_->Leave();
    Ok = Cancelled = false;
    Error.clear();
    // A cancel between here and the acquisition's start still ends it.
    scanner_.ClearCancel();
    run_ = TDetachedRun<TResult>::Start(
        this,
        [this, acquire = scanner_.Acquisition()](TDetachedRun<TResult>& run, TResult& result) {
            // One report per percent, not per block read. Nothing of the job is touched here: the
            // job may be gone while the driver holds the call.
            const auto report = [this, &run, shown = -2](int64_t done, int64_t total) mutable {
                const int percent = total > 0 ? int(std::min<int64_t>(100, done * 100 / total)) : -1;
                if (percent == shown)
                    return;
                shown = percent;
                run.Post([this, percent] { emit Progress(percent); });
            };
            result.Ok = acquire(result.Image, report, &result.Error, &result.Cancelled);
        },
        [this](TResult& result) {
            Ok = result.Ok;
            Cancelled = result.Cancelled;
            Error = QString::fromStdString(result.Error);
            Image = std::move(result.Image);
            emit Finished();
        });
}

bool TScanJob::Running() const
{
    return run_ && run_->Running();
}

} // namespace platform
