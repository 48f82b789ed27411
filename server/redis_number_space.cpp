#include "server/redis_number_space.h"

#include "server/log.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace nevlor::signal {

namespace {

constexpr std::string_view nodePrefix = "nevlor:node:";
constexpr std::string_view deliverHead = "nevlor1 m ";
constexpr std::string_view takeoverHead = "nevlor1 t ";
constexpr std::string_view forwardHead = "nevlor1 f "; // a delivery passed on once by a node that had no receiver
constexpr std::size_t refreshBatch = 256;
// A node-channel frame is a client's frame with "from" added; anything much longer is not ours.
constexpr std::size_t largestFrame = 65'536 + 64;

// Sets the number's route to this registration and tells the node it took the number from, if any.
// KEYS[1] route key; ARGV: token, ttl in ms, this node's id, the number.
constexpr const char* registerScript = R"(
local old = redis.call('GET', KEYS[1])
redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2])
if old and old ~= ARGV[1] then
  local node = string.match(old, '^([^:]+):')
  if node and node ~= ARGV[3] then
    redis.call('PUBLISH', 'nevlor:node:' .. node, 'nevlor1 t ' .. ARGV[4] .. ' ' .. old)
  end
end
return 1)";

// Removes the number's route if it is still this registration's. KEYS[1] route key; ARGV[1] token.
constexpr const char* unregisterScript = R"(
if redis.call('GET', KEYS[1]) == ARGV[1] then
  return redis.call('DEL', KEYS[1])
end
return 0)";

// Keeps this node's routes alive: extends each that is still its own, sets again one that expired (Redis was
// away longer than the TTL), and gives the positions of those that another node has taken meanwhile.
// KEYS route keys; ARGV[1] ttl in ms, ARGV[1 + i] the token of KEYS[i].
constexpr const char* refreshScript = R"(
local lost = {}
for i, key in ipairs(KEYS) do
  local token = ARGV[i + 1]
  local current = redis.call('GET', key)
  if current == token then
    redis.call('PEXPIRE', key, ARGV[1])
  elseif not current then
    redis.call('SET', key, token, 'PX', ARGV[1])
  else
    lost[#lost + 1] = i
  end
end
return lost)";

std::string randomNode()
{
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for the node id");
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<std::uint64_t> parseHex(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

RedisNumberSpace::RedisNumberSpace(RedisLink& link, Relay& relay, NumberSpaceOptions options)
    : _link(link)
    , _relay(relay)
    , _options(options)
    , _node(randomNode())
    , _channel(std::string(nodePrefix) + _node)
{
    _link.listen(*this, {_channel}, true);
    logLine("redis: node %s joins the number space at %s", _node.c_str(), _link.where().c_str());
}

RedisNumberSpace::~RedisNumberSpace() { _link.stop(std::chrono::milliseconds(0)); }

std::string RedisNumberSpace::token(std::uint64_t registration) const
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(registration));
    return _node + ":" + hex;
}

void RedisNumberSpace::linkUp()
{
    // Connections that greeted while Redis was away, and those it forgot, are registered (again).
    std::vector<std::pair<Number, std::uint64_t>> live(_registered.begin(), _registered.end());
    refresh(live);
    _lastRefresh = Clock::now();
    _round.clear(); // the next round starts a period from now
    _roundSent = 0;
    logLine("redis: connected to %s as node %s; %zu numbers of this node registered", _link.where().c_str(),
            _node.c_str(), live.size());
}

void RedisNumberSpace::linkDown()
{
    // Messages waiting for a route cannot get one now.
    auto routes = std::move(_routes);
    _routes.clear();
    _deadlines.clear();
    for (auto& [number, route] : routes)
        for (auto& waiting : route.waiting)
            offline(waiting.sender, number);
}

void RedisNumberSpace::tick(Clock::time_point now)
{
    // Messages whose route has not come within the timeout: the senders hear "offline".
    while (!_deadlines.empty() && _deadlines.front().at <= now) {
        const Deadline late = _deadlines.front();
        _deadlines.pop_front();
        auto it = _routes.find(late.number);
        if (it == _routes.end() || it->second.lookup != late.lookup || !it->second.channel.empty())
            continue;
        for (auto& waiting : it->second.waiting)
            offline(waiting.sender, late.number);
        _routes.erase(it);
    }
    if (_link.ready())
        refreshSlice(now);
}

