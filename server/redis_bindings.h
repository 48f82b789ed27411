// The bindings in Redis, for nodes that share one number space (--redis): every node asks Redis on every
// greeting, so a key bound through one node is checked on all of them. One hash per bound number:
//
//   nevlor:binding:NNNNNNNNN   key         the raw 32-byte Ed25519 public key, base64
//                              first_seen  Unix seconds of the first proof
//                              last_seen   Unix seconds of the latest proof
//   nevlor:reports             a list of reports, oldest first, each "REPORTED REPORTER PROVEN AT"
//                              (PROVEN 1 or 0, AT in Unix seconds); the newest `reportLimit` are kept
//
// A claim is one Lua script (bind if free, else compare and note the time), so two nodes claiming one number
// at once cannot both win. The commands go through the node's Redis link; while Redis cannot be reached
// every check and claim answers "failed", and the greeting closes the connection with 1011 for the client to
// try again: a node that cannot ask Redis greets nobody rather than hand a bound number to the wrong client.
// How durable a binding is depends on Redis's own persistence (appendonly with appendfsync always keeps every
// answered claim across a crash).
#pragma once

#include "server/bindings.h"
#include "server/redis_link.h"
#include "server/redis_route.h"

#include <condition_variable>
#include <mutex>

namespace nevlor::signal {

class RedisBindings final : public Bindings {
public:
    explicit RedisBindings(RedisLink& link);
    // Waits until every answer has been given.
    ~RedisBindings() override;

    void check(Number number, std::function<void(Holder)> done) override;
    void claim(Number number, const PublicKey& key, std::function<void(Claim)> done) override;
    // Waits for Redis up to `unbindTimeout`; throws std::runtime_error if it cannot be asked.
    bool unbind(Number number) override;
    bool healthy() const override { return _link.up(); }
    void report(const Report& report, std::function<void(bool)> done) override;
    // Waits for Redis like unbind.
    std::vector<Report> reports() override;

    // With a number space on the same Redis: this node's id, so that a claim can tell another node's keyless
    // connection holding the number (Claim::heldWithoutKey) from one of this node's, which the greeting checks
    // itself. Set once, before the link starts.
    void setNode(std::string node) { _node = std::move(node); }

    static std::string bindingKey(Number number);
    static constexpr std::string_view reportsKey = "nevlor:reports";
    static constexpr std::size_t reportLimit = 1'000'000;
    static constexpr std::chrono::seconds unbindTimeout{10};

private:
    // Sends one command and waits up to `unbindTimeout` (while the link connects) for its reply, which `read`
    // sees on the link's thread; throws std::runtime_error, saying it could not `what`, when Redis cannot be
    // reached or answers with an error.
    void askAndWait(std::vector<std::string> arguments, const std::function<void(const redisReply&)>& read,
                    const std::string& what);
    void started();
    void finished();

    const std::string& node() const { return _node; }

    RedisLink& _link;
    std::string _node;
    std::mutex _mutex;
    std::condition_variable _idle;
    std::size_t _pending = 0;
};

} // namespace nevlor::signal
