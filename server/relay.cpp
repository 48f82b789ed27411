#include "server/relay.h"

#include "server/greeting.h"
#include "server/json_member.h"
#include "server/log.h"
#include "server/redis_route.h"
#include "server/request_limit.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>

namespace nevlor::signal {

namespace {

using Json = nlohmann::ordered_json;

// Deeper nesting than this is never sent by the app; refusing it keeps re-serialisation off deep recursion.
constexpr int maxDepth = 64;

// The text to deliver: the sender's frame with "from" added after its last member. The frame's own bytes are
// kept whenever it has no "from" of its own; one that claims a "from" is rebuilt without it, so that no
// client can speak for another number.
std::string withFrom(std::string_view text, Json& message, Number from)
{
    const std::string fromText = formatNumber(from);
    if (!message.contains("from")) {
        // The frame parsed as a non-empty object, so its last non-space character is the closing brace.
        const auto close = text.find_last_of('}');
        std::string out;
        out.reserve(text.size() + 20);
        out.append(text.substr(0, close));
        out.append(",\"from\":\"").append(fromText).append("\"}");
        return out;
    }
    message.erase("from");
    message["from"] = fromText;
    return message.dump();
}

// The first `Relay::presenceLimit` entries of a query that are valid numbers, in their order.
std::vector<Number> presenceIds(const Json& ids)
{
    std::vector<Number> out;
    std::size_t seen = 0;
    for (const auto& entry : ids) {
        if (seen++ == Relay::presenceLimit)
            break;
        if (!entry.is_string())
            continue;
        if (auto number = parseNumber(entry.get_ref<const std::string&>()))
            out.push_back(*number);
    }
    return out;
}

} // namespace

std::string offlineAnswer(Number number) { return R"({"type":"offline","id":")" + formatNumber(number) + "\"}"; }

std::string goneNotice(Number number) { return R"({"type":"gone","id":")" + formatNumber(number) + "\"}"; }

std::string presenceAnswer(const std::vector<Number>& connected)
{
    std::string out = R"({"type":"presence","ids":[)";
    for (std::size_t i = 0; i < connected.size(); ++i)
        out.append(i ? ",\"" : "\"").append(formatNumber(connected[i])).append("\"");
    out += "]}";
    return out;
}

Peer::Peer() = default;
Peer::~Peer() = default;

Relay::Relay(Bindings& bindings, std::size_t maxMessageBytes, const LimitOptions& limits)
    : _bindings(bindings)
    , _maxMessageBytes(maxMessageBytes)
    , _limits(limits)
    , _greeting(std::make_unique<Greeting>(*this, bindings))
{}

Relay::~Relay() = default;

bool Relay::connected(Number number) const
{
    std::lock_guard lock(_mutex);
    return _bound.count(number) != 0;
}

bool Relay::heldWithoutKey(Number number, const Peer& asking) const
{
    std::lock_guard lock(_mutex);
    auto it = _bound.find(number);
    return it != _bound.end() && it->second.peer != &asking && !it->second.proven;
}

std::optional<std::uint64_t> Relay::unbindLocked(Peer& peer)
{
    std::optional<std::uint64_t> registration;
    auto it = _bound.find(*peer.number);
    if (it != _bound.end() && it->second.peer == &peer) {
        registration = it->second.registration;
        _bound.erase(it);
    }
    peer.number.reset();
    return registration;
}

void Relay::welcomed(Peer& peer, Number number)
{
    if (_iceServersFor)
        if (auto servers = _iceServersFor(number); !servers.empty())
            peer.send(std::move(servers));
}

bool Relay::greet(Peer& peer, Number number, bool proven)
{
    std::shared_ptr<Peer> older;
    std::optional<std::pair<Number, std::uint64_t>> left;
    std::uint64_t registration = 0;
    {
        std::lock_guard lock(_mutex);
        auto it = _bound.find(number);
        if (it != _bound.end() && it->second.peer == &peer) {
            it->second.proven = it->second.proven || proven; // greeted again with its own number
            return true;
        }
        if (it != _bound.end() && it->second.proven && !proven)
            return false;
        if (peer.number) {
            const Number previous = *peer.number;
            if (auto was = unbindLocked(peer))
                left.emplace(previous, *was);
        }
        // A keyless registration says so in the route that other nodes see (server/redis_route.h).
        registration = ++_registrations | (proven ? 0 : keylessRegistration);
        const Entry entry{&peer, peer.weak_from_this(), registration, proven};
        auto [slot, inserted] = _bound.try_emplace(number, entry);
        if (!inserted) {
            older = slot->second.handle.lock();
            slot->second = entry;
        }
        peer.number = number;
    }
    if (older)
        older->closeReplaced(number);
    if (_cluster) {
        if (left)
            _cluster->left(left->first, left->second);
        _cluster->greeted(number, registration);
    }
    return true;
}

