// TURN URLs in the form webrtcbin takes: the credentials go into the URL's user part, percent-escaped (a
// shared-secret username holds a ':', and a base64 credential '/', '+' and '=').
#pragma once

#include <string>

namespace nevlor::rtc::internal {

// "turn:HOST[:PORT][?transport=udp|tcp]" with its username and credential ->
// "turn://USER:PASSWORD@HOST:PORT[?transport=...]" (the same for turns:, port 3478 or 5349 when none is
// given). Empty for a URL that is not a usable TURN URL, or without a username.
std::string webrtcbinTurnUrl(const std::string& url, const std::string& username, const std::string& credential);

} // namespace nevlor::rtc::internal
