// The seam between the access handshake and the peer-connection layer.
//
// The Session runs the handshake: it decides when media work begins, sends the signalling messages
// and sets the phase. Where it needs capture, a peer connection, a description or a candidate it calls
// one of these steps. An implementation over rtc/ works on the session's public fields (pc, channel,
// localStream, renderer, remoteReady, pendingIce, ...) and reports through the session's named methods:
// sendCandidate (a local candidate, sent as "ice"), peerConnectionLost, statsRead, peerSaidBye and peerRelinking.
//
// Every step that suspends gets the `generation` snapshot of the operation that called it. When the
// session's generation has moved on after a suspension, the step releases what it created since and
// returns; the Session compares the generation again itself and sends nothing for a stale result.
//
// This base class has no media at all: capture fails, an offer cannot be answered, input goes nowhere.
// The handshake then still runs end to end (the requester sees a decline), which is what tests of the
// signalling need, and what the app does on a build without a peer-connection layer.
#pragma once

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// The peer-connection layer's objects; the session only holds them.
namespace nevlor::rtc {
class PeerConnection;
class DataChannel;
class MediaStream;
class VideoRenderer;
} // namespace nevlor::rtc

namespace nevlor {

class Session;
using rtc::DataChannel;
using rtc::MediaStream;
using rtc::PeerConnection;
using rtc::VideoRenderer;

using Json = nlohmann::ordered_json;

// One remote ICE candidate as the "ice" message carries it.
struct IceCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<int64_t> sdpMLineIndex;

    bool operator==(const IceCandidate&) const = default;
};

// What the shared side's media set-up came to.
struct ShareResult {
    enum class Outcome {
        offered,        // `sdp` holds the offer, already set as the local description
        captureFailed,  // no screen could be captured; nothing is held
        systemDeclined, // the system's own sharing prompt was declined or failed; nothing is held
        failed,         // a later step (connection, channel, transceiver, offer) failed; treated as a lost connection
        superseded,     // the generation moved on while a step was pending; what was created is released
    };
    Outcome outcome = Outcome::captureFailed;
    QString sdp;
};

class MediaSteps {
public:
    virtual ~MediaSteps() = default;

    // The renderer the session keeps for the whole run; called once, by the Session's constructor.
    virtual std::shared_ptr<rtc::VideoRenderer> createRenderer() { return nullptr; }

    // Awaited by start() before it connects: the renderer must be ready before an offer arrives.
    virtual QCoro::Task<> initRenderer(Session& session);

    // Shared side, called by accept() once it has taken the request: `sharing` is true, `peerId` is the
    // requester and `generation` equals `snapshot`. Captures the first screen at 30 fps, creates the peer
    // connection (stored in session.pc, with its candidate and state handlers), the data channel "input"
    // (session.channel, with the input relay as its message handler), the send-only video transceiver
    // with the codec preference, and the offer as the local description; keeps the stream in
    // session.localStream. The Session then sends "offer" and sets the phase.
    virtual QCoro::Task<ShareResult> share(Session& session, int64_t snapshot);

    // Helper side, called by _onOffer once it has taken the offer: `viewing` is true, `peerMac` and
    // `peerName` are set and `generation` equals `snapshot`. Creates the peer connection to `from`,
    // the track handler (first stream to the renderer) and the data-channel handler ("input" to
    // session.channel), sets the offer as remote description, flushes the queued candidates, and sets
    // the answer as the local description. Returns the answer's SDP; nothing when a step failed or the
    // generation moved on.
    virtual QCoro::Task<std::optional<QString>> answer(Session& session, QString from, QString offerSdp,
                                                       int64_t snapshot);

    // Shared side: an "answer" that the handshake accepted (sharing, from peerId, pc present, "sdp" a
    // string). Sets it as the remote description of session.pc and flushes the queued candidates.
    // True when applied and the generation is still `snapshot`.
    virtual QCoro::Task<bool> applyAnswer(Session& session, QString answerSdp, int64_t snapshot);

    // An "ice" message from peerId, as received: checks its members, queues it in session.pendingIce
    // (at most 64) until the remote description is set, or adds it to session.pc.
    virtual QCoro::Task<> onIce(Session& session, Json message);

    // The six-digit comparison code of two descriptions (the local one first), or nothing.
    virtual std::optional<QString> comparisonCode(const std::optional<QString>& local,
                                                  const std::optional<QString>& remote);

    // Helper side, right after "answer" was sent: starts the 1 s statistics timer (session.statsTimer).
    virtual void startStats(Session& session);

    // The teardown of _revoke, after the session has cleared its fields: detach session.renderer, stop
    // the tracks of the old stream, close the old channel, then the old connection. Any may be null.
    virtual void release(Session& session, std::shared_ptr<rtc::DataChannel> channel,
                         std::shared_ptr<rtc::PeerConnection> pc, std::shared_ptr<rtc::MediaStream> localStream);

    // Helper side, while viewing: sends one input message as JSON text on session.channel if it is open,
    // else drops it.
    virtual void sendInput(Session& session, const Json& message);

    // Shared side: session.clipboardShared changed to `on` during the access.
    virtual void shareClipboard(Session& session, bool on);

    // Helper side, while viewing: asks the shared side to show monitor `id` (one of session.monitors, or
    // allMonitors).
    virtual void chooseMonitor(Session& session, const QString& id);
    // Either side, right before an End that tells the peer: {"type":"bye"} on session.channel if it is open, so
    // that the peer learns of it also while the signalling server is away. The peer reports the same message
    // through session.peerSaidBye(); an older peer drops it (it is no input message).
    virtual void sayBye(Session& session);
    // During an access whose link to the server was lost: {"type":"relinking"} on the open channel, reported on
    // the other side through session.peerRelinking().
    virtual void sayRelinking(Session& session);
};

} // namespace nevlor
