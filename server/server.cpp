#include "server/server.h"

#include "server/log.h"
#include "server/proxy_header.h"
#include "server/web_files.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <sched.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace nevlor::signal {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using Executor = asio::io_context::executor_type;
// Sockets and timers name their loop's executor type directly: smaller than the polymorphic default, in
// every connection and in every pending operation.
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Acceptor = asio::basic_socket_acceptor<tcp, Executor>;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor>;

namespace {

std::string endpointText(const tcp::endpoint& endpoint)
{
    const auto address = endpoint.address();
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

// Room for the request line and headers of an upgrade or a page request.
constexpr std::uint32_t headerLimit = 8192;

// The close code and reason sent to a connection whose number a newer connection took over.
constexpr std::uint16_t replacedCode = 4000;
constexpr const char* replacedReason = "replaced by a newer connection with the same number";

} // namespace

// One event loop and its thread. Loop 0 also accepts, and hands new connections to the loops in turn.
struct Loop {
    asio::io_context io{1};
    asio::executor_work_guard<Executor> work{io.get_executor()};
    Acceptor acceptor{io.get_executor()};
    Acceptor metrics{io.get_executor()}; // loop 0 with --metrics
    Timer retry{io.get_executor()};
    Timer metricsRetry{io.get_executor()};
    Timer sweep{io.get_executor()};
    std::optional<asio::signal_set> signals;
    Connection* first = nullptr; // this loop's connections, as an intrusive list
    bool stopped = false;
    std::thread thread;
};

namespace {

// After a failed accept (out of file descriptors or a similar passing failure): waits a moment on `timer`,
// then runs `again`, instead of spinning.
void acceptAgainLater(Loop& loop, Timer& timer, const char* what, error_code ec, std::function<void()> again)
{
    logLine("%s failed: %s", what, ec.message().c_str());
    timer.expires_after(std::chrono::milliseconds(100));
    timer.async_wait([&loop, again = std::move(again)](error_code waitError) {
        if (!waitError && !loop.stopped)
            again();
    });
}

} // namespace

// What every connection has, whatever its transport: its place in its loop's list, its serial number
// for the log, and its keep-alive state.
class Connection : public Peer {
public:
    Connection(Server& server, Loop& loop)
        : _server(server)
        , _loop(loop)
        , _serial(++server._serial)
    {
        next = loop.first;
        if (next)
            next->prev = this;
        loop.first = this;
    }
    ~Connection() override
    {
        _server._relay.onClosed(*this);
        if (prev)
            prev->next = next;
        else
            _loop.first = next;
        if (next)
            next->prev = prev;
        --_server._count;
    }
    // Closes the transport at once; pending operations end with an error and release the connection.
    virtual void abort() = 0;
    // Called by the loop's sweep: pings a quiet connection, closes a dead one or a stuck handshake.
    virtual void keepAlive(Clock::time_point now) = 0;

    Connection* prev = nullptr;
    Connection* next = nullptr;

protected:
    Server& _server;
    Loop& _loop;
    const std::uint64_t _serial;
};

namespace {

template <class Stream>
class WebSocketConnection final : public Connection {
public:
    template <class... Args>
    WebSocketConnection(Server& server, Loop& loop, Args&&... args)
        : Connection(server, loop)
        , _ws(std::forward<Args>(args)...)
    {}

    void start(const tcp::endpoint& remote)
    {
        logLine("#%llu open from %s", serial(), endpointText(remote).c_str());
        source = Source::of(remote.address());
        const auto& options = _server.options();
        _lastHeard = Clock::now();
        _ws.read_message_max(options.maxMessageBytes);
        _ws.auto_fragment(false);
        // Pongs (and pings) count as signs of life; data frames do so in onRead.
        _ws.control_callback([this](websocket::frame_type, beast::string_view) { heard(); });
        if (options.proxyProtocol)
            return readProxyHeader(std::make_shared<std::string>());
        startHandshake();
    }

