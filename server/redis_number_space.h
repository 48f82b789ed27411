// Many nodes, one number space: the numbers this node speaks for are registered in Redis, and messages for
// numbers on other nodes travel through Redis publish/subscribe to the node that holds them.
//
// In Redis (standalone, or behind Sentinel or a managed service; not Redis Cluster):
//   nevlor:route:NNNNNNNNN   "NODE:REGISTRATION" of the connection that speaks for the number, with a TTL that
//                            its node refreshes while the connection lives (server/redis_route.h)
//   nevlor:node:NODE         the channel of one node: "nevlor1 m NUMBER FRAME" delivers FRAME to NUMBER there,
//                            "nevlor1 t NUMBER NODE:REGISTRATION" tells it that a newer connection took over,
//                            "nevlor1 f NUMBER FRAME" is a delivery passed on by a node that no longer had NUMBER
// A node caches the routes it looked up, and Redis tells it when one changes (client-side caching with
// CLIENT TRACKING), so a message to another node costs one PUBLISH.
//
// Everything here runs on the thread of the node's Redis link (server/redis_link.h); the relay's calls are
// posted to it. When Redis cannot be reached the node goes on serving its own connections, answers "offline"
// for numbers it cannot resolve, and registers every live connection again once the link is back.
#pragma once

#include "server/redis_link.h"
#include "server/redis_route.h"
#include "server/relay.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace nevlor::signal {

struct NumberSpaceOptions {
    // A number's registration lives this long unless refreshed (a third of it) by its node.
    std::chrono::milliseconds ttl{20'000};
    // A message waits at most this long for its route before the sender is told "offline".
    std::chrono::milliseconds routeTimeout{2'000};
};

class RedisNumberSpace final : public Cluster, private RedisLink::Listener {
public:
    // Listens on `link`, which must not have started yet; `relay` gets what other nodes send to this one's
    // numbers. Both outlive this object; the link stops when it goes.
    RedisNumberSpace(RedisLink& link, Relay& relay, NumberSpaceOptions options);
    ~RedisNumberSpace() override;

    void greeted(Number number, std::uint64_t registration) override;
    void left(Number number, std::uint64_t registration) override;
    void route(std::shared_ptr<Peer> sender, Number to, std::string text) override;
    void presence(std::shared_ptr<Peer> sender, std::vector<Number> ids) override;
    // This node's id in the number space's routes and channels.
    const std::string& node() const { return _node; }

private:
    using Clock = RedisLink::Clock;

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

    void linkUp() override;
    void linkDown() override;
    void message(std::string_view channel, const redisReply& payload) override;
    void tick(Clock::time_point now) override;

    void lookedUp(Number number, std::uint64_t lookup, redisReply* reply);
    void publish(Number to, const std::string& channel, std::weak_ptr<Peer> sender, const std::string& text);
    void answerPresence(const std::shared_ptr<Peer>& sender, const std::vector<Number>& ids, redisReply* reply);
    void onNodeMessage(std::string_view payload);
    void pass(Number number, std::string frame);
    void invalidate(std::string_view key);
    void refreshSlice(Clock::time_point now);
    void refresh(const std::vector<std::pair<Number, std::uint64_t>>& registrations);
    void sendRegister(Number number, std::uint64_t registration);

    std::string token(std::uint64_t registration) const;
    void offline(const std::weak_ptr<Peer>& sender, Number number);

    RedisLink& _link;
    Relay& _relay;
    NumberSpaceOptions _options;
    std::string _node;    // this node's id: 16 random hex digits
    std::string _channel; // nevlor:node:<id>

    // Only touched on the link's thread.
    std::unordered_map<Number, std::uint64_t> _registered;
    std::unordered_map<Number, Route> _routes;
    std::deque<Deadline> _deadlines; // lookups in flight, oldest first
    std::uint64_t _lookups = 0;
    Clock::time_point _lastRefresh;
    std::vector<std::pair<Number, std::uint64_t>> _round; // this refresh round's registrations
    std::size_t _roundSent = 0;                           // how many of them have gone out
    std::size_t _roundSlice = 0;                          // how many go out a tick
};

} // namespace nevlor::signal
