// The one signalling connection and peer session of the app: the own number, the phase, the access
// handshake with the other computer, and the presence of watched numbers.
//
// Everything runs on the UI thread. Screens read the public fields and call the public operations;
// they learn of every change through `changed`, connected directly, so listeners run synchronously in
// the order they connected. Operations whose name starts with an underscore are the session's own
// steps; they are public only so that the media steps, the fuzz target and the tests can reach them.
#pragma once

#include "app/session/clock.h"
#include "app/session/media_steps.h"
#include "app/session/number.h"
#include "app/session/os.h"
#include "app/session/own_key.h"
#include "app/session/phase.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class QWebSocket;

namespace nevlor {

// NEVLOR_SIGNAL if set, else the built-in default; read once, then kept for the run.
QString signalUrl();

// What this computer reports about itself in "request" and "offer" ("os" is thisOs()).
QString hostName();
bool thisIsMac();

// The handler of one incoming text frame: at most 65,536 UTF-16 code units, a JSON object, else ignored.
// Every JSON object goes to session._onSignal.
void handleSignalFrame(const QString& text, Session& session);

// What the status line says beside the phase about this computer's number on the server.
enum class SignalNotice {
    none,
    numberChanged,  // the server bound the old number to another key: this computer took a new one
    inUseElsewhere, // another computer with this number and key took the connection over; no retries
};

// Who ended the last access (a session that was viewing or sharing), for the line that says so.
enum class AccessEnd {
    none,       // no access ended since the last request or access
    here,       // this computer's person (End, the notice bar's own end, a report)
    peer,       // the other person: their "bye"
    connection, // the connection with the other computer or the server was lost
};

class Session : public QObject {
    Q_OBJECT

public:
    // `media` is the peer-connection layer; without one the session runs the handshake without media.
    explicit Session(QString myId, std::unique_ptr<MediaSteps> media = nullptr, QObject* parent = nullptr);
    ~Session() override;

    // --- State (read by the screens; written only by the session and its media steps) ---
    QString myId;
    // This computer's key, proved to the server in the greeting; without one the greeting is the plain
    // one of apps that had no key.
    std::shared_ptr<const OwnKey> key;
    SignalNotice notice = SignalNotice::none;
    QPointer<QWebSocket> socket; // the last connection that opened; never cleared
    Phase phase = Phase::connecting;
    std::optional<QString> incomingId;   // the pending incoming request
    std::optional<QString> incomingName; // its "name", as received
    std::optional<QString> peerId;       // the other side of the wanted or current session
    std::optional<QString> peerName;     // its name, as received
    bool peerMac = false;
    std::optional<Os> peerOs;            // its "os", when it sent a known one
    bool viewing = false;                // we are the helper and show the other screen
    bool sharing = false;                // we share our screen
    std::optional<QString> sas;          // the six-digit comparison code
    AccessEnd ended = AccessEnd::none;   // how the last access ended, until a request or an access starts
    int64_t generation = 0;              // moves on when a session ends or is superseded
    std::unique_ptr<Timer> requestTimer; // 60 s, outgoing or incoming request
    std::shared_ptr<rtc::PeerConnection> pc;
    std::shared_ptr<rtc::DataChannel> channel;     // the data channel "input"
    std::shared_ptr<rtc::MediaStream> localStream; // the captured screen (shared side)
    std::shared_ptr<rtc::VideoRenderer> renderer;  // the remote screen (helper side), for the whole run
    std::optional<QString> localSdp;               // the offer we sent
    bool remoteReady = false;                      // the remote description of pc is set
    QList<IceCandidate> pendingIce;                // candidates that came before it; at most 64
    QString statsLine;
    std::unique_ptr<Timer> statsTimer; // 1 s, helper side
    int64_t lastBytes = 0;
    int64_t lastStatsAt = 0;
    int64_t kbps = 0;
    QString statsFile;                    // "nevlor-stats.log" in the temporary folder
    QStringList watched;                  // numbers whose presence is asked; at most 100
    QSet<QString> online;                 // the watched numbers that are connected
    std::unique_ptr<Timer> presenceTimer; // 20 s, from the first watch() on
    // The STUN and TURN servers that the signalling server handed out on this connection ("ice-servers"),
    // checked; empty when it sent none, and the peer connection then uses this computer's own settings.
    Json iceServers = Json::array();

    // True while a request or a session is under way: such a session neither asks nor takes a request.
    bool busy() const;
    // True while a ping to the signalling server waits for any frame in answer.
    bool awaitingPong() const { return _pongTimer != nullptr; }

