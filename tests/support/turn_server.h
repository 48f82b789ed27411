// Starts Debian's coturn (turnserver) for a test, with a shared secret, and stops it again.
//
//   nevlor::test::TurnServer turn;                        // on 127.0.0.1, a free port, UDP and TCP
//   turn.url("udp") == "turn:127.0.0.1:PORT?transport=udp"
//
// Credentials are those of a TURN server with a shared secret (username "EXPIRY:NAME", credential the base64
// of HMAC-SHA1 over it), so that what nevlor-signal hands out works with it. Its configuration and log go to a
// private temporary folder that the destructor removes. The constructor throws std::runtime_error when the
// server cannot be started or does not listen within a few seconds.
#pragma once

#include <string>
#include <vector>

namespace nevlor::test {

class TurnServer {
public:
    struct Options {
        std::string listenAddress = "127.0.0.1";
        std::string relayAddress = "127.0.0.1";
        bool allowLoopbackPeers = true;
        std::vector<std::string> wrapper; // runs turnserver through it, e.g. {"/usr/sbin/ip", "netns", "exec", NS}
    };
    TurnServer();
    explicit TurnServer(Options options);
    ~TurnServer();
    TurnServer(const TurnServer&) = delete;
    TurnServer& operator=(const TurnServer&) = delete;

    // "turn:ADDRESS:PORT?transport=udp" (or tcp).
    std::string url(const std::string& transport) const;
    int port() const { return _port; }
    const std::string& secret() const { return _secret; }
    // A file holding the secret, for nevlor-signal --turn-secret-file.
    std::string secretFile() const { return _dir + "/secret"; }
    // Valid credentials for `name`, good for an hour.
    std::string username(const std::string& name) const;
    std::string credential(const std::string& username) const;

    // Stops the server (SIGTERM, then SIGKILL after a few seconds).
    void stop();

    static bool available();

private:
    Options _options;
    std::string _dir;
    std::string _secret;
    int _port = 0;
    int _pid = -1;
};

} // namespace nevlor::test
