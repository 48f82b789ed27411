// The one peer session of the app over its signalling link: the own number, the phase, the greeting and the
// access handshake with the other computer, and the presence of watched numbers. The link itself (the
// WebSocket, its liveness and its attempts) is the session's SignalLink (signal_link.h).
//
// Everything runs on the UI thread. Screens read the public fields and call the public operations;
// they learn of every change through `changed`, connected directly, so listeners run synchronously in
// the order they connected. Operations whose name starts with an underscore are the session's own
// steps, private: the media steps report through the named methods below, and the tests and the fuzz
// target reach the steps through SessionSteps (session_steps.h).
#pragma once

#include "app/session/clock.h"
#include "app/session/media_steps.h"
#include "app/session/monitor.h"
#include "app/session/number.h"
#include "app/session/os.h"
#include "app/session/own_key.h"
#include "app/session/phase.h"
#include "app/session/signal_link.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace nevlor {

struct SessionSteps;

// What this computer reports about itself in "request" and "offer" ("os" is thisOs()).
QString hostName();
bool thisIsMac();

// The handler of one incoming text frame: at most 65,536 UTF-16 code units, a JSON object, else ignored.
// Every JSON object goes to the session's handshake.
void handleSignalFrame(const QString& text, Session& session);

// What the status line says beside the phase about this computer's number on the server.
enum class SignalNotice {
    none,
    numberChanged,  // the server bound the old number to another key: this computer took a new one
    keyReplaced,    // the key file was damaged at start: a new key, and so a new number
    inUseElsewhere, // another computer with this number and key took the connection over; no retries
};

// Whether ending a session tells the other side with a "bye".
enum class Bye { send, skip };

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
    Phase phase = Phase::connecting;
    std::optional<QString> incomingId;   // the pending incoming request
    std::optional<QString> incomingName; // its "name", as received
    std::optional<QString> peerId;       // the other side of the wanted or current session
    std::optional<QString> peerName;     // its name, as received
    bool peerMac = false;
    std::optional<Os> peerOs;    // its "os", when it sent a known one
    bool viewing = false;        // we are the helper and show the other screen
    bool sharing = false;        // we share our screen
    std::optional<QString> sas;  // the six-digit comparison code
    bool clipboardShared = true; // shared side: text copied during this access may travel; on anew each access
    // Both sides, during an access: the shared side's monitors as it listed them last, and the one shown (an
    // id of the list or allMonitors). Empty when the shared side lists none (an older one).
    std::vector<Monitor> monitors;
    QString monitorShown;
    // The link to the server was lost while an access was up: the access goes on over its own path while the
    // link is made again, and ends only by End, "bye" or the peer connection's own failure.
    bool relinking = false;
    AccessEnd ended = AccessEnd::none;   // how the last access ended, until a request or an access starts
    std::optional<QString> reported;     // the number last reported, once the server said it stored the report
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
    // Why the signalling server cannot be reached, while it cannot; and the address tried.
    SignalLink::Problem serverProblem() const { return _link.problem(); }
    QString serverUrl() const { return _link.url(); }
    // The link to the signalling server (its current socket, its liveness).
    const SignalLink& link() const { return _link; }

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
    // Ends the session (or the wait), telling the peer with "bye" when asked and there is one; an access
    // under way counts as ended `by` that side.
    void hangUp(Bye bye = Bye::send, AccessEnd by = AccessEnd::here);
    // Helper side: one input message for the shared side.
    void sendInput(const Json& message);
    // Shared side: lets clipboard text travel both ways in this access, or stops it (the notice bar's switch).
    void shareClipboard(bool on);
    // Tells the server that the person reported `number` (the Report button); `reported` names it once the
    // server has stored the report. A server that does not take reports never answers.
    void report(const QString& number);
    // Helper side: asks the shared side to show another of session.monitors (or allMonitors).
    void chooseMonitor(const QString& id);
    // The numbers whose presence to ask for (the saved contacts, in their order).
    void watch(const QStringList& numbers);
    // The server's answer to a presence query: the value of "ids" as it came.
    void onPresence(const Json& ids);

    // --- Reports of the media steps (media_steps.h) ---
    // A local ICE candidate of the current peer connection, for the peer `to` ("ice").
    void sendCandidate(const QString& to, const IceCandidate& candidate);
    // The peer connection failed or was closed by the media layer: ends the session as a lost connection.
    void peerConnectionLost();
    // The shared side's monitors, or the one shown, changed (either side).
    void monitorsChanged(std::vector<Monitor> list, QString shown);
    // A new statistics line (helper side), shown by the screens.
    void statsRead(const QString& line);
    // The peer said "bye" over the data channel: ends the session as a "bye" through the server does.
    void peerSaidBye();
    // The peer said over the data channel that it lost its link to the server and makes it again: a "gone"
    // for it from the server does not end the access until it says "relinked" through the server.
    void peerRelinking();

    MediaSteps& media() { return *_media; }

Q_SIGNALS:
    // Any visible state changed; listeners read the fields again.
    void changed();

private:
    friend struct SessionSteps;
    friend void handleSignalFrame(const QString& text, Session& session);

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
    // Shared side: the capture failed after accepting (does nothing if `snapshot` is stale); `phase` says
    // whether the system's own prompt refused it.
    void _captureFailed(int64_t snapshot, Phase phase = Phase::captureFailed);
    // The peer connection failed, could not be built, or was never answered: ends the session like hangUp
    // (telling the peer with "bye" when asked), and the phase says that the connection failed.
    void _connectionFailed(Bye bye);
    // An access is up: the helper answered the offer (shared side) or the answer went out (helper side).
    bool _accessUp() const;

    QCoro::Task<> _connect();
    QCoro::Task<> _accept(int64_t snapshot);
    QCoro::Task<> _answerOffer(QString from, QString offerSdp, int64_t snapshot);
    QCoro::Task<> _applyAnswer(QString answerSdp);
    // The link opened a new connection: greet on it.
    void _opened();
    void _openFailed();
    // The link's connection ended: presence and any session go, then as `how` says.
    void _lost(SignalLink::Loss how);
    void _onChallenge(const Json& challenge);
    // The server closed with 4001: the number is another key's. A new number, then a new connection.
    void _renumber();
    // The server closed with 4000: another computer took this number over. Waits for the user.
    void _displaced();

    std::unique_ptr<MediaSteps> _media;
    bool _awaitingChallenge = false; // the hello on the link's socket carried the key
    bool _awaitingWelcome = false;   // the proof is sent
    // From the hello on the link's socket until the server shows that it speaks for myId: "welcome" from a server that
    // knows keys, or the answer to the presence query sent with the hello from one that never challenges
    // (a server that knows keys drops that query before the proof). The phase is `connecting` meanwhile.
    bool _greeting = false;
    std::optional<Json> _heldRequest; // a request made while greeting; sent once greeted
    bool _answerTaken = false;        // shared side: the helper's answer arrived for the current offer
    bool _peerRelinking = false;      // the peer said it makes its link to the server again
    QString _endedWith;               // the other side of the access that ended last, while `ended` is set
    // Last, so that it goes first: no frame of a closing connection reaches a half-destroyed session.
    SignalLink _link;
};

} // namespace nevlor