    // The load balancer's header, read exactly as far as it goes (the bytes after it are the client's).
    void readProxyHeader(std::shared_ptr<std::string> bytes)
    {
        const ProxyHeader header = ProxyHeader::parse(*bytes);
        if (header.state == ProxyHeader::State::invalid) {
            logLine("#%llu closed: no valid PROXY protocol header", serial());
            _closing = true;
            _lastHeard = {};
            return abort();
        }
        if (header.state == ProxyHeader::State::done) {
            if (header.source) {
                source = Source::of(*header.source);
                logLine("#%llu is %s (PROXY header)", serial(), header.source->to_string().c_str());
            }
            return startHandshake();
        }
        const std::size_t have = bytes->size();
        bytes->resize(have + header.need);
        asio::async_read(beast::get_lowest_layer(_ws), asio::buffer(bytes->data() + have, header.need),
                         [self = shared(), bytes](error_code ec, std::size_t) {
                             if (ec)
                                 return self->finish(ec, "PROXY header failed");
                             self->readProxyHeader(bytes);
                         });
    }

    void startHandshake()
    {
        if constexpr (std::is_same_v<Stream, Socket>) {
            readRequest();
        } else {
            _ws.next_layer().async_handshake(asio::ssl::stream_base::server, [self = shared()](error_code ec) {
                if (ec)
                    return self->finish(ec, "TLS handshake failed");
                self->readRequest();
            });
        }
    }

    void send(std::string text) override
    {
        if (_closing)
            return;
        if (_queuedBytes + text.size() > _server.options().maxQueuedBytes) {
            logLine("#%llu closed: not reading (more than %zu bytes waiting)", serial(),
                    _server.options().maxQueuedBytes);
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

    void deliver(std::string text) override
    {
        if (_loop.io.get_executor().running_in_this_thread())
            return send(std::move(text));
        asio::post(_loop.io, [self = shared(), text = std::move(text)]() mutable { self->send(std::move(text)); });
    }

    void closeReplaced(Number replaced) override
    {
        if (!_loop.io.get_executor().running_in_this_thread()) {
            asio::post(_loop.io, [self = shared(), replaced] { self->closeReplaced(replaced); });
            return;
        }
        if (_closing || number != replaced)
            return;
        number.reset(); // the newer connection owns it now
        close(replacedCode, replacedReason);
    }

    void close(std::uint16_t code, const char* reason) override
    {
        if (_closing)
            return;
        logLine("#%llu closing: %s (code %u)", serial(), *reason ? reason : "message too long", unsigned(code));
        _server.relay().onClosed(*this);
        beginClose();
        _ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason),
                        [self = shared()](error_code) {});
    }

    void post(std::function<void()> task) override
    {
        asio::post(_loop.io, [self = shared(), task = std::move(task)] {
            if (!self->_closing)
                task();
        });
    }

    void hold() override { _held = true; }

    void resume() override
    {
        _held = false;
        if (_parked && !_closing) {
            _parked = false;
            readNext();
        }
    }

    void abort() override
    {
        error_code ignored;
        beast::get_lowest_layer(_ws).close(ignored);
    }

    void keepAlive(Clock::time_point now) override
    {
        const auto& options = _server.options();
        if (!_open || _closing) {
            // A handshake, or a close that we started, that takes too long.
            if (_lastHeard != Clock::time_point{} && now - _lastHeard >= options.handshakeTimeout) {
                if (!_closing)
                    logLine("#%llu closed: handshake took too long", serial());
                _closing = true;
                _lastHeard = {};
                abort();
            }
            return;
        }
        const auto quiet = now - _lastHeard;
        if (quiet >= options.pingTimeout - Server::sweepPeriod(options)) {
            logLine("#%llu closed: no answer to ping", serial());
            _closing = true;
            _server.relay().onClosed(*this);
            abort();
        } else if (quiet >= options.pingTimeout / 2 && !_pinged) {
            _pinged = true;
            _ws.async_ping({}, [self = shared()](error_code) {});
        }
    }

private:
    std::shared_ptr<WebSocketConnection> shared()
    {
        return std::static_pointer_cast<WebSocketConnection>(shared_from_this());
    }
    unsigned long long serial() const { return static_cast<unsigned long long>(_serial); }

    void heard()
    {
        _lastHeard = Clock::now();
        _pinged = false;
    }

    void beginClose()
    {
        _closing = true;
        _lastHeard = Clock::now(); // the close handshake gets its own deadline
    }

    // The request is read here, with room for 8 KiB of headers (cookies, a proxy's additions) whether or not
    // the page is served: a WebSocket upgrade goes on to the handshake; with --web any other request is
    // answered from the page's files, and the connection then waits for the browser's next request (within
    // the handshake timeout). Without --web the handshake refuses anything but an upgrade, as Beast does.
    void readRequest()
    {
        if (!_http)
            _http = std::make_unique<HttpExchange>();
        _http->parser.emplace();
        _http->parser->header_limit(headerLimit);
        http::async_read_header(_ws.next_layer(), _http->buffer, *_http->parser,
                                [self = shared()](error_code ec, std::size_t) { self->onRequest(ec); });
    }

