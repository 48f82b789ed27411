// The sending chain of a peer connection: each sending section, once the answer settles its codec,
// grabs the screen, converts and encodes it into webrtcbin's sink pad.
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <QDebug>
#include <algorithm>
#include <cstdlib>

#include "rtc/internal/codecs.h"
#include "rtc/internal/gst_util.h"
#include "rtc/internal/peer_connection_impl.h"
#include "rtc/internal/testing.h"
#include "rtc/internal/track_impl.h"
#include "rtc/pipewire/pipewire_source.h"
#include "rtc/x11/change_source.h"

namespace nevlor::rtc {

GstPadProbeReturn onSentPacket(GstPad*, GstPadProbeInfo*, gpointer data)
{
    Shared& shared = **static_cast<SharedRef*>(data);
    const int every = shared.dropEvery.load(std::memory_order_relaxed);
    if (every > 0 && ++shared.sentPackets % std::uint64_t(every) == 0)
        return GST_PAD_PROBE_DROP;
    return GST_PAD_PROBE_OK;
}

namespace {

GstPadProbeReturn onEncodedFrame(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer && !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
        ++(*static_cast<SharedRef*>(data))->keyFramesEncoded;
    return GST_PAD_PROBE_OK;
}

} // namespace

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

    // Frames come when the screen changes, converted to I420 as they are copied: from the X server,
    // or from the compositor's PipeWire stream.
    const auto& area = track.screen;
    const double maxFrameRate = std::max(1.0, track.frameRate);
    // Which frame, when: the capture, the encoder and the rate control all tell the one schedule.
    auto schedule = std::make_shared<internal::FrameSchedule>(
        internal::FrameSchedule::Settings{area.width, area.height, maxFrameRate});
    const bool pipeWire = track.pipeWireFd >= 0;
    GstElement* source =
        pipeWire ? internal::makePipeWireSource(
                       {track.pipeWireFd, track.pipeWireNode, area.width, area.height, maxFrameRate, schedule})
                 : internal::makeChangeSource(
                       {track.displayName, {area.x, area.y, area.width, area.height}, maxFrameRate, schedule});

    auto chain =
        internal::makeEncoderChain(*codec, payloadType, track.screen.width, track.screen.height, track.frameRate);
    // The packets leave at the target's pace rather than in one burst per frame (see pacer.h).
    GstElement* pacer = internal::makeElement("identity");
    g_object_set(pacer, "signal-handoffs", TRUE, "silent", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, chain.bin, pacer, nullptr);
    gst_element_link_many(source, chain.bin, pacer, nullptr);
    GstPad* pacerSrc = gst_element_get_static_pad(pacer, "src");
    if (gst_pad_link(pacerSrc, sender.sinkPad) != GST_PAD_LINK_OK)
        qWarning() << "rtc: cannot link the video sender";
    gst_object_unref(pacerSrc);
    gst_element_sync_state_with_parent(pacer);
    gst_element_sync_state_with_parent(chain.bin);
    gst_element_sync_state_with_parent(source);
    sender.source = source;
    sender.encoder = chain.encoder;
    sender.encoderChain = chain.bin;
    if (pipeWire)
        internal::followEncoder(schedule, chain.encoder, area.width, area.height);
    else
        internal::followEncoder(source, chain.encoder); // it also follows a move to another monitor
    // Keyframes leaving the encoder, for the statistics (keyFramesEncoded).
    addProbe(chain.encoder, "src", GST_PAD_PROBE_TYPE_BUFFER, onEncodedFrame, shared);
    shared->sendRate->attach(chain.bin, *codec->encoder, chain.encoder, std::move(schedule));
    shared->sendRate->pace(pacer);

    // Switching the track's screen moves the capture; the encoder follows the new caps. A PipeWire
    // stream is the one monitor the person chose in the system's dialog: it does not move.
    if (!pipeWire)
        track.screenHooks.push_back([weak = weak_from_this(), source](const ScreenSource& screen) {
            auto self = weak.lock();
            if (self && !self->closed)
                internal::setChangeSourceArea(source, {screen.x, screen.y, screen.width, screen.height});
        });
    // Stopping the track stops grabbing; the connection itself stays up.
    track.stopHooks.push_back([weak = weak_from_this(), source, pipeWire] {
        auto self = weak.lock();
        if (!self || self->closed)
            return;
        if (pipeWire)
            internal::stopPipeWireWatch(source);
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

void PeerConnectionTesting::dropEveryNthSentPacket(PeerConnection& pc, int n) { pc._d->shared->dropEvery = n; }

} // namespace nevlor::rtc
