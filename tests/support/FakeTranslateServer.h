// A translation service on 127.0.0.1 for the tests of the keyword translation: it keeps the request
// target of every request and answers with a status and a body, at once, a byte at a time or not at
// all. Requests are served by the event loop the client waits in.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <map>

namespace testsupport {

class TFakeTranslateServer : public QObject
{
public:
    TFakeTranslateServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                Serve(socket);
        });
    }

    bool Listening() const { return server_.isListening(); }
    quint16 Port() const { return server_.serverPort(); }
    QString Base() const { return QStringLiteral("http://127.0.0.1:") + QString::number(Port()); }

    int Status = 200;
    QByteArray Reason = "OK";
    QByteArray Body;
    // Reads the request and never answers.
    bool Silent = false;
    // Further header lines, each ending in CR LF.
    QByteArray Headers;
    // Without a Content-Length: the body ends when the connection closes.
    bool NoLength = false;
    // When positive, the body comes one byte every this many milliseconds; Dripped counts them and
    // OnDrip hears of each.
    int DripMs = 0;
    int Dripped = 0;
    std::function<void(int dripped)> OnDrip;
    // When set, gives the body for a request target instead of Body.
    std::function<QByteArray(const QByteArray& target)> Answer;
    // The request target of every request, as it came (origin form, or absolute form via a proxy).
    QList<QByteArray> Targets;

    // An answer as the service gives it: the translation's quotes as escaped entities.
    static QByteArray Reply(const QString& translation)
    {
        QString escaped = translation;
        escaped.replace(u'"', QStringLiteral("\\u0026quot;"));
        return "{\"responseData\": {\"translatedText\":\"" + escaped.toUtf8() +
               "\"}, \"responseDetails\": null, \"responseStatus\": 200}";
    }

    // Answers every request by translating each quoted keyword of its "q" through words; a keyword
    // not in words comes back as sent.
    void TranslateWith(std::map<QString, QString> words)
    {
        Answer = [words = std::move(words)](const QByteArray& target) {
            const QUrlQuery query(
                QUrl::fromEncoded(target).query(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%20")));
            QString q = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
            for (const auto& [from, to] : words)
                q.replace(u'"' + from + u'"', u'"' + to + u'"');
            return Reply(q);
        };
    }

private:
    void Serve(QTcpSocket* socket)
    {
        auto* request = new QByteArray;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
            delete request;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n"))
                return;
            const QByteArray line = request->left(request->indexOf("\r\n"));
            const QList<QByteArray> parts = line.split(' ');
            const QByteArray target = parts.size() > 1 ? parts[1] : QByteArray();
            Targets.append(target);
            request->clear();
            if (Silent)
                return;
            const QByteArray body = Answer ? Answer(target) : Body;
            socket->write(
                "HTTP/1.1 " + QByteArray::number(Status) + ' ' + Reason +
                "\r\nContent-Type: application/json; charset=utf-8\r\n" +
                (NoLength ? QByteArray() : "Content-Length: " + QByteArray::number(body.size()) + "\r\n") +
                Headers + "Connection: close\r\n\r\n");
            if (DripMs > 0)
                return Drip(socket, body);
            socket->write(body);
            socket->disconnectFromHost();
        });
    }

    void Drip(QTcpSocket* socket, const QByteArray& body)
    {
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket,
                         [this, socket, timer, body, sent = qsizetype(0)]() mutable {
                             if (sent == body.size() || socket->state() != QAbstractSocket::ConnectedState) {
                                 timer->stop();
                                 socket->disconnectFromHost();
                                 return;
                             }
                             socket->write(body.mid(sent++, 1));
                             ++Dripped;
                             if (OnDrip)
                                 OnDrip(Dripped);
                         });
        timer->start(DripMs);
    }

    QTcpServer server_;
};

} // namespace testsupport