void RedisNumberSpace::offline(const std::weak_ptr<Peer>& sender, Number number)
{
    if (auto peer = sender.lock())
        peer->deliver(offlineAnswer(number));
}

void RedisNumberSpace::sendRegister(Number number, std::uint64_t registration)
{
    const std::string key = routeKey(number);
    const std::string value = token(registration);
    const std::string ttl = std::to_string(_options.ttl.count());
    const std::string digits = formatNumber(number);
    _link.send({"EVAL", registerScript, "1", key, value, ttl, _node, digits}, {});
}

void RedisNumberSpace::greeted(Number number, std::uint64_t registration)
{
    _link.post([this, number, registration] {
        _registered[number] = registration;
        if (_link.ready())
            sendRegister(number, registration);
    });
}

void RedisNumberSpace::left(Number number, std::uint64_t registration)
{
    _link.post([this, number, registration] {
        auto it = _registered.find(number);
        if (it == _registered.end() || it->second != registration)
            return;
        _registered.erase(it);
        if (_link.ready())
            _link.send({"EVAL", unregisterScript, "1", routeKey(number), token(registration)}, {});
    });
}

void RedisNumberSpace::refreshSlice(Clock::time_point now)
{
    // Every period (a third of the TTL) each live number is refreshed once. A round takes what is registered
    // when it starts and sends it in equal slices over the first half of the period, one slice a tick, so that
    // a node with many numbers never queues its own messages behind one long burst of scripts (they share one
    // connection). A number is refreshed at most one and a half periods after the last time, half the TTL;
    // numbers greeted during a round were just registered with the full TTL and join the next one.
    const auto period = _options.ttl / 3;
    if (now - _lastRefresh >= period) {
        _lastRefresh = now;
        _round.assign(_registered.begin(), _registered.end());
        _roundSent = 0;
        const auto ticks = std::max<std::size_t>(1, std::size_t((period / 2) / RedisLink::tickPeriod));
        _roundSlice = (_round.size() + ticks - 1) / ticks;
    }
    if (_roundSent >= _round.size())
        return;
    const std::size_t end = std::min(_round.size(), _roundSent + _roundSlice);
    std::vector<std::pair<Number, std::uint64_t>> slice;
    slice.reserve(end - _roundSent);
    for (; _roundSent < end; ++_roundSent) {
        // Only those still live: the script would register a number again whose route has gone.
        const auto& [number, registration] = _round[_roundSent];
        if (auto it = _registered.find(number); it != _registered.end() && it->second == registration)
            slice.emplace_back(number, registration);
    }
    if (_roundSent == _round.size()) {
        _round.clear();
        _round.shrink_to_fit();
        _roundSent = 0;
    }
    refresh(slice);
}

void RedisNumberSpace::refresh(const std::vector<std::pair<Number, std::uint64_t>>& registrations)
{
    const std::string ttl = std::to_string(_options.ttl.count());
    for (std::size_t from = 0; from < registrations.size(); from += refreshBatch) {
        auto batch = std::make_shared<std::vector<std::pair<Number, std::uint64_t>>>(
            registrations.begin() + std::ptrdiff_t(from),
            registrations.begin() + std::ptrdiff_t(std::min(from + refreshBatch, registrations.size())));
        std::vector<std::string> keys, tokens;
        for (const auto& [number, registration] : *batch) {
            keys.push_back(routeKey(number));
            tokens.push_back(token(registration));
        }
        const std::string count = std::to_string(batch->size());
        std::vector<std::string_view> arguments{"EVAL", refreshScript, count};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        arguments.push_back(ttl);
        arguments.insert(arguments.end(), tokens.begin(), tokens.end());
        _link.send(arguments, [this, batch](redisReply* reply) {
            if (!reply || reply->type != REDIS_REPLY_ARRAY)
                return;
            for (std::size_t i = 0; i < reply->elements; ++i) {
                const redisReply* lostAt = reply->element[i];
                if (lostAt->type != REDIS_REPLY_INTEGER || lostAt->integer < 1 ||
                    std::size_t(lostAt->integer) > batch->size())
                    continue;
                // Another node took the number while this one could not hear about it.
                const auto [number, registration] = (*batch)[std::size_t(lostAt->integer - 1)];
                auto it = _registered.find(number);
                if (it != _registered.end() && it->second == registration)
                    _registered.erase(it);
                _relay.replacedElsewhere(number, registration);
            }
        });
    }
}

