#include "server/server.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace nevlor::signal {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Connection events go to standard error, one line each; message contents never do.
template <class... Args>
void logLine(const char* format, Args... args)
{
    std::fprintf(stderr, format, args...);
    std::fputc('\n', stderr);
}

std::string endpointText(const tcp::endpoint& endpoint)
{
    const auto address = endpoint.address();
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

// The close code and reason sent to a connection whose number a newer connection took over.
constexpr std::uint16_t replacedCode = 4000;
constexpr const char* replacedReason = "replaced by a newer connection with the same number";

} // namespace

// What every connection has, whatever its transport: its place in the server's list and its serial
// number for the log.
class Connection : public Peer {
public:
    Connection(Server& server) : _server(server), _serial(++server._serial) { server.attach(this); }
    ~Connection() override
    {
        _server._relay.onClosed(*this);
        _server.detach(this);
    }
    // Closes the transport at once; pending operations end with an error and release the connection.
    virtual void abort() = 0;

    Connection* prev = nullptr;
    Connection* next = nullptr;

protected:
    Server& _server;
    const std::uint64_t _serial;
};

namespace {

template <class Stream>
class WebSocketConnection final : public Connection,
                                  public std::enable_shared_from_this<WebSocketConnection<Stream>> {
public:
    template <class... Args>
    WebSocketConnection(Server& server, Args&&... args) : Connection(server), _ws(std::forward<Args>(args)...)
    {
    }

    void start(const tcp::endpoint& remote)
    {
        logLine("#%llu open from %s", static_cast<unsigned long long>(_serial), endpointText(remote).c_str());
        const auto& options = _server.options();
        _ws.read_message_max(options.maxMessageBytes);
        _ws.auto_fragment(false);
        websocket::stream_base::timeout timeout;
        timeout.handshake_timeout = options.handshakeTimeout;
        timeout.idle_timeout = options.pingTimeout;
        timeout.keep_alive_pings = true;
        _ws.set_option(timeout);
        if constexpr (std::is_same_v<Stream, tcp::socket>) {
            acceptWebSocket();
        } else {
            // The WebSocket timer only covers the WebSocket handshake; the TLS one gets its own.
            auto timer = std::make_shared<asio::steady_timer>(beast::get_lowest_layer(_ws).get_executor());
            timer->expires_after(options.handshakeTimeout);
            timer->async_wait([weak = this->weak_from_this()](error_code ec) {
                if (auto self = weak.lock(); self && !ec)
                    self->abort();
            });
            _ws.next_layer().async_handshake(asio::ssl::stream_base::server,
                                             [self = this->shared_from_this(), timer](error_code ec) {
                                                 timer->cancel();
                                                 if (ec)
                                                     return self->finish(ec, "TLS handshake failed");
                                                 self->acceptWebSocket();
                                             });
        }
    }

    void send(std::string text) override
    {
        if (_closing)
            return;
        if (_queuedBytes + text.size() > _server.options().maxQueuedBytes) {
            logLine("#%llu closed: not reading (more than %zu bytes waiting)",
                    static_cast<unsigned long long>(_serial), _server.options().maxQueuedBytes);
            _closing = true;
            _server.relay().onClosed(*this);
            abort();
            return;
        }
        _queuedBytes += text.size();
        _queue.push_back(std::move(text));
        if (!_writing)
            writeNext();
    }

    void closeReplaced() override
    {
        if (_closing)
            return;
        _closing = true;
        logLine("#%llu closing: %s", static_cast<unsigned long long>(_serial), replacedReason);
        _ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(replacedCode), replacedReason),
                        [self = this->shared_from_this()](error_code) {});
    }

    void abort() override
    {
        error_code ignored;
        beast::get_lowest_layer(_ws).close(ignored);
    }

