#include "input.h"

#include "key_table.h"

#include <QDebug>

#include <cmath>

namespace nevlor {

using nlohmann::ordered_json;

namespace {

// UTF-16 code units of a UTF-8 text: one per sequence, two for a four-byte one. Bad bytes count one each;
// the decoder rejects them afterwards.
size_t utf16Length(std::string_view utf8)
{
    size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units;
    }
    return units;
}

std::optional<InputMessage> decode(std::string_view utf8)
{
    auto value = ordered_json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return sanitize(value);
}

const ordered_json* member(const ordered_json& object, const char* key)
{
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool unitMember(const ordered_json& object, const char* key)
{
    const ordered_json* value = member(object, key);
    return value && _unit(*value);
}

bool finiteNumber(const ordered_json* value)
{
    return value && value->is_number() && std::isfinite(value->get<double>());
}

// An integer member (a number written without fraction or exponent) within [low, high].
std::optional<int64_t> integerIn(const ordered_json* value, int64_t low, int64_t high)
{
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const uint64_t v = value->get<uint64_t>();
        if (high < 0 || v > static_cast<uint64_t>(high) || (low > 0 && v < static_cast<uint64_t>(low)))
            return std::nullopt;
        return static_cast<int64_t>(v);
    }
    const int64_t v = value->get<int64_t>();
    if (v < low || v > high)
        return std::nullopt;
    return v;
}

ChannelValue toChannelValue(const ordered_json& json)
{
    switch (json.type()) {
    case ordered_json::value_t::boolean: return json.get<bool>();
    case ordered_json::value_t::number_integer: return json.get<int64_t>();
    case ordered_json::value_t::number_unsigned: return static_cast<int64_t>(json.get<uint64_t>());
    case ordered_json::value_t::number_float: return json.get<double>();
    case ordered_json::value_t::string: return json.get<std::string>();
    case ordered_json::value_t::array: {
        ChannelList list;
        for (const auto& element : json)
            list.push_back(toChannelValue(element));
        return list;
    }
    case ordered_json::value_t::object: {
        ChannelMap map;
        for (const auto& [key, value] : json.items())
            map.emplace(key, toChannelValue(value));
        return map;
    }
    default: return {};
    }
}

} // namespace

std::optional<InputMessage> parseInput(const QString& text)
{
    if (text.size() > maxInputLength)
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    return decode(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::optional<InputMessage> parseInput(std::string_view utf8)
{
    // A UTF-16 code unit takes at most three bytes, so longer texts need no counting.
    if (utf8.size() > 3 * maxInputLength || utf16Length(utf8) > maxInputLength)
        return std::nullopt;
    return decode(utf8);
}

bool _unit(const ordered_json& value)
{
    if (!value.is_number())
        return false;
    const double v = value.get<double>();
    return std::isfinite(v) && v >= 0 && v <= 1;
}

double _clampDelta(double value) { return value < -2000 ? -2000 : value > 2000 ? 2000 : value; }

std::optional<InputMessage> sanitize(const ordered_json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const ordered_json* kind = member(value, "t");
    if (!kind || !kind->is_string())
        return std::nullopt;
    const std::string& t = kind->get_ref<const std::string&>();

    InputMessage clean = InputMessage::object();
    if (t == "key") {
        const auto hid = integerIn(member(value, "hid"), 0, 0xFFFF);
        const ordered_json* down = member(value, "down");
        if (!hid || !down || !down->is_boolean() || !hidToMac().contains(static_cast<int>(*hid)))
            return std::nullopt;
        clean["t"] = t;
        clean["hid"] = *hid;
        clean["down"] = down->get<bool>();
        return clean;
    }
    if (t != "move" && t != "down" && t != "up" && t != "wheel")
        return std::nullopt;
    if (!unitMember(value, "x") || !unitMember(value, "y"))
        return std::nullopt;
    clean["t"] = t;
    clean["x"] = value["x"].get<double>();
    clean["y"] = value["y"].get<double>();

    if (t == "down" || t == "up") {
        const ordered_json* button = member(value, "b");
        if (!button || !button->is_string())
            return std::nullopt;
        const std::string& b = button->get_ref<const std::string&>();
        if (b != "left" && b != "right" && b != "middle")
            return std::nullopt;
        const ordered_json* count = member(value, "n");
        const auto n = (!count || count->is_null()) ? std::optional<int64_t>(1) : integerIn(count, 1, 3);
        if (!n)
            return std::nullopt;
        clean["b"] = b;
        clean["n"] = *n;
    } else if (t == "wheel") {
        const ordered_json* dx = member(value, "dx");
        const ordered_json* dy = member(value, "dy");
        if (!finiteNumber(dx) || !finiteNumber(dy))
            return std::nullopt;
        clean["dx"] = _clampDelta(dx->get<double>());
        clean["dy"] = _clampDelta(dy->get<double>());
    }
    return clean;
}

QCoro::Task<> inject(MethodChannel& channel, InputMessage message)
{
    const ordered_json* kind = message.is_object() ? member(message, "t") : nullptr;
    if (!kind || !kind->is_string())
        co_return;
    std::string method = kind->get<std::string>();
    ChannelValue argument;
    if (method == "key") {
        const auto hid = integerIn(member(message, "hid"), 0, 0xFFFF);
        const ordered_json* down = member(message, "down");
        if (!hid || !down || !down->is_boolean())
            co_return;
        const auto code = hidToWin().find(static_cast<int>(*hid));
        if (code == hidToWin().end())
            co_return;
        // The HID usage too: a host whose keys are physical codes maps it directly.
        argument = ChannelMap{{"code", code->second}, {"down", down->get<bool>()}, {"hid", *hid}};
    } else {
        argument = toChannelValue(message);
    }

    const MethodReply reply = co_await channel.call(method, std::move(argument));
    if (reply.ok())
        co_return;
    QString why;
    switch (reply.kind) {
    case MethodReply::Kind::noHandler: why = QStringLiteral("no handler"); break;
    case MethodReply::Kind::notImplemented: why = QStringLiteral("not implemented"); break;
    default: why = QString::fromStdString(reply.errorCode + " " + reply.errorMessage); break;
    }
    qWarning().noquote() << QStringLiteral("%1 %2 failed: %3")
                                .arg(QString::fromLatin1(inputChannelName), QString::fromStdString(method), why);
}

} // namespace nevlor