void RedisNumberSpace::route(std::shared_ptr<Peer> sender, Number to, std::string text)
{
    _link.post([this, sender = std::weak_ptr<Peer>(sender), to, text = std::move(text)]() mutable {
        if (!_link.ready())
            return offline(sender, to);
        auto [it, inserted] = _routes.try_emplace(to);
        Route& route = it->second;
        if (!inserted && !route.channel.empty())
            return publish(to, route.channel, std::move(sender), text);
        route.waiting.push_back(Waiting{std::move(sender), std::move(text)});
        if (!inserted)
            return; // a lookup is on its way
        route.lookup = ++_lookups;
        _deadlines.push_back(Deadline{to, route.lookup, Clock::now() + _options.routeTimeout});
        if (_link.tracking())
            _link.send({"CLIENT", "CACHING", "yes"}, {});
        _link.send({"GET", routeKey(to)},
                   [this, to, lookup = route.lookup](redisReply* reply) { lookedUp(to, lookup, reply); });
    });
}

void RedisNumberSpace::lookedUp(Number number, std::uint64_t lookup, redisReply* reply)
{
    auto it = _routes.find(number);
    if (it == _routes.end() || it->second.lookup != lookup || !it->second.channel.empty())
        return; // answered "offline" already: the lookup took too long or Redis went away
    Route& route = it->second;
    auto waiting = std::move(route.waiting);
    route.waiting.clear();
    const std::string_view value = reply && reply->type == REDIS_REPLY_STRING ? replyText(reply) : "";
    const auto colon = value.find(':');
    const std::string_view node = value.substr(0, colon);
    if (colon == std::string_view::npos || node.empty() || node == _node) {
        // No node has it, or this one does and its connection has just gone.
        _routes.erase(it);
        for (auto& message : waiting)
            if (node != _node || !_relay.deliverLocal(number, std::move(message.text)))
                offline(message.sender, number);
        return;
    }
    const std::string channel = std::string(nodePrefix) + std::string(node);
    if (route.stale || !_link.tracking())
        _routes.erase(it);
    else
        route.channel = channel;
    for (auto& message : waiting)
        publish(number, channel, std::move(message.sender), message.text);
}

void RedisNumberSpace::publish(Number to, const std::string& channel, std::weak_ptr<Peer> sender,
                               const std::string& text)
{
    std::string payload;
    payload.reserve(deliverHead.size() + 10 + text.size());
    payload.append(deliverHead).append(formatNumber(to)).append(" ").append(text);
    _link.send({"PUBLISH", channel, payload}, [this, to, channel, sender = std::move(sender)](redisReply* reply) {
        if (!reply || reply->type != REDIS_REPLY_INTEGER || reply->integer > 0)
            return;
        // Nobody listens on that node's channel: the node is gone, its routes not yet expired.
        offline(sender, to);
        auto it = _routes.find(to);
        if (it != _routes.end() && it->second.channel == channel)
            _routes.erase(it);
    });
}

