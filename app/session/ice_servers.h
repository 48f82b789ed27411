// The STUN and TURN servers that the signalling server hands out in "ice-servers", checked before the peer
// connection sees them: the list is outside input.
#pragma once

#include <nlohmann/json.hpp>

namespace nevlor {

// At most this many servers of a list are used; the rest are skipped.
inline constexpr std::size_t maxIceServers = 8;

// The usable servers of the "servers" member of an "ice-servers" message, in their order, each as
// {"urls": [...]} for STUN or {"urls": [...], "username": ..., "credential": ...} for TURN. A value that is not
// a list gives an empty list. An entry is skipped when it is not an object or keeps no URL; a URL is kept when
// it is a text of stun:, turn: or turns: (a TURN URL only with a text username and credential). "urls" may be
// one text, as in the browser's RTCIceServer.
nlohmann::ordered_json cleanIceServers(const nlohmann::ordered_json& servers);

} // namespace nevlor