    void onRequest(error_code ec)
    {
        if (ec == http::error::end_of_stream && _http->served > 0)
            return finishServed();
        if (ec)
            return finish(ec, "HTTP request failed");
        // Nothing here takes a body: a request that comes with one is answered and the connection closed,
        // since its body would be read as the next request.
        const bool body = !_http->parser->is_done();
        WebRequest request = _http->parser->release();
        if (body)
            return refuseBody(request);
        if (websocket::is_upgrade(request) || !_server.web()) {
            _http.reset();
            _ws.async_accept(request, [self = shared()](error_code ec) { self->onAccepted(ec); });
            return;
        }
        _http->response = _server.web()->respond(request, !std::is_same_v<Stream, Socket>);
        ++_http->served;
        http::async_write(_ws.next_layer(), _http->response, [self = shared()](error_code ec, std::size_t) {
            if (ec)
                return self->finish(ec, "HTTP response failed");
            if (!self->_http->response.keep_alive())
                return self->finishServed();
            self->_lastHeard = Clock::now(); // the next request gets its own deadline
            self->readRequest();
        });
    }

    // 405 for a method the server never takes, 413 for a GET or HEAD that carries a body.
    void refuseBody(const WebRequest& request)
    {
        const bool read = request.method() == http::verb::get || request.method() == http::verb::head;
        auto& response = _http->response;
        response =
            WebResponse(read ? http::status::payload_too_large : http::status::method_not_allowed, request.version());
        if (!read)
            response.set(http::field::allow, "GET, HEAD");
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = read ? "no body is taken here\n" : "method not allowed\n";
        response.keep_alive(false);
        response.prepare_payload();
        ++_http->served;
        http::async_write(_ws.next_layer(), response, [self = shared()](error_code ec, std::size_t) {
            if (ec)
                return self->finish(ec, "HTTP response failed");
            self->finishServed();
        });
    }

    void finishServed()
    {
        logLine("#%llu closed after %u web requests", serial(), _http->served);
        _closing = true;
        _lastHeard = {};
        abort();
    }

    void onAccepted(error_code ec)
    {
        if (ec)
            return finish(ec, "WebSocket handshake failed");
        _open = true;
        heard();
        readNext();
    }