void RedisNumberSpace::presence(std::shared_ptr<Peer> sender, std::vector<Number> ids)
{
    _link.post([this, sender = std::move(sender), ids = std::move(ids)] {
        if (!_link.ready() || ids.empty())
            return answerPresence(sender, ids, nullptr);
        std::vector<std::string> keys;
        keys.reserve(ids.size());
        for (Number number : ids)
            keys.push_back(routeKey(number));
        std::vector<std::string_view> arguments{"MGET"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        _link.send(arguments, [this, sender, ids](redisReply* reply) { answerPresence(sender, ids, reply); });
    });
}

void RedisNumberSpace::answerPresence(const std::shared_ptr<Peer>& sender, const std::vector<Number>& ids,
                                      redisReply* reply)
{
    const bool fromRedis = reply && reply->type == REDIS_REPLY_ARRAY && reply->elements == ids.size();
    std::vector<Number> connected;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if ((fromRedis && reply->element[i]->type == REDIS_REPLY_STRING) || _relay.connected(ids[i]))
            connected.push_back(ids[i]);
    sender->deliver(presenceAnswer(connected));
}

void RedisNumberSpace::message(std::string_view channel, const redisReply& message)
{
    const redisReply* payload = &message;
    if (channel == RedisLink::invalidations) {
        if (payload->type == REDIS_REPLY_ARRAY) {
            for (std::size_t i = 0; i < payload->elements; ++i)
                invalidate(replyText(payload->element[i]));
        } else if (payload->type == REDIS_REPLY_NIL) {
            // The whole database was flushed: forget every route.
            for (auto it = _routes.begin(); it != _routes.end();) {
                if (it->second.channel.empty()) {
                    it->second.stale = true;
                    ++it;
                } else {
                    it = _routes.erase(it);
                }
            }
        } else {
            invalidate(replyText(payload));
        }
        return;
    }
    if (channel == _channel && payload->type == REDIS_REPLY_STRING)
        return onNodeMessage(replyText(payload));
    _link.malformed();
}

void RedisNumberSpace::invalidate(std::string_view key)
{
    if (key.substr(0, routePrefix.size()) != routePrefix)
        return;
    const auto number = parseNumber(key.substr(routePrefix.size()));
    if (!number)
        return;
    auto it = _routes.find(*number);
    if (it == _routes.end())
        return;
    if (it->second.channel.empty())
        it->second.stale = true;
    else
        _routes.erase(it);
}

void RedisNumberSpace::onNodeMessage(std::string_view payload)
{
    if (payload.size() > largestFrame + deliverHead.size() + 10) {
        _link.malformed();
        return;
    }
    const bool deliver = payload.substr(0, deliverHead.size()) == deliverHead;
    const bool takeover = payload.substr(0, takeoverHead.size()) == takeoverHead;
    const bool forwarded = payload.substr(0, forwardHead.size()) == forwardHead;
    if (!deliver && !takeover && !forwarded) {
        _link.malformed();
        return;
    }
    payload.remove_prefix(deliverHead.size());
    const auto number = parseNumber(payload.substr(0, 9));
    if (!number || payload.size() < 11 || payload[9] != ' ') {
        _link.malformed();
        return;
    }
    const std::string_view rest = payload.substr(10);
    if (takeover) {
        // "NODE:REGISTRATION" of this node's connection that a newer one elsewhere replaced.
        const auto colon = rest.find(':');
        const auto registration = colon == std::string_view::npos ? std::nullopt : parseHex(rest.substr(colon + 1));
        if (!registration || rest.substr(0, colon) != _node) {
            _link.malformed();
            return;
        }
        auto it = _registered.find(*number);
        if (it != _registered.end() && it->second == *registration)
            _registered.erase(it);
        _relay.replacedElsewhere(*number, *registration);
        return;
    }
    // A frame as a client of another node sent it, with "from" added there: a JSON object, relayed as is.
    if (rest.front() != '{' || rest.back() != '}' || !nlohmann::json::accept(rest)) {
        _link.malformed();
        return;
    }
    std::string frame(rest);
    if (_relay.deliverLocal(*number, frame) || forwarded)
        return;
    // The sender's node still had this node's route in its cache when the number moved to another node (the
    // change in Redis and the sender's message crossed): pass the frame on, once, to where the route is now.
    pass(*number, std::move(frame));
}

void RedisNumberSpace::pass(Number number, std::string frame)
{
    if (!_link.ready())
        return;
    _link.send({"GET", routeKey(number)}, [this, number, frame = std::move(frame)](redisReply* reply) {
        const std::string_view value = reply && reply->type == REDIS_REPLY_STRING ? replyText(reply) : "";
        const std::string_view node = value.substr(0, value.find(':'));
        if (node.empty() || value.find(':') == std::string_view::npos || !_link.ready())
            return; // nobody has the number now
        if (node == _node) {
            _relay.deliverLocal(number, frame);
            return;
        }
        std::string payload;
        payload.reserve(forwardHead.size() + 10 + frame.size());
        payload.append(forwardHead).append(formatNumber(number)).append(" ").append(frame);
        const std::string channel = std::string(nodePrefix) + std::string(node);
        _link.send({"PUBLISH", channel, payload}, {});
    });
}

} // namespace nevlor::signal
