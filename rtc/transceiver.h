// Transceivers: one media section of a connection, with its direction and its codec choice.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace nevlor::rtc {

enum class TransceiverDirection { sendRecv, sendOnly, recvOnly, inactive };

struct RtpCodecCapability {
    std::string mimeType; // "video/H264", "video/VP8"
    int clockRate = 90000;
    std::string sdpFmtpLine; // format parameters, without profile-level-id
    bool operator==(const RtpCodecCapability&) const = default;
};

struct RtpCapabilities {
    std::vector<RtpCodecCapability> codecs;
};

// What this machine can send, in the layer's order of preference (H264 first, then VP8: the H264
// encoder costs about half the CPU and half the delay of the VP8 one). Only codecs whose encoder
// and payloader are installed are listed. Kind "video" only; any other kind gives no codecs.
RtpCapabilities senderCapabilities(const std::string& kind);

class RtpTransceiver {
public:
    struct Impl;
    explicit RtpTransceiver(std::shared_ptr<Impl> impl);
    ~RtpTransceiver();

    TransceiverDirection direction() const;
    std::string mid() const; // empty until negotiated

    // The codecs to offer, in this order. Codecs this side cannot send are left out; an empty list
    // restores the layer's own order. Takes effect at the next offer.
    void setCodecPreferences(const std::vector<RtpCodecCapability>& codecs);

    // The codec the description exchange settled on ("video/H264"); empty before that.
    std::string negotiatedMimeType() const;

    const std::shared_ptr<Impl>& impl() const { return _d; }

private:
    std::shared_ptr<Impl> _d;
};

} // namespace nevlor::rtc