    // Reads a message in pieces: one byte first, so that an idle connection waits with a one-byte buffer
    // instead of a full frame's, then the rest of the message.
    void readNext()
    {
        const std::size_t limit = _in.size() == 0 ? 1 : _server.options().maxMessageBytes;
        _ws.async_read_some(_in, limit, [self = shared()](error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(error_code ec)
    {
        if (ec)
            return finish(ec, nullptr);
        heard();
        if (!_ws.is_message_done())
            return readNext();
        if (_ws.got_text() && !_closing) {
            const auto data = _in.cdata();
            _server.relay().onText(*this, std::string_view(static_cast<const char*>(data.data()), data.size()));
        }
        _in.consume(_in.size());
        _in.shrink_to_fit();
        if (_held) {
            _parked = true; // resume() reads on
            return;
        }
        readNext();
    }

    void writeNext()
    {
        _writing = true;
        _current = std::move(_queue[_head]);
        if (++_head == _queue.size()) {
            _queue.clear();
            _head = 0;
        }
        _ws.text(true);
        _ws.async_write(asio::buffer(_current), [self = shared()](error_code ec, std::size_t) { self->onWritten(ec); });
    }

    void onWritten(error_code ec)
    {
        _writing = false;
        _queuedBytes -= _current.size();
        _current = std::string();
        if (ec) {
            abort();
            return;
        }
        if (_queue.empty()) {
            if (_queue.capacity() > 8)
                _queue = {};
        } else if (!_closing) {
            if (_head >= 64 && _head * 2 >= _queue.size()) {
                _queue.erase(_queue.begin(), _queue.begin() + std::ptrdiff_t(_head));
                _head = 0;
            }
            writeNext();
        }
    }

    // The read loop ended: say why once, forget the number, and make sure the socket is closed.
    void finish(error_code ec, const char* during)
    {
        _server.relay().onClosed(*this);
        const bool quiet = _closing; // a close we started ourselves was logged when it began
        _closing = true;
        _lastHeard = {};
        if (!quiet) {
            if (during)
                logLine("#%llu closed: %s: %s", serial(), during, ec.message().c_str());
            else if (ec == websocket::error::closed)
                logLine("#%llu closed by the client (code %u)", serial(), unsigned(_ws.reason().code));
            else if (ec == asio::error::operation_aborted && _loop.stopped)
                logLine("#%llu closed: the server stops", serial());
            else if (ec == websocket::error::message_too_big)
                logLine("#%llu closed: message longer than %zu bytes (code 1009)", serial(),
                        _server.options().maxMessageBytes);
            else
                logLine("#%llu closed: %s", serial(), ec.message().c_str());
        }
        abort();
    }

    // A browser's requests for the page, until it upgrades or goes; absent on WebSocket connections.
    struct HttpExchange {
        beast::flat_buffer buffer;
        std::optional<http::request_parser<http::empty_body>> parser;
        WebResponse response;
        unsigned served = 0;
    };

    websocket::stream<Stream> _ws;
    std::unique_ptr<HttpExchange> _http;
    beast::flat_buffer _in;
    std::vector<std::string> _queue; // frames waiting to be written, from _head on
    std::string _current;            // the frame being written
    std::size_t _head = 0;
    std::size_t _queuedBytes = 0;
    Clock::time_point _lastHeard; // last frame or handshake step; the close deadline once closing
    bool _open = false;
    bool _writing = false;
    bool _closing = false;
    bool _pinged = false;
    bool _held = false;   // the relay waits for an answer before the next frame
    bool _parked = false; // ... and no read is pending meanwhile
};

} // namespace

namespace {

// The CPU quota of this process's cgroup in cores (quota over period), or 0 when it has none.
double cgroupQuota()
{
    std::ifstream membership("/proc/self/cgroup");
    std::string line, v2Path, v1Path, v1Mount;
    while (std::getline(membership, line)) {
        // "0::/path" for cgroup v2; "N:cpu,cpuacct:/path" (or "N:cpuacct,cpu:") for v1.
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty())
            v2Path = path;
        else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
            v1Path = path;
            v1Mount = controllers; // mounted as /sys/fs/cgroup/cpu or /sys/fs/cgroup/cpu,cpuacct
        }
    }
    if (!v2Path.empty()) {
        std::ifstream file("/sys/fs/cgroup" + (v2Path == "/" ? std::string() : v2Path) + "/cpu.max");
        std::string quota;
        double period = 0;
        if (file >> quota >> period && quota != "max" && period > 0)
            return std::atof(quota.c_str()) / period;
    }
    if (!v1Path.empty()) {
        const std::string base = "/sys/fs/cgroup/" + v1Mount + (v1Path == "/" ? std::string() : v1Path);
        double quota = -1, period = 0;
        std::ifstream(base + "/cpu.cfs_quota_us") >> quota;
        std::ifstream(base + "/cpu.cfs_period_us") >> period;
        if (quota > 0 && period > 0)
            return quota / period;
    }
    return 0;
}

} // namespace

std::size_t usableCores()
{
    std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = std::max(1, CPU_COUNT(&set));
    if (const double quota = cgroupQuota(); quota > 0)
        cores = std::min(cores, std::max<std::size_t>(1, std::size_t(std::ceil(quota))));
    return std::min<std::size_t>(cores, 1024);
}

std::chrono::milliseconds Server::sweepPeriod(const ServerOptions& options)
{
    return std::max(std::chrono::milliseconds(10), std::min(options.pingTimeout / 8, options.handshakeTimeout / 4));
}

Server::Server(ServerOptions options, std::unique_ptr<Bindings> bindings)
    : _options(std::move(options))
    , _bindings(bindings ? std::move(bindings) : std::make_unique<MemoryBindings>())
    , _iceServers(_options.iceServers)
    , _relay(*_bindings, _options.maxMessageBytes, _options.limits)
{
    if (!_iceServers.empty())
        _relay.setIceServers(
            [this](Number number) { return _iceServers.message(number, std::chrono::system_clock::now()); });
    if (!_options.tlsCert.empty() || !_options.tlsKey.empty()) {
        if (_options.tlsCert.empty() || _options.tlsKey.empty())
            throw std::runtime_error("--tls-cert and --tls-key go together");
        _tls.emplace(_options.tlsCert, _options.tlsKey);
    }

    if (_options.web || !_options.webRoot.empty())
        _web = std::make_unique<WebFiles>(_options.webRoot);

    for (std::size_t i = 0; i < std::max<std::size_t>(1, _options.threads); ++i)
        _loops.push_back(std::make_unique<Loop>());

    auto& acceptor = _loops.front()->acceptor;
    error_code ec;
    acceptor.open(_options.listen.protocol(), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(_options.listen, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec)
        _endpoint = acceptor.local_endpoint(ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + endpointText(_options.listen) + ": " + ec.message());

    if (_options.metrics) {
        auto& metrics = _loops.front()->metrics;
        metrics.open(_options.metrics->protocol(), ec);
        if (!ec)
            metrics.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            metrics.bind(*_options.metrics, ec);
        if (!ec)
            metrics.listen(64, ec);
        if (!ec)
            _metricsEndpoint = metrics.local_endpoint(ec);
        if (ec)
            throw std::runtime_error("cannot serve metrics on " + endpointText(*_options.metrics) + ": " +
                                     ec.message());
    }

    Loop& first = *_loops.front();
    first.signals.emplace(first.io, SIGINT, SIGTERM, SIGHUP);
    first.signals->async_wait([this](error_code ec, int signal) {
        if (!ec)
            onSignal(signal);
    });
}

void Server::onSignal(int signal)
{
    if (signal != SIGHUP)
        return stop();
    if (!_tls) {
        logLine("SIGHUP: no TLS certificate to reload");
    } else {
        try {
            _tls->reload();
            logLine("reloaded the TLS certificate %s", _tls->certificateFile().c_str());
        } catch (const std::exception& e) {
            logLine("SIGHUP: kept the current TLS certificate: %s", e.what());
        }
    }
    Loop& first = *_loops.front();
    if (!first.stopped)
        first.signals->async_wait([this](error_code ec, int next) {
            if (!ec)
                onSignal(next);
        });
}

Server::~Server()
{
    // No answer of the bindings may come once the loops are gone: wait for the outstanding ones now.
    _bindings.reset();
    // A loop that stopped early may still have been handed a frame by another; run what is left (every
    // connection is closed by now) so that nothing is destroyed with its loop half gone.
    for (auto& loop : _loops) {
        loop->io.restart();
        loop->io.poll();
    }
}

std::string Server::metricsText() const
{
    std::string gauges = "# HELP nevlor_signal_connections_open Connections open now.\n"
                         "# TYPE nevlor_signal_connections_open gauge\n"
                         "nevlor_signal_connections_open " +
                         std::to_string(_count.load()) +
                         "\n# HELP nevlor_signal_bindings_healthy 1 while the bindings can be asked.\n"
                         "# TYPE nevlor_signal_bindings_healthy gauge\n"
                         "nevlor_signal_bindings_healthy " +
                         (_bindings->healthy() ? "1" : "0") + "\n";
    if (_extraGauges)
        gauges += _extraGauges();
    return const_cast<Relay&>(_relay).metrics().text(gauges);
}

namespace {

// One scrape or health check: a request, its answer, and the connection closed.
class MetricsExchange : public std::enable_shared_from_this<MetricsExchange> {
public:
    MetricsExchange(const Server& server, Socket socket)
        : _server(server)
        , _socket(std::move(socket))
        , _timer(_socket.get_executor())
    {}
    void start()
    {
        _timer.expires_after(std::chrono::seconds(10));
        _timer.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec) {
                error_code ignored;
                self->_socket.close(ignored);
            }
        });
        _parser.header_limit(8192);
        http::async_read(_socket, _buffer, _parser, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec)
                return self->end();
            self->respond(self->_parser.get());
        });
    }

