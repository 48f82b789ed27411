// nevlor-signal's network side: one event loop per thread (one per core by default), one listening
// socket whose accepted connections go to the loops in turn, and one WebSocket connection (plain or
// TLS) per client, feeding the shared Relay.
#pragma once

#include "server/bindings.h"
#include "server/ice_servers.h"
#include "server/relay.h"
#include "server/tls_context.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nevlor::signal {

struct ServerOptions {
    boost::asio::ip::tcp::endpoint listen{boost::asio::ip::make_address("127.0.0.1"), 8787};
    std::string tlsCert; // both set: wss
    std::string tlsKey;
    std::size_t maxConnections = 0; // 0: no limit of our own
    std::size_t threads = 1;        // event loops
    // A connection that sends nothing, not even a pong, for this long is closed; a ping goes out halfway.
    std::chrono::milliseconds pingTimeout{60'000};
    // Time for the TLS and WebSocket handshakes, and for a close handshake.
    std::chrono::milliseconds handshakeTimeout{10'000};
    // Bytes waiting to be sent to one connection; a reader that lets more pile up is closed.
    std::size_t maxQueuedBytes = 1 << 20;
    // Largest text frame (message) accepted; a longer one closes the connection with code 1009.
    std::size_t maxMessageBytes = 65'536;
    // Serve the helper page on the same port (plain HTTP GET beside the WebSocket upgrade); from this
    // folder instead of the built-in files when set.
    bool web = false;
    std::string webRoot;
    // STUN and TURN servers handed to every connection after its "hello"; none by default.
    IceServerOptions iceServers;
    // The limits by source address, target number and key.
    LimitOptions limits;
    // Every connection starts with a PROXY protocol header (v1 or v2) from a load balancer, which names the
    // client's address; a connection without one is closed.
    bool proxyProtocol = false;
    // Serve Prometheus text (/metrics) and a health answer (/healthz) on this address of its own.
    std::optional<boost::asio::ip::tcp::endpoint> metrics;
};

// How many cores this process may run on: the CPUs of its affinity mask, fewer when its cgroup's CPU quota
// allows less (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us), at least 1. The default number of event loops.
std::size_t usableCores();

class Connection;
struct Loop;
class WebFiles;

class Server {
public:
    // Throws std::runtime_error when the address cannot be bound or the certificate cannot be loaded.
    // Without `bindings` the number bindings are kept in memory only.
    explicit Server(ServerOptions options, std::unique_ptr<Bindings> bindings = nullptr);
    ~Server();

    // The address actually bound (the real port when 0 was asked for).
    boost::asio::ip::tcp::endpoint localEndpoint() const { return _endpoint; }
    // The metrics address actually bound.
    boost::asio::ip::tcp::endpoint metricsEndpoint() const { return _metricsEndpoint; }
    // More gauges for /metrics (the Redis link's), and whether it is healthy; set before run().
    void setExtraMetrics(std::function<std::string()> gauges) { _extraGauges = std::move(gauges); }
    // The /metrics text and whether /healthz says 200.
    std::string metricsText() const;
    bool healthy() const { return _bindings->healthy(); }
    bool secure() const { return _tls.has_value(); }

    // Runs every loop on its own thread and returns when they have all stopped. SIGINT and SIGTERM stop
    // the server; SIGHUP loads the TLS certificate and key again for new connections.
    void run();
    // Stops accepting and closes every connection; run() then returns. Safe from any thread.
    void stop();

    Relay& relay() { return _relay; }
    const ServerOptions& options() const { return _options; }
    // The helper page's files, or null without --web.
    const WebFiles* web() const { return _web.get(); }

    // How often each loop looks for quiet connections to ping, dead ones and stuck handshakes to close.
    static std::chrono::milliseconds sweepPeriod(const ServerOptions& options);

private:
    friend class Connection;
    void accept(Loop& loop);
    void
    onAccepted(Loop& loop,
               boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type> socket);
    void sweep(Loop& loop);
    void acceptMetrics(Loop& loop);
    void onSignal(int signal);

    ServerOptions _options;
    std::optional<TlsContext> _tls;
    std::unique_ptr<WebFiles> _web;
    boost::asio::ip::tcp::endpoint _endpoint;
    boost::asio::ip::tcp::endpoint _metricsEndpoint;
    std::function<std::string()> _extraGauges;
    std::unique_ptr<Bindings> _bindings;
    IceServers _iceServers;
    Relay _relay;
    std::atomic<std::size_t> _count{0};
    std::atomic<std::uint64_t> _serial{0};
    std::size_t _turn = 0; // the loop that gets the next connection
    // Last, so that it goes first: connections still queued in a loop need the members above when they go.
    std::vector<std::unique_ptr<Loop>> _loops;
};

} // namespace nevlor::signal
