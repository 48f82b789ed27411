// The liveness of a peer connection: the state it reports, from webrtcbin's own, the peer's
// silence (no packet for a while once media flows), a connection that never comes up, and pipeline
// errors.
#include <gst/webrtc/webrtc.h>

#include <QDebug>
#include <algorithm>

#include "rtc/internal/peer_connection_impl.h"

namespace nevlor::rtc {

using internal::steadyNowUs;

namespace {

// A peer that sends nothing for this long is reported disconnected, and then failed. Once
// connected, the viewing side receives video at the frame rate and the sharing side receives the
// viewer's RTCP reports several times a second, so silence means the peer is gone.
constexpr std::int64_t kDisconnectedAfterUs = 2'500'000;
constexpr std::int64_t kFailedAfterUs = 5'000'000;
// A connection that has not come up this long after the remote description was set is failed:
// the peer vanished while ICE and DTLS were still under way (on loopback or a LAN they take well
// under a second, through STUN a few).
constexpr std::int64_t kConnectWithinUs = 8'000'000;

} // namespace

// Any packet from the peer (media, RTCP, DTLS, SCTP) shows that it is still there.
GstPadProbeReturn onTransportPacket(GstPad*, GstPadProbeInfo*, gpointer data)
{
    (*static_cast<SharedRef*>(data))->lastPacketUs.store(steadyNowUs(), std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

void onConnectionStateSignal(GstElement* webrtc, GParamSpec*, SharedRef* shared)
{
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    postToOwner(*shared, [state](PeerConnection::Impl& self) { self.libraryStateChanged(state); });
}

void PeerConnection::Impl::libraryStateChanged(GstWebRTCPeerConnectionState state)
{
    libraryState = state;
    shared->connected = state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED;
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) {
        everConnected = true;
        if (shared->lastPacketUs.load() == 0)
            shared->lastPacketUs.store(steadyNowUs());
        if (consentTimer)
            consentTimer->start();
        // The first keyframe may have been encoded before DTLS was up and been dropped; the one
        // asked for now leaves unpaced.
        shared->sendRate->letKeyframeThrough();
        requestKeyframes();
    }
    updateState();
}

void PeerConnection::Impl::consentTick()
{
    if (!everConnected) {
        if (remoteSetUs && steadyNowUs() - remoteSetUs > kConnectWithinUs) {
            consentLost = true;
            updateState();
        }
        return;
    }
    if (libraryState != GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED)
        return;
    // Only media keeps a steady flow of packets; a connection that carries data alone may be idle.
    const bool media = !remoteTracks.empty() ||
                       std::any_of(senders.begin(), senders.end(), [](const auto& s) { return s->encoder != nullptr; });
    if (!media) {
        shared->lastPacketUs.store(steadyNowUs());
        return;
    }
    const std::int64_t quiet = steadyNowUs() - shared->lastPacketUs.load();
    silent = quiet > kDisconnectedAfterUs;
    if (quiet > kFailedAfterUs)
        consentLost = true;
    updateState();
}

void PeerConnection::Impl::pipelineError(const std::string& text)
{
    qWarning().noquote() << "rtc: pipeline error:" << QString::fromStdString(text);
    errored = true;
    updateState();
}

void PeerConnection::Impl::updateState()
{
    PeerConnectionState next = PeerConnectionState::initial;
    switch (libraryState) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: next = PeerConnectionState::initial; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: next = PeerConnectionState::connecting; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: next = PeerConnectionState::connected; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: next = PeerConnectionState::disconnected; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: next = PeerConnectionState::failed; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: next = PeerConnectionState::closed; break;
    }
    if (next == PeerConnectionState::connected && silent)
        next = PeerConnectionState::disconnected;
    // Failure is final: a peer that fell silent or a pipeline that broke does not come back.
    if (consentLost || errored || reported == PeerConnectionState::failed)
        next = PeerConnectionState::failed;
    if (next == reported)
        return;
    reported = next;
    if (next == PeerConnectionState::failed && consentTimer)
        consentTimer->stop();
    if (auto handler = onConnectionStateChange)
        handler(next);
}

} // namespace nevlor::rtc
