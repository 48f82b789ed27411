// What the link says when the signalling server cannot be reached, against real sockets on 127.0.0.1:
// nothing listening, an HTTP server that is not a WebSocket server, TLS asked of a plain server; and the
// addresses refused before any attempt.
#include "app/session/signal_link.h"
#include "tests/app/session/harness.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace nevlor;

namespace {

// A TCP server on 127.0.0.1 that answers every request with `answer` and closes.
class PlainServer {
public:
    explicit PlainServer(QByteArray answer)
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this, answer] {
            while (QTcpSocket* peer = _server.nextPendingConnection()) {
                QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, answer] {
                    peer->readAll();
                    peer->write(answer);
                    peer->disconnectFromHost();
                });
                QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return _server.serverPort(); }

private:
    QTcpServer _server;
};

SignalLink::Problem problemAt(const QString& url)
{
    qputenv("NEVLOR_SIGNAL", url.toUtf8());
    SignalLink link;
    bool failed = false;
    QObject::connect(&link, &SignalLink::openFailed, [&] { failed = true; });
    link.open();
    EXPECT_TRUE(test::waitFor([&] { return failed; })) << url.toStdString();
    qunsetenv("NEVLOR_SIGNAL");
    return link.problem();
}

} // namespace

TEST(ServerProblem, EachFailureHasItsReason)
{
    VirtualClock clock; // the 10 s of an attempt never run out here
    Clock::install(&clock);
    quint16 closed = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closed = probe.serverPort();
    }
    PlainServer web("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const auto local = [](const char* scheme, quint16 port) {
        return QStringLiteral("%1://127.0.0.1:%2/").arg(QLatin1String(scheme)).arg(port);
    };
    EXPECT_EQ(problemAt(local("ws", closed)), SignalLink::Problem::refused);
    EXPECT_EQ(problemAt(local("ws", web.port())), SignalLink::Problem::notNevlor);
    EXPECT_EQ(problemAt(local("wss", web.port())), SignalLink::Problem::secure);
    Clock::install(nullptr);
}

TEST(ServerProblem, TheReasonNamesTheAddress)
{
    EXPECT_EQ(describeProblem(SignalLink::Problem::refused, "ws://127.0.0.1:9/"),
              "no connection to the Nevlor server at ws://127.0.0.1:9/: the connection was refused");
    EXPECT_TRUE(describeProblem(SignalLink::Problem::none, "ws://x/").isEmpty());
}

TEST(ServerAddress, MalformedAddressesAreRefused)
{
    struct Case {
        const char* url;
        bool ok;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:8787", true},
        {"wss://signal.example.org", true},
        {"wss://[::1]:443/", true},
        {"notaurl", false},
        {"http://signal.example.org", false},
        {"https://x.org", false},
        {"ws://", false},
        {"", false},
        {"ws:/x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!signalUrlProblem(QString::fromLatin1(c.url)).has_value(), c.ok) << c.url;
    EXPECT_EQ(*signalUrlProblem("http://x.org"), "\"http://x.org\" does not start with ws:// or wss://");
}
