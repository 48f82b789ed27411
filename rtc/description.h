// Session descriptions and ICE candidates as they travel through signalling.
#pragma once

#include <optional>
#include <string>

namespace nevlor::rtc {

enum class SdpType { offer, answer };

struct SessionDescription {
    SdpType type = SdpType::offer;
    std::string sdp;
};

// One trickled candidate: the "candidate:..." attribute text and the media section it belongs to,
// named by its mid, its index, or both.
struct IceCandidate {
    std::string candidate;
    std::optional<std::string> sdpMid;
    std::optional<int> sdpMLineIndex;
};

} // namespace nevlor::rtc