void Relay::onClosed(Peer& peer)
{
    if (!peer.number)
        return;
    const Number number = *peer.number;
    std::optional<std::uint64_t> registration;
    std::optional<Number> partner;
    {
        std::lock_guard lock(_mutex);
        registration = unbindLocked(peer);
        if (registration)
            partner = takeAccessLocked(number);
    }
    if (_cluster && registration)
        _cluster->left(number, *registration);
    // The other party would otherwise find out only when its peer-to-peer path falls silent.
    if (partner)
        deliverLocal(*partner, goneNotice(number));
}

std::optional<Number> Relay::takeAccessLocked(Number number)
{
    const auto it = _accesses.find(number);
    if (it == _accesses.end())
        return std::nullopt;
    const Number partner = it->second;
    _accesses.erase(it);
    if (const auto back = _accesses.find(partner); back != _accesses.end() && back->second == number)
        _accesses.erase(back);
    return partner;
}

bool Relay::deliverLocal(Number number, std::string text)
{
    std::shared_ptr<Peer> receiver;
    {
        std::lock_guard lock(_mutex);
        if (auto it = _bound.find(number); it != _bound.end())
            receiver = it->second.handle.lock();
    }
    if (!receiver)
        return false;
    receiver->deliver(std::move(text));
    return true;
}

void Relay::replacedElsewhere(Number number, std::uint64_t registration)
{
    std::shared_ptr<Peer> older;
    {
        std::lock_guard lock(_mutex);
        auto it = _bound.find(number);
        if (it == _bound.end() || it->second.registration != registration)
            return;
        older = it->second.handle.lock();
        _bound.erase(it);
    }
    if (older)
        older->closeReplaced(number);
}

std::vector<std::pair<Number, std::uint64_t>> Relay::registrations() const
{
    std::lock_guard lock(_mutex);
    std::vector<std::pair<Number, std::uint64_t>> out;
    out.reserve(_bound.size());
    for (const auto& [number, entry] : _bound)
        out.emplace_back(number, entry.registration);
    return out;
}

std::size_t Relay::grantPresence(Peer& from, std::size_t asked)
{
    if (asked == 0)
        return 0;
    const auto now = SourceLimits::Clock::now();
    const double wanted = double(asked);
    const double granted = std::floor(std::min(from.presence.available(_limits.presencePerConnection, wanted, now),
                                               _limits.presenceBySource.available(from.source, wanted, now)));
    if (granted < wanted)
        _metrics.count(granted < _limits.presenceBySource.available(from.source, wanted, now)
                           ? Metrics::presenceConnection
                           : Metrics::presenceSource);
    from.presence.take(_limits.presencePerConnection, granted, now);
    _limits.presenceBySource.take(from.source, granted, now);
    if (granted < wanted && !from.presenceLimited) {
        from.presenceLimited = true;
        logLine("%s from %s: presence answered in part: more numbers asked about than the limit lets through",
                formatNumber(*from.number).c_str(), from.source.text().c_str());
    }
    return std::size_t(granted);
}

bool Relay::grantRequest(Peer& from, Number target)
{
    const auto now = SourceLimits::Clock::now();
    const char* over = nullptr;
    if (_limits.requestsBySource.available(from.source, 1, now) < 1) {
        over = "this source";
        _metrics.count(Metrics::requestsSource);
    } else if (_limits.requestsByTarget.available(target, 1, now) < 1) {
        over = "the number asked";
        _metrics.count(Metrics::requestsTarget);
    } else {
        if (!from.requests)
            from.requests = std::make_unique<RequestLimit>();
        if (!from.requests->allow(now)) {
            over = "this connection";
            _metrics.count(Metrics::requestsConnection);
        }
    }
    if (over) {
        // Logged with the numbers, never the content; once per connection, so that a flood does not flood the log.
        if (!from.requestsLimited)
            logLine("%s from %s: request to %s answered offline: too many requests a minute for %s",
                    formatNumber(*from.number).c_str(), from.source.text().c_str(), formatNumber(target).c_str(), over);
        from.requestsLimited = true;
        return false;
    }
    _limits.requestsBySource.take(from.source, 1, now);
    _limits.requestsByTarget.take(target, 1, now);
    return true;
}

