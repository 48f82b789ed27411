#include "rtc/internal/round_trip.h"

#include <gst/rtp/gstrtcpbuffer.h>

#include <cstring>

#include "rtc/internal/ui_thread.h"

namespace nevlor::rtc::internal {
namespace {

constexpr char kName[] = "NVRT";
constexpr guint8 kPing = 0, kAnswer = 1, kTarget = 2;
constexpr std::size_t kReasonBytes = 8;

using Ref = std::shared_ptr<RoundTrip>;

void putU64(guint8* at, std::uint64_t value)
{
    for (int i = 7; i >= 0; --i, value >>= 8)
        at[i] = guint8(value & 0xff);
}

std::uint64_t getU64(const guint8* at)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | at[i];
    return value;
}

bool addApp(GstRTCPBuffer& rtcp, guint32 ssrc, guint8 subtype, const std::uint64_t* words, int count)
{
    GstRTCPPacket packet;
    if (!gst_rtcp_buffer_add_packet(&rtcp, GST_RTCP_TYPE_APP, &packet))
        return false;
    gst_rtcp_packet_app_set_subtype(&packet, subtype);
    gst_rtcp_packet_app_set_ssrc(&packet, ssrc);
    gst_rtcp_packet_app_set_name(&packet, kName);
    if (!gst_rtcp_packet_app_set_data_length(&packet, guint16(count * 2)))
        return false;
    guint8* data = gst_rtcp_packet_app_get_data(&packet);
    for (int i = 0; i < count; ++i)
        putU64(data + 8 * i, words[i]);
    return true;
}

gboolean onSendingRtcp(GObject*, GstBuffer* buffer, gboolean, Ref* roundTrip)
{
    if (!gst_buffer_is_writable(buffer))
        return FALSE;
    GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
    if (!gst_rtcp_buffer_map(buffer, GST_MAP_READWRITE, &rtcp))
        return FALSE;
    guint32 ssrc = 0;
    GstRTCPPacket first;
    if (gst_rtcp_buffer_get_first_packet(&rtcp, &first)) {
        if (gst_rtcp_packet_get_type(&first) == GST_RTCP_TYPE_SR)
            gst_rtcp_packet_sr_get_sender_info(&first, &ssrc, nullptr, nullptr, nullptr, nullptr);
        else if (gst_rtcp_packet_get_type(&first) == GST_RTCP_TYPE_RR)
            ssrc = gst_rtcp_packet_rr_get_ssrc(&first);
    }
    const std::int64_t now = steadyNowUs();
    const std::uint64_t ping[] = {std::uint64_t(now)};
    addApp(rtcp, ssrc, kPing, ping, 1);
    {
        RoundTrip& state = **roundTrip;
        std::lock_guard lock(state.mutex);
        if (state.pingTime) {
            const std::uint64_t answer[] = {*state.pingTime, std::uint64_t(now - state.pingArrivedUs)};
            addApp(rtcp, ssrc, kAnswer, answer, 2);
            state.pingTime.reset();
        }
        if (state.localTarget.kbps > 0) {
            // The rate, then the reason in eight bytes of ASCII padded with zeros.
            std::uint64_t reason = 0;
            for (std::size_t i = 0; i < kReasonBytes; ++i)
                reason =
                    (reason << 8) | (i < state.localTarget.reason.size() ? guint8(state.localTarget.reason[i]) : 0);
            const std::uint64_t target[] = {std::uint64_t(state.localTarget.kbps), reason};
            addApp(rtcp, ssrc, kTarget, target, 2);
        }
    }
    gst_rtcp_buffer_unmap(&rtcp);
    return FALSE; // leaves the decision to suppress this report alone
}

void onAppRtcp(GObject*, guint subtype, guint, const gchar* name, GstBuffer* data, Ref* roundTrip)
{
    if (!name || std::strncmp(name, kName, 4) != 0 || !data)
        return;
    GstMapInfo map;
    if (!gst_buffer_map(data, &map, GST_MAP_READ))
        return;
    const std::int64_t now = steadyNowUs();
    RoundTrip& state = **roundTrip;
    if (subtype == kPing && map.size >= 8) {
        std::lock_guard lock(state.mutex);
        state.pingTime = getU64(map.data);
        state.pingArrivedUs = now;
    } else if (subtype == kAnswer && map.size >= 16) {
        const auto sent = std::int64_t(getU64(map.data));
        const auto held = std::int64_t(getU64(map.data + 8));
        const std::int64_t rtt = now - sent - held;
        // Only our own clock's times come back; anything else is not an answer to us.
        if (sent > 0 && sent <= now && held >= 0 && rtt >= 0 && rtt < 60'000'000)
            state.lastUs.store(std::max<std::int64_t>(rtt, 1));
    } else if (subtype == kTarget && map.size >= 16) {
        const std::uint64_t kbps = getU64(map.data);
        std::string reason;
        for (std::size_t i = 0; i < kReasonBytes; ++i) {
            const char c = char(map.data[8 + i]);
            if (c >= 'a' && c <= 'z')
                reason += c;
            else if (c != 0)
                break;
        }
        // A peer's word is shown in a log: lower-case letters only, and a sane rate.
        if (kbps > 0 && kbps <= 1'000'000) {
            std::lock_guard lock(state.mutex);
            state.remoteTarget = {int(kbps), reason};
        }
    }
    gst_buffer_unmap(data, &map);
}

template <class Callback>
void connect(GObject* session, const char* signal, Callback callback, const Ref& roundTrip)
{
    g_signal_connect_data(
        session, signal, G_CALLBACK(callback), new Ref(roundTrip),
        [](gpointer p, GClosure*) { delete static_cast<Ref*>(p); }, GConnectFlags(0));
}

} // namespace

void measureRoundTrip(GstElement* rtpSession, const std::shared_ptr<RoundTrip>& roundTrip)
{
    GObject* session = nullptr;
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(rtpSession), "internal-session"))
        return;
    g_object_get(rtpSession, "internal-session", &session, nullptr);
    if (!session)
        return;
    connect(session, "on-sending-rtcp", onSendingRtcp, roundTrip);
    connect(session, "on-app-rtcp", onAppRtcp, roundTrip);
    g_object_unref(session);
}

} // namespace nevlor::rtc::internal
