// The peer connection over webrtcbin.
//
// Threads: webrtcbin runs its signals and promise replies on its own "pc" thread, media on
// streaming threads. Every such callback copies what it needs and posts it to the UI thread,
// where the connection's Impl is found again through a weak pointer; only the receive chain (which
// must exist before the first packet) and the measurements are made on the GStreamer threads.
#include "rtc/peer_connection.h"

#include <gst/app/gstappsink.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <QDebug>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>

#include "rtc/internal/codecs.h"
#include "rtc/internal/data_channel_impl.h"
#include "rtc/internal/frame_slot.h"
#include "rtc/internal/gst_util.h"
#include "rtc/internal/measurements.h"
#include "rtc/internal/round_trip.h"
#include "rtc/internal/testing.h"
#include "rtc/internal/track_impl.h"
#include "rtc/internal/transceiver_impl.h"
#include "rtc/internal/ui_thread.h"
#include "rtc/runtime.h"

namespace nevlor::rtc {

using internal::postToUi;
using internal::steadyNowUs;

namespace {

// A peer that sends nothing for this long is reported disconnected, and then failed. Once
// connected, the viewing side receives video at the frame rate and the sharing side receives the
// viewer's RTCP reports about once a second, so silence means the peer is gone.
constexpr std::int64_t kDisconnectedAfterUs = 2'500'000;
constexpr std::int64_t kFailedAfterUs = 5'000'000;
// A connection that has not come up this long after the remote description was set is failed:
// the peer vanished while ICE and DTLS were still under way (on loopback or a LAN they take well
// under a second, through STUN a few).
constexpr std::int64_t kConnectWithinUs = 8'000'000;
constexpr int kConsentCheckMs = 250;
constexpr guint64 kRtcpIntervalNs = GST_SECOND;

// Not a standard candidate attribute: refused before it reaches the ICE agent.
bool plausibleCandidate(const std::string& text)
{
    if (text.size() > 1024 || text.rfind("candidate:", 0) != 0)
        return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// "stun:host:port" -> "stun://host:port", the form webrtcbin takes. Empty for anything else.
std::string webrtcbinStunUrl(const std::string& url)
{
    if (url.rfind("stun:", 0) != 0)
        return {};
    std::string rest = url.substr(5);
    if (rest.rfind("//", 0) == 0)
        rest = rest.substr(2);
    if (rest.empty() || rest.find_first_of("/?@ ") != std::string::npos)
        return {};
    const bool bracketed = rest.front() == '[';
    const auto colon = rest.rfind(':');
    const bool hasPort = colon != std::string::npos && (!bracketed || colon > rest.find(']'));
    return "stun://" + rest + (hasPort ? "" : ":3478");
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

std::optional<SessionDescription> readDescription(GstElement* webrtc, const char* property)
{
    GstWebRTCSessionDescription* description = nullptr;
    g_object_get(webrtc, property, &description, nullptr);
    if (!description)
        return std::nullopt;
    SessionDescription result;
    result.type = description->type == GST_WEBRTC_SDP_TYPE_ANSWER ? SdpType::answer : SdpType::offer;
    result.sdp = internal::takeString(gst_sdp_message_as_text(description->sdp));
    gst_webrtc_session_description_free(description);
    return result;
}

// The value of "a=mid:" of the index-th media section; empty when there is none.
std::string midOf(const std::string& sdp, unsigned index)
{
    SdpMessage message(sdp);
    if (!message.message || index >= gst_sdp_message_medias_len(message.message))
        return {};
    const char* mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(message.message, index), "mid");
    return mid ? mid : "";
}

std::optional<unsigned> indexOfMid(const std::string& sdp, const std::string& mid)
{
    SdpMessage message(sdp);
    if (!message.message)
        return std::nullopt;
    for (unsigned i = 0; i < gst_sdp_message_medias_len(message.message); ++i) {
        const char* found = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(message.message, i), "mid");
        if (found && mid == found)
            return i;
    }
    return std::nullopt;
}

unsigned mediaCount(const std::string& sdp)
{
    SdpMessage message(sdp);
    return message.message ? gst_sdp_message_medias_len(message.message) : 0;
}

std::string camelCase(const char* name)
{
    std::string out;
    bool up = false;
    for (const char* c = name; *c; ++c) {
        if (*c == '-') {
            up = true;
            continue;
        }
        out += up ? char(std::toupper((unsigned char)*c)) : *c;
        up = false;
    }
    return out;
}

// webrtcbin's stats structure -> reports with the standard names. Nested GStreamer structures are
// left out.
std::vector<StatsReport> convertStats(const GstStructure* all)
{
    std::vector<StatsReport> reports;
    if (!all)
        return reports;
    const int fields = gst_structure_n_fields(all);
    for (int i = 0; i < fields; ++i) {
        const char* id = gst_structure_nth_field_name(all, i);
        const GValue* value = gst_structure_get_value(all, id);
        if (!GST_VALUE_HOLDS_STRUCTURE(value))
            continue;
        const GstStructure* stat = gst_value_get_structure(value);
        StatsReport report;
        report.id = id;
        const int n = gst_structure_n_fields(stat);
        for (int k = 0; k < n; ++k) {
            const char* name = gst_structure_nth_field_name(stat, k);
            const GValue* v = gst_structure_get_value(stat, name);
            const std::string key = camelCase(name);
            if (key == "type" && G_VALUE_HOLDS_ENUM(v)) {
                GEnumClass* klass = G_ENUM_CLASS(g_type_class_ref(G_VALUE_TYPE(v)));
                GEnumValue* e = g_enum_get_value(klass, g_value_get_enum(v));
                report.type = e ? e->value_nick : "";
                g_type_class_unref(klass);
            } else if (key == "timestamp" && G_VALUE_HOLDS_DOUBLE(v)) {
                report.timestamp = g_value_get_double(v);
            } else if (key == "id") {
                continue;
            } else if (G_VALUE_HOLDS_DOUBLE(v)) {
                report.values[key] = g_value_get_double(v);
            } else if (G_VALUE_HOLDS_FLOAT(v)) {
                report.values[key] = double(g_value_get_float(v));
            } else if (G_VALUE_HOLDS_INT(v)) {
                report.values[key] = std::int64_t(g_value_get_int(v));
            } else if (G_VALUE_HOLDS_UINT(v)) {
                report.values[key] = std::int64_t(g_value_get_uint(v));
            } else if (G_VALUE_HOLDS_INT64(v)) {
                report.values[key] = std::int64_t(g_value_get_int64(v));
            } else if (G_VALUE_HOLDS_UINT64(v)) {
                report.values[key] = std::int64_t(g_value_get_uint64(v));
            } else if (G_VALUE_HOLDS_BOOLEAN(v)) {
                report.values[key] = bool(g_value_get_boolean(v));
            } else if (G_VALUE_HOLDS_STRING(v)) {
                report.values[key] = std::string(g_value_get_string(v) ? g_value_get_string(v) : "");
            } else if (G_VALUE_HOLDS_ENUM(v)) {
                GEnumClass* klass = G_ENUM_CLASS(g_type_class_ref(G_VALUE_TYPE(v)));
                GEnumValue* e = g_enum_get_value(klass, g_value_get_enum(v));
                report.values[key] = std::string(e ? e->value_nick : "");
                g_type_class_unref(klass);
            }
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

} // namespace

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

namespace {

using Weak = std::weak_ptr<PeerConnection::Impl>;

template <class Work>
void postToOwner(const SharedRef& shared, Work work)
{
    postToUi([weak = shared->owner, work = std::move(work)]() mutable {
        auto self = weak.lock();
        if (self && !self->closed)
            work(*self);
    });
}

void onIceCandidateSignal(GstElement*, guint mline, gchar* candidate, SharedRef* shared)
{
    postToOwner(*shared, [mline, text = std::string(candidate ? candidate : "")](PeerConnection::Impl& self) {
        self.localCandidate(mline, text);
    });
}

void onConnectionStateSignal(GstElement* webrtc, GParamSpec*, SharedRef* shared)
{
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    postToOwner(*shared, [state](PeerConnection::Impl& self) { self.libraryStateChanged(state); });
}

void onNewTransceiverSignal(GstElement*, GstWebRTCRTPTransceiver* transceiver, SharedRef*)
{
    // Retransmission on request for every section, sent or received.
    g_object_set(transceiver, "do-nack", TRUE, nullptr);
}

void onDataChannelSignal(GstElement*, GstWebRTCDataChannel* channel, SharedRef* shared)
{
    // Listen at once, on this thread, so that no message can slip by before the UI sees the channel.
    auto impl = DataChannel::Impl::wrap(channel);
    postToOwner(*shared, [impl](PeerConnection::Impl& self) {
        self.channels.push_back(impl);
        if (auto handler = self.onDataChannel)
            handler(std::make_shared<DataChannel>(impl));
    });
}

// Any packet from the peer (media, RTCP, DTLS, SCTP) shows that it is still there.
GstPadProbeReturn onTransportPacket(GstPad*, GstPadProbeInfo*, gpointer data)
{
    (*static_cast<SharedRef*>(data))->lastPacketUs.store(steadyNowUs(), std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onSentPacket(GstPad*, GstPadProbeInfo*, gpointer data)
{
    Shared& shared = **static_cast<SharedRef*>(data);
    const int every = shared.dropEvery.load(std::memory_order_relaxed);
    if (every > 0 && ++shared.sentPackets % std::uint64_t(every) == 0)
        return GST_PAD_PROBE_DROP;
    return GST_PAD_PROBE_OK;
}

template <class Each>
void forEachRtp(GstPadProbeInfo* info, Each each)
{
    auto one = [&](GstBuffer* buffer) {
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
            return;
        each(gst_rtp_buffer_get_timestamp(&rtp), bool(gst_rtp_buffer_get_marker(&rtp)));
        gst_rtp_buffer_unmap(&rtp);
    };
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
        one(GST_PAD_PROBE_INFO_BUFFER(info));
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            one(gst_buffer_list_get(list, i));
    }
}

GstPadProbeReturn onJitterIn(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    const auto now = steadyNowUs();
    forEachRtp(info, [&](guint32 time, bool) { (*static_cast<SharedRef*>(data))->video.packetIn(time, now); });
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onJitterOut(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    const auto now = steadyNowUs();
    forEachRtp(
        info, [&](guint32 time, bool marker) { (*static_cast<SharedRef*>(data))->video.packetOut(time, marker, now); });
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onDecodeIn(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer && GST_BUFFER_PTS_IS_VALID(buffer))
        (*static_cast<SharedRef*>(data))->video.decodeIn(GST_BUFFER_PTS(buffer), steadyNowUs());
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onDecodeOut(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer)
        (*static_cast<SharedRef*>(data))->video.decodeOut(GST_BUFFER_PTS(buffer), steadyNowUs());
    return GST_PAD_PROBE_OK;
}

void addProbe(GstElement* element, const char* padName, GstPadProbeType type, GstPadProbeCallback callback,
              const SharedRef& shared)
{
    GstPad* pad = gst_element_get_static_pad(element, padName);
    if (!pad)
        return;
    gst_pad_add_probe(pad, type, callback, new SharedRef(shared),
                      [](gpointer p) { delete static_cast<SharedRef*>(p); });
    gst_object_unref(pad);
}

// webrtcbin builds its transport and RTP elements lazily; each one is tuned or watched as it comes.
void onDeepElementAdded(GstBin*, GstBin*, GstElement* element, SharedRef* shared)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    const char* name = factory ? GST_OBJECT_NAME(factory) : "";
    const auto data = GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST;
    if (g_str_equal(name, "nicesrc")) {
        addProbe(element, "src", GstPadProbeType(data), onTransportPacket, *shared);
    } else if (g_str_equal(name, "nicesink")) {
        addProbe(element, "sink", GstPadProbeType(data), onSentPacket, *shared);
    } else if (g_str_equal(name, "rtpjitterbuffer")) {
        // Start with the first packet instead of waiting out the buffer's latency (200 ms): later
        // packets pass at once while they come in order; only a gap waits, for a retransmission.
        g_object_set(element, "faststart-min-packets", 1u, nullptr);
        addProbe(element, "sink", GstPadProbeType(data), onJitterIn, *shared);
        addProbe(element, "src", GstPadProbeType(data), onJitterOut, *shared);
    } else if (g_str_equal(name, "rtpsession")) {
        // Reports about once a second (instead of every five) keep the peer's silence check quick and
        // carry the round-trip measurement.
        g_object_set(element, "rtcp-min-interval", kRtcpIntervalNs, nullptr);
        internal::measureRoundTrip(element, (*shared)->roundTrip);
    }
}

struct SinkData {
    SharedRef shared;
    std::shared_ptr<MediaStreamTrack::Impl> track;
};

GstFlowReturn onNewSample(GstAppSink* sink, gpointer data)
{
    auto* sinkData = static_cast<SinkData*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
        auto frame = std::make_shared<VideoFrame::Impl>();
        if (gst_video_frame_map(&frame->frame, &info, buffer, GST_MAP_READ)) {
            frame->arrivedUs = steadyNowUs();
            sinkData->shared->video.frameShown(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                                               frame->arrivedUs);
            if (!sinkData->track->ended)
                if (auto slot = sinkData->track->currentSink())
                    slot->push(VideoFrame(std::move(frame)));
        } else {
            frame->frame = GstVideoFrame{};
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

std::string newId(const char* prefix)
{
    static std::atomic<int> next{0};
    return std::string(prefix) + std::to_string(++next);
}

// A new incoming stream: its decoding chain is built here, on the streaming thread, before the
// first packet needs it; the UI learns of the track afterwards.
void onPadAdded(GstElement* webrtc, GstPad* pad, SharedRef* shared)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
    if (!pipeline)
        return;
    internal::CapsRef caps(gst_pad_get_current_caps(pad));
    const GstStructure* s = caps ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    const char* encoding = s ? gst_structure_get_string(s, "encoding-name") : nullptr;
    const char* media = s ? gst_structure_get_string(s, "media") : nullptr;
    int payload = -1;
    if (s)
        gst_structure_get_int(s, "payload", &payload);
    internal::DecoderChain chain;
    if (encoding && media && g_str_equal(media, "video"))
        chain = internal::makeDecoderChain(encoding);
    if (!chain.bin) {
        // Nothing to decode it with: swallow it so the rest keeps flowing.
        GstElement* sink = internal::makeElement("fakesink");
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(pipeline), sink);
        gst_element_sync_state_with_parent(sink);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
        gst_object_unref(pipeline);
        return;
    }
    (*shared)->video.setCodec(chain.mimeType, payload);

    // No synchronising sink: a frame is shown the moment it is decoded, and only the newest is kept.
    GstElement* appsink = internal::makeElement("appsink");
    g_object_set(appsink, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE,
                 "qos", FALSE, nullptr);
    auto track = std::make_shared<MediaStreamTrack::Impl>();
    track->id = newId("remote-video-");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, new SinkData{*shared, track},
                               [](gpointer p) { delete static_cast<SinkData*>(p); });
    addProbe(chain.decoder, "sink", GST_PAD_PROBE_TYPE_BUFFER, onDecodeIn, *shared);
    addProbe(chain.decoder, "src", GST_PAD_PROBE_TYPE_BUFFER, onDecodeOut, *shared);

    gst_bin_add_many(GST_BIN(pipeline), chain.bin, appsink, nullptr);
    gst_element_link(chain.bin, appsink);
    gst_element_sync_state_with_parent(appsink);
    gst_element_sync_state_with_parent(chain.bin);
    GstPad* chainSink = gst_element_get_static_pad(chain.bin, "sink");
    gst_pad_link(pad, chainSink);
    gst_object_unref(chainSink);
    gst_object_unref(pipeline);

    gchar* padName = gst_pad_get_name(pad);
    const std::string streamId = "stream-" + internal::takeString(padName);
    postToOwner(*shared, [track, streamId](PeerConnection::Impl& self) {
        auto publicTrack = std::make_shared<MediaStreamTrack>(track);
        self.remoteTracks.push_back(publicTrack);
        TrackEvent event{publicTrack, {std::make_shared<MediaStream>(streamId, std::vector{publicTrack})}};
        if (auto handler = self.onTrack)
            handler(event);
    });
}

GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        std::string text =
            std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " + (error ? error->message : "?");
        if (error)
            g_error_free(error);
        g_free(debug);
        postToOwner(*static_cast<SharedRef*>(data), [text](PeerConnection::Impl& self) { self.pipelineError(text); });
    }
    // Nothing else is read: dropping keeps the bus from growing without a main loop.
    return GST_BUS_DROP;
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

} // namespace

bool PeerConnection::Impl::start(const Configuration& configuration)
{
    if (!registerPlugin())
        return false;
    pipeline = gst_pipeline_new(nullptr);
    webrtc = internal::makeElement("webrtcbin");
    if (!pipeline || !webrtc)
        return false;
    gst_bin_add(GST_BIN(pipeline), webrtc);
    shared->owner = weak_from_this();

    gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
    for (const auto& server : configuration.iceServers)
        for (const auto& url : server.urls)
            if (auto stun = webrtcbinStunUrl(url); !stun.empty()) {
                g_object_set(webrtc, "stun-server", stun.c_str(), nullptr);
                break;
            }

    GstWebRTCICE* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        // UDP only (there is no TURN server to reach over TCP), no UPnP port mapping.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
            g_object_set(ice, "ice-tcp", FALSE, nullptr);
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
            GObject* agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                g_object_set(agent, "upnp", FALSE, nullptr);
                g_object_unref(agent);
            }
        }
        // NEVLOR_ICE_ADDRESSES limits gathering to the listed local addresses (tests on one machine
        // use 127.0.0.1, which libnice otherwise leaves out).
        if (const char* addresses = std::getenv("NEVLOR_ICE_ADDRESSES")) {
            std::stringstream list(addresses);
            std::string address;
            while (std::getline(list, address, ','))
                if (!address.empty()) {
                    gboolean added = FALSE;
                    g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
                }
        }
        gst_object_unref(ice);
    }

