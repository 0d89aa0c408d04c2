/*
 * Runs one GET inside a local event loop driven by the reply's signals, a single-shot deadline
 * timer and the optional cancel signal. Every breach goes through refuse, which keeps the first
 * reason and aborts the reply; the abort ends the reply, and its finished signal quits the loop.
 * The body is pulled by take as it arrives, never more than one byte past MaxBytes. After the
 * loop, bytes still waiting are taken, a refusal discards the body, and otherwise the HTTP status
 * and phrase are returned.
 */
#include "tools/GuardedGet.h"

#include "core/BatchProgress.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <memory>

namespace {

// What the client keeps unread at most: the body is taken from it as it comes, so a huge answer is
// refused before it is held.
constexpr qint64 ClientReadBuffer = 64 * 1024;

// Only an https target on the same host, compared case-insensitively, is followed; the scheme of
// the origin itself is not checked.
bool RedirectAllowed(const QUrl& from, const QUrl& to)
{
    return to.scheme() == QStringLiteral("https") && to.host().compare(from.host(), Qt::CaseInsensitive) == 0;
}

} // namespace

TGuardedGetResult GuardedGet(QNetworkAccessManager& client, QNetworkRequest request,
                             const TGuardedGetLimits& limits, TBatchProgress* cancel)
{
    TGuardedGetResult result;
    if (cancel && cancel->IsCancelled()) {
        result.Reason = QStringLiteral("Cancelled");
        return result;
    }
    const QUrl origin = request.url();
    // With this policy each redirect waits for redirectAllowed, so the redirected handler below
    // decides every hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    // The reply is deleted on every return; the loop, timer and lambdas are declared after it, so
    // they are destroyed first and their connections end before the reply goes.
    const std::unique_ptr<QNetworkReply> reply(client.get(request));
    reply->setReadBufferSize(ClientReadBuffer);

    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QString refused;
    // Only the first reason is kept, so a later refusal raised while aborting cannot overwrite it.
    const auto refuse = [&](const QString& why) {
        if (refused.isEmpty())
            refused = why;
        reply->abort();
    };
    const QString tooLarge = QStringLiteral("The server's answer is larger than ") +
                             QString::number(limits.MaxBytes / 1024) + QStringLiteral(" KiB");
    const auto take = [&] {
        // Asks for at most the room left plus one byte. With MaxBytes 1048576 and 1048000 held, it
        // reads up to 577 bytes, so the body reaches at most 1048577 and is refused, while exactly
        // MaxBytes passes.
        result.Body += reply->read(limits.MaxBytes + 1 - result.Body.size());
        if (result.Body.size() > limits.MaxBytes)
            refuse(tooLarge);
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take);
    // A declared Content-Length over the limit is refused when the headers arrive, before any body
    // is read.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.MaxBytes)
            refuse(tooLarge);
    });
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl& to) {
        if (RedirectAllowed(origin, to))
            emit reply->redirectAllowed();
        else
            refuse(QStringLiteral("The server sent the request on to ") + to.toDisplayString() +
                   QStringLiteral(", which is not the same host over https"));
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        refuse(QStringLiteral("The server did not answer within ") +
               QString::number(limits.DeadlineMs / 1000.0) + QStringLiteral(" s"));
    });
    if (cancel)
        QObject::connect(cancel, &TBatchProgress::Cancelled, &loop,
                         [&] { refuse(QStringLiteral("Cancelled")); });

    // A reply that is already finished skips the wait, and the deadline never starts.
    if (!reply->isFinished()) {
        deadline.start(limits.DeadlineMs);
        // With a cancel source the user must reach its button; without one no click could end the
        // wait, and none may start other work meanwhile.
        loop.exec(cancel ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    // Data still unread after finished is taken here, under the same cap.
    if (refused.isEmpty() && reply->bytesAvailable() > 0)
        take();
    if (!refused.isEmpty()) {
        result.Body.clear();
        result.Reason = refused;
        return result;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.Status = status.toInt();
    result.Phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // A failure status is an answer the caller judges; a transfer broken off under a 200 is not.
    if (!status.isValid() || (result.Status == 200 && reply->error() != QNetworkReply::NoError)) {
        result.Body.clear();
        result.Reason = reply->errorString();
        return result;
    }
    result.Ok = true;
    return result;
}
