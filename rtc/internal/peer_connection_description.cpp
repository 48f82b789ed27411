// The description exchange of a peer connection: offers and answers, the local and remote
// descriptions, and ICE candidates both ways.
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>

#include "rtc/internal/gst_util.h"
#include "rtc/internal/peer_connection_impl.h"

namespace nevlor::rtc {

using internal::steadyNowUs;

namespace {

// Not a standard candidate attribute: refused before it reaches the ICE agent.
bool plausibleCandidate(const std::string& text)
{
    if (text.size() > 1024 || text.rfind("candidate:", 0) != 0)
        return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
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

} // namespace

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

void onIceCandidateSignal(GstElement*, guint mline, gchar* candidate, SharedRef* shared)
{
    postToOwner(*shared, [mline, text = std::string(candidate ? candidate : "")](PeerConnection::Impl& self) {
        self.localCandidate(mline, text);
    });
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

namespace {

// An offer or an answer from webrtcbin ("create-offer" or "create-answer"; its promise's reply
// holds the description under the field "offer" or "answer").
Operation<SessionDescription> createDescription(PeerConnection::Impl& d, SdpType type)
{
    if (d.closed)
        return d.failed<SessionDescription>("connection closed");
    const char* field = type == SdpType::offer ? "offer" : "answer";
    auto state = d.keepPending(internal::newOperation<SessionDescription>());
    GstPromise* promise = promiseFor(state, [type, field](const GstStructure* reply) {
        GstWebRTCSessionDescription* created = nullptr;
        if (!reply || !gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &created, nullptr) ||
            !created)
            return Result<SessionDescription>::failure(std::string("no ") + field);
        SessionDescription description{type, internal::takeString(gst_sdp_message_as_text(created->sdp))};
        gst_webrtc_session_description_free(created);
        return Result<SessionDescription>::success(std::move(description));
    });
    g_signal_emit_by_name(d.webrtc, type == SdpType::offer ? "create-offer" : "create-answer", nullptr, promise);
    gst_promise_unref(promise);
    return Operation<SessionDescription>(state);
}

} // namespace

Operation<SessionDescription> PeerConnection::createOffer() { return createDescription(*_d, SdpType::offer); }

Operation<SessionDescription> PeerConnection::createAnswer() { return createDescription(*_d, SdpType::answer); }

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

} // namespace nevlor::rtc
