#include "app/session/session.h"

#include "app/session/ice_servers.h"
#include "app/session/session_greeting.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QSysInfo>

namespace nevlor {

using namespace std::chrono_literals;

namespace {

constexpr qsizetype maxFrameLength = 65536; // UTF-16 code units
constexpr qsizetype maxWatched = 100;
constexpr auto requestTimeout = 60s;
constexpr auto presencePeriod = 20s;
constexpr auto answerTimeout = 20s; // the shared side's wait for the helper's answer

std::string utf8(const QString& text) { return text.toStdString(); }

// The member `key` of `message` when it is a JSON string.
std::optional<QString> stringMember(const Json& message, const char* key)
{
    const auto it = message.find(key);
    if (it == message.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string&>());
}

// The member "os" when it names a known system; anything else reads as absent.
std::optional<Os> osMember(const Json& message)
{
    const auto it = message.find("os");
    if (it == message.end() || !it->is_string())
        return std::nullopt;
    return osFromName(it->get_ref<const std::string&>());
}

// Only the JSON value true counts.
bool trueMember(const Json& message, const char* key)
{
    const auto it = message.find(key);
    return it != message.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

QString hostName() { return QSysInfo::machineHostName(); }

bool thisIsMac()
{
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

void handleSignalFrame(const QString& text, Session& session)
{
    if (text.size() > maxFrameLength)
        return;
    Json message;
    try {
        message = Json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
    } catch (const Json::exception&) {
        return;
    }
    if (!message.is_object())
        return;
    session._onSignal(message);
}

Session::Session(QString id, std::unique_ptr<MediaSteps> media, QObject* parent)
    : QObject(parent)
    , myId(std::move(id))
    , _media(media ? std::move(media) : std::make_unique<MediaSteps>())
{
    renderer = _media->createRenderer();
    statsFile = QDir(QDir::tempPath()).filePath(QStringLiteral("nevlor-stats.log"));
    connect(&_link, &SignalLink::opened, this, &Session::_opened);
    connect(&_link, &SignalLink::openFailed, this, &Session::_openFailed);
    connect(&_link, &SignalLink::lost, this, &Session::_lost);
    connect(&_link, &SignalLink::holdOver, this, &Session::reconnect);
    connect(&_link, &SignalLink::textFrame, this, [this](const QString& text) { handleSignalFrame(text, *this); });
}

Session::~Session() = default;

bool Session::busy() const { return incomingId.has_value() || viewing || sharing || phase == Phase::waiting; }

bool Session::_accessUp() const
{
    return (sharing && _answerTaken && phase == Phase::sharing) || (viewing && phase == Phase::viewing);
}

// --- Connection ---

void Session::start() { _connect(); }

QCoro::Task<> Session::_connect()
{
    co_await _media->initRenderer(*this);
    _link.open();
}

void Session::_opened()
{
    iceServers = Json::array(); // a new connection hands out its own, or none
    _send(helloMessage(myId, key.get()));
    _awaitingChallenge = key != nullptr;
    _awaitingWelcome = false;
    _greeting = true;
    // Its answer is the sign of a server that greets at once; with nothing watched it asks for the own number,
    // so that there is always a query to answer. A server that knows keys drops it before the proof.
    _sendPresenceQuery(watched.isEmpty() ? QStringList{myId} : watched);
    if (_accessUp())
        Q_EMIT changed(); // the access goes on; the greeting ends the relinking
    else
        _set(Phase::connecting);
}

void Session::_openFailed()
{
    if (_accessUp())
        return; // still relinking; the link tries again
    _set(Phase::serverDown);
}

void Session::_lost(SignalLink::Loss how)
{
    _greeting = false;
    if (!online.isEmpty()) {
        online.clear();
        Q_EMIT changed();
    }
    if (how == SignalLink::Loss::lost && _accessUp()) {
        // The peer-to-peer path does not need the server: the access goes on while the link is made again.
        relinking = true;
        _media->sayRelinking(*this); // before the server can tell the peer that this side has gone
        Q_EMIT changed();
        return;
    }
    hangUp(Bye::skip, AccessEnd::connection);
    switch (how) {
    case SignalLink::Loss::boundElsewhere: return _renumber();
    case SignalLink::Loss::replaced: return _displaced();
    case SignalLink::Loss::lost: _set(Phase::serverDown); return;
    }
}

void Session::_renumber()
{
    myId = newMyId();
    notice = SignalNotice::numberChanged;
    _set(Phase::connecting); // the link connects again after 3 s
}

void Session::_displaced()
{
    notice = SignalNotice::inUseElsewhere;
    _set(Phase::serverDown); // the link holds off meanwhile
}

void Session::reconnect()
{
    if (notice != SignalNotice::inUseElsewhere)
        return;
    notice = SignalNotice::none;
    _set(Phase::connecting);
    start();
}

void Session::_onChallenge(const Json& challenge)
{
    if (!_awaitingChallenge || !key)
        return; // only the one challenge that answers our hello is signed
    const std::optional<Json> proof = proofMessage(challenge, myId, *key);
    if (!proof)
        return; // not a nonce: the server closes the connection in time, and the next one starts again
    _awaitingChallenge = false;
    _awaitingWelcome = true;
    _send(*proof);
}

void Session::_greeted()
{
    if (!_greeting)
        return;
    _greeting = false;
    if (relinking) {
        relinking = false; // the server speaks for the number again; the access never stopped
        // The peer (and a server that came back without memory) learns that this side is back.
        if (_accessUp() && peerId)
            _send(Json{{"type", "relinked"}, {"to", utf8(*peerId)}});
        Q_EMIT changed();
    }
    if (phase == Phase::connecting)
        _set(Phase::ready);
    // Only while that request still waits: it may have timed out or been withdrawn meanwhile.
    const std::optional<Json> held = std::exchange(_heldRequest, std::nullopt);
    if (held && phase == Phase::waiting && peerId && utf8(*peerId) == held->value("to", std::string()))
        _send(*held);
}

void Session::_send(const Json& message) { _link.send(message); }

void Session::report(const QString& number)
{
    // "id", not "to": a server from before reports drops the message instead of passing it to the number.
    _send(Json{{"type", "report"}, {"id", utf8(number)}});
}

void Session::_set(Phase next)
{
    if (relinking && !_accessUp()) {
        // The access that outlived the link has ended: the phase says where the link is.
        relinking = false;
        if (next == Phase::ready && !_greeting)
            next = Phase::serverDown;
    }
    if (next == Phase::ready && _greeting)
        next = Phase::connecting; // not ready before the server speaks for the number
    // The news of a new number stays until something else happens on the line.
    if ((notice == SignalNotice::numberChanged || notice == SignalNotice::keyReplaced) && next != Phase::ready &&
        next != Phase::connecting)
        notice = SignalNotice::none;
    // Who ended the last access stays said until the next request, answer or access.
    if (next != Phase::ready && next != Phase::connecting && next != Phase::serverDown &&
        next != Phase::connectionFailed) {
        ended = AccessEnd::none;
        reported.reset();
    }
    phase = next;
    Q_EMIT changed();
}

// --- Handshake ---

void Session::requestAccess(const QString& number)
{
    if (busy())
        return;
    if (phase == Phase::serverDown) {
        Q_EMIT changed(); // nothing can be asked without the server: the status line says so again
        return;
    }
    static const QRegularExpression nonDigit(QStringLiteral("[^0-9]"));
    QString digits = number;
    digits.remove(nonDigit);
    if (!_idRe().match(digits).hasMatch() || digits == myId) {
        _set(Phase::invalidNumber);
        return;
    }
    peerId = digits;
    remoteReady = false;
    pendingIce.clear();
    Json request{{"type", "request"},
                 {"to", utf8(digits)},
                 {"name", utf8(hostName())},
                 {"mac", thisIsMac()},
                 {"os", osName(thisOs())}};
    if (_greeting)
        _heldRequest = std::move(request); // the server would drop it before the greeting is done
    else
        _send(request);
    cancel(requestTimer);
    requestTimer = Clock::instance().singleShot(requestTimeout, [this] {
        if (phase == Phase::waiting) {
            peerId.reset();
            _set(Phase::declinedByPeer);
        }
    });
    _set(Phase::waiting);
}

void Session::_onSignal(const Json& message)
{
    const auto type = stringMember(message, "type");
    if (!type)
        return;
    const bool hasFrom = message.contains("from");

    if (*type == u"presence" && !hasFrom) {
        const auto ids = message.find("ids");
        _greeted(); // a server that knows keys answers only after "welcome"
        onPresence(ids == message.end() ? Json() : *ids);
        return;
    }
    if (*type == u"ice-servers" && !hasFrom) {
        const auto servers = message.find("servers");
        iceServers = cleanIceServers(servers == message.end() ? Json() : *servers);
        return;
    }
    if (*type == u"challenge" && !hasFrom) {
        _onChallenge(message);
        return;
    }
    if (*type == u"welcome" && !hasFrom) {
        if (_awaitingWelcome) {
            _awaitingWelcome = false;
            _greeted();
            _askPresence(); // the query sent with the hello was dropped before the proof
        }
        return;
    }
    if (*type == u"reported" && !hasFrom) {
        if (const auto id = stringMember(message, "id"); id && _idRe().match(*id).hasMatch()) {
            reported = *id;
            Q_EMIT changed();
        }
        return;
    }
    if (*type == u"gone" && !hasFrom) {
        // The server saw the other party of this access close and not come back: its app is gone, so the
        // access ends now instead of when the peer-to-peer path falls silent; unless the peer said that it
        // only makes its link to the server again.
        const auto id = stringMember(message, "id");
        if (id && id == peerId && (viewing || sharing) && !_peerRelinking)
            _connectionFailed(Bye::skip);
        return;
    }
    if (*type == u"offline") {
        const auto id = stringMember(message, "id");
        if (phase == Phase::waiting && id && id == peerId) {
            if (viewing)
                _revoke(); // the answer under way goes nowhere
            cancel(requestTimer);
            peerId.reset();
            _set(Phase::peerOffline);
        }
        return;
    }

    const auto from = stringMember(message, "from");
    if (!from || !_idRe().match(*from).hasMatch())
        return;
    _greeted(); // the server relays to this number

    if (*type == u"request") {
        if (busy()) {
            _send(Json{{"type", "reject"}, {"to", utf8(*from)}});
            return;
        }
        incomingId = *from;
        incomingName = stringMember(message, "name");
        peerMac = trueMember(message, "mac");
        peerOs = osMember(message);
        cancel(requestTimer);
        requestTimer = Clock::instance().singleShot(requestTimeout, [this, requester = *from] {
            if (incomingId == requester)
                reject();
        });
        _set(Phase::requested);
    } else if (*type == u"offer") {
        if (phase == Phase::waiting && from == peerId)
            _onOffer(message);
        else if (from != peerId || !viewing)
            // Nobody here waits for it (the request timed out or was ended): the shared side would share to
            // nobody, so it is told at once.
            _send(Json{{"type", "bye"}, {"to", utf8(*from)}});
    } else if (*type == u"answer") {
        const auto sdp = stringMember(message, "sdp");
        if (sharing && from == peerId && pc && sdp && !_answerTaken) {
            _answerTaken = true; // a repeated answer must not end the session it already set up
            cancel(requestTimer);
            _applyAnswer(*sdp);
        }
    } else if (*type == u"ice") {
        if (from == peerId)
            _media->onIce(*this, message);
    } else if (*type == u"reject") {
        if (phase == Phase::waiting && from == peerId) {
            if (viewing)
                _revoke(); // the answer under way goes nowhere
            cancel(requestTimer);
            peerId.reset();
            _set(Phase::declinedByPeer);
        }
    } else if (*type == u"relinked") {
        if (from == peerId)
            _peerRelinking = false; // its link is back: a later "gone" means what it says
    } else if (*type == u"bye") {
        if (from == peerId && (viewing || sharing)) {
            hangUp(Bye::skip, AccessEnd::peer);
        } else if (ended == AccessEnd::connection && from == _endedWith && !busy()) {
            // The other side's End closed the connection before its "bye" came round through the server.
            ended = AccessEnd::peer;
            _set(phase == Phase::connectionFailed ? Phase::ready : phase);
        }
        if (from == incomingId) { // the requester withdraws its pending request
            cancel(requestTimer);
            incomingName.reset();
            incomingId.reset();
            _set(Phase::ready);
        }
    }
}

void Session::accept()
{
    if (!incomingId || viewing || sharing)
        return;
    cancel(requestTimer);
    const int64_t snapshot = ++generation;
    sharing = true;
    peerName = incomingName;
    peerId = incomingId;
    incomingName.reset();
    incomingId.reset();
    // No notification yet: the phase moves once the offer is out, or the capture failed.
    _accept(snapshot);
}

QCoro::Task<> Session::_accept(int64_t snapshot)
{
    const ShareResult result = co_await _media->share(*this, snapshot);
    if (generation != snapshot)
        co_return;
    switch (result.outcome) {
    case ShareResult::Outcome::offered:
        localSdp = result.sdp;
        _answerTaken = false;
        _send(Json{{"type", "offer"},
                   {"to", utf8(peerId.value_or(QString()))},
                   {"sdp", utf8(result.sdp)},
                   {"mac", thisIsMac()},
                   {"name", utf8(hostName())},
                   {"os", osName(thisOs())}});
        // A helper that never answers (it gave up, or an old one that lost the offer): stop sharing as after a
        // failed connection instead of sharing to nobody.
        cancel(requestTimer);
        requestTimer = Clock::instance().singleShot(answerTimeout, [this, snapshot] {
            if (generation == snapshot && sharing && !_answerTaken)
                _connectionFailed(Bye::skip);
        });
        _set(Phase::sharing);
        break;
    case ShareResult::Outcome::captureFailed: _captureFailed(snapshot); break;
    case ShareResult::Outcome::systemDeclined: _captureFailed(snapshot, Phase::systemDeclined); break;
    case ShareResult::Outcome::failed:
        // Like a failed connection; the requester still waits for us, so it is told with "reject".
        _send(Json{{"type", "reject"}, {"to", utf8(peerId.value_or(QString()))}});
        _connectionFailed(Bye::skip);
        break;
    case ShareResult::Outcome::superseded: break;
    }
}

void Session::_captureFailed(int64_t snapshot, Phase phase)
{
    if (generation != snapshot)
        return;
    _send(Json{{"type", "reject"}, {"to", utf8(peerId.value_or(QString()))}});
    _revoke();
    _set(phase);
}

void Session::_onOffer(const Json& message)
{
    const auto sdp = stringMember(message, "sdp");
    if (!sdp)
        return;
    cancel(requestTimer);
    const int64_t snapshot = ++generation;
    peerMac = trueMember(message, "mac");
    peerOs = osMember(message);
    peerName = stringMember(message, "name");
    viewing = true;
    _answerOffer(stringMember(message, "from").value_or(QString()), *sdp, snapshot);
}

QCoro::Task<> Session::_answerOffer(QString from, QString offerSdp, int64_t snapshot)
{
    const std::optional<QString> answerSdp = co_await _media->answer(*this, from, offerSdp, snapshot);
    if (generation != snapshot)
        co_return;
    if (!answerSdp) {
        // A step of the connection failed: end as after a failed connection, and tell the shared side,
        // which would otherwise keep sharing to nobody.
        _connectionFailed(Bye::send);
        co_return;
    }
    sas = _media->comparisonCode(*answerSdp, offerSdp);
    _send(Json{{"type", "answer"}, {"to", utf8(peerId.value_or(from))}, {"sdp", utf8(*answerSdp)}});
    _media->startStats(*this);
    _set(Phase::viewing);
}

QCoro::Task<> Session::_applyAnswer(QString answerSdp)
{
    const int64_t snapshot = generation;
    const bool applied = co_await _media->applyAnswer(*this, answerSdp, snapshot);
    if (generation != snapshot)
        co_return;
    if (!applied) {
        _connectionFailed(Bye::send); // the helper would otherwise wait for video that never comes
        co_return;
    }
    sas = _media->comparisonCode(localSdp, answerSdp);
    Q_EMIT changed();
}

void Session::reject()
{
    if (!incomingId)
        return;
    _send(Json{{"type", "reject"}, {"to", utf8(*incomingId)}});
    cancel(requestTimer);
    incomingName.reset();
    incomingId.reset();
    _set(Phase::declinedByMe);
}

void Session::hangUp(Bye bye, AccessEnd by)
{
    if (viewing || sharing) {
        ended = by;
        _endedWith = peerId.value_or(QString());
    }
    if (bye == Bye::send && peerId)
        _send(Json{{"type", "bye"}, {"to", utf8(*peerId)}});
    if (bye == Bye::send && (viewing || sharing))
        _media->sayBye(*this); // also over the data channel: the server may be away
    _revoke();
    _set(Phase::ready);
}

void Session::_connectionFailed(Bye bye)
{
    if (viewing || sharing) {
        ended = AccessEnd::connection;
        _endedWith = peerId.value_or(QString());
    }
    if (bye == Bye::send && peerId)
        _send(Json{{"type", "bye"}, {"to", utf8(*peerId)}});
    if (bye == Bye::send && (viewing || sharing))
        _media->sayBye(*this);
    _revoke();
    _set(Phase::connectionFailed);
}

void Session::_revoke()
{
    ++generation;
    cancel(statsTimer);
    cancel(requestTimer);
    std::shared_ptr<rtc::DataChannel> oldChannel = std::exchange(channel, nullptr);
    std::shared_ptr<rtc::PeerConnection> oldPc = std::exchange(pc, nullptr);
    std::shared_ptr<rtc::MediaStream> oldStream = std::exchange(localStream, nullptr);
    sharing = false;
    viewing = false;
    localSdp.reset();
    sas.reset();
    clipboardShared = true;
    monitors.clear();
    monitorShown.clear();
    peerId.reset();
    peerName.reset();
    incomingName.reset();
    incomingId.reset();
    remoteReady = false;
    pendingIce.clear();
    _heldRequest.reset();
    _peerRelinking = false;
    _media->release(*this, std::move(oldChannel), std::move(oldPc), std::move(oldStream));
    statsLine.clear();
    kbps = 0;
    lastStatsAt = 0;
    lastBytes = 0;
}

void Session::sendCandidate(const QString& to, const IceCandidate& candidate)
{
    _send(Json{{"type", "ice"},
               {"to", utf8(to)},
               {"candidate", utf8(candidate.candidate)},
               {"sdpMid", candidate.sdpMid ? Json(utf8(*candidate.sdpMid)) : Json()},
               {"sdpMLineIndex", candidate.sdpMLineIndex ? Json(*candidate.sdpMLineIndex) : Json()}});
}

void Session::peerConnectionLost() { _connectionFailed(Bye::skip); }

void Session::statsRead(const QString& line)
{
    statsLine = line;
    Q_EMIT changed();
}

void Session::shareClipboard(bool on)
{
    if (!sharing || clipboardShared == on)
        return;
    clipboardShared = on;
    _media->shareClipboard(*this, on);
    Q_EMIT changed();
}

void Session::chooseMonitor(const QString& id)
{
    if (viewing && id != monitorShown)
        _media->chooseMonitor(*this, id);
}

void Session::monitorsChanged(std::vector<Monitor> list, QString shown)
{
    if (!viewing && !sharing)
        return;
    if (list == monitors && shown == monitorShown)
        return;
    monitors = std::move(list);
    monitorShown = std::move(shown);
    Q_EMIT changed();
}

void Session::peerRelinking()
{
    if (viewing || sharing)
        _peerRelinking = true;
}

void Session::peerSaidBye()
{
    if (viewing || sharing)
        hangUp(Bye::skip, AccessEnd::peer);
}

void Session::sendInput(const Json& message)
{
    if (!viewing)
        return;
    _media->sendInput(*this, message);
}

// --- Presence ---

void Session::watch(const QStringList& numbers)
{
    QStringList kept;
    for (const QString& number : numbers) {
        if (kept.size() == maxWatched)
            break;
        if (_idRe().match(number).hasMatch() && !kept.contains(number))
            kept.append(number);
    }
    watched = kept;
    if (!presenceTimer)
        presenceTimer = Clock::instance().periodic(presencePeriod, [this] { _askPresence(); });
    _askPresence();
}

void Session::_askPresence()
{
    if (watched.isEmpty()) {
        _setOnline({});
        return;
    }
    _sendPresenceQuery(watched);
}

void Session::_sendPresenceQuery(const QStringList& numbers)
{
    Json ids = Json::array();
    for (const QString& number : numbers)
        ids.push_back(utf8(number));
    _send(Json{{"type", "presence"}, {"ids", std::move(ids)}});
}

void Session::onPresence(const Json& ids)
{
    if (!ids.is_array())
        return;
    QSet<QString> next;
    for (const Json& entry : ids) {
        if (!entry.is_string())
            continue;
        const QString number = QString::fromStdString(entry.get_ref<const std::string&>());
        if (watched.contains(number))
            next.insert(number);
    }
    _setOnline(next);
}

void Session::_setOnline(const QSet<QString>& next)
{
    if (next == online)
        return;
    online = next;
    Q_EMIT changed();
}

} // namespace nevlor
