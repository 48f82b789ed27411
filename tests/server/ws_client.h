// A WebSocket test client (ws or wss) that reads on its own thread, so that it answers pings like a real
// app would, and hands received frames to the test through a queue. A client made with reading off never
// reads after its handshake: it stands for a dead or stalled peer.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace nevlor::test {

struct ClientOptions {
    bool reading = true;
    std::string caFile;         // wss: trust this certificate
    int receiveBufferBytes = 0; // small kernel buffer for a stalled reader
    std::string before;         // bytes sent before the handshake: a load balancer's PROXY header
};

// How a connection ended, as the client saw it.
struct Closed {
    boost::system::error_code error;
    unsigned code = 0; // the close code the server sent, 0 if none
    std::string reason;
};

class WsClient {
public:
    using Stream = boost::beast::websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>>;
    using PlainStream = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

    // Connects and completes the handshake; throws boost::system::system_error on failure.
    WsClient(const std::string& host, int port, bool secure = false, ClientOptions options = {})
        : _options(std::move(options))
        , _secure(secure)
        , _tls(boost::asio::ssl::context::tls_client)
    {
        namespace asio = boost::asio;
        asio::ip::tcp::socket socket(_io);
        socket.open(asio::ip::tcp::v4());
        if (_options.receiveBufferBytes)
            socket.set_option(asio::socket_base::receive_buffer_size(_options.receiveBufferBytes));
        socket.connect({asio::ip::make_address(host), static_cast<unsigned short>(port)});
        socket.set_option(asio::ip::tcp::no_delay(true));
        if (!_options.before.empty())
            asio::write(socket, asio::buffer(_options.before));
        const std::string hostField = host + ":" + std::to_string(port);
        if (secure) {
            if (!_options.caFile.empty()) {
                _tls.load_verify_file(_options.caFile);
                _tls.set_verify_mode(asio::ssl::verify_peer);
            }
            _wss.emplace(std::move(socket), _tls);
            _wss->next_layer().handshake(asio::ssl::stream_base::client);
            _wss->handshake(hostField, "/");
        } else {
            _ws.emplace(std::move(socket));
            _ws->handshake(hostField, "/");
        }
        _thread = std::thread([this] {
            if (_options.reading)
                readNext();
            auto guard = boost::asio::make_work_guard(_io);
            _io.run();
        });
    }

    ~WsClient()
    {
        boost::asio::post(_io, [this] {
            boost::system::error_code ignored;
            if (_ws)
                boost::beast::get_lowest_layer(*_ws).close(ignored);
            if (_wss)
                boost::beast::get_lowest_layer(*_wss).close(ignored);
            _io.stop();
        });
        _thread.join();
    }

    // Sends one text frame (or a binary one); waits until it is written.
    void send(std::string text, bool binary = false)
    {
        auto done = std::make_shared<std::promise<boost::system::error_code>>();
        auto future = done->get_future();
        boost::asio::post(_io, [this, text = std::move(text), binary, done]() mutable {
            _outgoing.push_back(Outgoing{std::move(text), binary, std::move(done)});
            if (_outgoing.size() == 1)
                writeNext();
        });
        if (auto ec = future.get())
            throw boost::system::system_error(ec);
    }

    // The next text frame, or nothing if none came in time (or the connection closed).
    std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, timeout, [&] { return !_frames.empty() || _closed; });
        if (_frames.empty())
            return std::nullopt;
        std::string frame = std::move(_frames.front());
        _frames.pop_front();
        return frame;
    }

    // Waits until the connection has ended; nothing if it is still open at the deadline.
    std::optional<Closed> waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, timeout, [&] { return _closed.has_value(); });
        return _closed;
    }

    // Starts reading (for a client made with reading off), e.g. to see how the server ended it.
    void startReading()
    {
        boost::asio::post(_io, [this] { readNext(); });
    }

private:
    template <class F>
    void withStream(F&& f)
    {
        if (_ws)
            f(*_ws);
        else
            f(*_wss);
    }

    struct Outgoing {
        std::string text;
        bool binary;
        std::shared_ptr<std::promise<boost::system::error_code>> done;
    };

    void writeNext()
    {
        withStream([this](auto& ws) {
            ws.binary(_outgoing.front().binary);
            ws.async_write(boost::asio::buffer(_outgoing.front().text),
                           [this](boost::system::error_code ec, std::size_t) {
                               _outgoing.front().done->set_value(ec);
                               _outgoing.pop_front();
                               if (!_outgoing.empty())
                                   writeNext();
                           });
        });
    }

    void readNext()
    {
        withStream([this](auto& ws) {
            ws.async_read(_buffer, [this, &ws](boost::system::error_code ec, std::size_t) {
                std::lock_guard lock(_mutex);
                if (ec) {
                    _closed = Closed{ec, unsigned(ws.reason().code),
                                     std::string(ws.reason().reason.data(), ws.reason().reason.size())};
                } else {
                    _frames.push_back(boost::beast::buffers_to_string(_buffer.data()));
                    _buffer.consume(_buffer.size());
                }
                _changed.notify_all();
                if (!ec)
                    boost::asio::post(_io, [this] { readNext(); });
            });
        });
    }

    ClientOptions _options;
    bool _secure;
    boost::asio::io_context _io;
    boost::asio::ssl::context _tls;
    std::optional<PlainStream> _ws;
    std::optional<Stream> _wss;
    boost::beast::flat_buffer _buffer;
    std::deque<Outgoing> _outgoing; // only touched on the client's thread
    std::thread _thread;

    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<std::string> _frames;
    std::optional<Closed> _closed;
};

} // namespace nevlor::test