    auto connect = [&](gpointer instance, const char* signal, auto callback) {
        signalIds.push_back(internal::connectWithData(instance, signal, callback, shared));
    };
    connect(webrtc, "on-ice-candidate", onIceCandidateSignal);
    connect(webrtc, "notify::connection-state", onConnectionStateSignal);
    connect(webrtc, "on-new-transceiver", onNewTransceiverSignal);
    connect(webrtc, "on-data-channel", onDataChannelSignal);
    connect(webrtc, "pad-added", onPadAdded);
    connect(webrtc, "deep-element-added", onDeepElementAdded);

    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, onBusMessage, new SharedRef(shared),
                             [](gpointer p) { delete static_cast<SharedRef*>(p); });
    gst_object_unref(bus);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return false;

    consentTimer = std::make_unique<QTimer>();
    consentTimer->setInterval(kConsentCheckMs);
    QObject::connect(consentTimer.get(), &QTimer::timeout, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->consentTick();
    });
    return true;
}

void PeerConnection::Impl::close()
{
    if (closed)
        return;
    closed = true;
    reported = PeerConnectionState::closed;
    // close() may run inside the timer's own timeout (a failed check hangs up): delete it later.
    if (consentTimer) {
        consentTimer->stop();
        consentTimer.release()->deleteLater();
    }
    for (auto& weak : channels)
        if (auto channel = weak.lock())
            channel->detach();
    for (auto& track : remoteTracks)
        track->impl()->setSink(nullptr);
    for (auto& [weak, fail] : pending)
        if (!weak.expired())
            fail("connection closed");
    pending.clear();
    if (webrtc)
        for (gulong id : signalIds)
            g_signal_handler_disconnect(webrtc, id);
    signalIds.clear();
    if (pipeline) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    pipeline = webrtc = nullptr;
    senders.clear();
    onIceCandidate = nullptr;
    onConnectionStateChange = nullptr;
    onTrack = nullptr;
    onDataChannel = nullptr;
}

