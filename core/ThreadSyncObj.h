// The lock object: the list of live base forms and frames, and the lock that the wait form holds while
// it is shown.
#pragma once

#include <QList>
#include <condition_variable>
#include <mutex>
#include <thread>

class QWidget;

// A lock that the thread holding it may enter again; each Enter needs its Leave.
class TTryCriticalSection
{
public:
    TTryCriticalSection() = default;
    virtual ~TTryCriticalSection() = default;
    TTryCriticalSection(const TTryCriticalSection&) = delete;
    TTryCriticalSection& operator=(const TTryCriticalSection&) = delete;

    void Enter() { Acquire(); }
    void Leave() { Release(); }
    // Enters only when no other thread holds the lock.
    bool TryEnter();

    virtual void Acquire();
    // A thread that does not hold the lock releases nothing: a late release from a window that
    // outlived its batch must not free a lock that someone else holds.
    virtual void Release();

private:
    std::mutex mutex_;
    std::condition_variable free_;
    std::thread::id owner_;
    int count_ = 0;
};

class TThreadSync
{
public:
    // Every live TfmParent and TFrParent (and the quick-search box) in creation order; not owned.
    QList<QWidget*> FormList;
    TTryCriticalSection WaitLock;

    void Lock() { WaitLock.Enter(); }
    void Unlock() { WaitLock.Leave(); }
};

// Created by the main window before any base form or frame, freed (and cleared) with it.
extern TThreadSync* ThreadSync;
