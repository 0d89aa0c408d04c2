/*
 * A re-entrant lock built from a mutex and a condition variable: owner_ and count_, both guarded
 * by mutex_, record the holding thread and how many times it has entered.
 */
#include "core/ThreadSyncObj.h"

TThreadSync* ThreadSync = nullptr;

bool TTryCriticalSection::TryEnter()
{
    std::lock_guard lock(mutex_);
    const auto self = std::this_thread::get_id();
    if (count_ > 0 && owner_ != self)
        return false;
    owner_ = self;
    ++count_;
    return true;
}

void TTryCriticalSection::Acquire()
{
    std::unique_lock lock(mutex_);
    const auto self = std::this_thread::get_id();
    // The predicate is checked again on each wake, so a thread that loses the race for a freed
    // lock goes back to waiting.
    free_.wait(lock, [&] { return count_ == 0 || owner_ == self; });
    owner_ = self;
    ++count_;
}

void TTryCriticalSection::Release()
{
    std::lock_guard lock(mutex_);
    if (count_ == 0 || owner_ != std::this_thread::get_id())
        return;
    if (--count_ == 0) {
        owner_ = {};
        free_.notify_all();
    }
}