void PeerConnection::Impl::localCandidate(unsigned mline, const std::string& candidate)
{
    if (candidate.empty())
        return;
    IceCandidate out{candidate, std::nullopt, int(mline)};
    if (auto local = readDescription(webrtc, "local-description")) {
        std::string mid = midOf(local->sdp, mline);
        if (!mid.empty())
            out.sdpMid = mid;
    }
    if (auto handler = onIceCandidate)
        handler(out);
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
        // The first keyframe may have been encoded before DTLS was up and been dropped.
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

void PeerConnection::Impl::requestKeyframes()
{
    for (auto& sender : senders) {
        if (!sender->encoder)
            continue;
        GstPad* src = gst_element_get_static_pad(sender->encoder, "src");
        gst_pad_send_event(src, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(src);
    }
}

// Once the answer is known, each sending section gets the encoder of the codec it settled on: the
// first codec of the answer's section that this side can send.
void PeerConnection::Impl::startSenders()
{
    auto local = readDescription(webrtc, "current-local-description");
    auto remote = readDescription(webrtc, "current-remote-description");
    if (!local || !remote)
        return;
    const std::string& answer = local->type == SdpType::answer ? local->sdp : remote->sdp;
    SdpMessage message(answer);
    if (!message.message)
        return;
    for (auto& sender : senders) {
        if (sender->sending)
            continue;
        guint index = G_MAXUINT;
        g_object_get(sender->transceiver, "mlineindex", &index, nullptr);
        if (index >= gst_sdp_message_medias_len(message.message))
            continue;
        const GstSDPMedia* media = gst_sdp_message_get_media(message.message, index);
        if (gst_sdp_media_get_port(media) == 0)
            continue; // refused by the peer
        for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
            const int pt = std::atoi(gst_sdp_media_get_format(media, f));
            internal::CapsRef caps(gst_sdp_media_get_caps_from_media(media, pt));
            const GstStructure* s = caps ? gst_caps_get_structure(caps.get(), 0) : nullptr;
            const char* encoding = s ? gst_structure_get_string(s, "encoding-name") : nullptr;
            if (!encoding)
                continue;
            const auto* codec = internal::sendableCodec(encoding);
            const bool offered = codec && std::any_of(sender->preferences.begin(), sender->preferences.end(),
                                                      [&](const auto& c) { return c.name == codec->name; });
            if (!offered)
                continue;
            startSender(*sender, "video/" + codec->name, pt);
            break;
        }
    }
}

void PeerConnection::Impl::startSender(RtpTransceiver::Impl& sender, const std::string& mimeType, int payloadType)
{
    sender.negotiatedMimeType = mimeType;
    sender.negotiatedPayloadType = payloadType;
    sender.sending = true;
    auto& track = *sender.track->impl();
    if (track.ended || !track.capture)
        return;
    const auto* codec = internal::sendableCodec(internal::encodingNameOf(mimeType));
    if (!codec)
        return;

    GstElement* source = gst_bin_new(nullptr);
    GstElement* grab = internal::makeElement("ximagesrc");
    if (!track.displayName.empty())
        g_object_set(grab, "display-name", track.displayName.c_str(), nullptr);
    // Polling the whole screen at the frame rate costs less than following XDamage here.
    g_object_set(grab, "use-damage", FALSE, "show-pointer", TRUE, "startx", guint(track.screen.x), "starty",
                 guint(track.screen.y), "endx", guint(track.screen.x + track.screen.width - 1), "endy",
                 guint(track.screen.y + track.screen.height - 1), nullptr);
    GstElement* rate = internal::makeElement("capsfilter");
    const int fps = std::max(1, int(track.frameRate + 0.5));
    internal::CapsRef rateCaps(gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, fps, 1, nullptr));
    g_object_set(rate, "caps", rateCaps.get(), nullptr);
    GstElement* convert = internal::makeElement("videoconvert");
    g_object_set(convert, "n-threads", internal::kConvertThreads, nullptr);
    GstElement* format = internal::makeElement("capsfilter");
    internal::CapsRef formatCaps(gst_caps_from_string("video/x-raw,format=I420"));
    g_object_set(format, "caps", formatCaps.get(), nullptr);
    gst_bin_add_many(GST_BIN(source), grab, rate, convert, format, nullptr);
    gst_element_link_many(grab, rate, convert, format, nullptr);
    GstPad* formatSrc = gst_element_get_static_pad(format, "src");
    gst_element_add_pad(source, gst_ghost_pad_new("src", formatSrc));
    gst_object_unref(formatSrc);

    auto chain =
        internal::makeEncoderChain(*codec, payloadType, track.screen.width, track.screen.height, track.frameRate);
    gst_bin_add_many(GST_BIN(pipeline), source, chain.bin, nullptr);
    gst_element_link(source, chain.bin);
    GstPad* chainSrc = gst_element_get_static_pad(chain.bin, "src");
    if (gst_pad_link(chainSrc, sender.sinkPad) != GST_PAD_LINK_OK)
        qWarning() << "rtc: cannot link the video sender";
    gst_object_unref(chainSrc);
    gst_element_sync_state_with_parent(chain.bin);
    gst_element_sync_state_with_parent(source);
    sender.source = source;
    sender.encoder = chain.encoder;
    sender.encoderChain = chain.bin;

    // Stopping the track stops grabbing; the connection itself stays up.
    track.stopHooks.push_back([weak = weak_from_this(), source] {
        auto self = weak.lock();
        if (!self || self->closed)
            return;
        // A frame may be stuck downstream (a connection that never came up holds it back); flushing
        // releases it, so the state change below does not wait on its stream lock forever.
        if (GstPad* src = gst_element_get_static_pad(source, "src")) {
            gst_pad_push_event(src, gst_event_new_flush_start());
            gst_object_unref(src);
        }
        gst_element_set_locked_state(source, TRUE);
        gst_element_set_state(source, GST_STATE_NULL);
    });
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<PeerConnection> PeerConnection::create(const Configuration& configuration)
{
    auto impl = std::make_shared<Impl>();
    if (!impl->start(configuration))
        return nullptr;
    return std::shared_ptr<PeerConnection>(new PeerConnection(impl));
}

PeerConnection::PeerConnection(std::shared_ptr<Impl> impl)
    : _d(std::move(impl))
{}
PeerConnection::~PeerConnection() { _d->close(); }

PeerConnectionState PeerConnection::connectionState() const { return _d->reported; }

void PeerConnection::onIceCandidate(std::function<void(const IceCandidate&)> handler)
{
    if (!_d->closed)
        _d->onIceCandidate = std::move(handler);
}
void PeerConnection::onConnectionStateChange(std::function<void(PeerConnectionState)> handler)
{
    if (!_d->closed)
        _d->onConnectionStateChange = std::move(handler);
}
void PeerConnection::onTrack(std::function<void(const TrackEvent&)> handler)
{
    if (!_d->closed)
        _d->onTrack = std::move(handler);
}
void PeerConnection::onDataChannel(std::function<void(std::shared_ptr<DataChannel>)> handler)
{
    if (!_d->closed)
        _d->onDataChannel = std::move(handler);
}

std::shared_ptr<DataChannel> PeerConnection::createDataChannel(const std::string& label)
{
    if (_d->closed)
        return nullptr;
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(_d->webrtc, "create-data-channel", label.c_str(), nullptr, &channel);
    if (!channel)
        return nullptr;
    auto impl = DataChannel::Impl::wrap(channel);
    gst_object_unref(channel);
    _d->channels.push_back(impl);
    return std::make_shared<DataChannel>(impl);
}

std::shared_ptr<RtpTransceiver> PeerConnection::addTransceiver(std::shared_ptr<MediaStreamTrack> track,
                                                               TransceiverDirection direction,
                                                               std::vector<std::shared_ptr<MediaStream>>)
{
    if (_d->closed || !track || track->kind() != "video")
        return nullptr;
    if (direction != TransceiverDirection::sendOnly && direction != TransceiverDirection::sendRecv)
        return nullptr;
    if (internal::sendableCodecs().empty())
        return nullptr;
    auto impl = std::make_shared<RtpTransceiver::Impl>();
    impl->sinkPad = gst_element_request_pad_simple(_d->webrtc, "sink_%u");
    if (!impl->sinkPad)
        return nullptr;
    g_object_get(impl->sinkPad, "transceiver", &impl->transceiver, nullptr);
    if (!impl->transceiver)
        return nullptr;
    impl->direction = TransceiverDirection::sendOnly;
    g_object_set(impl->transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "do-nack", TRUE,
                 nullptr);
    impl->track = std::move(track);
    impl->preferences = internal::sendableCodecs();
    impl->applyPreferences();
    _d->senders.push_back(impl);
    return std::make_shared<RtpTransceiver>(impl);
}

Operation<SessionDescription> PeerConnection::createOffer()
{
    if (_d->closed)
        return _d->failed<SessionDescription>("connection closed");
    auto state = _d->keepPending(internal::newOperation<SessionDescription>());
    GstPromise* promise = promiseFor(state, [](const GstStructure* reply) {
        GstWebRTCSessionDescription* offer = nullptr;
        if (!reply || !gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr) ||
            !offer)
            return Result<SessionDescription>::failure("no offer");
        SessionDescription description{SdpType::offer, internal::takeString(gst_sdp_message_as_text(offer->sdp))};
        gst_webrtc_session_description_free(offer);
        return Result<SessionDescription>::success(std::move(description));
    });
    g_signal_emit_by_name(_d->webrtc, "create-offer", nullptr, promise);
    gst_promise_unref(promise);
    return Operation<SessionDescription>(state);
}

