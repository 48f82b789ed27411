#include "app/session/media/clipboard_link.h"

#include "app/session/media/channel_message.h"

#include <nlohmann/json.hpp>

namespace nevlor {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

constexpr int maxPieces = int((maxClipboardBytes + clipPieceLength - 1) / clipPieceLength);
constexpr int64_t maxTextNumber = int64_t(1) << 53; // what a browser's number holds exactly
constexpr auto pumpPause = 5ms;                     // a queue still too full is looked at again after this

} // namespace

std::optional<ClipMessage> parseClipMessage(std::string_view utf8)
{
    // The decoder refuses text that is not UTF-8, so a piece is always valid text.
    const auto decoded = decodeChannelObject(utf8, maxClipMessageBytes);
    if (!decoded)
        return std::nullopt;
    const Json& value = *decoded;
    const auto type = value.find("t");
    ClipMessage message;
    if (*type == "clipboard") {
        const auto on = value.find("on");
        if (on == value.end() || !on->is_boolean())
            return std::nullopt;
        message.kind = ClipMessage::Kind::state;
        message.on = on->get<bool>();
        return message;
    }
    if (*type != "clip")
        return std::nullopt;
    const auto id = integerMember(value, "id", 1, maxTextNumber);
    const auto count = integerMember(value, "n", 1, maxPieces);
    const auto index = count ? integerMember(value, "i", 0, *count - 1) : std::nullopt;
    const auto data = value.find("d");
    if (!id || !count || !index || data == value.end() || !data->is_string())
        return std::nullopt;
    message.kind = ClipMessage::Kind::piece;
    message.id = *id;
    message.count = int(*count);
    message.index = int(*index);
    message.data = QString::fromStdString(data->get<std::string>());
    if (message.data.size() > clipPieceLength)
        return std::nullopt;
    return message;
}

std::vector<std::string> clipPieces(const QString& text, int64_t id)
{
    if (text.toUtf8().size() > maxClipboardBytes)
        return {};
    std::vector<QString> parts;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = std::min(clipPieceLength, text.size() - at);
        // A surrogate pair stays in one piece, so that every piece is valid text on its own.
        if (at + length < text.size() && text.at(at + length - 1).isHighSurrogate())
            --length;
        parts.push_back(text.mid(at, length));
        at += length;
    }
    std::vector<std::string> out;
    out.reserve(parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
        out.push_back(
            Json{{"t", "clip"}, {"id", id}, {"i", int(i)}, {"n", int(parts.size())}, {"d", parts[i].toStdString()}}
                .dump());
    return out;
}

std::optional<QString> ClipAssembler::add(const ClipMessage& piece)
{
    if (piece.kind != ClipMessage::Kind::piece)
        return std::nullopt;
    if (piece.index == 0) {
        _id = piece.id;
        _next = 0;
        _text.clear();
        _bytes = 0;
    }
    if (piece.id != _id || piece.index != _next) {
        _id = -1; // a piece missing or out of order: this text cannot be whole
        return std::nullopt;
    }
    _bytes += piece.data.toUtf8().size();
    if (_bytes > maxClipboardBytes) {
        _id = -1;
        return std::nullopt;
    }
    _text += piece.data;
    ++_next;
    if (_next < piece.count)
        return std::nullopt;
    _id = -1;
    return std::exchange(_text, QString());
}

ClipboardLink::ClipboardLink(Role role, Port port)
    : _role(role)
    , _port(std::move(port))
    , _enabled(role == Role::shared)
{}

void ClipboardLink::opened()
{
    if (_role == Role::shared)
        _port.send(Json{{"t", "clipboard"}, {"on", _enabled}}.dump());
}

void ClipboardLink::setEnabled(bool on)
{
    if (_role != Role::shared || on == _enabled)
        return;
    _enabled = on;
    if (!on) {
        _pending.clear();
        _wait.reset();
    }
    _port.log(on ? QStringLiteral("clipboard: on") : QStringLiteral("clipboard: off"));
    _port.send(Json{{"t", "clipboard"}, {"on", on}}.dump());
}

void ClipboardLink::copied(const QString& text)
{
    if (!_enabled || text.isEmpty() || (_arrived && text == *_arrived))
        return;
    auto pieces = clipPieces(text, _nextId++);
    if (pieces.empty()) {
        _port.log(QStringLiteral("clipboard: a text of %1 bytes not sent (over %2)")
                      .arg(text.toUtf8().size())
                      .arg(maxClipboardBytes));
        return;
    }
    // The latest copy replaces one still on its way: the other side would only overwrite it.
    _pending.assign(std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    _port.log(QStringLiteral("clipboard: sent %1 bytes").arg(text.toUtf8().size()));
    _pump();
}

void ClipboardLink::_pump()
{
    _wait.reset();
    while (!_pending.empty() && _port.queued() < maxQueued) {
        if (!_port.send(_pending.front())) {
            _pending.clear(); // the channel closed: the access is ending
            return;
        }
        _pending.pop_front();
    }
    if (!_pending.empty())
        _wait = Clock::instance().singleShot(pumpPause, [this] { _pump(); });
}

bool ClipboardLink::receive(std::string_view utf8)
{
    const auto message = parseClipMessage(utf8);
    if (!message)
        return false;
    if (message->kind == ClipMessage::Kind::state) {
        if (_role == Role::helper && message->on != _enabled) {
            _enabled = message->on;
            _port.log(_enabled ? QStringLiteral("clipboard: on") : QStringLiteral("clipboard: off"));
            if (!_enabled) {
                _pending.clear();
                _wait.reset();
            }
        }
        return true;
    }
    if (!_enabled)
        return true; // turned off on the shared side: nothing is taken
    if (auto text = _assembler.add(*message)) {
        _arrived = *text;
        _port.log(QStringLiteral("clipboard: received %1 bytes").arg(text->toUtf8().size()));
        _port.deliver(*text);
    }
    return true;
}

} // namespace nevlor