private:
    void respond(const http::request<http::empty_body>& request)
    {
        const std::string_view target(request.target().data(), request.target().size());
        http::status status = http::status::ok;
        std::string body;
        std::string type = "text/plain; charset=utf-8";
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            status = http::status::method_not_allowed;
            body = "method not allowed\n";
        } else if (target == "/metrics") {
            body = _server.metricsText();
            type = "text/plain; version=0.0.4; charset=utf-8";
        } else if (target == "/healthz") {
            const bool healthy = _server.healthy();
            status = healthy ? http::status::ok : http::status::service_unavailable;
            body = healthy ? "ok\n" : "bindings unavailable\n";
        } else {
            status = http::status::not_found;
            body = "not found\n";
        }
        _response = http::response<http::string_body>(status, request.version());
        _response.set(http::field::content_type, type);
        _response.set(http::field::cache_control, "no-store");
        _response.keep_alive(false);
        _response.body() = std::move(body);
        _response.prepare_payload();
        if (request.method() == http::verb::head)
            _response.body().clear();
        http::async_write(_socket, _response, [self = shared_from_this()](error_code, std::size_t) { self->end(); });
    }
    void end()
    {
        error_code ignored;
        _timer.cancel();
        _socket.shutdown(tcp::socket::shutdown_both, ignored);
        _socket.close(ignored);
    }

    const Server& _server;
    Socket _socket;
    Timer _timer;
    beast::flat_buffer _buffer;
    http::request_parser<http::empty_body> _parser;
    http::response<http::string_body> _response;
};

} // namespace

