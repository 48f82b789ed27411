#include "app/session/signal_link.h"

#include <QUrl>
#include <QWebSocket>

#include <cstdio>

#ifndef NEVLOR_DEFAULT_SIGNAL
#define NEVLOR_DEFAULT_SIGNAL "ws://127.0.0.1:8787"
#endif

namespace nevlor {

using namespace std::chrono_literals;

namespace {

constexpr auto retryDelay = 3s;
constexpr auto openTimeout = 10s;             // TCP, TLS and WebSocket handshake together
constexpr auto pingWhenQuiet = 20s;           // nothing received for this long: ping the server
constexpr auto pongTimeout = 10s;             // nothing received this long after the ping: the connection is lost
constexpr auto holdOffFor = 10min;            // after another computer took the number over, before trying again
constexpr int replacedCloseCode = 4000;       // a newer connection with this number and key took over
constexpr int boundElsewhereCloseCode = 4001; // the number is bound to another key

} // namespace

QString signalUrl()
{
    if (qEnvironmentVariableIsSet("NEVLOR_SIGNAL"))
        return qEnvironmentVariable("NEVLOR_SIGNAL");
    return QStringLiteral(NEVLOR_DEFAULT_SIGNAL);
}

SignalLink::SignalLink(QObject* parent)
    : QObject(parent)
{}

SignalLink::~SignalLink()
{
    // Close the connections before the fields go, so that no late signal reaches a half-destroyed link.
    for (QWebSocket* connection : {_opening.data(), _socket.data()}) {
        if (connection) {
            connection->disconnect(this);
            delete connection;
        }
    }
}

void SignalLink::open()
{
    cancel(_retryTimer);
    cancel(_holdTimer);
    if (_opening)
        return; // an attempt is already under way
    if (_url.isEmpty())
        _url = signalUrl(); // read at the first attempt, then kept

    auto* connection = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    _opening = connection;
    _error = QAbstractSocket::UnknownSocketError;
    _errorText.clear();
    connect(connection, &QWebSocket::connected, this, [this, connection] { _opened(connection); });
    // Recorded before the attempt counts as failed (connected first, so it runs first).
    connect(connection, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, connection](QAbstractSocket::SocketError error) {
                if (connection != _opening)
                    return;
                _error = error;
                _errorText = connection->errorString();
            });
    const auto ended = [this, connection] {
        if (connection == _opening)
            _openFailed(connection);
        else if (connection == _socket)
            _lost(connection);
    };
    connect(connection, &QWebSocket::disconnected, this, ended);
    connect(connection, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, ended);
    connect(connection, &QWebSocket::textMessageReceived, this, [this, connection](const QString& text) {
        _heard(connection);
        if (connection == _socket)
            Q_EMIT textFrame(text);
    });
    // Binary frames and pongs only show that the server is alive; their content is ignored.
    connect(connection, &QWebSocket::binaryMessageReceived, this, [this, connection] { _heard(connection); });
    connect(connection, &QWebSocket::pong, this, [this, connection] { _heard(connection); });
    connection->open(QUrl(_url));
    // A server that takes the TCP connection but never completes the handshake counts as unreachable.
    _openTimer = Clock::instance().singleShot(openTimeout, [this, connection] {
        if (connection != _opening)
            return;
        connection->disconnect(this);
        connection->abort();
        _error = QAbstractSocket::SocketTimeoutError;
        _openFailed(connection);
    });
}

