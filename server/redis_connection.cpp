#include "server/redis_connection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/basic_resolver.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace nevlor::signal {

std::string_view replyText(const redisReply* reply)
{
    if (!reply ||
        (reply->type != REDIS_REPLY_STRING && reply->type != REDIS_REPLY_STATUS && reply->type != REDIS_REPLY_ERROR))
        return {};
    return {reply->str, reply->len};
}

namespace asio = boost::asio;
using error_code = boost::system::error_code;

namespace {

constexpr std::size_t feedPiece = 4096;

int parseDatabase(std::string_view text)
{
    int value = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0)
        throw std::invalid_argument("--redis: the database must be a number, got \"" + std::string(text) + "\"");
    return value;
}

} // namespace

RedisAddress parseRedisUrl(const std::string& url)
{
    RedisAddress address;
    std::string_view rest(url);
    auto take = [&rest](std::string_view prefix) {
        if (rest.substr(0, prefix.size()) != prefix)
            return false;
        rest.remove_prefix(prefix.size());
        return true;
    };
    if (take("unix://")) {
        address.kind = RedisAddress::Kind::unix;
        std::string_view path = rest;
        if (const auto query = rest.find('?'); query != std::string_view::npos) {
            path = rest.substr(0, query);
            const std::string_view parameter = rest.substr(query + 1);
            if (parameter.substr(0, 3) != "db=")
                throw std::invalid_argument("--redis: a unix socket URL takes only ?db=N");
            address.database = parseDatabase(parameter.substr(3));
        }
        if (path.empty() || path.front() != '/')
            throw std::invalid_argument("--redis: unix:// wants an absolute path, as in unix:///run/redis.sock");
        address.path = std::string(path);
        address.text = url;
        return address;
    }
    if (take("rediss://"))
        address.kind = RedisAddress::Kind::tls;
    else if (!take("redis://"))
        throw std::invalid_argument("--redis wants redis://HOST:PORT, rediss://HOST:PORT or unix:///PATH");

    std::string_view authority = rest.substr(0, rest.find('/'));
    std::string_view path = rest.substr(authority.size());
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        if (user.find(':') != std::string_view::npos)
            throw std::invalid_argument("--redis: a password in the URL is refused; put it in the file named "
                                        "by --redis-password-file");
        address.user = std::string(user);
        authority.remove_prefix(at + 1);
    }
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            throw std::invalid_argument("--redis: unclosed [ in the host");
        address.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            throw std::invalid_argument("--redis: expected :PORT after the host");
        if (!after.empty())
            port = after.substr(1);
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        address.host = std::string(authority.substr(0, colon));
        port = authority.substr(colon + 1);
        if (port.empty())
            throw std::invalid_argument("--redis: empty port");
    } else {
        address.host = std::string(authority);
    }
    if (address.host.empty())
        throw std::invalid_argument("--redis: the URL names no host");
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            throw std::invalid_argument("--redis: \"" + std::string(port) + "\" is not a port number");
        address.port = static_cast<std::uint16_t>(value);
    }
    if (path.size() > 1)
        address.database = parseDatabase(path.substr(1));
    address.text = url;
    return address;
}

RedisConnection::RedisConnection(asio::io_context& io, RedisAddress address, asio::ssl::context* tls)
    : _io(io)
    , _address(std::move(address))
    , _tlsContext(tls)
    , _reader(redisReaderCreate())
{
    if (!_reader)
        throw std::bad_alloc();
}

RedisConnection::~RedisConnection()
{
    _callbacks.clear(); // whoever waited for them is going too
    close();
    redisReaderFree(_reader);
}

template <class F>
void RedisConnection::withStream(F&& f)
{
    if (_tls)
        f(*_tls);
    else if (_unix)
        f(*_unix);
    else if (_tcp)
        f(*_tcp);
}

void RedisConnection::connect(const std::string& password, std::function<void(std::string)> done)
{
    auto self = shared_from_this();
    if (_address.kind == RedisAddress::Kind::unix) {
        _unix.emplace(_io.get_executor());
        _unix->async_connect(asio::local::stream_protocol::endpoint(_address.path),
                             [self, password, done](error_code ec) {
                                 if (ec)
                                     return done(ec.message());
                                 self->connected(password, done);
                             });
        return;
    }
    using Resolver = asio::ip::basic_resolver<asio::ip::tcp, Executor>;
    auto resolver = std::make_shared<Resolver>(_io.get_executor());
    resolver->async_resolve(
        _address.host, std::to_string(_address.port),
        [self, resolver, password, done](error_code ec, Resolver::results_type results) {
            if (ec)
                return done("cannot resolve " + self->_address.host + ": " + ec.message());
            self->_tcp.emplace(self->_io.get_executor());
            asio::async_connect(*self->_tcp, results, [self, password, done](error_code ec, const auto&) {
                if (ec)
                    return done(ec.message());
                error_code ignored;
                self->_tcp->set_option(asio::ip::tcp::no_delay(true), ignored);
                self->_tcp->set_option(asio::socket_base::keep_alive(true), ignored);
                if (self->_address.kind != RedisAddress::Kind::tls)
                    return self->connected(password, done);
                self->_tls.emplace(std::move(*self->_tcp), *self->_tlsContext);
                self->_tcp.reset();
                error_code isAddress;
                asio::ip::make_address(self->_address.host, isAddress);
                if (isAddress) // a name: send it (SNI) so that the server picks the right certificate
                    SSL_set_tlsext_host_name(self->_tls->native_handle(), self->_address.host.c_str());
                self->_tls->set_verify_callback(asio::ssl::host_name_verification(self->_address.host));
                self->_tls->async_handshake(asio::ssl::stream_base::client, [self, password, done](error_code ec) {
                    if (ec)
                        return done("TLS handshake failed: " + ec.message());
                    self->connected(password, done);
                });
            });
        });
}

