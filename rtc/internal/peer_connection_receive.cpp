// The receiving chain of a peer connection: each incoming stream gets a decoder and an app sink
// that hands the newest frame to the track's renderer, and the jitter buffer and decoder are
// measured on the way.
#include <gst/app/gstappsink.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>

#include "rtc/internal/codecs.h"
#include "rtc/internal/frame_slot.h"
#include "rtc/internal/gst_util.h"
#include "rtc/internal/keyframe_requests.h"
#include "rtc/internal/peer_connection_impl.h"
#include "rtc/internal/track_impl.h"

namespace nevlor::rtc {

using internal::steadyNowUs;

namespace {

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

} // namespace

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

namespace {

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

} // namespace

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
    guint ssrcValue = 0;
    std::optional<std::uint32_t> ssrc;
    if (s) {
        gst_structure_get_int(s, "payload", &payload);
        if (gst_structure_get_uint(s, "ssrc", &ssrcValue))
            ssrc = ssrcValue;
    }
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
    (*shared)->video.setCodec(chain.mimeType, payload, ssrc);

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
    internal::paceKeyframeRequests(chain.depayloader, (*shared)->roundTrip);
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

} // namespace nevlor::rtc
