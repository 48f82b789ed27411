// What the files of the peer connection share: the connection's state (PeerConnection::Impl, on
// the UI thread), the part GStreamer's threads touch (Shared), and the helpers that carry work from
// those threads to the UI thread.
//
// Threads: webrtcbin runs its signals and promise replies on its own "pc" thread, media on
// streaming threads. Every such callback copies what it needs and posts it to the UI thread,
// where the connection's Impl is found again through a weak pointer; only the receive chain (which
// must exist before the first packet) and the measurements are made on the GStreamer threads.
//
// The connection's concerns live in files of their own: peer_connection.cpp (the pipeline, the
// handlers, data channels, closing), peer_connection_description.cpp (offers, answers,
// descriptions and candidates), peer_connection_receive.cpp (the chain of each incoming stream),
// peer_connection_send.cpp (the chain of each sending section), peer_connection_liveness.cpp (the
// connection's state: webrtcbin's, the peer's silence, pipeline errors) and
// peer_connection_stats.cpp (the statistics).
#pragma once

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rtc/internal/data_channel_impl.h"
#include "rtc/internal/measurements.h"
#include "rtc/internal/repair.h"
#include "rtc/internal/round_trip.h"
#include "rtc/internal/transceiver_impl.h"
#include "rtc/internal/ui_thread.h"
#include "rtc/peer_connection.h"
#include "rtc/rate/send_rate.h"

namespace nevlor::rtc {

// How often the peer's silence is checked, and how often RTCP reports go out (peer_connection_liveness.cpp).
inline constexpr int kConsentCheckMs = 250;
inline constexpr guint64 kRtcpIntervalNs = GST_SECOND / 4;
// RTCP's share of the link, in bytes a second: a ceiling well above what reports at that interval use.
inline constexpr double kRtcpBytesPerSecond = 20000;

// The part of a connection that GStreamer's threads touch. It outlives neither the pipeline's
// signals (each handler holds a reference) nor needs the UI-thread Impl to exist.
struct Shared {
    std::weak_ptr<PeerConnection::Impl> owner;
    std::atomic<bool> connected{false};
    std::atomic<std::int64_t> lastPacketUs{0};
    std::atomic<int> dropEvery{0}; // tests only: simulated loss of sent packets
    std::atomic<std::uint64_t> sentPackets{0};
    internal::ReceiveMeasurements video;
    std::shared_ptr<internal::RoundTrip> roundTrip = std::make_shared<internal::RoundTrip>();
    std::shared_ptr<internal::SendRate> sendRate = std::make_shared<internal::SendRate>(roundTrip);
    std::shared_ptr<internal::Repair> repair = std::make_shared<internal::Repair>();
    std::atomic<std::uint64_t> keyFramesEncoded{0};
};
using SharedRef = std::shared_ptr<Shared>;

struct PeerConnection::Impl : std::enable_shared_from_this<PeerConnection::Impl> {
    ~Impl() { close(); }

    bool start(const Configuration& configuration);
    void close();

    // UI thread: events posted from GStreamer.
    void localCandidate(unsigned mline, const std::string& candidate);
    void libraryStateChanged(GstWebRTCPeerConnectionState state);
    void consentTick();
    void updateState();
    void startSenders();
    void startSender(RtpTransceiver::Impl& sender, const std::string& mimeType, int payloadType);
    void requestKeyframes();
    void pipelineError(const std::string& text);

    template <class T>
    std::shared_ptr<detail::OperationState<T>> keepPending(std::shared_ptr<detail::OperationState<T>> state)
    {
        std::erase_if(pending, [](const auto& entry) { return entry.first.expired(); });
        pending.emplace_back(state, [weak = std::weak_ptr(state)](const std::string& why) {
            if (auto alive = weak.lock())
                internal::completeLater(alive, Result<T>::failure(why));
        });
        return state;
    }
    template <class T>
    Operation<T> failed(const std::string& why)
    {
        auto state = internal::newOperation<T>();
        internal::completeLater(state, Result<T>::failure(why));
        return Operation<T>(state);
    }

    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    SharedRef shared = std::make_shared<Shared>();
    std::vector<gulong> signalIds;

