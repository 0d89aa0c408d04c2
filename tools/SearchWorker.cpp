#include "tools/SearchWorker.h"

#include "platform/DirWalk.h"

#include <QFile>

namespace {

QDateTime LocalTime(const timespec& t)
{
    return QDateTime::fromMSecsSinceEpoch(int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000).toLocalTime();
}

} // namespace

TSearchWorker::TSearchWorker(TSearchJob job) : job_(std::move(job)) {}

TSearchWorker::~TSearchWorker()
{
    Stop();
}

void TSearchWorker::Start(std::function<void()> onDone)
{
    onDone_ = std::move(onDone);
    thread_ = std::thread([this] { Run(); });
}

void TSearchWorker::Stop()
{
    stop_.store(true, std::memory_order_relaxed);
    Wait();
}

void TSearchWorker::Wait()
{
    if (thread_.joinable())
        thread_.join();
}

QStringList TSearchWorker::TakeBatch(bool* done)
{
    const std::lock_guard lock(mutex_);
    if (done)
        *done = done_.load(std::memory_order_relaxed);
    return std::exchange(batch_, {});
}

void TSearchWorker::HandOver(QStringList& block, bool last)
{
    if (block.isEmpty() && !last)
        return;
    const std::lock_guard lock(mutex_);
    batch_.append(block);
    block.clear();
    if (last)
        done_.store(true, std::memory_order_release);
}

void TSearchWorker::Run()
{
    platform::LowerCurrentThreadPriority();
    TSearchMatcher matcher(job_);
    QStringList block;
    block.reserve(BlockSize);
    // The folder's text is made once per folder, not once per file.
    std::string lastFolder;
    QString folderText;
    const auto visit = [&](const platform::TWalkEntry& entry) {
        const QString name = QFile::decodeName(entry.Name());
        if (!matcher.IsCandidate(name))
            return;
        candidates_.fetch_add(1, std::memory_order_relaxed);
        if (folderText.isEmpty() || entry.Folder() != lastFolder) {
            lastFolder = entry.Folder();
            folderText = QFile::decodeName(QByteArray::fromStdString(lastFolder));
            if (!folderText.endsWith(u'/'))
                folderText += u'/';
        }
        TSearchCandidate candidate;
        candidate.Path = folderText + name;
        candidate.Name = name;
        if (matcher.NeedsStamp()) {
            if (const auto& stamp = entry.Stamp()) {
                candidate.Size = int64_t(stamp->Size);
                candidate.Write = LocalTime(stamp->Write);
                if (stamp->Creation)
                    candidate.Creation = LocalTime(*stamp->Creation);
            }
        }
        if (matcher.MatchFile(candidate)) {
            block.append(candidate.Path);
            if (block.size() >= BlockSize)
                HandOver(block);
        }
    };
    for (const QString& root : job_.Roots) {
        if (stop_.load(std::memory_order_relaxed))
            break;
        platform::WalkFiles(QFile::encodeName(root).toStdString(), stop_, visit);
    }
    paramsRead_.store(matcher.ReadCount(), std::memory_order_relaxed);
    // A stopped search hands over what it found too; a restart drops it on its side.
    HandOver(block, true);
    if (onDone_)
        onDone_();
}

TSearchRun::TSearchRun(QObject* owner) : QObject(owner)
{
    connect(&timer_, &QTimer::timeout, this, &TSearchRun::Tick);
}

TSearchRun::~TSearchRun()
{
    Halt();
}

void TSearchRun::Start(TSearchJob job, int updateRate)
{
    // The running search ends and its pending block is dropped before the new job takes over.
    Halt();
    worker_ = std::make_unique<TSearchWorker>(std::move(job));
    timer_.start(updateRate);
    // The end is seen at once, not at the next tick. The worker is joined before this object goes,
    // so the call always finds it; a late call meant for a replaced worker finds the new one
    // still running and does nothing.
    worker_->Start([this] { QMetaObject::invokeMethod(this, &TSearchRun::Tick, Qt::QueuedConnection); });
}

void TSearchRun::Stop()
{
    if (!worker_)
        return;
    const QStringList rest = Halt();
    emit Ended(rest);
}

QStringList TSearchRun::Halt()
{
    timer_.stop();
    if (!worker_)
        return {};
    worker_->Stop();
    QStringList rest = worker_->TakeBatch();
    lastCandidates_ = worker_->Candidates();
    lastParamsRead_ = worker_->ParamsRead();
    worker_.reset();
    return rest;
}

void TSearchRun::Tick()
{
    if (!worker_)
        return;
    bool done = false;
    QStringList batch = worker_->TakeBatch(&done);
    if (done) {
        batch.append(Halt());
        emit Ended(batch);
        return;
    }
    if (!batch.isEmpty())
        emit Progress(batch);
}
