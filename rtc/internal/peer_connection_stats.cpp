// The statistics of a peer connection: webrtcbin's report under the standard names, completed
// with what the layer measures itself.
#include <gst/webrtc/webrtc.h>

#include <cctype>
#include <map>
#include <set>

#include "rtc/internal/peer_connection_impl.h"

namespace nevlor::rtc {

using internal::steadyNowUs;

namespace {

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

namespace {

bool isInboundVideo(const StatsReport& report)
{
    return report.type == "inbound-rtp" && report.text("kind").value_or("video") == "video";
}

// webrtcbin reports every SSRC it receives as a stream of its own, also a sender's retransmission
// stream (which a browser fills with padding to probe the path): such a report, of no stream that is
// decoded, is left out, so that the video report is the one of the picture. With no SSRC known (caps
// without one) every report stays.
void dropRepairStreams(std::vector<StatsReport>& reports, const std::set<std::uint32_t>& decoded)
{
    if (decoded.empty())
        return;
    std::erase_if(reports, [&](const StatsReport& report) {
        if (!isInboundVideo(report))
            return false;
        const auto ssrc = report.number("ssrc");
        return ssrc && !decoded.count(std::uint32_t(*ssrc));
    });
}

// webrtcbin's report, completed with what the layer measures at the decoded-frame sink: frame rate,
// size, decoding and jitter-buffer figures and the codec of incoming video; the round-trip time and
// the types of the selected pair's candidates (webrtcbin 1.22 reports them swapped).
void completeStats(std::vector<StatsReport>& reports, Shared& shared)
{
    const auto video = shared.video.snapshot(steadyNowUs());
    dropRepairStreams(reports, video.decodedSsrcs);
    std::map<std::string, StatsReport*> byId;
    for (auto& report : reports)
        byId[report.id] = &report;
    for (auto& report : reports) {
        if (!isInboundVideo(report) || video.mimeType.empty())
            continue;
        report.values["kind"] = std::string("video");
        report.values["framesPerSecond"] = video.framesPerSecond;
        report.values["frameWidth"] = std::int64_t(video.width);
        report.values["frameHeight"] = std::int64_t(video.height);
        report.values["framesDecoded"] = std::int64_t(video.framesDecoded);
        report.values["totalDecodeTime"] = video.totalDecodeTime;
        report.values["jitterBufferDelay"] = video.jitterBufferDelay;
        report.values["jitterBufferEmittedCount"] = std::int64_t(video.jitterBufferEmittedCount);
        // The sender's target rate and why it last changed, as it tells us over RTCP.
        if (const auto target = shared.roundTrip->peerTarget(); target.kbps > 0) {
            report.values["senderTargetBitrate"] = std::int64_t(target.kbps) * 1000;
            report.values["senderTargetReason"] = target.reason;
        }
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

    // Our own sending target (the standard name on the sending side), and the repair by
    // retransmission both ways: what the peer asked for and what was resent, what we asked for and
    // what arrived in time.
    const auto repair = shared.repair->figures();
    const int target = shared.sendRate->targetKbps();
    for (auto& report : reports) {
        if (report.type == "outbound-rtp" && report.text("kind").value_or("video") == "video") {
            if (target > 0)
                report.values["targetBitrate"] = double(target) * 1000;
            report.values["retransmittedPacketsSent"] = std::int64_t(repair.packetsResent);
            report.values["retransmissionRequestsReceived"] = std::int64_t(repair.requestsReceived);
            report.values["retransmissionRequestsRefused"] = std::int64_t(repair.requestsRefused);
            report.values["keyFramesEncoded"] = std::int64_t(shared.keyFramesEncoded.load());
        } else if (isInboundVideo(report)) {
            report.values["retransmittedPacketsReceived"] = std::int64_t(repair.repairPacketsReceived);
            report.values["retransmissionRequestsSent"] = std::int64_t(repair.requestsSent);
            report.values["packetsRepaired"] = std::int64_t(repair.packetsRepaired);
        }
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

} // namespace nevlor::rtc