void SignalLink::send(const nlohmann::ordered_json& message)
{
    if (!_socket || _socket->state() != QAbstractSocket::ConnectedState)
        return; // dropped: nothing is queued or resent
    _socket->sendTextMessage(
        QString::fromStdString(message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
}

void SignalLink::_heard(QWebSocket* connection)
{
    if (connection != _socket)
        return;
    cancel(_pongTimer);
    cancel(_quietTimer);
    _quietTimer = Clock::instance().singleShot(pingWhenQuiet, [this, connection] { _pingServer(connection); });
}

void SignalLink::_pingServer(QWebSocket* connection)
{
    if (connection != _socket)
        return;
    connection->ping();
    // The deadline counts only once the event loop has had a chance to read the answer: when time jumps
    // (a machine waking from sleep, a test's virtual clock), both timers can fall due before it could.
    _loopRanSincePing = false;
    QMetaObject::invokeMethod(
        this, [this] { _loopRanSincePing = true; }, Qt::QueuedConnection);
    _pongTimer = Clock::instance().singleShot(pongTimeout, [this, connection] { _pongMissing(connection); });
}

void SignalLink::_pongMissing(QWebSocket* connection)
{
    if (connection != _socket)
        return;
    if (!_loopRanSincePing) {
        _pongTimer = Clock::instance().singleShot(pongTimeout, [this, connection] { _pongMissing(connection); });
        return;
    }
    _lost(connection);
    connection->abort();
}

void SignalLink::_opened(QWebSocket* connection)
{
    if (connection != _opening)
        return;
    _opening = nullptr;
    cancel(_openTimer);
    _problem = _reported = Problem::none;
    QWebSocket* previous = _socket.data();
    _socket = connection;
    if (previous && previous != connection) {
        previous->disconnect(this);
        previous->close();
        previous->deleteLater();
    }
    _heard(connection);
    Q_EMIT opened();
}

void SignalLink::_openFailed(QWebSocket* connection)
{
    _opening = nullptr;
    cancel(_openTimer);
    if (_error == QAbstractSocket::UnknownSocketError) { // ended before its error signal came
        _error = connection->error();
        _errorText = connection->errorString();
    }
    connection->disconnect(this);
    connection->deleteLater();
    switch (_error) {
    case QAbstractSocket::HostNotFoundError: _problem = Problem::notFound; break;
    case QAbstractSocket::ConnectionRefusedError:
        // Also what a refused WebSocket handshake (an HTTP answer of another kind) reports.
        _problem =
            _errorText.contains(QStringLiteral("refused"), Qt::CaseInsensitive) ? Problem::refused : Problem::notNevlor;
        break;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: _problem = Problem::secure; break;
    case QAbstractSocket::SocketTimeoutError: _problem = Problem::noAnswer; break;
    default: _problem = Problem::unreachable; break;
    }
    if (_problem != _reported) {
        _reported = _problem;
        std::fprintf(stderr, "nevlor: %s\n", qPrintable(describeProblem(_problem, _url)));
    }
    _retryLater();
    Q_EMIT openFailed();
}

void SignalLink::_lost(QWebSocket* connection)
{
    const int closeCode = connection->closeCode();
    connection->disconnect(this); // the first end or error is the only one handled
    cancel(_quietTimer);
    cancel(_pongTimer);
    Loss how = Loss::lost;
    if (closeCode == replacedCloseCode) {
        // Not fighting back: no attempts until the hold-off is over or open() is called.
        how = Loss::replaced;
        cancel(_retryTimer);
        cancel(_holdTimer);
        _holdTimer = Clock::instance().singleShot(holdOffFor, [this] { Q_EMIT holdOver(); });
    } else {
        // After 4001 not at once either: a server that refused every proof would otherwise spin the session
        // through numbers.
        if (closeCode == boundElsewhereCloseCode)
            how = Loss::boundElsewhere;
        _retryLater();
    }
    Q_EMIT lost(how);
}

void SignalLink::_retryLater()
{
    cancel(_retryTimer);
    _retryTimer = Clock::instance().singleShot(retryDelay, [this] { open(); });
}

QString describeProblem(SignalLink::Problem problem, const QString& url)
{
    const QString at = QStringLiteral("no connection to the Nevlor server at %1: ").arg(url);
    switch (problem) {
    case SignalLink::Problem::none: return QString();
    case SignalLink::Problem::notFound: return at + QStringLiteral("its host name is not known");
    case SignalLink::Problem::refused: return at + QStringLiteral("the connection was refused");
    case SignalLink::Problem::secure: return at + QStringLiteral("the secure (TLS) connection failed");
    case SignalLink::Problem::noAnswer: return at + QStringLiteral("it did not answer within 10 s");
    case SignalLink::Problem::notNevlor: return at + QStringLiteral("it answered, but not as a Nevlor server");
    case SignalLink::Problem::unreachable: return at + QStringLiteral("it cannot be reached");
    }
    return QString();
}

std::optional<QString> signalUrlProblem(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("\"%1\" is not a server address").arg(text);
    if (url.scheme() != u"ws" && url.scheme() != u"wss")
        return QStringLiteral("\"%1\" does not start with ws:// or wss://").arg(text);
    return std::nullopt;
}

} // namespace nevlor
