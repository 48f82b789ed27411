// nevlor-signal's network side: a listening socket, and one WebSocket connection (plain or TLS) per
// client, feeding the Relay. One event loop on one thread runs it all (see docs/signal-server.md for why
// one is enough).
#pragma once

#include "server/relay.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace nevlor::signal {

struct ServerOptions {
    boost::asio::ip::tcp::endpoint listen{boost::asio::ip::make_address("127.0.0.1"), 8787};
    std::string tlsCert; // both set: wss
    std::string tlsKey;
    std::size_t maxConnections = 0; // 0: as many as the open-file limit allows
    // A connection that sends nothing, not even a pong, for this long is closed; a ping goes out halfway.
    std::chrono::milliseconds pingTimeout{60'000};
    // Time for the TLS and WebSocket handshakes, and for a close handshake.
    std::chrono::milliseconds handshakeTimeout{10'000};
    // Bytes waiting to be sent to one connection; a reader that lets more pile up is closed.
    std::size_t maxQueuedBytes = 1 << 20;
    // Largest text frame (message) accepted; a longer one closes the connection with code 1009.
    std::size_t maxMessageBytes = 65'536;
};

class Connection;

class Server {
public:
    // Throws std::runtime_error when the address cannot be bound or the certificate cannot be loaded.
    Server(boost::asio::io_context& io, ServerOptions options);
    ~Server();

    // The address actually bound (the real port when 0 was asked for).
    boost::asio::ip::tcp::endpoint localEndpoint() const;
    bool secure() const { return _tls.has_value(); }

    void start();
    // Stops accepting and closes every connection; the event loop then runs out of work.
    void stop();

    Relay& relay() { return _relay; }
    const ServerOptions& options() const { return _options; }
    std::size_t connectionCount() const { return _count; }

private:
    friend class Connection;
    void accept();
    void onAccepted(boost::asio::ip::tcp::socket socket);
    void attach(Connection* connection);
    void detach(Connection* connection);

    boost::asio::io_context& _io;
    ServerOptions _options;
    std::optional<boost::asio::ssl::context> _tls;
    boost::asio::ip::tcp::acceptor _acceptor;
    boost::asio::steady_timer _retry;
    Relay _relay;
    Connection* _first = nullptr; // every live connection, as an intrusive list
    std::size_t _count = 0;
    std::uint64_t _serial = 0;
    bool _stopped = false;
};

} // namespace nevlor::signal
