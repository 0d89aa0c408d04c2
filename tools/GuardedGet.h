// A GET whose answer comes from outside and is not trusted: it ends at a deadline counted from the
// start, refuses a body over a size limit as soon as it passes it, follows redirects only to the
// same host over https, and ends at once when its cancel source fires. The window keeps taking input
// while it waits, so a Cancel button stays clickable.
#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

class QNetworkAccessManager;
class TBatchProgress;

struct TGuardedGetLimits
{
    // The whole transfer, connection to last byte, in milliseconds.
    int DeadlineMs = 30000;
    qint64 MaxBytes = 1024 * 1024;
};

struct TGuardedGetResult
{
    // The transfer completed within the limits; Status and Body then say what the server answered.
    bool Ok = false;
    int Status = 0;
    QString Phrase;
    QByteArray Body;
    // Why the transfer did not complete.
    QString Reason;
};

// cancel: when given, its Cancelled signal ends the transfer, and user input is taken while waiting
// (the cancel button's form keeps the rest of the program out). Without one nothing could end the
// wait but the deadline, and user input waits for it.
TGuardedGetResult GuardedGet(QNetworkAccessManager& client, QNetworkRequest request,
                             const TGuardedGetLimits& limits, TBatchProgress* cancel = nullptr);