void Server::acceptMetrics(Loop& loop)
{
    loop.metrics.async_accept(loop.io.get_executor(), [this, &loop](error_code ec, Socket socket) {
        if (loop.stopped)
            return;
        if (ec)
            return acceptAgainLater(loop, loop.metricsRetry, "metrics: accept", ec,
                                    [this, &loop] { acceptMetrics(loop); });
        std::make_shared<MetricsExchange>(*this, std::move(socket))->start();
        acceptMetrics(loop);
    });
}

void Server::run()
{
    if (_options.metrics)
        acceptMetrics(*_loops.front());
    accept(*_loops.front());
    for (auto& loop : _loops)
        sweep(*loop);
    for (std::size_t i = 1; i < _loops.size(); ++i)
        _loops[i]->thread = std::thread([loop = _loops[i].get()] { loop->io.run(); });
    _loops.front()->io.run();
    for (std::size_t i = 1; i < _loops.size(); ++i)
        _loops[i]->thread.join();
}

void Server::stop()
{
    for (auto& loop : _loops) {
        asio::post(loop->io, [loop = loop.get()] {
            loop->stopped = true;
            error_code ignored;
            loop->acceptor.close(ignored);
            loop->metrics.close(ignored);
            loop->retry.cancel();
            loop->metricsRetry.cancel();
            loop->sweep.cancel();
            if (loop->signals)
                loop->signals->cancel();
            for (Connection* c = loop->first; c; c = c->next)
                c->abort();
            loop->work.reset();
        });
    }
}

void Server::sweep(Loop& loop)
{
    loop.sweep.expires_after(sweepPeriod(_options));
    loop.sweep.async_wait([this, &loop](error_code ec) {
        if (ec || loop.stopped)
            return;
        const auto now = Clock::now();
        for (Connection* c = loop.first; c; c = c->next)
            c->keepAlive(now);
        if (&loop == _loops.front().get())
            _relay.limits().prune(now); // sources and numbers that have been quiet long enough are forgotten
        sweep(loop);
    });
}

void Server::accept(Loop& loop)
{
    // New connections go to the loops in turn; only loop 0 accepts.
    Loop& target = *_loops[_turn++ % _loops.size()];
    loop.acceptor.async_accept(target.io.get_executor(), [this, &loop, &target](error_code ec, Socket socket) {
        if (loop.stopped)
            return;
        if (ec)
            return acceptAgainLater(loop, loop.retry, "accept", ec, [this, &loop] { accept(loop); });
        if (_options.maxConnections && _count >= _options.maxConnections) {
            error_code ignored;
            const auto remote = socket.remote_endpoint(ignored);
            logLine("refused %s: %zu connections already open", endpointText(remote).c_str(), _count.load());
            socket.close(ignored);
            return accept(loop);
        }
        ++_count; // given back by the connection, or by onAccepted if it never becomes one
        if (&target == &loop)
            onAccepted(target, std::move(socket));
        else
            asio::post(target.io, [this, &target, socket = std::move(socket)]() mutable {
                onAccepted(target, std::move(socket));
            });
        accept(loop);
    });
}

void Server::onAccepted(Loop& loop, Socket socket)
{
    error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec || loop.stopped) {
        --_count;
        return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    if (_tls) {
        using Stream = asio::ssl::stream<Socket>;
        // The connection's SSL object holds its own reference to the context it is made from, so a reload
        // that replaces the context leaves open connections as they are.
        const auto context = _tls->current();
        std::make_shared<WebSocketConnection<Stream>>(*this, loop, std::move(socket), *context)->start(remote);
    } else {
        std::make_shared<WebSocketConnection<Socket>>(*this, loop, std::move(socket))->start(remote);
    }
}

} // namespace nevlor::signal
