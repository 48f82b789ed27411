// Test helpers for the session: polling the event loop, a raw WebSocket peer, a scripted stand-in for
// the signalling server, and media steps that carry no media.
#pragma once

#include "app/session/media_steps.h"
#include "app/session/session.h"

#include <QObject>
#include <QWebSocket>
#include <QWebSocketServer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace nevlor::test {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds or `deadline` (real time) has passed; true if it holds.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = 15s);

// A WebSocket client that speaks the signalling protocol by hand, for peers that misbehave.
class RawPeer : public QObject {
public:
    // Connects to `url` and, if `id` is not empty, greets with it.
    RawPeer(const QString& url, QString id);
    ~RawPeer() override;

    void send(const Json& message);
    void sendText(const QString& text);
    // Sends `message` with "to" set to `to` (members in the order given, "to" after "type").
    void sendTo(const QString& to, Json message);

    // Received messages, markers left out.
    std::vector<Json> received;
    // The "type" of each received message, in order.
    std::vector<std::string> types() const;
    bool saw(int mark) const;

    QString id;
    QWebSocket socket;

private:
    std::vector<int> _marks;
};

// Waits until every message that `session` and `peer` sent each other so far has been handled on both
// sides: a marker goes from the peer to the session and back, through the server, behind them.
void settle(Session& session, RawPeer& peer);

// A stand-in for the signalling server that records what each connection sent and sends frames that a
// real server would never relay (oversized, binary, broken, without "from"). It answers presence queries
// like a server from before keys: a hello greets its connection at once, and a query is answered with the
// asked numbers that greeted an open connection.
class ScriptedServer : public QObject {
public:
    ScriptedServer();
    ~ScriptedServer() override;

    // False: answers nothing, like a server that drops every message before a proof it never welcomes.
    bool greetsAtOnce = true;

    QString url() const;
    quint16 port() const { return _port; }

    // Stops accepting connections (attempts are refused) and closes the open ones, or only the open ones.
    void goDown();
    void dropConnections();
    // Accepts connections again on the same port.
    void comeBack();
    // Leaves new connections in the system's queue: their TCP handshake completes, the WebSocket one never.
    void stopAnswering() { _server.pauseAccepting(); }
    void answerAgain() { _server.resumeAccepting(); }

    int connections() const { return static_cast<int>(_clients.size()); }
    // What the latest connection sent, markers included.
    const std::vector<Json>& received() const;
    // Sends a text or binary frame on the latest connection.
    void sendText(const QString& text);
    void sendBinary(const QByteArray& data);

    // Waits until the session's frames so far, and the session's own handling of them, are done.
    void settle(Session& session);

private:
    struct Client {
        QWebSocket* socket;
        std::vector<Json> received;
        std::string number; // from its hello
    };
    void answer(Client& client, const Json& message);
    QWebSocketServer _server;
    quint16 _port = 0;
    std::vector<std::unique_ptr<Client>> _clients;
};

// Resolves when open() is called; lets a test hold a media step half-way.
class Gate : public QObject {
    Q_OBJECT
public:
    void open()
    {
        _open = true;
        Q_EMIT opened();
    }
    bool isOpen() const { return _open; }
Q_SIGNALS:
    void opened();

private:
    bool _open = false;
};

// Media steps without media: the offer and the answer are fixed texts, the connection a placeholder.
class FakeMedia : public MediaSteps {
public:
    ShareResult::Outcome shareOutcome = ShareResult::Outcome::offered;
    bool answerWorks = true;
    Gate* shareGate = nullptr;  // when set, share() waits for it like a slow capture
    Gate* answerGate = nullptr; // when set, answer() waits for it like a slow connection set-up

    int shares = 0;
    int releases = 0;
    std::vector<Json> ice;
    std::vector<Json> inputs;

    QCoro::Task<ShareResult> share(Session& session, int64_t snapshot) override;
    QCoro::Task<std::optional<QString>> answer(Session& session, QString from, QString offerSdp,
                                               int64_t snapshot) override;
    QCoro::Task<bool> applyAnswer(Session& session, QString answerSdp, int64_t snapshot) override;
    QCoro::Task<> onIce(Session& session, Json message) override;
    std::optional<QString> comparisonCode(const std::optional<QString>& local,
                                          const std::optional<QString>& remote) override;
    void release(Session& session, std::shared_ptr<rtc::DataChannel> channel, std::shared_ptr<rtc::PeerConnection> pc,
                 std::shared_ptr<rtc::MediaStream> localStream) override;
    void sendInput(Session& session, const Json& message) override;
};

// A non-null connection handle that is never dereferenced (the session only stores and passes it).
std::shared_ptr<rtc::PeerConnection> placeholderConnection();

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();

} // namespace nevlor::test
