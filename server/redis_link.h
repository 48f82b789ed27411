// This node's link to Redis: one thread with its own Asio loop, one connection for commands and one that is
// subscribed to the channels its listener names, both made again with back-off (100 ms doubling to 5 s) when
// Redis goes away or leaves a command unanswered too long. The bindings in Redis and the number space both
// speak to Redis through it; it knows nothing of what their keys mean.
#pragma once

#include "server/redis_connection.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nevlor::signal {

struct RedisOptions {
    std::string url;      // redis://, rediss:// or unix://
    std::string password; // from --redis-password-file; never logged
    std::string caFile;   // rediss://: trust this CA instead of the system's
    // A Redis that leaves a command unanswered this long counts as lost.
    std::chrono::milliseconds unresponsive{5'000};
};

class RedisLink {
public:
    using Clock = std::chrono::steady_clock;
    // Gets the reply of one command (an error reply too), or nullptr when there is none.
    using Reply = std::function<void(redisReply*)>;

    // The channel on which Redis tells a tracking client which of the keys it read have changed.
    static constexpr std::string_view invalidations = "__redis__:invalidate";
    // How often the link's thread looks at its timers (and ticks its listener).
    static constexpr std::chrono::milliseconds tickPeriod{100};

    // What the link's user hears, always on the link's thread.
    class Listener {
    public:
        virtual ~Listener() = default;
        // Both connections are ready and every channel is subscribed.
        virtual void linkUp() = 0;
        // Redis went away (or never came); the link tries again by itself.
        virtual void linkDown() = 0;
        // A message published on one of the channels (on `invalidations` when tracking).
        virtual void message(std::string_view channel, const redisReply& payload) = 0;
        // Every tenth of a second while the link runs, up or not.
        virtual void tick(Clock::time_point now) = 0;
    };

    // Throws std::invalid_argument for a bad URL and std::runtime_error for an unreadable CA file.
    explicit RedisLink(RedisOptions options);
    ~RedisLink();
    RedisLink(const RedisLink&) = delete;
    RedisLink& operator=(const RedisLink&) = delete;

    // Set once, before start(): who hears the link's events, the channels it subscribes to, and whether the
    // keys read with a "CLIENT CACHING yes" before them are tracked (their changes come on `invalidations`).
    void listen(Listener& listener, std::vector<std::string> channels, bool tracking);
    // Starts the thread and the first connection attempt.
    void start();
    // Sends what is queued, waiting at most `grace` for its answers, then stops the thread. Again: nothing.
    void stop(std::chrono::milliseconds grace);

    // Gets the reply of one command through the commands connection. `done` is called exactly once: on the
    // link's thread with the reply, or with nullptr when Redis cannot be reached now or the connection ends
    // first; at once on the caller's thread when the link is not running. From any thread.
    void command(std::vector<std::string> arguments, Reply done);
    // Whether the link has Redis now (it may be gone a moment later). From any thread.
    bool up() const { return _up.load(); }
    // The round trip of the latest keep-alive PING, in seconds (negative before the first). From any thread.
    double roundTrip() const { return _roundTrip.load(); }
    // Where Redis is, fit for the log.
    const std::string& where() const { return _address.text; }

    // Runs `task` on the link's thread. From any thread.
    void post(std::function<void()> task);

    // On the link's thread only: whether both connections are ready, a command sent on the commands
    // connection (only while ready), whether Redis took the tracking, and a message on a channel that was not
    // fit to use (counted, and logged at most every 10 s).
    bool ready() const { return _state == State::up; }
    void send(const std::vector<std::string_view>& arguments, Reply done);
    bool tracking() const { return _tracking; }
    void malformed() { ++_malformed; }

private:
    enum class State { down, connecting, up };

    void connect();
    void subscribed();
    void becameUp();
    void lost(const std::string& reason);
    void retryLater();
    void tick();
    void onPush(redisReply* reply);

    RedisOptions _options;
    RedisAddress _address;
    std::optional<boost::asio::ssl::context> _tls;
    Listener* _listener = nullptr;
    std::vector<std::string> _channels;
    bool _wantTracking = false;

    boost::asio::io_context _io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> _work{_io.get_executor()};
    boost::asio::steady_timer _ticker{_io};
    boost::asio::steady_timer _retry{_io};
    std::thread _thread;
    std::mutex _running;     // guards _accepting against stop()
    bool _accepting = false; // command() posts to the thread
    std::atomic<bool> _up{false};
    std::atomic<double> _roundTrip{-1};

    // Only touched on the link's thread from here on.
    State _state = State::down;
    bool _reportedDown = false; // "unreachable" has been logged since the last "connected"
    bool _stopping = false;
    std::uint64_t _attempt = 0; // tells callbacks of an abandoned connection attempt apart
    std::chrono::milliseconds _backoff{100};
    std::shared_ptr<RedisConnection> _commands;
    std::shared_ptr<RedisConnection> _subscriber;
    long long _subscriberId = -1;
    std::size_t _subscriptions = 0;
    bool _tracking = true; // CLIENT TRACKING accepted
    Clock::time_point _lastPing;
    Clock::time_point _lastDropReport;
    std::uint64_t _malformed = 0; // channel messages dropped because they were not ours or broken
    std::uint64_t _malformedReported = 0;
};

} // namespace nevlor::signal