void Relay::report(Peer& from, Number reported)
{
    const auto now = SourceLimits::Clock::now();
    if (_limits.reportsByReporter.available(*from.number, 1, now) < 1 ||
        _limits.reportsBySource.available(from.source, 1, now) < 1) {
        _metrics.count(Metrics::reportsReporterOrSource);
        if (!from.reportsLimited)
            logLine("%s from %s: report of %s not stored: too many reports a day from here",
                    formatNumber(*from.number).c_str(), from.source.text().c_str(), formatNumber(reported).c_str());
        from.reportsLimited = true;
        return;
    }
    _limits.reportsByReporter.take(*from.number, 1, now);
    _limits.reportsBySource.take(from.source, 1, now);
    Report entry{reported, *from.number, false, static_cast<std::int64_t>(std::time(nullptr))};
    {
        std::lock_guard lock(_mutex);
        if (auto it = _bound.find(*from.number); it != _bound.end() && it->second.peer == &from)
            entry.proven = it->second.proven;
    }
    logLine("%s from %s: reported %s", formatNumber(entry.reporter).c_str(), from.source.text().c_str(),
            formatNumber(reported).c_str());
    std::weak_ptr<Peer> reporter = from.weak_from_this();
    _bindings.report(entry, [this, reporter, reported](bool stored) {
        if (!stored)
            return; // the store has logged why; the app has blocked the number anyway
        Metrics::count(_metrics.reportsStored);
        if (auto peer = reporter.lock())
            peer->post(
                [peer, reported] { peer->send(R"({"type":"reported","id":")" + formatNumber(reported) + "\"}"); });
    });
}

void Relay::onText(Peer& from, std::string_view text)
{
    bool tooDeep = false;
    auto depthCheck = [&tooDeep](int depth, Json::parse_event_t, Json&) {
        if (depth > maxDepth)
            tooDeep = true;
        return true;
    };
    Json message = Json::parse(text, depthCheck, /*allow_exceptions=*/false);
    if (tooDeep || message.is_discarded() || !message.is_object())
        return;
    const std::string* type = stringMember(message, "type");
    if (!type)
        return;

    if (*type == "hello")
        return _greeting->onHello(from, message);
    if (*type == "proof")
        return _greeting->onProof(from, message);
    if (!from.number)
        return; // nothing is relayed for a connection that has not greeted

    if (*type == "presence") {
        auto ids = message.find("ids");
        if (ids == message.end() || !ids->is_array())
            return;
        std::vector<Number> asked = presenceIds(*ids);
        // Over the limit the answer leaves out the numbers past what may be asked: they read as offline.
        asked.resize(grantPresence(from, asked.size()));
        if (_cluster) {
            Metrics::count(_metrics.presence);
            return _cluster->presence(from.shared_from_this(), std::move(asked));
        }
        std::vector<Number> connected;
        {
            std::lock_guard lock(_mutex);
            for (Number number : asked)
                if (_bound.count(number))
                    connected.push_back(number);
        }
        Metrics::count(_metrics.presence);
        from.send(presenceAnswer(connected));
        return;
    }

    if (*type == "report") {
        // {"type":"report","id":N}: it names no "to", so a server from before reports drops it unread.
        const std::string* id = stringMember(message, "id");
        if (auto reported = id ? parseNumber(*id) : std::nullopt; reported && *reported != *from.number)
            report(from, *reported);
        return;
    }

    const std::string* to = stringMember(message, "to");
    auto target = to ? parseNumber(*to) : std::nullopt;
    if (!target)
        return;
    if (*type == "request" && !grantRequest(from, *target)) {
        Metrics::count(_metrics.offline);
        from.send(offlineAnswer(*target));
        return;
    }
    std::string forwarded = withFrom(text, message, *from.number);
    if (forwarded.size() > _maxMessageBytes) {
        // The receiver would drop it: the sender is told as if its own frame were too long.
        logLine("%s: closed: message longer than %zu bytes with \"from\" (code 1009)",
                formatNumber(*from.number).c_str(), _maxMessageBytes);
        from.close(1009, "");
        return;
    }
    std::shared_ptr<Peer> receiver;
    {
        std::lock_guard lock(_mutex);
        if (auto it = _bound.find(*target); it != _bound.end())
            receiver = it->second.handle.lock();
        if (receiver && (*type == "answer" || *type == "relinked")) {
            takeAccessLocked(*from.number);
            takeAccessLocked(*target);
            _accesses[*from.number] = *target;
            _accesses[*target] = *from.number;
        } else if (receiver && *type == "bye") {
            if (const auto it = _accesses.find(*from.number); it != _accesses.end() && it->second == *target)
                takeAccessLocked(*from.number);
        }
    }
    _metrics.count(Metrics::relayedType(*type));
    if (!receiver) {
        if (_cluster)
            return _cluster->route(from.shared_from_this(), *target, std::move(forwarded));
        Metrics::count(_metrics.offline);
        from.send(offlineAnswer(*target));
        return;
    }
    // A receiver on another loop gets the frame through that loop's queue, which holds it alive until then,
    // so this reference is never the last one.
    receiver->deliver(std::move(forwarded));
}

} // namespace nevlor::signal
