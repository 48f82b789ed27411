// Starts a real nevlor-signal for a test on 127.0.0.1 with a free port, and stops it again.
//
//   nevlor::test::SignalServer server;                  // ws://127.0.0.1:<port>
//   nevlor::test::SignalServer tls({"--tls-cert", cert, "--tls-key", key});  // wss://...
//   nevlor::test::SignalServer again({"--listen", "127.0.0.1:" + std::to_string(port)}); // a restart on that port
//
// The server runs one event loop unless the arguments say `--threads N`, so that frames from different
// connections are handled in the order they arrive. With several loops only the order within one connection
// is kept, as in production: a test then waits for a "hello" to take effect (a presence round trip on that
// connection) before another connection addresses its number.
//
// The constructor waits for the server's "listening on HOST:PORT" line and throws std::runtime_error if it
// does not come. The destructor stops the server (SIGTERM, then SIGKILL after a few seconds).
#pragma once

#include <string>
#include <vector>

namespace nevlor::test {

class SignalServer {
public:
    // With `logFile`, the server's standard error (its log) goes to that file instead of the test's.
    explicit SignalServer(std::vector<std::string> extraArguments = {}, std::string logFile = {});
    // Listens on `host` instead, started through `wrapper` (for example {"/usr/sbin/ip", "netns", "exec", NS}).
    SignalServer(std::vector<std::string> extraArguments, std::string logFile, std::vector<std::string> wrapper,
                 std::string host);
    ~SignalServer();
    SignalServer(const SignalServer&) = delete;
    SignalServer& operator=(const SignalServer&) = delete;

    // ws://127.0.0.1:PORT, or wss:// when the server was given a certificate.
    std::string url() const;
    std::string host() const { return _host; }
    int port() const { return _port; }
    int pid() const { return _pid; }

    // Stops the server and returns its exit status (0 after a clean stop; sanitizer findings make it
    // non-zero). Later calls return the same status.
    int stop();

    // Path of the nevlor-signal binary this helper starts.
    static std::string binary();

private:
    std::string _host = "127.0.0.1";
    int _pid = -1;
    int _port = 0;
    int _stdout = -1;
    bool _secure = false;
    int _status = -1;
};

} // namespace nevlor::test
