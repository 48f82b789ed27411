#include "server/redis_link.h"

#include "server/log.h"

#include <boost/asio/post.hpp>

namespace nevlor::signal {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

RedisLink::RedisLink(RedisOptions options)
    : _options(std::move(options))
    , _address(parseRedisUrl(_options.url))
{
    if (_address.kind == RedisAddress::Kind::tls) {
        _tls.emplace(asio::ssl::context::tls_client);
        _tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        error_code ec;
        if (_options.caFile.empty())
            _tls->set_default_verify_paths(ec);
        else
            _tls->load_verify_file(_options.caFile, ec);
        if (ec)
            throw std::runtime_error("cannot load the CA certificates for Redis" +
                                     (_options.caFile.empty() ? std::string() : " from " + _options.caFile) + ": " +
                                     ec.message());
        _tls->set_verify_mode(asio::ssl::verify_peer);
    }
}

RedisLink::~RedisLink() { stop(std::chrono::milliseconds(0)); }

void RedisLink::listen(Listener& listener, std::vector<std::string> channels, bool tracking)
{
    _listener = &listener;
    _channels = std::move(channels);
    _wantTracking = tracking;
}

void RedisLink::start()
{
    {
        std::lock_guard lock(_running);
        _accepting = true;
    }
    asio::post(_io, [this] {
        connect();
        tick();
    });
    _thread = std::thread([this] { _io.run(); });
}

void RedisLink::stop(std::chrono::milliseconds grace)
{
    if (!_thread.joinable())
        return;
    {
        // Commands asked for from now on are answered at once; those already posted run before the loop ends.
        std::lock_guard lock(_running);
        _accepting = false;
    }
    const auto deadline = Clock::now() + grace;
    // Waits on the link's own thread until the commands queued before this call are answered.
    std::function<void()> drain = [this, deadline, &drain] {
        _stopping = true;
        _up = false;
        if (_state == State::up && _commands && _commands->waiting() > 0 && Clock::now() < deadline) {
            _retry.expires_after(std::chrono::milliseconds(5));
            _retry.async_wait([&drain](error_code) { drain(); });
            return;
        }
        _ticker.cancel();
        _retry.cancel();
        if (_commands)
            _commands->close();
        if (_subscriber)
            _subscriber->close();
        _work.reset();
        _io.stop();
    };
    asio::post(_io, drain);
    _thread.join();
    // Let the closed connections' last handlers run while everything they touch is still here.
    _io.restart();
    _io.poll();
    _commands.reset();
    _subscriber.reset();
}

void RedisLink::post(std::function<void()> task) { asio::post(_io, std::move(task)); }

void RedisLink::connect()
{
    if (_stopping)
        return;
    _state = State::connecting;
    const std::uint64_t attempt = ++_attempt;
    _subscriptions = 0;
    _subscriberId = -1;
    _subscriber = std::make_shared<RedisConnection>(_io, _address, _tls ? &*_tls : nullptr);
    _subscriber->onLost = [this, attempt](const std::string& reason) {
        if (attempt == _attempt)
            lost(reason);
    };
    _subscriber->onPush = [this, attempt](redisReply* reply) {
        if (attempt == _attempt)
            onPush(reply);
    };
    _subscriber->connect(_options.password, [this, attempt](std::string error) {
        if (attempt != _attempt)
            return;
        if (!error.empty())
            return lost(error);
        _subscriber->command({"CLIENT", "ID"}, [this, attempt](redisReply* reply) {
            if (attempt != _attempt || !reply)
                return;
            if (reply->type == REDIS_REPLY_INTEGER)
                _subscriberId = reply->integer;
            std::vector<std::string_view> subscribe{"SUBSCRIBE"};
            subscribe.insert(subscribe.end(), _channels.begin(), _channels.end());
            if (_wantTracking)
                subscribe.push_back(invalidations);
            if (subscribe.size() == 1)
                return subscribed();
            // Every later reply on this connection is a subscription's: they come to onPush.
            _subscriber->send(subscribe);
        });
    });
}

void RedisLink::subscribed()
{
    const std::uint64_t attempt = _attempt;
    _commands = std::make_shared<RedisConnection>(_io, _address, _tls ? &*_tls : nullptr);
    _commands->onLost = [this, attempt](const std::string& reason) {
        if (attempt == _attempt)
            lost(reason);
    };
    _commands->connect(_options.password, [this, attempt](std::string error) {
        if (attempt != _attempt)
            return;
        if (!error.empty())
            return lost(error);
        if (!_wantTracking || _subscriberId < 0) {
            _tracking = false;
            return becameUp();
        }
        // OPTIN: only the keys read right after "CLIENT CACHING yes" are tracked, not what scripts read.
        const std::string id = std::to_string(_subscriberId);
        _commands->command({"CLIENT", "TRACKING", "on", "REDIRECT", id, "OPTIN"}, [this, attempt](redisReply* reply) {
            if (attempt != _attempt || !reply)
                return;
            const bool accepted = reply->type != REDIS_REPLY_ERROR;
            if (!accepted && _tracking)
                logLine("redis: no client-side caching (%.*s); every message to another node looks its route up",
                        int(reply->len), reply->str);
            _tracking = accepted;
            becameUp();
        });
    });
}

void RedisLink::becameUp()
{
    _state = State::up;
    _up = true;
    _backoff = std::chrono::milliseconds(100);
    if (_listener)
        _listener->linkUp();
    _reportedDown = false;
}

void RedisLink::lost(const std::string& reason)
{
    const bool wasUp = _state == State::up;
    _state = State::down;
    _up = false;
    ++_attempt; // callbacks of these connections are ignored from now on
    if (_commands)
        _commands->close();
    if (_subscriber)
        _subscriber->close();
    if (_listener)
        _listener->linkDown();
    if (_stopping)
        return;
    if (!_reportedDown) {
        logLine("redis: %s %s (%s); this node serves its own connections alone and keeps trying",
                wasUp ? "lost" : "cannot reach", _address.text.c_str(), reason.c_str());
        _reportedDown = true;
    }
    retryLater();
}

void RedisLink::retryLater()
{
    _retry.expires_after(_backoff);
    _backoff = std::min(_backoff * 2, std::chrono::milliseconds(5'000));
    _retry.async_wait([this](error_code ec) {
        if (!ec && _state == State::down)
            connect();
    });
}

void RedisLink::tick()
{
    _ticker.expires_after(tickPeriod);
    _ticker.async_wait([this](error_code ec) {
        if (ec || _stopping)
            return;
        const auto now = Clock::now();
        if (_state == State::up) {
            if (_commands->oldestWait(now) > _options.unresponsive) {
                lost("no answer for " + std::to_string(_options.unresponsive.count() / 1000) + " s");
            } else if (now - _lastPing >= std::chrono::seconds(1)) {
                _lastPing = now;
                _commands->command({"PING"}, [this, now](redisReply* reply) {
                    if (reply)
                        _roundTrip = std::chrono::duration<double>(Clock::now() - now).count();
                });
            }
        }
        if (_listener)
            _listener->tick(now);
        if (_malformed != _malformedReported && now - _lastDropReport >= std::chrono::seconds(10)) {
            logLine("redis: dropped %llu messages on this node's channel that were not ours or were broken "
                    "(%llu in all)",
                    static_cast<unsigned long long>(_malformed - _malformedReported),
                    static_cast<unsigned long long>(_malformed));
            _malformedReported = _malformed;
            _lastDropReport = now;
        }
        tick();
    });
}

void RedisLink::send(const std::vector<std::string_view>& arguments, Reply done)
{
    _commands->command(arguments, std::move(done));
}

void RedisLink::command(std::vector<std::string> arguments, Reply done)
{
    std::unique_lock lock(_running);
    if (!_accepting) {
        lock.unlock();
        return done(nullptr);
    }
    asio::post(_io, [this, arguments = std::move(arguments), done = std::move(done)]() mutable {
        if (_state != State::up)
            return done(nullptr);
        std::vector<std::string_view> words(arguments.begin(), arguments.end());
        _commands->command(words, std::move(done));
    });
}

void RedisLink::onPush(redisReply* reply)
{
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements < 3) {
        ++_malformed;
        return;
    }
    const std::string_view kind = replyText(reply->element[0]);
    if (kind == "subscribe") {
        if (++_subscriptions == _channels.size() + (_wantTracking ? 1 : 0))
            subscribed();
        return;
    }
    if (kind != "message" || !_listener) {
        ++_malformed;
        return;
    }
    _listener->message(replyText(reply->element[1]), *reply->element[2]);
}

} // namespace nevlor::signal
