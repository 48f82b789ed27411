#include "app/session/media/session_media.h"

#include "app/input/input.h"
#include "app/session/media/clipboard_link.h"
#include "app/session/media/monitor_link.h"
#include "app/session/media/sas.h"
#include "app/session/media/session_stats.h"
#include "app/session/session.h"
#include "channel/method_channel.h"
#include "rtc/configuration.h"
#include "rtc/display_capture.h"
#include "rtc/peer_connection.h"
#include "rtc/runtime.h"
#include "rtc/video_renderer.h"

#include <QDebug>
#include <QFile>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace nevlor {

using namespace std::chrono_literals;

namespace {

constexpr qsizetype maxPendingIce = 64;

// The capture's screens as the helper is told of them: by name, which a monitor keeps across changes.
std::vector<Monitor> monitorsOf(const std::vector<rtc::ScreenSource>& screens)
{
    std::vector<Monitor> monitors;
    for (const auto& screen : screens) {
        const QString id = QString::fromStdString(screen.name);
        const bool repeated =
            std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.id == id; });
        if (!id.isEmpty() && id != QLatin1String(allMonitors) && !repeated && monitors.size() < maxMonitors)
            monitors.push_back({id, screen.x, screen.y, screen.width, screen.height, screen.primary});
    }
    return monitors;
}

// Pointer positions are fractions of the picture, which shows `area`: the host maps them across it.
void placeOn(InputMessage& message, const Monitor& area)
{
    message["left"] = area.x;
    message["top"] = area.y;
    message["width"] = area.width;
    message["height"] = area.height;
}

std::string utf8(const QString& text) { return text.toStdString(); }

constexpr char byeMessage[] = R"({"type":"bye"})";
constexpr char relinkingMessage[] = R"({"type":"relinking"})";
// How long a connection that carried a "bye" stays open before it is closed, so that the message leaves.
constexpr auto byeLinger = 1s;

// True for the data channel's own end message; input messages never carry "type".
bool isBye(const rtc::DataChannelMessage& m) { return !m.binary && m.data == byeMessage; }
bool isRelinking(const rtc::DataChannelMessage& m) { return !m.binary && m.data == relinkingMessage; }

rtc::IceCandidate toRtc(const IceCandidate& candidate)
{
    rtc::IceCandidate out;
    out.candidate = utf8(candidate.candidate);
    if (candidate.sdpMid)
        out.sdpMid = utf8(*candidate.sdpMid);
    if (candidate.sdpMLineIndex && *candidate.sdpMLineIndex >= 0 && *candidate.sdpMLineIndex <= 0xffff)
        out.sdpMLineIndex = int(*candidate.sdpMLineIndex);
    return out;
}

// Logs the selected candidate pair's types once the connection has settled on one, on both sides, so that the
// log shows whether the relay carries the session.
QCoro::Task<> logSelectedPair(std::weak_ptr<rtc::PeerConnection> connection)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(250ms);
        co_await pause;
        const auto pc = connection.lock();
        if (!pc)
            co_return;
        auto sampling = pc->getStats();
        const auto reports = co_await sampling;
        if (!reports)
            co_return;
        if (const QString types = selectedPairTypes(reports.value()); !types.isEmpty()) {
            qInfo().noquote() << "nevlor: selected candidate pair" << types
                              << (types.contains(QStringLiteral("relay")) ? "(through the relay)" : "(direct)");
            co_return;
        }
    }
}

} // namespace

rtc::Configuration peerConfiguration(const Session& session)
{
    rtc::Configuration configuration = rtc::defaultConfiguration();
    if (session.iceServers.empty())
        return configuration;
    configuration.iceServers.clear();
    for (const Json& server : session.iceServers) {
        rtc::IceServer out;
        for (const Json& url : server["urls"])
            out.urls.push_back(url.get<std::string>());
        out.username = server.value("username", std::string());
        out.credential = server.value("credential", std::string());
        configuration.iceServers.push_back(std::move(out));
    }
    return configuration;
}

RtcMediaSteps::RtcMediaSteps(MethodChannel* input)
    : _input(input)
{
    if (_input)
        _input->setHandler([this](const MethodCall& call) { return _onHostCall(call); });
}

