// How a peer connection reaches the network: one STUN server, no TURN.
#pragma once

#include <string>
#include <vector>

namespace nevlor::rtc {

struct IceServer {
    std::vector<std::string> urls; // "stun:host:port"
};

struct Configuration {
    std::vector<IceServer> iceServers;
};

// The deployment's STUN URL: NEVLOR_STUN when set, else the build's default.
std::string stunUrl();

// The configuration both sides use: exactly one ICE server, the STUN URL above.
Configuration defaultConfiguration();

} // namespace nevlor::rtc
