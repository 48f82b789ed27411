#include "rtc/internal/repair.h"

#include <QDebug>
#include <algorithm>

#include "rtc/internal/ui_thread.h"

namespace nevlor::rtc::internal {

bool RetransmissionBudget::admit(std::uint16_t seqnum, std::int64_t nowUs)
{
    if (_lastUs != 0 && nowUs > _lastUs)
        _tokens = std::min(kBurst, _tokens + double(nowUs - _lastUs) * kPerSecond / 1e6);
    _lastUs = nowUs;
    const std::size_t slot = seqnum % _answeredUs.size();
    if (_answeredUs[slot] != 0 && _answeredSeq[slot] == seqnum && nowUs - _answeredUs[slot] < kRepeatUs)
        return false;
    if (_tokens < 1)
        return false;
    _tokens -= 1;
    _answeredUs[slot] = nowUs;
    _answeredSeq[slot] = seqnum;
    return true;
}

namespace {

std::uint64_t uintProperty(GstElement* element, const char* name)
{
    guint value = 0;
    g_object_get(element, name, &value, nullptr);
    return value;
}

std::uint64_t statsField(const GstStructure* stats, const char* name)
{
    guint64 value = 0;
    return stats && gst_structure_get_uint64(stats, name, &value) ? value : 0;
}

GstPadProbeReturn onRetransmissionRequest(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_UPSTREAM ||
        !gst_event_has_name(event, "GstRTPRetransmissionRequest"))
        return GST_PAD_PROBE_OK;
    guint seqnum = 0;
    if (!gst_structure_get_uint(gst_event_get_structure(event), "seqnum", &seqnum))
        return GST_PAD_PROBE_DROP;
    auto& repair = **static_cast<std::shared_ptr<Repair>*>(data);
    return repair.admitRequest(std::uint16_t(seqnum), steadyNowUs()) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

} // namespace

Repair::~Repair() { detach(); }

void Repair::detach()
{
    std::lock_guard lock(_mutex);
    for (auto* list : {&_jitterBuffers, &_rtxSends, &_rtxReceives}) {
        for (GstElement* element : *list)
            gst_object_unref(element);
        list->clear();
    }
}

void Repair::receiveWith(GstElement* jitterBuffer)
{
    std::lock_guard lock(_mutex);
    _jitterBuffers.push_back(GST_ELEMENT(gst_object_ref(jitterBuffer)));
}

void Repair::receiveRepairWith(GstElement* rtxReceive)
{
    std::lock_guard lock(_mutex);
    _rtxReceives.push_back(GST_ELEMENT(gst_object_ref(rtxReceive)));
}

void Repair::sendWith(GstElement* rtxSend)
{
    // Packets are kept for a second at most (a request arriving later cannot be shown in time by
    // any receiver); webrtcbin bounds their number (500).
    g_object_set(rtxSend, "max-size-time", 1000u, nullptr);
    {
        std::lock_guard lock(_mutex);
        _rtxSends.push_back(GST_ELEMENT(gst_object_ref(rtxSend)));
    }
    GstPad* src = gst_element_get_static_pad(rtxSend, "src");
    if (!src)
        return;
    // Held weakly through the connection's shared part: the probe's copy keeps the figures alive.
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, onRetransmissionRequest,
                      new std::shared_ptr<Repair>(shared_from_this()),
                      [](gpointer p) { delete static_cast<std::shared_ptr<Repair>*>(p); });
    gst_object_unref(src);
}

bool Repair::admitRequest(std::uint16_t seqnum, std::int64_t nowUs)
{
    std::lock_guard lock(_mutex);
    ++_requests;
    const bool admitted = _budget.admit(seqnum, nowUs);
    if (!admitted)
        ++_refused;
    maybeLog(nowUs);
    return admitted;
}

// A line in the log every five seconds at most while requests come: what the peer asked for and
// what was resent (under the mutex).
void Repair::maybeLog(std::int64_t nowUs)
{
    if (_loggedUs == 0)
        _loggedUs = nowUs; // the first line once the first requests had time to be answered
    if (_requests == _loggedRequests || nowUs - _loggedUs < 5'000'000)
        return;
    std::uint64_t resent = 0;
    for (GstElement* element : _rtxSends)
        resent += uintProperty(element, "num-rtx-packets");
    _loggedRequests = _requests;
    _loggedUs = nowUs;
    qInfo("rtc: repaired packets: %llu resent of %llu asked for (%llu over the budget)",
          static_cast<unsigned long long>(resent), static_cast<unsigned long long>(_requests),
          static_cast<unsigned long long>(_refused));
}

Repair::Figures Repair::figures() const
{
    std::lock_guard lock(_mutex);
    Figures out;
    out.requestsReceived = _requests;
    out.requestsRefused = _refused;
    for (GstElement* element : _rtxSends)
        out.packetsResent += uintProperty(element, "num-rtx-packets");
    for (GstElement* element : _rtxReceives)
        out.repairPacketsReceived += uintProperty(element, "num-rtx-assoc-packets");
    for (GstElement* element : _jitterBuffers) {
        GstStructure* stats = nullptr;
        g_object_get(element, "stats", &stats, nullptr);
        out.requestsSent += statsField(stats, "rtx-count");
        out.packetsRepaired += statsField(stats, "rtx-success-count");
        out.packetsLost += statsField(stats, "num-lost");
        if (stats)
            gst_structure_free(stats);
    }
    return out;
}

void requestRetransmissions(GstElement* jitterBuffer)
{
    // webrtcbin 1.22 turns retransmission on only for streams whose SSRC the remote description
    // lists, which ours does not. The next packet's arrival is not guessed: frames come when the
    // screen changes, so a pause is no loss.
    g_object_set(jitterBuffer, "do-retransmission", TRUE, "rtx-next-seqnum", FALSE, nullptr);
}

} // namespace nevlor::rtc::internal
