// The slow scanner calls on worker threads: listing the devices and acquiring an image. Each job
// runs once; Finished comes on the thread that owns the job, and the results are read then.
//
// A driver may never return. No job is ever waited for: one still running when its owner goes is
// left behind on its thread, and what it finds is dropped.
#pragma once

#include "platform/Scanner.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace platform {

template <class Result> class TDetachedRun;

class TScannerListJob : public QObject
{
    Q_OBJECT

public:
    explicit TScannerListJob(QObject* parent = nullptr);
    ~TScannerListJob() override;

    void Start();
    bool Running() const;

    // After Finished.
    std::vector<TScannerDevice> Devices;
    QString Error;

signals:
    void Finished();

private:
    struct TResult;
    std::shared_ptr<TDetachedRun<TResult>> run_;
};

class TScanJob : public QObject
{
    Q_OBJECT

public:
    explicit TScanJob(TScanner& scanner, QObject* parent = nullptr);
    // Cancels an acquisition still running and leaves it to end on its own.
    ~TScanJob() override;

    void Start();
    // Asks the running acquisition to end; returns at once. Finished follows once the driver stops.
    void Cancel();
    bool Running() const;
    // Gives up on an acquisition whose driver does not stop: no Finished comes, and the scanner's
    // device is abandoned with it (TScanner::Abandon).
    void LeaveBehind();

    // After Finished.
    bool Ok = false;
    bool Cancelled = false;
    QString Error;
    TScanImage Image;

signals:
    // Percent done; -1 while the device does not say how much is to come.
    void Progress(int percent);
    void Finished();

private:
    struct TResult;
    TScanner& scanner_;
    std::shared_ptr<TDetachedRun<TResult>> run_;
};

} // namespace platform
