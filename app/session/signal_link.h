// The app's link to the signalling server: one WebSocket to signalUrl() at a time, kept alive and opened
// again when it fails or is lost. It knows nothing of what is said over it; the session greets, asks and
// answers, and learns through the signals below what became of the link.
//
// - An attempt has 10 s for TCP, TLS and the WebSocket handshake; a failed one is tried again after 3 s.
// - An open connection that is quiet for 20 s is pinged; nothing at all heard in the 10 s after the ping
//   counts as lost. Every frame (text, binary, pong) shows that the server is alive.
// - A lost connection is opened again after 3 s, also after close 4001 (the number is another key's: the
//   session takes a new number meanwhile); after 4000 (another computer with this number and key took over)
//   the link holds off for 10 minutes, or until open() is called.
//
// Everything runs on the UI thread; time comes from Clock::instance().
#pragma once

#include "app/session/clock.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebSocket>

#include <memory>
#include <optional>

namespace nevlor {

// NEVLOR_SIGNAL if set, else the built-in default; the link reads it at its first attempt, then keeps it.
QString signalUrl();
// Why `url` cannot be a signalling address (not a URL, no host, not ws:// or wss://), in English; none when it can.
std::optional<QString> signalUrlProblem(const QString& url);

class SignalLink : public QObject {
    Q_OBJECT

public:
    // How an open connection ended.
    enum class Loss {
        lost,           // closed, failed or silent: a new attempt after 3 s
        boundElsewhere, // close 4001, the number is bound to another key: a new attempt after 3 s
        replaced,       // close 4000, a newer connection with this number and key took over: held off
    };

    // Why the last attempt failed, until a connection opens.
    enum class Problem {
        none,
        notFound,    // the server's host name is unknown
        refused,     // nothing listens at the address
        secure,      // the TLS handshake failed (a certificate, or TLS spoken to a plain server)
        noAnswer,    // the attempt's 10 s ran out
        notNevlor,   // something answered, but not as a WebSocket server
        unreachable, // any other network failure
    };

    explicit SignalLink(QObject* parent = nullptr);
    ~SignalLink() override;

    // Opens a connection now, unless an attempt is under way; a planned attempt or hold-off is dropped.
    void open();
    // Sends one message as JSON text on the open connection; dropped when there is none (nothing is queued).
    void send(const nlohmann::ordered_json& message);

    // The last connection that opened; never cleared, so it may be closed.
    QWebSocket* socket() const { return _socket.data(); }
    Problem problem() const { return _problem; }
    // The address the link connects to (empty before the first attempt).
    const QString& url() const { return _url; }
    // True while a ping to the server waits for any frame in answer.
    bool awaitingPong() const { return _pongTimer != nullptr; }

Q_SIGNALS:
    // A new connection is open (the one before it, if any, is closed): greet on it.
    void opened();
    // One text frame on the open connection, as received.
    void textFrame(const QString& text);
    // An attempt failed or timed out; the next one is planned.
    void openFailed();
    // The open connection ended; what comes next is planned as `how` says.
    void lost(SignalLink::Loss how);
    // The 10 minutes of holding off after Loss::replaced are over; the link stays closed until open().
    void holdOver();

private:
    void _opened(QWebSocket* connection);
    void _openFailed(QWebSocket* connection);
    void _lost(QWebSocket* connection);
    void _retryLater();
    void _heard(QWebSocket* connection);
    void _pingServer(QWebSocket* connection);
    void _pongMissing(QWebSocket* connection);

    QString _url;                       // the signalling URL, read at the first attempt
    QPointer<QWebSocket> _socket;       // the last connection that opened
    QPointer<QWebSocket> _opening;      // the connection attempt under way
    std::unique_ptr<Timer> _openTimer;  // 10 s for TCP, TLS and the WebSocket handshake
    std::unique_ptr<Timer> _retryTimer; // 3 s, after a failed or lost connection
    std::unique_ptr<Timer> _holdTimer;  // 10 min after another computer took the number over
    std::unique_ptr<Timer> _quietTimer; // 20 s without a frame: ping the server
    std::unique_ptr<Timer> _pongTimer;  // 10 s after that ping without a frame: the connection is lost
    bool _loopRanSincePing = false;
    QAbstractSocket::SocketError _error = QAbstractSocket::UnknownSocketError; // of the attempt under way
    QString _errorText;
    Problem _problem = Problem::none;
    Problem _reported = Problem::none; // written to standard error once, until it changes or a connection opens
};

// A line in English for standard error: what the problem is at `url`.
QString describeProblem(SignalLink::Problem problem, const QString& url);

} // namespace nevlor