    GstWebRTCPeerConnectionState libraryState = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    PeerConnectionState reported = PeerConnectionState::initial;
    bool silent = false;
    bool consentLost = false;
    std::int64_t remoteSetUs = 0; // when the remote description was first set
    bool everConnected = false;
    bool errored = false;
    bool closed = false;
    std::unique_ptr<QTimer> consentTimer;

    std::function<void(const IceCandidate&)> onIceCandidate;
    std::function<void(PeerConnectionState)> onConnectionStateChange;
    std::function<void(const TrackEvent&)> onTrack;
    std::function<void(std::shared_ptr<DataChannel>)> onDataChannel;

    std::vector<std::shared_ptr<RtpTransceiver::Impl>> senders;
    std::vector<std::weak_ptr<DataChannel::Impl>> channels;
    std::vector<std::shared_ptr<MediaStreamTrack>> remoteTracks;
    std::vector<std::pair<std::weak_ptr<void>, std::function<void(const std::string&)>>> pending;
};

// Runs `work` on the UI thread with the connection, unless it is gone or closed by then.
template <class Work>
void postToOwner(const SharedRef& shared, Work work)
{
    internal::postToUi([weak = shared->owner, work = std::move(work)]() mutable {
        auto self = weak.lock();
        if (self && !self->closed)
            work(*self);
    });
}

// Promise replies arrive on the pc thread; the reply is read there and the result posted.
template <class T, class Read>
GstPromise* promiseFor(std::shared_ptr<detail::OperationState<T>> state, Read read)
{
    struct Data {
        std::shared_ptr<detail::OperationState<T>> state;
        Read read;
    };
    return gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer p) {
            auto* data = static_cast<Data*>(p);
            if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
                internal::completeLater(data->state, Result<T>::failure("interrupted"));
                return;
            }
            const GstStructure* reply = gst_promise_get_reply(promise);
            GError* error = nullptr;
            if (reply && gst_structure_has_field(reply, "error")) {
                gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
                internal::completeLater(data->state, Result<T>::failure(error ? error->message : "failed"));
                if (error)
                    g_error_free(error);
                return;
            }
            internal::completeLater(data->state, data->read(reply));
        },
        new Data{std::move(state), std::move(read)}, [](gpointer p) { delete static_cast<Data*>(p); });
}

struct SdpMessage {
    GstSDPMessage* message = nullptr;
    explicit SdpMessage(const std::string& text)
    {
        if (text.empty() || gst_sdp_message_new(&message) != GST_SDP_OK)
            return;
        if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()), guint(text.size()), message) !=
                GST_SDP_OK ||
            gst_sdp_message_medias_len(message) == 0) {
            gst_sdp_message_free(message);
            message = nullptr;
        }
    }
    ~SdpMessage()
    {
        if (message)
            gst_sdp_message_free(message);
    }
    SdpMessage(const SdpMessage&) = delete;
    SdpMessage& operator=(const SdpMessage&) = delete;
    // Hands the message over (to a GstWebRTCSessionDescription).
    GstSDPMessage* release() { return std::exchange(message, nullptr); }
};

// peer_connection_description.cpp
std::optional<SessionDescription> readDescription(GstElement* webrtc, const char* property);
void onIceCandidateSignal(GstElement*, guint mline, gchar* candidate, SharedRef* shared);

// peer_connection_receive.cpp
void onPadAdded(GstElement* webrtc, GstPad* pad, SharedRef* shared);
GstPadProbeReturn onJitterIn(GstPad*, GstPadProbeInfo* info, gpointer data);
GstPadProbeReturn onJitterOut(GstPad*, GstPadProbeInfo* info, gpointer data);

// peer_connection_send.cpp
GstPadProbeReturn onSentPacket(GstPad*, GstPadProbeInfo*, gpointer data);

// peer_connection_liveness.cpp
void onConnectionStateSignal(GstElement* webrtc, GParamSpec*, SharedRef* shared);
GstPadProbeReturn onTransportPacket(GstPad*, GstPadProbeInfo*, gpointer data);

// peer_connection.cpp
void addProbe(GstElement* element, const char* padName, GstPadProbeType type, GstPadProbeCallback callback,
              const SharedRef& shared);

} // namespace nevlor::rtc
