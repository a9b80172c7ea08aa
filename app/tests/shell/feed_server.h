// An update feed served on 127.0.0.1: answers every request with the current status and
// body (or holds it until release()), then closes.
#pragma once

#include "data/app_updater.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

namespace gl::test {

// Answers HTTP requests from within the test's own event loop, so nothing is served while the test
// blocks without running events. An accepted connection has the path of its request recorded in
// paths, then goes to answer() at once or waits in held. The status and body are read when the
// answer is written, so a test may change them while requests are held and release() sends the
// newer ones.
class FeedServer : public QObject {
public:
    int status = 200;
    QByteArray body;
    QStringList paths;
    QTcpServer server;
    bool holding = false; // requests wait for release()
    QList<QPointer<QTcpSocket>> held;
    FeedServer() {
        // No port is given, so the system picks a free one, which origin() reads back.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    // "GET /x HTTP/1.1" split at spaces gives "/x"; with no second word, value(1)
                    // is empty.
                    paths.append(QString::fromLatin1(request.split(' ').value(1)));
                    if (holding) held.append(s);
                    else answer(s);
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    void answer(QTcpSocket *s) {
        s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/xml\r\n"
                 "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closes only after the written bytes have gone out.
        s->disconnectFromHost();
    }
    void release() {
        holding = false;
        // The list is emptied before answering, and a socket deleted after its client hung up has
        // become null and is passed over.
        for (const auto &s : std::exchange(held, {}))
            if (s) answer(s);
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    QString feed() const { return origin() + QLatin1String(AppUpdater::kFeedPath); }
};

// An appcast listing the versions.
inline QByteArray appcast(const QStringList &versions) {
    QByteArray items;
    for (const QString &v : versions)
        items += "<item><title>Version " + v.toUtf8() + "</title><enclosure url=\"https://example.invalid/x.exe\" "
                 "sparkle:version=\"" + v.toUtf8() + "\" length=\"1\" type=\"application/octet-stream\"/></item>";
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>GlimmerLoom</title>" + items + "</channel></rss>";
}

} // namespace gl::test
