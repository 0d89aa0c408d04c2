// File writes of a batch that run beside its loop. A durable rewrite of a photograph mostly waits
// for the disk; while it does, the loop reads and prepares the next files, and several flushes in
// flight keep the disk busier than one after the other. Outcomes come back in the order the writes
// were handed over. One thread (the batch loop's) hands writes over and takes their outcomes.
#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TBatchWrites
{
public:
    // The write of one file; on false it may leave the reason in error, and set left when the file
    // was no longer its to change (gone, or replaced or changed by another program since it was
    // read). It runs on a writer thread: it must own everything it uses.
    using TWrite = std::function<bool(QString& error, bool& left)>;

    struct TOutcome
    {
        QString Path;
        bool Ok = false;
        bool Left = false; // not written: the file was no longer the write's to change
        QString Error;
    };

    // writers threads; at most maxPending writes handed over and not finished at any time. Eight
    // flushes in flight take a local disk near its best; each writer keeps a file's worth of buffers.
    explicit TBatchWrites(int writers = 8, int maxPending = 16);
    // Waits for every write handed over: none is ever abandoned half-way.
    ~TBatchWrites();
    TBatchWrites(const TBatchWrites&) = delete;
    TBatchWrites& operator=(const TBatchWrites&) = delete;

    // Hands the write of path over. Waits while maxPending writes are unfinished, or while a write of
    // the same path is: two writes of one file keep their order.
    void Add(const QString& path, TWrite write);
    // The outcomes finished since the last call, in the order of Add, up to the first unfinished one.
    std::vector<TOutcome> TakeFinished();
    // Waits for every write handed over; their outcomes not taken yet, in the order of Add.
    std::vector<TOutcome> WaitAll();

private:
    struct TEntry
    {
        TOutcome Outcome;
        TWrite Write;
        bool Started = false;
        bool Finished = false;
    };

    void Work();
    int Unfinished() const;
    bool Writing(const QString& path) const;
    std::vector<TOutcome> TakeFinishedLocked();

    const int maxPending_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;   // a write was handed over, or the writers are to stop
    std::condition_variable finished_; // a write finished
    std::deque<TEntry> entries_;       // in the order of Add; taken from the front once finished
    bool stopping_ = false;
    std::vector<std::thread> writers_;
};
