/*
 * Runs the writes handed to Add on a fixed pool of writer threads while one caller thread keeps
 * its loop going. Entries sit in a deque in Add order under one mutex: a writer claims the first
 * unstarted entry, runs it with the lock released, and marks it finished. Outcomes leave only from
 * the front, so they keep Add order even when writes finish out of order. The destructor waits for
 * every write before telling the writers to stop.
 */
#include "core/BatchWrites.h"

#include <algorithm>
#include <exception>
#include <pthread.h>

// A maxPending below 1 is raised to 1, and at least one writer thread is started.
TBatchWrites::TBatchWrites(int writers, int maxPending) : maxPending_(std::max(1, maxPending))
{
    for (int i = 0; i < std::max(1, writers); ++i)
        writers_.emplace_back([this] { Work(); });
}

TBatchWrites::~TBatchWrites()
{
    // Draining first means that when writers see stopping_, they find no unstarted entry left.
    WaitAll();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& writer : writers_)
        writer.join();
}

void TBatchWrites::Add(const QString& path, TWrite write)
{
    {
        std::unique_lock lock(mutex_);
        // With maxPending 16 and 16 unfinished writes, this waits until a writer finishes one; a
        // second write of a path that is still being written waits here too.
        finished_.wait(lock, [&] { return Unfinished() < maxPending_ && !Writing(path); });
        TEntry entry;
        entry.Outcome.Path = path;
        entry.Write = std::move(write);
        entries_.push_back(std::move(entry));
    }
    queued_.notify_one();
}

std::vector<TBatchWrites::TOutcome> TBatchWrites::TakeFinished()
{
    const std::lock_guard lock(mutex_);
    return TakeFinishedLocked();
}

std::vector<TBatchWrites::TOutcome> TBatchWrites::WaitAll()
{
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return Unfinished() == 0; });
    return TakeFinishedLocked();
}

void TBatchWrites::Work()
{
    pthread_setname_np(pthread_self(), "batch-writer");
    std::unique_lock lock(mutex_);
    for (;;) {
        auto next = entries_.end();
        queued_.wait(lock, [&] {
            next = std::find_if(entries_.begin(), entries_.end(), [](const TEntry& e) { return !e.Started; });
            return stopping_ || next != entries_.end();
        });
        // This is reached only when stopping_ is set and nothing is unstarted; a queued write
        // still runs first.
        if (next == entries_.end())
            return;
        next->Started = true;
        // Entries are only taken from the front once finished, and added at the back: this one stays
        // where it is while it runs.
        TEntry& entry = *next;
        TWrite write = std::move(entry.Write);
        // The write runs without the lock, so that Add and other writers can proceed.
        lock.unlock();
        QString error;
        bool ok = false;
        bool left = false;
        try {
            ok = write(error, left);
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        // The callable is destroyed here, before relocking, so what it owns is freed off the lock.
        write = nullptr;
        lock.lock();
        entry.Outcome.Ok = ok;
        entry.Outcome.Left = !ok && left;
        entry.Outcome.Error = ok ? QString() : error;
        entry.Finished = true;
        // Only the thread that hands writes over waits for them.
        finished_.notify_one();
    }
}

int TBatchWrites::Unfinished() const
{
    return int(std::count_if(entries_.begin(), entries_.end(), [](const TEntry& e) { return !e.Finished; }));
}

bool TBatchWrites::Writing(const QString& path) const
{
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const TEntry& e) { return !e.Finished && e.Outcome.Path == path; });
}

std::vector<TBatchWrites::TOutcome> TBatchWrites::TakeFinishedLocked()
{
    std::vector<TOutcome> outcomes;
    // If entry 2 finishes before entry 1, nothing is returned until entry 1 finishes; then both
    // come back together.
    while (!entries_.empty() && entries_.front().Finished) {
        outcomes.push_back(std::move(entries_.front().Outcome));
        entries_.pop_front();
    }
    return outcomes;
}
