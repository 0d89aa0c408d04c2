// Work started off the window thread for a series of requests of which only the newest counts (the
// picture the user looks at): each request runs on a worker below the window thread yet above the
// browser's thumbnail workers, and what it hands back arrives on the window thread only while no
// newer request, and no cancel, came since.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>

class TNewestOnlyPool
{
public:
    // Results are delivered on owner's thread, and dropped once owner is gone.
    explicit TNewestOnlyPool(QObject* owner);
    // Waits for the work in hand; its results are dropped.
    ~TNewestOnlyPool();

    // Starts work for a new request, which drops the one in hand; work gets the request's number.
    void Start(std::function<void(quint64 request)> work);
    // Drops every result still to come.
    void Cancel() { ++newest_; }
    // Whether request is still the newest (callable from the workers).
    bool Current(quint64 request) const { return request == newest_.load(); }
    // From a worker: runs what on the owner's thread if request is still the newest then.
    void Deliver(quint64 request, std::function<void()> what);

private:
    QObject* owner_;
    // One worker for the request in hand and one for the request that overtook it.
    QThreadPool pool_;
    std::atomic<quint64> newest_{0};
};
