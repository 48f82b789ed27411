// The ICE servers (STUN and TURN) that nevlor-signal hands to every connection right after it greets, with
// time-limited TURN credentials derived from a secret shared with the TURN server: the username is
// "EXPIRY:NUMBER" (EXPIRY in Unix seconds) and the credential is the base64 of HMAC-SHA1 over that username,
// keyed with the secret. A TURN server configured with the same secret (coturn's use-auth-secret) checks them
// without knowing the numbers, and refuses them once EXPIRY has passed.
#pragma once

#include "server/number.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace nevlor::signal {

struct IceServerOptions {
    std::vector<std::string> stun; // stun:HOST[:PORT]
    std::vector<std::string> turn; // turn:HOST[:PORT][?transport=udp|tcp], turns:HOST[:PORT][?transport=tcp]
    std::string secret;            // the TURN server's shared secret; never logged
    std::chrono::seconds ttl{12 * 60 * 60};
};

// Checks one URL for --stun (`turn` false) or --turn (`turn` true); gives an explanation of what is wrong, or
// an empty text when the URL is usable.
std::string checkIceUrl(std::string_view url, bool turn);

// Reads the shared secret from a file: its content without trailing white space (a line feed at the end is
// usual). Throws std::runtime_error, naming the file but never its content, when it cannot be read or is empty.
std::string readTurnSecret(const std::string& path);

// base64(HMAC-SHA1(secret, username)), the credential a TURN server with a shared secret expects.
std::string turnCredential(std::string_view secret, std::string_view username);

class IceServers {
public:
    // Throws std::invalid_argument on a URL that checkIceUrl refuses, on TURN URLs without a secret, and on a
    // time to live that is not positive.
    explicit IceServers(IceServerOptions options);

    bool empty() const { return _options.stun.empty() && _options.turn.empty(); }
    const IceServerOptions& options() const { return _options; }

    // The "ice-servers" message for a connection that greeted with `number`, with TURN credentials valid
    // until `now` plus the time to live. Empty when no server is configured. Safe from any thread.
    std::string message(Number number, std::chrono::system_clock::time_point now) const;

private:
    IceServerOptions _options;
};

} // namespace nevlor::signal