void RedisConnection::connected(const std::string& password, std::function<void(std::string)> done)
{
    readNext();
    // AUTH and SELECT are pipelined; the connection counts as open once the last of them has answered.
    auto failed = std::make_shared<std::string>();
    auto check = [this, failed](const char* what) {
        return [this, failed, what](redisReply* reply) {
            if (!failed->empty())
                return;
            if (!reply)
                *failed = _failure.empty() ? std::string(what) + ": the connection closed" : _failure;
            else if (reply->type == REDIS_REPLY_ERROR)
                *failed = std::string(what) + " refused: " + std::string(reply->str, reply->len);
        };
    };
    if (!password.empty()) {
        if (_address.user.empty())
            command({"AUTH", password}, check("AUTH"));
        else
            command({"AUTH", _address.user, password}, check("AUTH"));
    }
    const std::string database = std::to_string(_address.database);
    if (_address.database != 0)
        command({"SELECT", database}, check("SELECT"));
    auto self = shared_from_this();
    command({"PING"}, [self, failed, check = check("PING"), done](redisReply* reply) {
        check(reply);
        if (failed->empty())
            self->_open = true;
        done(*failed);
    });
}

void RedisConnection::append(const std::vector<std::string_view>& arguments)
{
    std::vector<const char*> pointers;
    std::vector<std::size_t> lengths;
    pointers.reserve(arguments.size());
    lengths.reserve(arguments.size());
    for (const auto& argument : arguments) {
        pointers.push_back(argument.data());
        lengths.push_back(argument.size());
    }
    char* formatted = nullptr;
    const int length = redisFormatCommandArgv(&formatted, int(arguments.size()), pointers.data(), lengths.data());
    if (length < 0)
        throw std::bad_alloc();
    _out.append(formatted, std::size_t(length));
    redisFreeCommand(formatted);
}

void RedisConnection::command(const std::vector<std::string_view>& arguments, Callback done)
{
    if (_ended) {
        if (done)
            asio::post(_io, [done] { done(nullptr); });
        return;
    }
    append(arguments);
    _callbacks.push_back(Waiting{std::move(done), Clock::now()});
    if (_writing.empty())
        writeNext();
}

void RedisConnection::send(const std::vector<std::string_view>& arguments)
{
    if (_ended)
        return;
    append(arguments);
    if (_writing.empty())
        writeNext();
}

void RedisConnection::writeNext()
{
    if (_out.empty() || _ended)
        return;
    _writing.swap(_out);
    auto self = shared_from_this();
    withStream([&](auto& stream) {
        asio::async_write(stream, asio::buffer(_writing), [self](error_code ec, std::size_t) {
            self->_writing.clear();
            if (ec)
                return self->fail("write failed: " + ec.message());
            self->writeNext();
        });
    });
}

void RedisConnection::readNext()
{
    auto self = shared_from_this();
    withStream([&](auto& stream) {
        stream.async_read_some(asio::buffer(_in), [self](error_code ec, std::size_t n) {
            if (ec)
                return self->fail(ec == asio::error::eof ? "Redis closed the connection" : ec.message());
            // hiredis's reader moves what is left of its buffer forward after each reply once it has used 1 KiB,
            // so a long read fed at once costs time in the square of its length: feed it in small pieces.
            for (std::size_t fed = 0; fed < n && !self->_ended; fed += feedPiece) {
                const std::size_t piece = std::min(feedPiece, n - fed);
                if (redisReaderFeed(self->_reader, self->_in.data() + fed, piece) != REDIS_OK)
                    return self->fail("unreadable reply");
                while (!self->_ended) {
                    void* reply = nullptr;
                    if (redisReaderGetReply(self->_reader, &reply) != REDIS_OK)
                        return self->fail("unreadable reply");
                    if (!reply)
                        break;
                    RedisReplyPointer owned(static_cast<redisReply*>(reply));
                    if (!self->_callbacks.empty()) {
                        Callback done = std::move(self->_callbacks.front().done);
                        self->_callbacks.pop_front();
                        if (done)
                            done(owned.get());
                    } else if (self->onPush) {
                        self->onPush(owned.get());
                    }
                }
            }
            if (!self->_ended)
                self->readNext();
        });
    });
}

RedisConnection::Clock::duration RedisConnection::oldestWait(Clock::time_point now) const
{
    return _callbacks.empty() ? Clock::duration::zero() : now - _callbacks.front().since;
}

void RedisConnection::fail(const std::string& reason)
{
    if (_ended)
        return;
    const bool wasOpen = _open;
    _failure = reason;
    close();
    if (wasOpen && onLost)
        onLost(reason);
}

void RedisConnection::close()
{
    if (_ended)
        return;
    _ended = true;
    _open = false;
    error_code ignored;
    if (_tls)
        _tls->lowest_layer().close(ignored);
    if (_tcp)
        _tcp->close(ignored);
    if (_unix)
        _unix->close(ignored);
    auto callbacks = std::move(_callbacks);
    _callbacks.clear();
    for (auto& waiting : callbacks)
        if (waiting.done)
            waiting.done(nullptr);
}

} // namespace nevlor::signal
