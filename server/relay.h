// The routing core of the signalling server: which connection speaks for which number, and what to do
// with each text frame. It knows nothing of sockets; a connection is a `Peer` that can be sent text and
// closed. Connections live on several event loops (one per core); the table of numbers is shared by all
// of them under one mutex, and everything else about a connection stays on its own loop.
#pragma once

#include "server/metrics.h"
#include "server/number.h"
#include "server/source_limits.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nevlor::signal {

class Bindings;
class Greeting;
class RequestLimit;
struct Challenge;

// {"type":"offline","id":N}, the answer to a message for a number that no connection speaks for.
std::string offlineAnswer(Number number);
// {"type":"gone","id":N}: the other party of this connection's access closed its connection.
std::string goneNotice(Number number);
// {"type":"presence","ids":[...]} listing `connected` in its order.
std::string presenceAnswer(const std::vector<Number>& connected);

// One connection, as the relay sees it.
class Peer : public std::enable_shared_from_this<Peer> {
public:
    Peer();
    virtual ~Peer();
    // Queues one text frame for this connection. Called on the connection's own loop only.
    virtual void send(std::string text) = 0;
    // Hands one text frame to this connection from any loop.
    virtual void deliver(std::string text) = 0;
    // Closes this connection, from any loop, because a newer connection greeted with `number`; nothing
    // happens if it has greeted with another number since.
    virtual void closeReplaced(Number number) = 0;
    // Closes this connection with a WebSocket close code and reason. On the connection's loop only.
    virtual void close(std::uint16_t code, const char* reason) = 0;
    // Runs `task` later on this connection's loop, unless the connection has begun to close by then.
    virtual void post(std::function<void()> task) = 0;
    // Reads no further frame after the one being handled until resume(). On the connection's loop only.
    virtual void hold() = 0;
    virtual void resume() = 0;

    // The number this connection greeted with, if any. Only the Relay writes it, on the connection's loop.
    std::optional<Number> number;
    // The greeting's challenge waiting for its proof, and the count of recent requests: the connection's
    // own, touched on its loop only.
    std::unique_ptr<Challenge> challenge;
    std::unique_ptr<RequestLimit> requests;
    // Where the connection comes from (the PROXY header's client with --proxy-protocol), set before its first
    // frame; its own presence bucket; whether a limit has been logged for it (once per connection each).
    Source source;
    Allowance presence;
    bool presenceLimited = false;
    bool requestsLimited = false;
    bool reportsLimited = false;
};

// The numbers served by other nodes of one number space (server/redis_number_space.h). The relay tells it which
// numbers this node speaks for and hands it what it cannot answer alone. Every call may come from any loop
// and returns at once; answers reach the sender through Peer::deliver.
class Cluster {
public:
    virtual ~Cluster() = default;
    // `registration` tells this greeting apart from every other one of this node.
    virtual void greeted(Number number, std::uint64_t registration) = 0;
    virtual void left(Number number, std::uint64_t registration) = 0;
    // `text` (with "from" added) for a number not connected here; the sender gets "offline" if no node has it.
    virtual void route(std::shared_ptr<Peer> sender, Number to, std::string text) = 0;
    // Answers a presence query for `ids` (already cut to the first 100 valid numbers).
    virtual void presence(std::shared_ptr<Peer> sender, std::vector<Number> ids) = 0;
};

class Relay {
public:
    // `bindings` tells which numbers are bound to keys; a frame that would grow past `maxMessageBytes` once
    // "from" is added is refused.
    Relay(Bindings& bindings, std::size_t maxMessageBytes, const LimitOptions& limits = {});
    ~Relay();

    // Handles one complete text frame received from `from`, on `from`'s loop.
    void onText(Peer& from, std::string_view text);
    // Forgets a connection that has closed, on its loop.
    void onClosed(Peer& peer);

    // From now on `peer` speaks for `number` (the greeting has checked that it may); a newer connection takes
    // the number over from an older one, which is closed. A connection that proved the number with its
    // key (`proven`) is never taken over by one that did not: then nothing changes and the answer is false.
    bool greet(Peer& peer, Number number, bool proven);
    // Sends a connection that has just been greeted what it gets besides: the ICE servers, with credentials for its
    // number, when the server hands any out. On the connection's loop.
    void welcomed(Peer& peer, Number number);
    // The "ice-servers" frame for a number (empty: none). Set before the server runs; called on any loop.
    void setIceServers(std::function<std::string(Number)> servers) { _iceServersFor = std::move(servers); }

    bool connected(Number number) const;
    // The limits by source, target and key, shared by every loop.
    SourceLimits& limits() { return _limits; }
    // The counters that --metrics shows.
    Metrics& metrics() { return _metrics; }
    // Whether a connection other than `asking` that greeted without a key speaks for `number` on this node.
    bool heldWithoutKey(Number number, const Peer& asking) const;

    // Set once before the server runs; without one the relay serves this node's connections alone.
    void setCluster(Cluster* cluster) { _cluster = cluster; }
    // For the cluster: hands `text` to the connection of `number` on this node; false if there is none.
    bool deliverLocal(Number number, std::string text);
    // For the cluster: another node took `number` over from this node's `registration`, which is closed.
    void replacedElsewhere(Number number, std::uint64_t registration);
    // For the cluster: every number this node speaks for, with its registration.
    std::vector<std::pair<Number, std::uint64_t>> registrations() const;

    // A presence query is answered for at most this many of its first numbers.
    static constexpr std::size_t presenceLimit = 100;

private:
    struct Entry {
        Peer* peer; // identity, for comparisons
        std::weak_ptr<Peer> handle;
        std::uint64_t registration;
        bool proven;
    };
    // Ends the access that `number` is a party of, if any; gives the other party.
    std::optional<Number> takeAccessLocked(Number number);
    // Forgets the peer's number; gives the registration it held if the number was still the peer's.
    std::optional<std::uint64_t> unbindLocked(Peer& peer);

    // How many of the `asked` numbers of a presence query `from` may learn about now; takes them.
    std::size_t grantPresence(Peer& from, std::size_t asked);
    // Whether `from` may send a request to `target` now; counts it if so.
    bool grantRequest(Peer& from, Number target);
    // Stores `from`'s report of `reported` within the reporter's and the source's limits, and answers
    // {"type":"reported","id":N} once it is stored.
    void report(Peer& from, Number reported);

    Bindings& _bindings;
    const std::size_t _maxMessageBytes;
    SourceLimits _limits;
    Metrics _metrics;
    std::unique_ptr<Greeting> _greeting;

    std::function<std::string(Number)> _iceServersFor;
    mutable std::mutex _mutex;
    std::unordered_map<Number, Entry> _bound;
    // The two parties of each access between connections of this node, both ways: from an "answer" (or a
    // "relinked") relayed between them until a "bye" or the close of one of them, which tells the other.
    std::unordered_map<Number, Number> _accesses;
    std::uint64_t _registrations = 0;
    Cluster* _cluster = nullptr;
};

} // namespace nevlor::signal
