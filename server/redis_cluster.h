// Many nodes, one number space: the numbers this node speaks for are registered in Redis, and messages for
// numbers on other nodes travel through Redis publish/subscribe to the node that holds them.
//
// In Redis (standalone, or behind Sentinel or a managed service; not Redis Cluster):
//   nevlor:route:NNNNNNNNN   "NODE:REGISTRATION" of the connection that speaks for the number, with a TTL that
//                            its node refreshes while the connection lives
//   nevlor:node:NODE         the channel of one node: "nevlor1 m NUMBER FRAME" delivers FRAME to NUMBER there,
//                            "nevlor1 t NUMBER NODE:REGISTRATION" tells it that a newer connection took over,
//                            "nevlor1 f NUMBER FRAME" is a delivery passed on by a node that no longer had NUMBER
// A node caches the routes it looked up, and Redis tells it when one changes (client-side caching with
// CLIENT TRACKING), so a message to another node costs one PUBLISH.
//
// Everything here runs on one thread of its own with its own Asio loop; the relay's calls are posted to it.
// When Redis cannot be reached the node goes on serving its own connections, answers "offline" for numbers it
// cannot resolve, retries with backoff, and registers every live connection again once Redis is back.
#pragma once

#include "server/redis_connection.h"
#include "server/relay.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace nevlor::signal {

struct RedisOptions {
    std::string url;      // redis://, rediss:// or unix://
    std::string password; // from --redis-password-file; never logged
    std::string caFile;   // rediss://: trust this CA instead of the system's
    // A number's registration lives this long unless refreshed (a third of it) by its node.
    std::chrono::milliseconds ttl{20'000};
    // A message waits at most this long for its route before the sender is told "offline".
    std::chrono::milliseconds routeTimeout{2'000};
    // A Redis that leaves a command unanswered this long counts as lost.
    std::chrono::milliseconds unresponsive{5'000};
};

class RedisCluster final : public Cluster {
public:
    // Throws std::invalid_argument for a bad URL and std::runtime_error for an unreadable CA file.
    explicit RedisCluster(RedisOptions options);
    ~RedisCluster() override;

    // The relay whose numbers this node registers and to which messages from other nodes go; set once,
    // before start().
    void attach(Relay& relay) { _relay = &relay; }
    // Starts the thread and the first connection attempt.
    void start();
    // Sends what is queued (this node's numbers leaving), waiting at most `grace`, then stops the thread.
    void stop(std::chrono::milliseconds grace);

    void greeted(Number number, std::uint64_t registration) override;
    void left(Number number, std::uint64_t registration) override;
    void route(std::shared_ptr<Peer> sender, Number to, std::string text) override;
    void presence(std::shared_ptr<Peer> sender, std::vector<Number> ids) override;

    // Gets the reply of one command through the connection the routes use. `done` is called exactly once:
    // on the cluster's thread with the reply (an error reply too), or with nullptr when Redis cannot be
    // reached now or the connection ends first; at once on the caller's thread when the cluster is not
    // running. The reply lives only during the call. From any thread.
    using Reply = std::function<void(redisReply*)>;
    void command(std::vector<std::string> arguments, Reply done);
    // Whether the node has Redis now (it may be gone a moment later). From any thread.
    bool up() const { return _up.load(); }

private:
    using Clock = std::chrono::steady_clock;
    enum class State { down, connecting, up };

    struct Waiting {
        std::weak_ptr<Peer> sender;
        std::string text;
    };
    // What this node knows of the node behind one number: its channel once looked up, or the messages that
    // wait for the lookup.
    struct Route {
        std::string channel; // empty while the lookup is in flight
        std::uint64_t lookup = 0;
        bool stale = false; // changed in Redis while the lookup was in flight: use the answer once, keep nothing
        std::vector<Waiting> waiting;
    };
    struct Deadline {
        Number number;
        std::uint64_t lookup;
        Clock::time_point at;
    };

    void connect();
    void subscribed();
    void becameUp();
    void lost(const std::string& reason);
    void retryLater();
    void tick();

    void lookedUp(Number number, std::uint64_t lookup, redisReply* reply);
    void publish(Number to, const std::string& channel, std::weak_ptr<Peer> sender, const std::string& text);
    void answerPresence(const std::shared_ptr<Peer>& sender, const std::vector<Number>& ids, redisReply* reply);
    void onPush(redisReply* reply);
    void onNodeMessage(std::string_view payload);
    void pass(Number number, std::string frame);
    void invalidate(std::string_view key);
    void refreshSlice(Clock::time_point now);
    void refresh(const std::vector<std::pair<Number, std::uint64_t>>& registrations);
    void sendRegister(Number number, std::uint64_t registration);

    std::string routeKey(Number number) const;
    std::string token(std::uint64_t registration) const;
    void offline(const std::weak_ptr<Peer>& sender, Number number);

    Relay* _relay = nullptr;
    RedisOptions _options;
    RedisAddress _address;
    std::string _node;    // this node's id: 16 random hex digits
    std::string _channel; // nevlor:node:<id>
    std::optional<boost::asio::ssl::context> _tls;

    boost::asio::io_context _io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> _work{_io.get_executor()};
    boost::asio::steady_timer _ticker{_io};
    boost::asio::steady_timer _retry{_io};
    std::thread _thread;
    std::mutex _running;     // guards _accepting against stop()
    bool _accepting = false; // command() posts to the thread
    std::atomic<bool> _up{false};

    // Only touched on the cluster's thread from here on.
    State _state = State::down;
    bool _everUp = false;
    bool _reportedDown = false; // "unreachable" has been logged since the last "connected"
    bool _stopping = false;
    std::uint64_t _attempt = 0; // tells callbacks of an abandoned connection attempt apart
    std::chrono::milliseconds _backoff{100};
    std::shared_ptr<RedisConnection> _commands;
    std::shared_ptr<RedisConnection> _subscriber;
    long long _subscriberId = -1;
    int _subscriptions = 0;
    bool _caching = true; // CLIENT TRACKING accepted
    std::unordered_map<Number, std::uint64_t> _registered;
    std::unordered_map<Number, Route> _routes;
    std::deque<Deadline> _deadlines; // lookups in flight, oldest first
    std::uint64_t _lookups = 0;
    Clock::time_point _lastRefresh;
    std::vector<std::pair<Number, std::uint64_t>> _round; // this refresh round's registrations
    std::size_t _roundSent = 0;                           // how many of them have gone out
    std::size_t _roundSlice = 0;                          // how many go out a tick
    Clock::time_point _lastPing;
    Clock::time_point _lastDropReport;
    std::uint64_t _malformed = 0; // node-channel messages dropped because they were not ours or broken
    std::uint64_t _malformedReported = 0;
};

} // namespace nevlor::signal
