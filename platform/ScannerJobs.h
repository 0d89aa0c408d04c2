// The slow scanner calls on worker threads: listing the devices and acquiring an image. Each job
// runs once; Finished comes on the thread that owns the job, and the results are read then.
#pragma once

#include "platform/Scanner.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QThread;

namespace platform {

class TScannerListJob : public QObject
{
    Q_OBJECT

public:
    explicit TScannerListJob(QObject* parent = nullptr);
    // Waits for a listing still running: SANE cannot be interrupted there.
    ~TScannerListJob() override;

    void Start();
    bool Running() const;

    // After Finished.
    std::vector<TScannerDevice> Devices;
    QString Error;

signals:
    void Finished();

private:
    std::unique_ptr<QThread> thread_;
};

class TScanJob : public QObject
{
    Q_OBJECT

public:
    explicit TScanJob(TScanner& scanner, QObject* parent = nullptr);
    // Cancels and waits for an acquisition still running.
    ~TScanJob() override;

    void Start();
    void Cancel();
    bool Running() const;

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
    TScanner& scanner_;
    std::unique_ptr<QThread> thread_;
};

} // namespace platform
