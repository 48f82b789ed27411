// How a peer connection reaches the network: its STUN and TURN servers, in the browser's RTCIceServer terms.
#pragma once

#include <string>
#include <vector>

namespace nevlor::rtc {

struct IceServer {
    // "stun:HOST[:PORT]", "turn:HOST[:PORT][?transport=udp|tcp]" or "turns:HOST[:PORT][?transport=tcp]".
    std::vector<std::string> urls;
    std::string username; // for the TURN URLs
    std::string credential;
};

// Which candidates ICE may use: all of them, or only the relay's (a TURN server then carries everything).
enum class IceTransportPolicy { all, relay };

struct Configuration {
    std::vector<IceServer> iceServers;
    IceTransportPolicy iceTransportPolicy = IceTransportPolicy::all;
};

// The deployment's STUN URL: NEVLOR_STUN when set, else the build's default.
std::string stunUrl();

// The servers of this computer's own settings, used when the signalling server hands out none: NEVLOR_TURN
// (a TURN URL) with NEVLOR_TURN_USER and NEVLOR_TURN_PASSWORD, and NEVLOR_STUN; when neither NEVLOR_TURN nor
// NEVLOR_STUN is set, the build's defaults (a STUN and a TURN server when the build names them; none by default).
// NEVLOR_ICE_TRANSPORT_POLICY=relay restricts every connection to relayed candidates.
Configuration defaultConfiguration();

} // namespace nevlor::rtc