Operation<SessionDescription> PeerConnection::createAnswer()
{
    if (_d->closed)
        return _d->failed<SessionDescription>("connection closed");
    auto state = _d->keepPending(internal::newOperation<SessionDescription>());
    GstPromise* promise = promiseFor(state, [](const GstStructure* reply) {
        GstWebRTCSessionDescription* answer = nullptr;
        if (!reply || !gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr) ||
            !answer)
            return Result<SessionDescription>::failure("no answer");
        SessionDescription description{SdpType::answer, internal::takeString(gst_sdp_message_as_text(answer->sdp))};
        gst_webrtc_session_description_free(answer);
        return Result<SessionDescription>::success(std::move(description));
    });
    g_signal_emit_by_name(_d->webrtc, "create-answer", nullptr, promise);
    gst_promise_unref(promise);
    return Operation<SessionDescription>(state);
}

namespace {

Operation<void> setDescription(PeerConnection::Impl& d, const SessionDescription& description, const char* action)
{
    if (d.closed)
        return d.failed<void>("connection closed");
    SdpMessage message(description.sdp);
    if (!message.message)
        return d.failed<void>("malformed SDP");
    auto state = d.keepPending(internal::newOperation<void>());
    // Once the description is in place, the sending sections may start (posted after the result,
    // through the same queue, so the caller's continuation runs first).
    auto outcome = internal::newOperation<void>();
    auto* raw = gst_webrtc_session_description_new(description.type == SdpType::answer ? GST_WEBRTC_SDP_TYPE_ANSWER
                                                                                       : GST_WEBRTC_SDP_TYPE_OFFER,
                                                   message.release());
    GstPromise* promise = promiseFor(outcome, [](const GstStructure*) { return Result<void>::success(); });
    Operation<void>(outcome).then([state, weak = d.weak_from_this()](Result<void> result) {
        if (auto self = weak.lock(); self && !self->closed && result)
            self->startSenders();
        state->complete(result);
    });
    g_signal_emit_by_name(d.webrtc, action, raw, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(raw);
    return Operation<void>(state);
}

} // namespace

Operation<void> PeerConnection::setLocalDescription(const SessionDescription& description)
{
    return setDescription(*_d, description, "set-local-description");
}

Operation<void> PeerConnection::setRemoteDescription(const SessionDescription& description)
{
    if (!_d->closed && !_d->remoteSetUs) {
        _d->remoteSetUs = steadyNowUs();
        if (_d->consentTimer)
            _d->consentTimer->start(); // from now on the connection must come up in time
    }
    return setDescription(*_d, description, "set-remote-description");
}

Operation<void> PeerConnection::addIceCandidate(const IceCandidate& candidate)
{
    if (_d->closed)
        return _d->failed<void>("connection closed");
    auto remote = readDescription(_d->webrtc, "remote-description");
    if (!remote)
        return _d->failed<void>("no remote description");
    std::string text = candidate.candidate;
    if (text.rfind("a=", 0) == 0)
        text = text.substr(2);
    if (!plausibleCandidate(text))
        return _d->failed<void>("malformed candidate");
    std::optional<unsigned> index;
    if (candidate.sdpMLineIndex && *candidate.sdpMLineIndex >= 0)
        index = unsigned(*candidate.sdpMLineIndex);
    else if (candidate.sdpMid)
        index = indexOfMid(remote->sdp, *candidate.sdpMid);
    if (!index || *index >= mediaCount(remote->sdp))
        return _d->failed<void>("candidate for no media section");
    g_signal_emit_by_name(_d->webrtc, "add-ice-candidate", guint(*index), text.c_str());
    auto state = internal::newOperation<void>();
    internal::completeLater(state, Result<void>::success());
    return Operation<void>(state);
}

std::optional<SessionDescription> PeerConnection::localDescription() const
{
    if (_d->closed)
        return std::nullopt;
    return readDescription(_d->webrtc, "local-description");
}

std::optional<SessionDescription> PeerConnection::remoteDescription() const
{
    if (_d->closed)
        return std::nullopt;
    return readDescription(_d->webrtc, "remote-description");
}

namespace {

// webrtcbin's report, completed with what the layer measures: frame rate, size, decoding and
// jitter-buffer figures and the codec of incoming video; the round-trip time and the types of the
// selected pair's candidates (webrtcbin 1.22 reports them swapped).
void completeStats(std::vector<StatsReport>& reports, Shared& shared)
{
    const auto video = shared.video.snapshot(steadyNowUs());
    std::map<std::string, StatsReport*> byId;
    for (auto& report : reports)
        byId[report.id] = &report;
    for (auto& report : reports) {
        if (report.type != "inbound-rtp")
            continue;
        auto kind = report.text("kind");
        if (kind && *kind != "video")
            continue;
        if (video.mimeType.empty())
            continue;
        report.values["kind"] = std::string("video");
        report.values["framesPerSecond"] = video.framesPerSecond;
        report.values["frameWidth"] = std::int64_t(video.width);
        report.values["frameHeight"] = std::int64_t(video.height);
        report.values["framesDecoded"] = std::int64_t(video.framesDecoded);
        report.values["totalDecodeTime"] = video.totalDecodeTime;
        report.values["jitterBufferDelay"] = video.jitterBufferDelay;
        report.values["jitterBufferEmittedCount"] = std::int64_t(video.jitterBufferEmittedCount);
        auto codecId = report.text("codecId");
        StatsReport* codec = codecId && byId.count(*codecId) ? byId[*codecId] : nullptr;
        if (codec) {
            codec->values["mimeType"] = video.mimeType;
        } else {
            StatsReport added;
            added.id = "codec-inbound-" + std::to_string(video.payloadType);
            added.type = "codec";
            added.timestamp = report.timestamp;
            added.values["mimeType"] = video.mimeType;
            added.values["payloadType"] = std::int64_t(video.payloadType);
            added.values["clockRate"] = std::int64_t(90000);
            report.values["codecId"] = added.id;
            reports.push_back(std::move(added));
            byId.clear();
            for (auto& r : reports)
                byId[r.id] = &r;
        }
        break;
    }

    // The selected pair: webrtcbin names its candidates right but gives each the other's type, and
    // reports neither the pair's state nor its nomination.
    std::string selected;
    for (auto& report : reports)
        if (report.type == "transport")
            selected = report.text("selectedCandidatePairId").value_or(selected);
    for (auto& report : reports) {
        if (report.type != "candidate-pair")
            continue;
        if (auto local = report.text("localCandidateId"); local && byId.count(*local))
            byId[*local]->type = "local-candidate";
        if (auto remote = report.text("remoteCandidateId"); remote && byId.count(*remote))
            byId[*remote]->type = "remote-candidate";
        if (report.id == selected && shared.connected) {
            report.values["state"] = std::string("succeeded");
            report.values["nominated"] = true;
            if (const auto rtt = shared.roundTrip->lastUs.load(); rtt > 0)
                report.values["currentRoundTripTime"] = double(rtt) / 1e6;
        }
    }
}

} // namespace

Operation<std::vector<StatsReport>> PeerConnection::getStats()
{
    using Reports = std::vector<StatsReport>;
    if (_d->closed)
        return _d->failed<Reports>("connection closed");
    auto state = _d->keepPending(internal::newOperation<Reports>());
    GstPromise* promise = promiseFor(state, [shared = _d->shared](const GstStructure* reply) {
        auto reports = convertStats(reply);
        completeStats(reports, *shared);
        return Result<Reports>::success(std::move(reports));
    });
    g_signal_emit_by_name(_d->webrtc, "get-stats", nullptr, promise);
    gst_promise_unref(promise);
    return Operation<Reports>(state);
}

void PeerConnection::close() { _d->close(); }

void PeerConnectionTesting::dropEveryNthSentPacket(PeerConnection& pc, int n) { pc._d->shared->dropEvery = n; }

} // namespace nevlor::rtc