private:
    void acceptWebSocket()
    {
        _ws.async_accept([self = this->shared_from_this()](error_code ec) {
            if (ec)
                return self->finish(ec, "WebSocket handshake failed");
            self->readNext();
        });
    }

    void readNext()
    {
        _ws.async_read(_in, [self = this->shared_from_this()](error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(error_code ec)
    {
        if (ec)
            return finish(ec, nullptr);
        if (_ws.got_text() && !_closing) {
            const auto data = _in.cdata();
            _server.relay().onText(*this, std::string_view(static_cast<const char*>(data.data()), data.size()));
        }
        // Idle connections hold no read buffer: it is given back after every message.
        _in.consume(_in.size());
        _in.shrink_to_fit();
        readNext();
    }

    void writeNext()
    {
        _writing = true;
        _ws.text(true);
        _ws.async_write(asio::buffer(_queue[_head]),
                        [self = this->shared_from_this()](error_code ec, std::size_t) { self->onWritten(ec); });
    }

    void onWritten(error_code ec)
    {
        _writing = false;
        _queuedBytes -= _queue[_head].size();
        _queue[_head] = std::string();
        ++_head;
        if (_head == _queue.size()) {
            _queue.clear();
            _head = 0;
            if (_queue.capacity() > 16)
                _queue.shrink_to_fit();
        } else if (_head >= 64 && _head * 2 >= _queue.size()) {
            _queue.erase(_queue.begin(), _queue.begin() + std::ptrdiff_t(_head));
            _head = 0;
        }
        if (ec) {
            abort();
            return;
        }
        if (!_queue.empty() && !_closing)
            writeNext();
    }

    // The read loop ended: say why once, forget the number, and make sure the socket is closed.
    void finish(error_code ec, const char* during)
    {
        _server.relay().onClosed(*this);
        const bool quiet = _closing; // a close we started ourselves was logged when it began
        _closing = true;
        if (!quiet) {
            const auto serial = static_cast<unsigned long long>(_serial);
            if (during)
                logLine("#%llu closed: %s: %s", serial, during, ec.message().c_str());
            else if (ec == websocket::error::closed)
                logLine("#%llu closed by the client (code %u)", serial, unsigned(_ws.reason().code));
            else if (ec == beast::error::timeout)
                logLine("#%llu closed: no answer to ping", serial);
            else if (ec == websocket::error::message_too_big)
                logLine("#%llu closed: message longer than %zu bytes (code 1009)", serial,
                        _server.options().maxMessageBytes);
            else
                logLine("#%llu closed: %s", serial, ec.message().c_str());
        }
        abort();
    }

    websocket::stream<Stream> _ws;
    beast::flat_buffer _in;
    std::vector<std::string> _queue; // frames waiting to be written, from _head on
    std::size_t _head = 0;
    std::size_t _queuedBytes = 0;
    bool _writing = false;
    bool _closing = false;
};

} // namespace

Server::Server(asio::io_context& io, ServerOptions options)
    : _io(io), _options(std::move(options)), _acceptor(io), _retry(io)
{
    if (!_options.tlsCert.empty() || !_options.tlsKey.empty()) {
        if (_options.tlsCert.empty() || _options.tlsKey.empty())
            throw std::runtime_error("--tls-cert and --tls-key go together");
        _tls.emplace(asio::ssl::context::tls_server);
        _tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                          asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
        // Idle TLS connections give back OpenSSL's record buffers.
        SSL_CTX_set_mode(_tls->native_handle(), SSL_MODE_RELEASE_BUFFERS);
        for (const auto& file : {_options.tlsCert, _options.tlsKey})
            if (!std::ifstream(file))
                throw std::runtime_error("cannot read " + file);
        error_code ec;
        _tls->use_certificate_chain_file(_options.tlsCert, ec);
        if (ec)
            throw std::runtime_error("cannot load the certificate " + _options.tlsCert + ": " + ec.message());
        _tls->use_private_key_file(_options.tlsKey, asio::ssl::context::pem, ec);
        if (ec)
            throw std::runtime_error("cannot load the private key " + _options.tlsKey + ": " + ec.message());
    }

    error_code ec;
    _acceptor.open(_options.listen.protocol(), ec);
    if (!ec)
        _acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        _acceptor.bind(_options.listen, ec);
    if (!ec)
        _acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + endpointText(_options.listen) + ": " + ec.message());
}

Server::~Server()
{
    // Connections still alive point at this server; the event loop must have run out before it goes.
    for (Connection* c = _first; c; c = c->next)
        c->abort();
}

tcp::endpoint Server::localEndpoint() const
{
    error_code ec;
    return _acceptor.local_endpoint(ec);
}

void Server::start()
{
    accept();
}

void Server::stop()
{
    _stopped = true;
    error_code ignored;
    _acceptor.close(ignored);
    _retry.cancel();
    for (Connection* c = _first; c; c = c->next)
        c->abort();
}

void Server::accept()
{
    _acceptor.async_accept(_io, [this](error_code ec, tcp::socket socket) {
        if (_stopped)
            return;
        if (ec) {
            // Out of file descriptors or a similar passing failure: wait a moment instead of spinning.
            logLine("accept failed: %s", ec.message().c_str());
            _retry.expires_after(std::chrono::milliseconds(100));
            _retry.async_wait([this](error_code waitError) {
                if (!waitError && !_stopped)
                    accept();
            });
            return;
        }
        onAccepted(std::move(socket));
        accept();
    });
}

void Server::onAccepted(tcp::socket socket)
{
    error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec)
        return;
    if (_options.maxConnections && _count >= _options.maxConnections) {
        logLine("refused %s: %zu connections already open", endpointText(remote).c_str(), _count);
        socket.close(ec);
        return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    if (_tls) {
        using Stream = asio::ssl::stream<tcp::socket>;
        std::make_shared<WebSocketConnection<Stream>>(*this, std::move(socket), *_tls)->start(remote);
    } else {
        std::make_shared<WebSocketConnection<tcp::socket>>(*this, std::move(socket))->start(remote);
    }
}

void Server::attach(Connection* connection)
{
    connection->next = _first;
    if (_first)
        _first->prev = connection;
    _first = connection;
    ++_count;
}

void Server::detach(Connection* connection)
{
    if (connection->prev)
        connection->prev->next = connection->next;
    else
        _first = connection->next;
    if (connection->next)
        connection->next->prev = connection->prev;
    --_count;
}

} // namespace nevlor::signal