MethodReply RtcMediaSteps::_onHostCall(const MethodCall& call)
{
    const ChannelMap empty;
    const ChannelMap& map = call.argument.isMap() ? call.argument.asMap() : empty;
    auto integer = [&](const char* name) {
        auto entry = map.find(name);
        return entry != map.end() && entry->second.isInt() ? entry->second.asInt() : int64_t(-1);
    };
    if (call.method == "began" || call.method == "beginFailed") {
        HostScreen screen;
        screen.granted = call.method == "began";
        screen.fd = int(integer("fd"));
        screen.node = integer("node");
        screen.x = integer("x");
        screen.y = integer("y");
        screen.width = integer("width");
        screen.height = integer("height");
        auto reason = map.find("reason");
        if (reason != map.end() && reason->second.isString())
            screen.reason = reason->second.asString();
        if (!_hostWaiter) {
            // Nobody asked (any more): the host's session goes at once.
            if (screen.granted)
                _input->invoke("end", ChannelValue{});
            return MethodReply::success();
        }
        _hostScreen = std::move(screen);
        // Resumed from the loop, not from inside the host's call.
        QTimer::singleShot(0, [waiter = std::exchange(_hostWaiter, {})] { waiter.resume(); });
        return MethodReply::success();
    }
    if (call.method == "ended") {
        // The system stopped the capture (the person ended it there, or the stream went away).
        if (Session* session = std::exchange(_hostCapturing, nullptr); session && session->sharing) {
            qWarning().noquote() << "nevlor: the system ended the screen capture";
            session->hangUp(Bye::send, AccessEnd::here); // the person stopped it there
        }
        return MethodReply::success();
    }
    return MethodReply::notImplemented();
}

