// The peer connection over webrtcbin: this file builds the pipeline and closes it, and holds the
// handlers and the data channels. How the work is split over GStreamer's threads and the UI
// thread, and which file holds each other concern: rtc/internal/peer_connection_impl.h.
#include "rtc/peer_connection.h"

#include <gst/webrtc/webrtc.h>

#include <QDebug>
#include <QTimer>
#include <cstdlib>
#include <sstream>

#include "rtc/internal/gst_util.h"
#include "rtc/internal/ice_urls.h"
#include "rtc/internal/peer_connection_impl.h"
#include "rtc/internal/round_trip.h"
#include "rtc/internal/track_impl.h"
#include "rtc/runtime.h"

namespace nevlor::rtc {

namespace {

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

// The first STUN URL (webrtcbin takes one), every TURN URL (UDP, TCP and TLS), and the transport policy.
void addIceServers(GstElement* webrtc, const Configuration& configuration)
{
    bool stunSet = false;
    for (const auto& server : configuration.iceServers)
        for (const auto& url : server.urls) {
            if (auto stun = webrtcbinStunUrl(url); !stun.empty() && !stunSet) {
                g_object_set(webrtc, "stun-server", stun.c_str(), nullptr);
                stunSet = true;
            } else if (auto turn = internal::webrtcbinTurnUrl(url, server.username, server.credential); !turn.empty()) {
                gboolean added = FALSE;
                g_signal_emit_by_name(webrtc, "add-turn-server", turn.c_str(), &added);
                if (!added)
                    qWarning("webrtcbin refused the TURN server %s", url.c_str());
            }
        }
    if (configuration.iceTransportPolicy == IceTransportPolicy::relay)
        gst_util_set_object_arg(G_OBJECT(webrtc), "ice-transport-policy", "relay");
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
        (*shared)->repair->receiveWith(element);
        addProbe(element, "sink", GstPadProbeType(data), onJitterIn, *shared);
        addProbe(element, "src", GstPadProbeType(data), onJitterOut, *shared);
    } else if (g_str_equal(name, "rtprtxsend")) {
        (*shared)->repair->sendWith(element);
    } else if (g_str_equal(name, "rtprtxreceive")) {
        (*shared)->repair->receiveRepairWith(element);
    } else if (g_str_equal(name, "rtpsession")) {
        // Reports about four times a second (instead of every five seconds): they carry the round-trip
        // measurement and the loss the rate controller follows (a rise in the queue is seen within a
        // quarter of a second instead of a second or more later), and keep the peer's silence check quick.
        // About 5 kbit/s each way.
        // RTCP's share of the link is set high enough that this interval, not the share, spaces the
        // reports (the share alone spaced them 0.5 to 1 s apart), so that a retransmission request
        // that cannot leave at once waits at most one interval. A repair stream's first packet is
        // accepted at once instead of after a second one (probation), which may come much later.
        g_object_set(element, "rtcp-min-interval", kRtcpIntervalNs, "rtcp-fraction", kRtcpBytesPerSecond, "probation",
                     0u, nullptr);
        internal::measureRoundTrip(element, (*shared)->roundTrip);
        internal::followReceiverReports(element, (*shared)->sendRate);
    }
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

} // namespace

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
    addIceServers(webrtc, configuration);

    GstWebRTCICE* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        // No TCP host candidates (TURN over TCP and TLS works without them), no UPnP port mapping.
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
    // After webrtcbin's own handler, which leaves retransmission off for our streams.
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin")) {
        g_signal_connect_after(rtpbin, "new-jitterbuffer",
                               G_CALLBACK(+[](GstElement*, GstElement* jitterBuffer, guint, guint, gpointer) {
                                   internal::requestRetransmissions(jitterBuffer);
                               }),
                               nullptr);
        gst_object_unref(rtpbin);
    }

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
    shared->sendRate->detach();
    shared->repair->detach();
    senders.clear();
    onIceCandidate = nullptr;
    onConnectionStateChange = nullptr;
    onTrack = nullptr;
    onDataChannel = nullptr;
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

void PeerConnection::close() { _d->close(); }

} // namespace nevlor::rtc
