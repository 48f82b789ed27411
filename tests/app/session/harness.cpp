#include "tests/app/session/harness.h"

#include "app/session/session_steps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace nevlor::test {

namespace {

int nextMark = 0;

std::optional<int> markOf(const Json& message)
{
    if (!message.is_object() || message.value("type", Json()) != "mark")
        return std::nullopt;
    const auto n = message.find("n");
    if (n == message.end() || !n->is_number_integer())
        return std::nullopt;
    return n->get<int>();
}

Json parse(const QString& text) { return Json::parse(text.toStdString(), nullptr, false); }

// Sends a new marker towards the session with `send` and waits until the session's socket has it: the
// session has then handled everything that was sent to it before. False when it never came.
bool markerReaches(Session& session, const std::function<void(int mark)>& send)
{
    const int mark = ++nextMark;
    bool arrived = false;
    auto watcher =
        QObject::connect(session.link().socket(), &QWebSocket::textMessageReceived, [&](const QString& text) {
            if (markOf(parse(text)) == mark)
                arrived = true;
        });
    send(mark);
    const bool reached = waitFor([&] { return arrived; });
    QObject::disconnect(watcher);
    return reached;
}

} // namespace

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > deadline.count())
            return false;
        // One short turn of the loop: returns as soon as the poll interval ends.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

RawPeer::RawPeer(const QString& url, QString number)
    : id(std::move(number))
{
    connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        Json message = parse(text);
        if (const auto mark = markOf(message))
            _marks.push_back(*mark);
        else
            received.push_back(std::move(message));
    });
    socket.open(QUrl(url));
    if (!waitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }))
        ADD_FAILURE() << "raw peer could not connect to " << url.toStdString();
    if (!id.isEmpty())
        send(Json{{"type", "hello"}, {"id", id.toStdString()}});
}

RawPeer::~RawPeer()
{
    socket.disconnect(this);
    socket.abort();
}

void RawPeer::send(const Json& message) { sendText(QString::fromStdString(message.dump())); }

void RawPeer::sendText(const QString& text) { socket.sendTextMessage(text); }

void RawPeer::sendTo(const QString& to, Json message)
{
    Json addressed = Json::object();
    for (auto it = message.begin(); it != message.end(); ++it) {
        addressed[it.key()] = it.value();
        if (it.key() == "type")
            addressed["to"] = to.toStdString();
    }
    send(addressed);
}

std::vector<std::string> RawPeer::types() const
{
    std::vector<std::string> out;
    for (const Json& message : received)
        out.push_back(message.value("type", std::string("?")));
    return out;
}

bool RawPeer::saw(int mark) const { return std::find(_marks.begin(), _marks.end(), mark) != _marks.end(); }

void settle(Session& session, RawPeer& peer)
{
    ASSERT_TRUE(session.link().socket());
    // Peer to session: the session handled everything the peer sent before the marker.
    ASSERT_TRUE(markerReaches(session, [&](int mark) {
        peer.sendTo(session.myId, Json{{"type", "mark"}, {"n", mark}});
    })) << "the session never got the peer's marker";
    // Session to peer: the peer got everything the session sent before its marker.
    const int toPeer = ++nextMark;
    SessionSteps::send(session, Json{{"type", "mark"}, {"to", peer.id.toStdString()}, {"n", toPeer}});
    ASSERT_TRUE(waitFor([&] { return peer.saw(toPeer); })) << "the peer never got the session's marker";
}

ScriptedServer::ScriptedServer()
    : _server(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode)
{
    connect(&_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = _server.nextPendingConnection()) {
            auto client = std::make_unique<Client>(Client{socket, {}, {}});
            Client* raw = client.get();
            connect(socket, &QWebSocket::textMessageReceived, this, [this, raw](const QString& text) {
                raw->received.push_back(parse(text));
                if (greetsAtOnce)
                    answer(*raw, raw->received.back());
            });
            _clients.push_back(std::move(client));
        }
    });
    if (!_server.listen(QHostAddress::LocalHost, 0))
        ADD_FAILURE() << "scripted server could not listen";
    _port = _server.serverPort();
}

ScriptedServer::~ScriptedServer()
{
    for (auto& client : _clients) {
        client->socket->disconnect(this);
        client->socket->abort();
        delete client->socket;
    }
    _server.close();
}

