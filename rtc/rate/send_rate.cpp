#include "rtc/rate/send_rate.h"

#include <gst/rtp/gstrtcpbuffer.h>

#include <algorithm>
#include <cmath>

#include "rtc/internal/codecs.h"
#include "rtc/internal/round_trip.h"
#include "rtc/internal/ui_thread.h"

namespace nevlor::rtc::internal {
namespace {

using Ref = std::shared_ptr<SendRate>;

// The middle 32 bits of the NTP time now, the clock RTCP's sender reports are stamped with.
std::uint32_t ntpMiddleNow()
{
    const std::int64_t us = g_get_real_time();
    const std::uint64_t seconds = std::uint64_t(us / 1'000'000) + 2'208'988'800ULL;
    const std::uint64_t fraction = (std::uint64_t(us % 1'000'000) << 32) / 1'000'000;
    return std::uint32_t(((seconds & 0xffff) << 16) | (fraction >> 16));
}

void onReceivingRtcp(GObject*, GstBuffer* buffer, Ref* rate)
{
    GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
    if (!buffer || !gst_rtcp_buffer_map(buffer, GST_MAP_READ, &rtcp))
        return;
    const std::int64_t now = steadyNowUs();
    bool reported = false;
    GstRTCPPacket packet;
    for (bool more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more;
         more = gst_rtcp_packet_move_to_next(&packet)) {
        const GstRTCPType type = gst_rtcp_packet_get_type(&packet);
        if (type != GST_RTCP_TYPE_SR && type != GST_RTCP_TYPE_RR)
            continue;
        const guint blocks = gst_rtcp_packet_get_rb_count(&packet);
        for (guint i = 0; i < blocks; ++i) {
            guint32 ssrc = 0, highest = 0, jitter = 0, lsr = 0, dlsr = 0;
            guint8 fraction = 0;
            gint32 lost = 0;
            gst_rtcp_packet_get_rb(&packet, i, &ssrc, &fraction, &lost, &highest, &jitter, &lsr, &dlsr);
            RateFeedback feedback;
            feedback.atUs = now;
            feedback.lossFraction = double(fraction) / 256.0;
            feedback.highestSequence = std::int64_t(highest);
            if (lsr != 0) {
                // Round trip = now - the sender report's time - how long the receiver held it (1/65536 s).
                const std::uint32_t units = ntpMiddleNow() - lsr - dlsr;
                if (units < 0x80000000u)
                    feedback.rttUs = std::int64_t(units) * 1'000'000 / 65536;
            }
            (*rate)->onFeedback(feedback);
            reported = true;
        }
    }
    gst_rtcp_buffer_unmap(&rtcp);
    // A receiver that asks for keyframes sends its RTCP early, and rtpsession then sends a minimal
    // compound without report blocks, over and over while the picture is broken: exactly when the
    // path is overloaded. The round trip of our own ping still comes with every compound, so the
    // delay controller hears of the queue.
    if (!reported) {
        RateFeedback feedback;
        feedback.atUs = now;
        (*rate)->onFeedback(feedback);
    }
}

GstPadProbeReturn onSentRtp(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto rate = static_cast<std::weak_ptr<SendRate>*>(data)->lock();
    if (!rate)
        return GST_PAD_PROBE_OK;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        rate->countSent(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            rate->countSent(gst_buffer_get_size(gst_buffer_list_get(list, i)));
    }
    return GST_PAD_PROBE_OK;
}

void onPacerHandoff(GstElement*, GstBuffer* buffer, gpointer data)
{
    auto rate = static_cast<std::weak_ptr<SendRate>*>(data)->lock();
    if (!rate || !buffer)
        return;
    // The streaming thread waits: the encoder's next frame waits with it, and the leaky queue before
    // the encoder drops what the capture gives meanwhile.
    if (const std::int64_t wait = rate->pacingDelayUs(gst_buffer_get_size(buffer)); wait > 0)
        g_usleep(gulong(wait));
}

} // namespace

SendRate::SendRate(std::shared_ptr<RoundTrip> roundTrip)
    : _roundTrip(std::move(roundTrip))
{}

SendRate::~SendRate() { detach(); }

RateController::Limits SendRate::limitsFor(int width, int height)
{
    const double pixels = double(width) * height;
    RateController::Limits limits;
    // About 0.05 bit per pixel and frame at 60 fps (6.2 Mbit/s at 1080p), 0.3 bit per pixel and second at the floor.
    limits.ceilingKbps = std::clamp(int(pixels * 60 * 0.05 / 1000), 1000, 8000);
    limits.floorKbps = std::clamp(int(pixels * 0.3 / 1000), 100, 600);
    // The start: below most uplinks (the controller raises it quickly while the path shows no queue), so
    // that the first round trips measure the empty path rather than a queue the start itself filled.
    limits.startKbps =
        std::clamp(int(pixels * 30 * 0.07 / 1000), limits.floorKbps, std::min(limits.ceilingKbps, kStartKbps));
    return limits;
}

int SendRate::qualityCeilingFor(int width, int height)
{
    // What a 30 fps picture of this size needs (0.07 bit per pixel), at most 2.5 Mbit/s.
    const double pixels = double(width) * height;
    return std::clamp(int(pixels * 30 * 0.07 / 1000), limitsFor(width, height).floorKbps, 2500);
}

void SendRate::attach(GstElement* chain, const EncoderEntry& entry, GstElement* encoder,
                      std::shared_ptr<FrameSchedule> schedule)
{
    std::lock_guard lock(_mutex);
    const FrameSchedule::Settings screen = schedule->settings();
    _controller = std::make_unique<RateController>(limitsFor(screen.width, screen.height));
    _qualityCeilingKbps = qualityCeilingFor(screen.width, screen.height);
    _encoder = GST_ELEMENT(gst_object_ref(encoder));
    _entry = &entry;
    _schedule = std::move(schedule);
    _appliedKbps = 0;
    _appliedFrameRate = _schedule->frameRate();
    {
        // The capture's first frame, a keyframe, is often encoded before DTLS is up; webrtcbin
        // sends it if DTLS is up by the time it leaves, and it is the first picture then.
        std::lock_guard pacerLock(_pacerMutex);
        _pacer.letThrough(std::size_t(_controller->targetKbps() * kFirstKeyframeMs / 8.0 * 1.1));
    }
    if (GstPad* src = gst_element_get_static_pad(chain, "src")) {
        gst_pad_add_probe(src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onSentRtp,
                          new std::weak_ptr<SendRate>(weak_from_this()),
                          [](gpointer p) { delete static_cast<std::weak_ptr<SendRate>*>(p); });
        gst_object_unref(src);
    }
    apply();
}

void SendRate::pace(GstElement* pacer)
{
    g_signal_connect_data(
        pacer, "handoff", G_CALLBACK(onPacerHandoff), new std::weak_ptr<SendRate>(weak_from_this()),
        [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<SendRate>*>(p); }, GConnectFlags(0));
}

void SendRate::letKeyframeThrough()
{
    std::lock_guard lock(_mutex);
    if (!_controller)
        return;
    // x264's is bounded by its buffer (200 ms of the rate); libvpx's first keyframe at 1080p took
    // 49 kB at the start's 800 kbit/s (400 ms of it) although bounded alike. Headers on top.
    const auto bytes = std::size_t(_controller->targetKbps() * kFirstKeyframeMs / 8.0 * 1.1);
    std::lock_guard pacerLock(_pacerMutex);
    _pacer.letThrough(bytes);
}

std::int64_t SendRate::pacingDelayUs(std::size_t bytes)
{
    std::lock_guard lock(_pacerMutex);
    return _pacer.delayUs(steadyNowUs(), bytes);
}

void SendRate::detach()
{
    std::lock_guard lock(_mutex);
    if (_encoder)
        gst_object_unref(_encoder);
    _encoder = nullptr;
    _entry = nullptr;
    _schedule.reset();
}

void SendRate::onFeedback(RateFeedback feedback)
{
    std::lock_guard lock(_mutex);
    if (!_controller)
        return;
    const std::uint64_t sent = _sentBytes.load();
    if (_lastFeedbackUs > 0 && feedback.atUs - _lastFeedbackUs >= 100'000) {
        feedback.sentKbps =
            double(sent - _sentAtLastFeedback) * 8.0 / 1000.0 / (double(feedback.atUs - _lastFeedbackUs) / 1e6);
    }
    if (_lastFeedbackUs == 0 || feedback.atUs - _lastFeedbackUs >= 100'000) {
        _sentAtLastFeedback = sent;
        _lastFeedbackUs = feedback.atUs;
    }
    if (_schedule) {
        feedback.frameIntervalMs = _schedule->frameIntervalMs();
        if (feedback.sentKbps)
            _schedule->noteSent(*feedback.sentKbps, _controller->targetKbps());
    }
    if (!feedback.rttUs && _roundTrip && _roundTrip->lastUs.load() > 0)
        feedback.rttUs = _roundTrip->lastUs.load();
    _controller->onFeedback(feedback);
    apply(); // the target, or whether the frames it affords are needed, may have changed
}

void SendRate::apply()
{
    if (!_controller || !_encoder || !_schedule)
        return;
    const int target = _controller->targetKbps();
    {
        std::lock_guard lock(_pacerMutex);
        _pacer.setTargetKbps(target);
    }
    if (_roundTrip)
        _roundTrip->setLocalTarget({target, _controller->reason()});
    const int fps = _schedule->followTarget(target);
    if (target == _appliedKbps && fps == _appliedFrameRate)
        return;
    _appliedKbps = target;
    _appliedFrameRate = fps;
    // A little under the target: RTP, SRTP and the network's headers come on top.
    const int media = std::max(50, target * 95 / 100);
    _entry->setRate(_encoder, {media, _qualityCeilingKbps, _schedule->settings().maxFrameRate, fps});
}

int SendRate::targetKbps() const
{
    std::lock_guard lock(_mutex);
    return _controller ? _controller->targetKbps() : 0;
}

std::string SendRate::reason() const
{
    std::lock_guard lock(_mutex);
    return _controller ? _controller->reason() : std::string();
}

void followReceiverReports(GstElement* rtpSession, const std::shared_ptr<SendRate>& rate)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(rtpSession), "internal-session"))
        return;
    GObject* session = nullptr;
    g_object_get(rtpSession, "internal-session", &session, nullptr);
    if (!session)
        return;
    g_signal_connect_data(
        session, "on-receiving-rtcp", G_CALLBACK(onReceivingRtcp), new Ref(rate),
        [](gpointer p, GClosure*) { delete static_cast<Ref*>(p); }, GConnectFlags(0));
    g_object_unref(session);
}

} // namespace nevlor::rtc::internal
