// Starts Debian's redis-server for a test, in a temporary folder, listening on a free loopback port, on a unix
// socket in that folder and (when asked) with TLS on a second free port. Nothing is kept on disk unless asked
// (`persistent`: an append-only file written before every answer). It can be stopped and started again on
// the same addresses, and answers commands through hiredis's blocking client.
//
//   nevlor::test::RedisServer redis({.password = "secret", .tls = true});
//   SignalServer node({"--redis", redis.url(), "--redis-password-file", redis.passwordFile()});
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nevlor::test {

struct RedisServerOptions {
    std::string password;    // requirepass; empty for none
    bool tls = false;        // also listen with TLS (a certificate for 127.0.0.1 is made in the folder)
    bool persistent = false; // appendonly with appendfsync always: what was answered survives a kill
};

class RedisServer {
public:
    using Options = RedisServerOptions;

    // Throws std::runtime_error if redis-server does not come up.
    explicit RedisServer(Options options = {});
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    // Kills the server (its data goes with it unless persistent); start() brings it back on the same addresses.
    void stop();
    void start();
    // Ends the process at once (SIGSTOP) without closing its connections; resume() lets it go on.
    void pause();
    void resume();

    std::string url() const;     // redis://127.0.0.1:PORT
    std::string unixUrl() const; // unix:///FOLDER/redis.sock
    std::string tlsUrl() const;  // rediss://127.0.0.1:TLSPORT
    std::string caFile() const { return (_dir / "ca.pem").string(); }
    std::string passwordFile() const { return (_dir / "password").string(); }
    const std::filesystem::path& folder() const { return _dir; }

    // Runs one command and gives its reply as text: strings and status as they are, integers in digits,
    // nil as "(nil)", errors as "(error) ...", arrays as their elements joined by single spaces.
    std::string command(const std::vector<std::string>& arguments);

private:
    Options _options;
    std::filesystem::path _dir;
    int _port = 0;
    int _tlsPort = 0;
    int _pid = -1;
};

} // namespace nevlor::test