void ScriptedServer::answer(Client& client, const Json& message)
{
    const std::string type = message.is_object() ? message.value("type", std::string()) : std::string();
    if (type == "hello" && message.contains("id") && message["id"].is_string())
        client.number = message["id"].get<std::string>();
    if (type != "presence" || client.number.empty() || !message.contains("ids") || !message["ids"].is_array())
        return;
    Json connected = Json::array();
    for (const Json& id : message["ids"])
        for (const auto& other : _clients)
            if (id.is_string() && id.get<std::string>() == other->number &&
                other->socket->state() == QAbstractSocket::ConnectedState) {
                connected.push_back(id);
                break;
            }
    client.socket->sendTextMessage(QString::fromStdString(Json{{"type", "presence"}, {"ids", connected}}.dump()));
}

QString ScriptedServer::url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(_port); }

void ScriptedServer::goDown()
{
    _server.close();
    dropConnections();
}

void ScriptedServer::dropConnections()
{
    for (auto& client : _clients)
        client->socket->abort();
}

void ScriptedServer::comeBack()
{
    if (!_server.listen(QHostAddress::LocalHost, _port))
        ADD_FAILURE() << "scripted server could not listen again on " << _port;
}

const std::vector<Json>& ScriptedServer::received() const
{
    static const std::vector<Json> none;
    return _clients.empty() ? none : _clients.back()->received;
}

void ScriptedServer::sendText(const QString& text)
{
    ASSERT_FALSE(_clients.empty());
    _clients.back()->socket->sendTextMessage(text);
}

void ScriptedServer::sendBinary(const QByteArray& data)
{
    ASSERT_FALSE(_clients.empty());
    _clients.back()->socket->sendBinaryMessage(data);
}

void ScriptedServer::settle(Session& session)
{
    ASSERT_TRUE(session.link().socket());
    ASSERT_TRUE(markerReaches(session, [&](int mark) {
        sendText(QString::fromStdString(Json{{"type", "mark"}, {"n", mark}}.dump()));
    })) << "the session never got the server's marker";
    const int toServer = ++nextMark;
    SessionSteps::send(session, Json{{"type", "mark"}, {"n", toServer}});
    ASSERT_TRUE(waitFor([&] {
        const auto& got = received();
        return std::any_of(got.begin(), got.end(), [&](const Json& m) { return markOf(m) == toServer; });
    })) << "the server never got the session's marker";
}

QCoro::Task<ShareResult> FakeMedia::share(Session& session, int64_t snapshot)
{
    ++shares;
    if (shareGate && !shareGate->isOpen())
        co_await qCoro(shareGate, &Gate::opened);
    if (session.generation != snapshot)
        co_return ShareResult{ShareResult::Outcome::superseded, {}};
    if (shareOutcome == ShareResult::Outcome::offered)
        session.pc = placeholderConnection();
    co_return ShareResult{shareOutcome, QStringLiteral("v=0 offer of ") + session.myId};
}

QCoro::Task<std::optional<QString>> FakeMedia::answer(Session& session, QString, QString, int64_t snapshot)
{
    if (answerGate && !answerGate->isOpen())
        co_await qCoro(answerGate, &Gate::opened);
    if (session.generation != snapshot)
        co_return std::nullopt;
    if (!answerWorks)
        co_return std::nullopt;
    session.pc = placeholderConnection();
    session.remoteReady = true;
    co_return QStringLiteral("v=0 answer of ") + session.myId;
}

QCoro::Task<bool> FakeMedia::applyAnswer(Session& session, QString, int64_t)
{
    session.remoteReady = true;
    co_return true;
}

QCoro::Task<> FakeMedia::onIce(Session&, Json message)
{
    ice.push_back(std::move(message));
    co_return;
}

std::optional<QString> FakeMedia::comparisonCode(const std::optional<QString>& local,
                                                 const std::optional<QString>& remote)
{
    if (!local || !remote)
        return std::nullopt;
    // Same for both sides: depends on the pair, not on its order.
    const QString joined = std::min(*local, *remote) + u'|' + std::max(*local, *remote);
    return QString::number(qHash(joined) % 900000 + 100000);
}

void FakeMedia::release(Session&, std::shared_ptr<rtc::DataChannel>, std::shared_ptr<rtc::PeerConnection> pc,
                        std::shared_ptr<rtc::MediaStream>)
{
    if (pc)
        ++releases;
}

void FakeMedia::sendInput(Session&, const Json& message) { inputs.push_back(message); }

std::shared_ptr<rtc::PeerConnection> placeholderConnection()
{
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<rtc::PeerConnection>(owner, reinterpret_cast<rtc::PeerConnection*>(owner.get()));
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace nevlor::test
