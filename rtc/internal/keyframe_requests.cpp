#include "rtc/internal/keyframe_requests.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <QDebug>

#include <algorithm>
#include <mutex>

#include "rtc/internal/round_trip.h"
#include "rtc/internal/ui_thread.h"

namespace nevlor::rtc::internal {

std::int64_t KeyframeRequests::spacingUs(std::int64_t roundTripUs)
{
    const std::int64_t rtt = roundTripUs > 0 ? std::min(roundTripUs, kLongestRoundTripUs) : kUnknownRoundTripUs;
    return 2 * rtt + kMarginUs;
}

bool KeyframeRequests::due(std::int64_t nowUs, std::int64_t spacingUs) const
{
    // A clock that went backwards says nothing about the last request: asking is the safe side.
    return !_askedUs || nowUs < *_askedUs || nowUs - *_askedUs >= spacingUs;
}

bool KeyframeRequests::ask(std::int64_t nowUs, std::int64_t roundTripUs)
{
    _waiting = true;
    if (!due(nowUs, spacingUs(roundTripUs)))
        return false;
    _askedUs = nowUs;
    return true;
}

bool KeyframeRequests::askAgain(std::int64_t nowUs, std::int64_t roundTripUs)
{
    if (!_waiting || !due(nowUs, spacingUs(roundTripUs) + kRepairUs))
        return false;
    _askedUs = nowUs;
    return true;
}

namespace {

// Marks the requests this code repeats, so that its own probe lets them pass.
constexpr const char* kRepeated = "nevlor-repeated";

struct Pacing {
    std::mutex mutex;
    KeyframeRequests requests;
    std::shared_ptr<RoundTrip> roundTrip;
    // For the log (under the mutex): what the depayloader asked, what went out, and the packets the
    // jitter buffer gave up on.
    std::uint64_t asked = 0, sent = 0, repeated = 0, givenUp = 0, logged = 0;
    std::int64_t loggedUs = 0;

    std::int64_t roundTripUs() const { return roundTrip ? roundTrip->lastUs.load() : 0; }

    // A line every five seconds at most while requests go out.
    void maybeLog(std::int64_t nowUs)
    {
        if (loggedUs == 0)
            loggedUs = nowUs;
        if (sent == logged || nowUs - loggedUs < 5'000'000)
            return;
        logged = sent;
        loggedUs = nowUs;
        qInfo("rtc: keyframes asked for: %llu sent (%llu of them repeated) of %llu the decoder wanted; %llu packets "
              "lost for good",
              static_cast<unsigned long long>(sent), static_cast<unsigned long long>(repeated),
              static_cast<unsigned long long>(asked), static_cast<unsigned long long>(givenUp));
    }
};

void deletePacing(gpointer data) { delete static_cast<std::shared_ptr<Pacing>*>(data); }

Pacing& pacingOf(gpointer data) { return **static_cast<std::shared_ptr<Pacing>*>(data); }

// Upstream events through the depayloader's sink pad: its own requests and the decoder's.
GstPadProbeReturn onRequest(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || !gst_video_event_is_force_key_unit(event))
        return GST_PAD_PROBE_OK;
    if (gst_structure_has_field(gst_event_get_structure(event), kRepeated))
        return GST_PAD_PROBE_OK;
    Pacing& pacing = pacingOf(data);
    std::lock_guard lock(pacing.mutex);
    ++pacing.asked;
    const std::int64_t now = steadyNowUs();
    const bool send = pacing.requests.ask(now, pacing.roundTripUs());
    pacing.sent += send;
    pacing.maybeLog(now);
    return send ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// The jitter buffer's word that it gave up on a packet.
GstPadProbeReturn onLost(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM &&
        gst_event_has_name(event, "GstRTPPacketLost")) {
        Pacing& pacing = pacingOf(data);
        std::lock_guard lock(pacing.mutex);
        ++pacing.givenUp;
    }
    return GST_PAD_PROBE_OK;
}

// Packets into the depayloader: while a keyframe is awaited, ask again when it is due.
GstPadProbeReturn onPacket(GstPad* pad, GstPadProbeInfo*, gpointer data)
{
    Pacing& pacing = pacingOf(data);
    bool again = false;
    {
        std::lock_guard lock(pacing.mutex);
        const std::int64_t now = steadyNowUs();
        again = pacing.requests.askAgain(now, pacing.roundTripUs());
        pacing.sent += again;
        pacing.repeated += again;
        if (again)
            pacing.maybeLog(now);
    }
    if (again) {
        GstEvent* event = gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0);
        gst_structure_set(gst_event_writable_structure(event), kRepeated, G_TYPE_BOOLEAN, TRUE, nullptr);
        gst_pad_push_event(pad, event);
    }
    return GST_PAD_PROBE_OK;
}

// Frames out of the depayloader: a keyframe ends the wait.
GstPadProbeReturn onFrame(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer && !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) {
        Pacing& pacing = pacingOf(data);
        std::lock_guard lock(pacing.mutex);
        pacing.requests.keyframeArrived();
    }
    return GST_PAD_PROBE_OK;
}

void probe(GstElement* element, const char* padName, GstPadProbeType type, GstPadProbeCallback callback,
           const std::shared_ptr<Pacing>& pacing)
{
    GstPad* pad = gst_element_get_static_pad(element, padName);
    gst_pad_add_probe(pad, type, callback, new std::shared_ptr<Pacing>(pacing), deletePacing);
    gst_object_unref(pad);
}

} // namespace

void paceKeyframeRequests(GstElement* depayloader, std::shared_ptr<RoundTrip> roundTrip)
{
    auto pacing = std::make_shared<Pacing>();
    pacing->roundTrip = std::move(roundTrip);
    probe(depayloader, "sink", GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, onRequest, pacing);
    probe(depayloader, "sink", GST_PAD_PROBE_TYPE_BUFFER, onPacket, pacing);
    probe(depayloader, "sink", GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onLost, pacing);
    probe(depayloader, "src", GST_PAD_PROBE_TYPE_BUFFER, onFrame, pacing);
}

} // namespace nevlor::rtc::internal