QCoro::Task<std::optional<RtcMediaSteps::HostScreen>> RtcMediaSteps::_beginHostCapture()
{
    if (!_input)
        co_return std::nullopt;
    const MethodReply reply = co_await _input->call("begin");
    if (!reply.ok())
        co_return std::nullopt; // a host that captures by itself
    struct Wait {
        RtcMediaSteps* self;
        bool await_ready() const noexcept { return self->_hostScreen.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { self->_hostWaiter = waiter; }
        HostScreen await_resume() { return *std::exchange(self->_hostScreen, std::nullopt); }
    };
    co_return co_await Wait{this};
}

RtcMediaSteps::~RtcMediaSteps()
{
    if (_clipboard)
        _clipboard->onCopied = nullptr;
    if (_input)
        _input->setHandler({});
}

void RtcMediaSteps::setClipboard(SystemClipboard* clipboard)
{
    _clipboard = clipboard;
    if (_clipboard)
        _clipboard->onCopied = [this](const QString& text) {
            if (_clipboardLink)
                _clipboardLink->copied(text);
        };
}

void RtcMediaSteps::shareClipboard(Session&, bool on)
{
    if (_clipboardLink)
        _clipboardLink->setEnabled(on);
}

void RtcMediaSteps::_linkClipboard(Session& session, bool sharedSide, const std::shared_ptr<DataChannel>& channel)
{
    _clipboardLink.reset();
    if (!_clipboard)
        return;
    const std::weak_ptr<DataChannel> weak = channel;
    const QString logFile = session.statsFile;
    ClipboardLink::Port port{[weak](const std::string& text) {
                                 const auto open = weak.lock();
                                 return open && open->send(text);
                             },
                             [weak] {
                                 const auto open = weak.lock();
                                 return open ? open->bufferedAmount() : 0;
                             },
                             [clipboard = _clipboard](const QString& text) { clipboard->setText(text); },
                             [logFile](const QString& line) {
                                 QFile log(logFile);
                                 if (log.open(QIODevice::WriteOnly | QIODevice::Append))
                                     log.write(statsLogLine(Clock::instance().now(), line).toUtf8());
                             }};
    _clipboardLink = std::make_unique<ClipboardLink>(
        sharedSide ? ClipboardLink::Role::shared : ClipboardLink::Role::helper, std::move(port));
    if (sharedSide && !session.clipboardShared)
        _clipboardLink->setEnabled(false); // before the channel opens: the helper hears "off" first
}

std::shared_ptr<VideoRenderer> RtcMediaSteps::createRenderer() { return std::make_shared<rtc::VideoRenderer>(); }

QCoro::Task<> RtcMediaSteps::initRenderer(Session& session)
{
    if (session.renderer)
        session.renderer->initialize();
    co_return;
}

std::shared_ptr<PeerConnection> RtcMediaSteps::_newPc(Session& session, const QString& number)
{
    const int64_t snapshot = session.generation;
    auto pc = rtc::PeerConnection::create(peerConfiguration(session));
    if (!pc)
        return nullptr;
    Session* self = &session;
    pc->onIceCandidate([self, snapshot, number](const rtc::IceCandidate& candidate) {
        if (self->generation != snapshot)
            return;
        IceCandidate out;
        out.candidate = QString::fromStdString(candidate.candidate);
        if (candidate.sdpMid)
            out.sdpMid = QString::fromStdString(*candidate.sdpMid);
        if (candidate.sdpMLineIndex)
            out.sdpMLineIndex = *candidate.sdpMLineIndex;
        self->sendCandidate(number, out);
    });
    pc->onConnectionStateChange([self, snapshot](rtc::PeerConnectionState state) {
        if (self->generation != snapshot)
            return;
        if (state == rtc::PeerConnectionState::connected)
            logSelectedPair(self->pc);
        if (state == rtc::PeerConnectionState::failed || state == rtc::PeerConnectionState::closed)
            self->peerConnectionLost();
    });
    session.pc = pc;
    return pc;
}

void RtcMediaSteps::_preferCodec(rtc::RtpTransceiver& transceiver)
{
    if (!qEnvironmentVariableIsSet("NEVLOR_CODEC"))
        return;
    const std::string wanted = qEnvironmentVariable("NEVLOR_CODEC").toUpper().toStdString();
    auto codecs = rtc::senderCapabilities("video").codecs;
    const auto matches = [&](const rtc::RtpCodecCapability& codec) {
        const std::string mime = QString::fromStdString(codec.mimeType).toUpper().toStdString();
        const std::string suffix = "/" + wanted;
        return mime.size() >= suffix.size() && mime.compare(mime.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    std::stable_partition(codecs.begin(), codecs.end(), matches);
    transceiver.setCodecPreferences(codecs);
}

QCoro::Task<ShareResult> RtcMediaSteps::share(Session& session, int64_t snapshot)
{
    using Outcome = ShareResult::Outcome;
    // A host that captures through the system asks the person there too, after the app's dialog.
    auto asking = _beginHostCapture();
    const std::optional<HostScreen> host = co_await asking;
    if (host && host->granted && session.generation != snapshot) {
        _input->invoke("end", ChannelValue{});
        co_return ShareResult{Outcome::superseded, {}};
    }
    if (session.generation != snapshot)
        co_return ShareResult{Outcome::superseded, {}};
    if (host && !host->granted) {
        qWarning().noquote() << "nevlor: the system did not let the screen be shared:"
                             << QString::fromStdString(host->reason);
        co_return ShareResult{Outcome::systemDeclined, {}};
    }
    std::optional<rtc::Result<std::shared_ptr<MediaStream>>> captured;
    std::vector<Monitor> monitors;
    if (host) {
        const rtc::PipeWireScreen screen{host->fd,     unsigned(host->node), int(host->x),
                                         int(host->y), int(host->width),     int(host->height)};
        // The one monitor the person chose in the system's dialog.
        monitors.push_back({QStringLiteral("screen"), screen.x, screen.y, screen.width, screen.height, true});
        auto capturing = rtc::getPipeWireMedia(screen, captureFrameRate);
        captured = co_await capturing;
        _hostCapturing = &session;
        if (!*captured)
            _input->invoke("end", ChannelValue{});
    } else {
        // Capture: the primary monitor first (the first listed when none is), on change at up to
        // captureFrameRate, no audio.
        rtc::DisplayCaptureConstraints constraints;
        auto listing = rtc::getScreens();
        const auto screens = co_await listing;
        if (!screens)
            co_return ShareResult{Outcome::captureFailed, {}};
        monitors = monitorsOf(screens.value());
        const QString first = defaultMonitor(monitors);
        for (const auto& screen : screens.value())
            if (!constraints.deviceId && QString::fromStdString(screen.name) == first)
                constraints.deviceId = screen.id;
        if (!constraints.deviceId && !screens.value().empty())
            constraints.deviceId = screens.value().front().id;
        constraints.frameRate = captureFrameRate;
        constraints.audio = false;
        auto capturing = rtc::getDisplayMedia(constraints);
        captured = co_await capturing;
    }
    if (!*captured) {
        _hostCapturing = nullptr;
        co_return ShareResult{Outcome::captureFailed, {}};
    }
    const std::shared_ptr<MediaStream> stream = captured->value();
    if (session.generation != snapshot) {
        for (const auto& track : stream->getTracks())
            track->stop();
        if (std::exchange(_hostCapturing, nullptr))
            _input->invoke("end", ChannelValue{});
        co_return ShareResult{Outcome::superseded, {}};
    }
    session.localStream = stream;

    auto pc = _newPc(session, session.peerId.value_or(QString()));
    if (!pc)
        co_return ShareResult{Outcome::failed, {}};

    auto channel = pc->createDataChannel("input");
    if (!channel)
        co_return ShareResult{Outcome::failed, {}};
    session.channel = channel;
    _linkClipboard(session, true, channel);
    _linkMonitors(session, true, channel);
    if (_monitorLink)
        _monitorLink->setMonitors(std::move(monitors));
    // Capture follows the X11 monitors as they change, without ending the access; a PipeWire stream
    // stays on its monitor.
    if (_monitorLink && !host) {
        _screenWatch = rtc::ScreenWatch::start([this, link = _monitorLink.get()](std::vector<rtc::ScreenSource> now) {
            if (link && link == _monitorLink.get())
                link->setMonitors(monitorsOf(now));
        });
    }
    // Messages count only while this very acceptance is the session's: same generation, still
    // sharing, and still this channel on this connection. Nothing goes back but clipboard text and
    // the monitors.
    Session* self = &session;
    channel->onOpen([this, link = _clipboardLink.get(), monitors = _monitorLink.get()] {
        if (link && link == _clipboardLink.get())
            link->opened();
        if (monitors && monitors == _monitorLink.get())
            monitors->opened();
    });
    channel->onMessage([this, self, snapshot, channel = channel.get(),
                        pc = pc.get()](const rtc::DataChannelMessage& m) {
        if (self->generation != snapshot || !self->sharing || self->channel.get() != channel || self->pc.get() != pc)
            return;
        if (isBye(m))
            return self->peerSaidBye();
        if (isRelinking(m))
            return self->peerRelinking();
        if (m.binary)
            return;
        auto parsed = parseInput(std::string_view(m.data));
        if (parsed) {
            if (_monitorLink)
                if (const auto area = areaOf(_monitorLink->monitors(), _monitorLink->shown()))
                    placeOn(*parsed, *area);
            if (_input)
                inject(*_input, std::move(*parsed));
        } else if (_monitorLink && _monitorLink->receive(m.data)) {
        } else if (_clipboardLink) {
            _clipboardLink->receive(m.data);
        }
    });

    const auto video = stream->getVideoTracks();
    auto transceiver =
        video.empty() ? nullptr : pc->addTransceiver(video.front(), rtc::TransceiverDirection::sendOnly, {stream});
    if (!transceiver)
        co_return ShareResult{Outcome::failed, {}};
    _preferCodec(*transceiver);

    auto offering = pc->createOffer();
    const auto offer = co_await offering;
    if (session.generation != snapshot)
        co_return ShareResult{Outcome::superseded, {}};
    if (!offer)
        co_return ShareResult{Outcome::failed, {}};
    auto applying = pc->setLocalDescription(offer.value());
    const auto applied = co_await applying;
    if (session.generation != snapshot)
        co_return ShareResult{Outcome::superseded, {}};
    if (!applied)
        co_return ShareResult{Outcome::failed, {}};
    co_return ShareResult{Outcome::offered, QString::fromStdString(offer.value().sdp)};
}

QCoro::Task<std::optional<QString>> RtcMediaSteps::answer(Session& session, QString from, QString offerSdp,
                                                          int64_t snapshot)
{
    auto pc = _newPc(session, from);
    if (!pc)
        co_return std::nullopt;
    Session* self = &session;
    pc->onTrack([self, snapshot](const rtc::TrackEvent& event) {
        if (self->generation == snapshot && !event.streams.empty() && self->renderer)
            self->renderer->attach(event.streams.front());
    });
    pc->onDataChannel([this, self, snapshot](std::shared_ptr<DataChannel> channel) {
        // The helper sends input on it and reads only clipboard messages and the shared side's "bye" from it.
        if (self->generation != snapshot || channel->label() != "input")
            return;
        _linkClipboard(*self, false, channel);
        _linkMonitors(*self, false, channel);
        channel->onMessage([this, self, snapshot, link = _clipboardLink.get(),
                            monitors = _monitorLink.get()](const rtc::DataChannelMessage& m) {
            if (self->generation != snapshot || m.binary)
                return;
            if (isBye(m))
                return self->peerSaidBye();
            if (isRelinking(m))
                return self->peerRelinking();
            if (monitors && monitors == _monitorLink.get() && monitors->receive(m.data))
                return;
            if (link && link == _clipboardLink.get())
                link->receive(m.data);
        });
        self->channel = std::move(channel);
    });

    // Temporaries stay out of co_await expressions: g++ 12 destroys some of them twice.
    const rtc::SessionDescription offer{rtc::SdpType::offer, utf8(offerSdp)};
    auto describing = pc->setRemoteDescription(offer);
    const auto described = co_await describing;
    if (session.generation != snapshot || !described)
        co_return std::nullopt;
    co_await _remoteDescribed(session, snapshot);
    if (session.generation != snapshot)
        co_return std::nullopt;

    auto answering = pc->createAnswer();
    const auto answer = co_await answering;
    if (session.generation != snapshot || !answer)
        co_return std::nullopt;
    auto applying = pc->setLocalDescription(answer.value());
    const auto applied = co_await applying;
    if (session.generation != snapshot || !applied)
        co_return std::nullopt;
    co_return QString::fromStdString(answer.value().sdp);
}

QCoro::Task<bool> RtcMediaSteps::applyAnswer(Session& session, QString answerSdp, int64_t snapshot)
{
    auto pc = session.pc;
    if (!pc)
        co_return false;
    const rtc::SessionDescription answer{rtc::SdpType::answer, utf8(answerSdp)};
    auto describing = pc->setRemoteDescription(answer);
    const auto described = co_await describing;
    if (session.generation != snapshot || !described)
        co_return false;
    co_await _remoteDescribed(session, snapshot);
    co_return session.generation == snapshot;
}

QCoro::Task<> RtcMediaSteps::_remoteDescribed(Session& session, int64_t snapshot)
{
    if (session.generation != snapshot)
        co_return;
    session.remoteReady = true;
    const QList<IceCandidate> queued = std::exchange(session.pendingIce, {});
    for (const IceCandidate& candidate : queued) {
        if (session.generation != snapshot || !session.pc)
            co_return;
        // A candidate the connection refuses is dropped; the others still go in.
        const rtc::IceCandidate next = toRtc(candidate);
        auto adding = session.pc->addIceCandidate(next);
        co_await adding;
    }
}

QCoro::Task<> RtcMediaSteps::onIce(Session& session, Json message)
{
    const auto candidate = message.find("candidate");
    const auto mid = message.find("sdpMid");
    const auto index = message.find("sdpMLineIndex");
    if (candidate == message.end() || !candidate->is_string())
        co_return;
    if (mid != message.end() && !mid->is_string() && !mid->is_null())
        co_return;
    if (index != message.end() && !index->is_number_integer() && !index->is_null())
        co_return;
    if (!(session.viewing || session.sharing || session.phase == Phase::waiting))
        co_return;

    IceCandidate received;
    received.candidate = QString::fromStdString(candidate->get<std::string>());
    if (mid != message.end() && mid->is_string())
        received.sdpMid = QString::fromStdString(mid->get<std::string>());
    if (index != message.end() && index->is_number_integer())
        received.sdpMLineIndex = index->is_number_unsigned() && index->get<uint64_t>() > uint64_t(INT64_MAX)
                                     ? INT64_MAX
                                     : index->get<int64_t>();

    if (!session.pc || !session.remoteReady) {
        if (session.pendingIce.size() < maxPendingIce)
            session.pendingIce.append(received);
        co_return;
    }
    const rtc::IceCandidate next = toRtc(received);
    auto adding = session.pc->addIceCandidate(next);
    co_await adding;
}

std::optional<QString> RtcMediaSteps::comparisonCode(const std::optional<QString>& local,
                                                     const std::optional<QString>& remote)
{
    return sasFromSdps(local, remote);
}

void RtcMediaSteps::startStats(Session& session) { _startStats(session); }

void RtcMediaSteps::_startStats(Session& session)
{
    cancel(session.statsTimer);
    _loggedTarget.clear();
    // Each tick starts a sample without waiting for the previous one.
    session.statsTimer = Clock::instance().periodic(1s, [this, &session] { _readStats(session); });
}

QCoro::Task<> RtcMediaSteps::_readStats(Session& session)
{
    auto pc = session.pc;
    if (!pc)
        co_return;
    const int64_t snapshot = session.generation;
    auto sampling = pc->getStats();
    const auto reports = co_await sampling;
    if (session.generation != snapshot || !reports)
        co_return;
    StatsRate rate{session.kbps, session.lastBytes, session.lastStatsAt};
    const QString line = statsLineFrom(reports.value(), rate);
    session.kbps = rate.kbps;
    session.lastBytes = rate.lastBytes;
    session.lastStatsAt = rate.lastStatsAt;
    QFile log(session.statsFile);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QDateTime now = Clock::instance().now();
        log.write(statsLogLine(now, line).toUtf8());
        // The sender's target rate, whenever it or its reason changed: a slow session explained.
        const QString target = statsTargetFrom(reports.value());
        if (!target.isEmpty() && target != _loggedTarget) {
            _loggedTarget = target;
            log.write(statsLogLine(now, target).toUtf8());
        }
    }
    session.statsRead(line);
}

void RtcMediaSteps::release(Session& session, std::shared_ptr<DataChannel> channel, std::shared_ptr<PeerConnection> pc,
                            std::shared_ptr<MediaStream> localStream)
{
    _clipboardLink.reset();
    _screenWatch.reset();
    _monitorLink.reset();
    if (session.renderer)
        session.renderer->detach();
    if (localStream)
        for (const auto& track : localStream->getTracks())
            track->stop();
    // The system's capture session ends with the access (its sharing indicator goes away).
    if (_hostCapturing == &session) {
        _hostCapturing = nullptr;
        _input->invoke("end", ChannelValue{});
    }
    if (std::exchange(_byeSent, false) && channel && pc) {
        // A "bye" was just queued on the channel: it leaves before the connection closes.
        QTimer::singleShot(byeLinger, &session, [channel = std::move(channel), pc = std::move(pc)] {
            channel->close();
            pc->close();
        });
        return;
    }
    if (channel)
        channel->close();
    if (pc)
        pc->close();
}

void RtcMediaSteps::_linkMonitors(Session& session, bool sharedSide, const std::shared_ptr<DataChannel>& channel)
{
    _screenWatch.reset();
    const std::weak_ptr<DataChannel> weak = channel;
    Session* self = &session;
    const int64_t snapshot = session.generation;
    MonitorLink::Port port;
    port.send = [weak](const std::string& text) {
        const auto open = weak.lock();
        return open && open->readyState() == rtc::DataChannelState::open && open->send(text);
    };
    if (sharedSide)
        port.show = [self, snapshot](const Monitor& area) {
            if (self->generation != snapshot || !self->localStream)
                return;
            const auto video = self->localStream->getVideoTracks();
            if (!video.empty())
                rtc::switchScreen(*video.front(), {area.id.toStdString(), area.id.toStdString(), area.x, area.y,
                                                   area.width, area.height, area.primary});
        };
    port.changed = [this, self, snapshot] {
        if (self->generation == snapshot && _monitorLink)
            self->monitorsChanged(_monitorLink->monitors(), _monitorLink->shown());
    };
    _monitorLink = std::make_unique<MonitorLink>(sharedSide ? MonitorLink::Role::shared : MonitorLink::Role::helper,
                                                 std::move(port));
}

void RtcMediaSteps::chooseMonitor(Session&, const QString& id)
{
    if (_monitorLink)
        _monitorLink->choose(id);
}

void RtcMediaSteps::sayRelinking(Session& session)
{
    if (session.channel && session.channel->readyState() == rtc::DataChannelState::open)
        session.channel->send(relinkingMessage);
}

void RtcMediaSteps::sayBye(Session& session)
{
    if (session.channel && session.channel->readyState() == rtc::DataChannelState::open)
        _byeSent = session.channel->send(byeMessage);
}

void RtcMediaSteps::sendInput(Session& session, const Json& message)
{
    if (!session.viewing || !session.channel || session.channel->readyState() != rtc::DataChannelState::open)
        return; // never queued: input before the channel opens is lost
    session.channel->send(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace nevlor