    // --- Operations ---
    // Connects (and reconnects, every 3 s) to the signalling server. Asynchronous; returns at once.
    void start();
    // After another computer took this number over: connects again now (the status line's button).
    void reconnect();
    // Asks `number` (digits, other characters are dropped) for access.
    void requestAccess(const QString& number);
    // Accepts the pending incoming request and starts sharing. Asynchronous; returns at once.
    void accept();
    // Declines the pending incoming request.
    void reject();
    // Ends the session (or the wait), telling the peer with "bye" when `notify` and there is one; an access
    // under way counts as ended `by` that side.
    void hangUp(bool notify = true, AccessEnd by = AccessEnd::here);
    // Helper side: one input message for the shared side.
    void sendInput(const Json& message);
    // The numbers whose presence to ask for (the saved contacts, in their order).
    void watch(const QStringList& numbers);
    // The server's answer to a presence query: the value of "ids" as it came.
    void onPresence(const Json& ids);

    // --- The session's own steps ---
    void _send(const Json& message);
    void _set(Phase next);
    void _onSignal(const Json& message);
    void _revoke();
    void _askPresence();
    void _sendPresenceQuery(const QStringList& numbers);
    // The server showed that it speaks for myId on this connection: the session is ready, and a request
    // made meanwhile goes out.
    void _greeted();
    void _setOnline(const QSet<QString>& next);
    // Helper side: an "offer" from peerId while waiting.
    void _onOffer(const Json& message);
    // Shared side: the capture failed after accepting (does nothing if `snapshot` is stale).
    void _captureFailed(int64_t snapshot);
    // The peer connection failed, could not be built, or was never answered: ends the session like hangUp
    // (telling the peer with "bye" when `notify`), and the phase says that the connection failed.
    void _connectionFailed(bool notify);
    // Stops and drops a timer field; the timer object goes away after the current callback returns.
    void _cancel(std::unique_ptr<Timer>& timer);

    MediaSteps& media() { return *_media; }

Q_SIGNALS:
    // Any visible state changed; listeners read the fields again.
    void changed();

private:
    QCoro::Task<> _connect();
    QCoro::Task<> _accept(int64_t snapshot);
    QCoro::Task<> _answerOffer(QString from, QString offerSdp, int64_t snapshot);
    QCoro::Task<> _applyAnswer(QString answerSdp);
    void _opened(QWebSocket* connection);
    void _openFailed(QWebSocket* connection);
    void _lost(QWebSocket* connection);
    void _retryLater();
    void _onChallenge(const Json& challenge);
    // The server closed with 4001: the number is another key's. A new number, then a new connection.
    void _renumber();
    // The server closed with 4000: another computer took this number over. Waits for the user.
    void _displaced();
    // Liveness of the signalling link: every frame from the server restarts the quiet timer.
    void _heard(QWebSocket* connection);
    void _pingServer(QWebSocket* connection);
    void _pongMissing(QWebSocket* connection);

    std::unique_ptr<MediaSteps> _media;
    std::unique_ptr<Timer> _retryTimer;     // 3 s, after a failed or lost connection
    std::unique_ptr<Timer> _displacedTimer; // 10 min after another computer took the number over
    bool _awaitingChallenge = false;        // the hello on `socket` carried the key
    bool _awaitingWelcome = false;          // the proof is sent
    // From the hello on `socket` until the server shows that it speaks for myId: "welcome" from a server that
    // knows keys, or the answer to the presence query sent with the hello from one that never challenges
    // (a server that knows keys drops that query before the proof). The phase is `connecting` meanwhile.
    bool _greeting = false;
    std::optional<Json> _heldRequest;   // a request made while greeting; sent once greeted
    QPointer<QWebSocket> _opening;      // the connection attempt under way
    std::unique_ptr<Timer> _openTimer;  // 10 s for TCP, TLS and the WebSocket handshake
    std::unique_ptr<Timer> _quietTimer; // 20 s without a frame: ping the server
    std::unique_ptr<Timer> _pongTimer;  // 10 s after that ping without a frame: the connection is lost
    bool _loopRanSincePing = false;
    bool _answerTaken = false; // shared side: the helper's answer arrived for the current offer
    QString _url;              // the signalling URL, read at the first attempt
    QString _endedWith;        // the other side of the access that ended last, while `ended` is set
};

} // namespace nevlor
