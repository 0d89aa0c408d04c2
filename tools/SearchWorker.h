// The search thread and its hand-over to the window. The thread walks the roots, matches every
// candidate with its own matcher and moves accepted paths in blocks of 100 to a shared batch; on
// the window thread a 50 ms timer takes that batch and passes it on, so the result list grows in
// steps instead of file by file and the window never waits for the disk.
#pragma once

#include "tools/SearchMatch.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The standard thread and mutex rather than Qt's: the thread sanitizer sees through them, so the
// stop and restart tests can be checked by it.
class TSearchWorker
{
public:
    static constexpr int BlockSize = 100;

    explicit TSearchWorker(TSearchJob job);
    ~TSearchWorker();
    TSearchWorker(const TSearchWorker&) = delete;
    TSearchWorker& operator=(const TSearchWorker&) = delete;

    // Starts the thread; onDone runs on it once the last block was handed over.
    void Start(std::function<void()> onDone = {});
    // Asks the walk to end and returns once the thread has ended.
    void Stop();
    // Returns once the walk has ended by itself.
    void Wait();
    // The accepted paths handed over so far, emptied; done tells whether they are the last ones,
    // so that a partial last block never passes for a block of a running search.
    QStringList TakeBatch(bool* done = nullptr);
    // The thread has handed over its last block.
    bool Done() const { return done_.load(std::memory_order_acquire); }
    int Candidates() const { return candidates_.load(std::memory_order_relaxed); }
    int ParamsRead() const { return paramsRead_.load(std::memory_order_relaxed); }

private:
    void Run();
    void HandOver(QStringList& block, bool last = false);

    const TSearchJob job_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<int> candidates_{0};
    std::atomic<int> paramsRead_{0};
    std::mutex mutex_;
    QStringList batch_;
    std::function<void()> onDone_;
    std::thread thread_;
};

// One search at a time, seen from the window thread: Start stops and drops the running one first.
class TSearchRun : public QObject
{
    Q_OBJECT

public:
    explicit TSearchRun(QObject* owner = nullptr);
    ~TSearchRun() override;

    // Stops a running search and drops what it found but has not handed over, then starts job.
    void Start(TSearchJob job, int updateRate = 50);
    // Ends a running search; what it found and had not handed over yet comes with Ended.
    void Stop();
    bool Running() const { return worker_ != nullptr; }
    // Of the last search that ended: candidates looked at, and files whose metadata was read.
    int LastCandidates() const { return lastCandidates_; }
    int LastParamsRead() const { return lastParamsRead_; }

signals:
    // Accepted paths, every update-rate milliseconds while some came in.
    void Progress(const QStringList& paths);
    // The search ended by itself or was stopped; the remaining paths.
    void Ended(const QStringList& paths);

private:
    void Tick();
    // Stops the thread and deletes it; returns what it had not handed over.
    QStringList Halt();

    std::unique_ptr<TSearchWorker> worker_;
    QTimer timer_;
    int lastCandidates_ = 0;
    int lastParamsRead_ = 0;
};
