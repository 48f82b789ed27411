#include "server/relay.h"

#include <nlohmann/json.hpp>

namespace nevlor::signal {

namespace {

using Json = nlohmann::ordered_json;

// Deeper nesting than this is never sent by the app; refusing it keeps re-serialisation off deep recursion.
constexpr int maxDepth = 64;

const std::string* stringMember(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    return it->get_ptr<const std::string*>();
}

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

std::string presenceAnswer(const Json& ids, const Relay& relay)
{
    std::string out = R"({"type":"presence","ids":[)";
    bool first = true;
    std::size_t seen = 0;
    for (const auto& entry : ids) {
        if (seen++ == Relay::presenceLimit)
            break;
        if (!entry.is_string())
            continue;
        auto number = parseNumber(entry.get_ref<const std::string&>());
        if (!number || !relay.connected(*number))
            continue;
        if (!first)
            out += ',';
        first = false;
        out.append("\"").append(formatNumber(*number)).append("\"");
    }
    out += "]}";
    return out;
}

std::string offlineAnswer(Number number) { return R"({"type":"offline","id":")" + formatNumber(number) + "\"}"; }

} // namespace

std::optional<Number> parseNumber(std::string_view text)
{
    if (text.size() != 9)
        return std::nullopt;
    Number value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + Number(c - '0');
    }
    return value;
}

std::string formatNumber(Number number)
{
    std::string out(9, '0');
    for (int i = 8; i >= 0 && number; --i, number /= 10)
        out[std::size_t(i)] = char('0' + number % 10);
    return out;
}

bool Relay::connected(Number number) const
{
    std::lock_guard lock(_mutex);
    return _bound.count(number) != 0;
}

std::size_t Relay::boundCount() const
{
    std::lock_guard lock(_mutex);
    return _bound.size();
}

void Relay::unbindLocked(Peer& peer)
{
    auto it = _bound.find(*peer.number);
    if (it != _bound.end() && it->second.peer == &peer)
        _bound.erase(it);
    peer.number.reset();
}

void Relay::bind(Peer& peer, Number number)
{
    if (peer.number == number)
        return;
    std::shared_ptr<Peer> older;
    {
        std::lock_guard lock(_mutex);
        if (peer.number)
            unbindLocked(peer);
        auto [it, inserted] = _bound.try_emplace(number, Entry{&peer, peer.weak_from_this()});
        if (!inserted) {
            older = it->second.handle.lock();
            it->second = Entry{&peer, peer.weak_from_this()};
        }
        peer.number = number;
    }
    if (older)
        older->closeReplaced(number);
}

void Relay::onClosed(Peer& peer)
{
    if (!peer.number)
        return;
    std::lock_guard lock(_mutex);
    unbindLocked(peer);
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

    if (*type == "hello") {
        const std::string* id = stringMember(message, "id");
        if (auto number = id ? parseNumber(*id) : std::nullopt)
            bind(from, *number);
        return;
    }
    if (!from.number)
        return; // nothing is relayed for a connection that has not greeted

    if (*type == "presence") {
        auto ids = message.find("ids");
        if (ids != message.end() && ids->is_array())
            from.send(presenceAnswer(*ids, *this));
        return;
    }

    const std::string* to = stringMember(message, "to");
    auto target = to ? parseNumber(*to) : std::nullopt;
    if (!target)
        return;
    std::shared_ptr<Peer> receiver;
    {
        std::lock_guard lock(_mutex);
        if (auto it = _bound.find(*target); it != _bound.end())
            receiver = it->second.handle.lock();
    }
    if (!receiver) {
        from.send(offlineAnswer(*target));
        return;
    }
    // A receiver on another loop gets the frame through that loop's queue, which holds it alive until then,
    // so this reference is never the last one.
    receiver->deliver(withFrom(text, message, *from.number));
}

} // namespace nevlor::signal
