#include "app/session/media/monitor_link.h"

#include "app/session/media/channel_message.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>

namespace nevlor {

using Json = nlohmann::ordered_json;

namespace {

// X11 screen coordinates and sizes are 16-bit.
constexpr int64_t maxCoordinate = 32767;

std::optional<int> integer(const Json& object, const char* name, int64_t low, int64_t high)
{
    const auto value = integerMember(object, name, low, high);
    return value ? std::optional<int>(int(*value)) : std::nullopt;
}

std::optional<QString> id(const Json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    if (text.empty() || text.size() > size_t(maxMonitorNameBytes))
        return std::nullopt;
    return QString::fromStdString(text);
}

std::optional<Monitor> monitorOf(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto name = id(value, "id");
    const auto x = integer(value, "x", 0, maxCoordinate);
    const auto y = integer(value, "y", 0, maxCoordinate);
    const auto w = integer(value, "w", 1, maxCoordinate);
    const auto h = integer(value, "h", 1, maxCoordinate);
    const auto primary = value.find("primary");
    if (!name || *name == QLatin1String(allMonitors) || !x || !y || !w || !h || primary == value.end() ||
        !primary->is_boolean())
        return std::nullopt;
    return Monitor{*name, *x, *y, *w, *h, primary->get<bool>()};
}

} // namespace

std::optional<MonitorMessage> parseMonitorMessage(std::string_view utf8)
{
    const auto decoded = decodeChannelObject(utf8, maxMonitorMessageBytes);
    if (!decoded)
        return std::nullopt;
    const Json& value = *decoded;
    const auto type = value.find("t");
    MonitorMessage message;
    if (*type == "monitor") {
        const auto chosen = id(value, "id");
        if (!chosen)
            return std::nullopt;
        message.kind = MonitorMessage::Kind::choice;
        message.shown = *chosen;
        return message;
    }
    if (*type != "monitors")
        return std::nullopt;
    const auto list = value.find("list");
    const auto shown = id(value, "shown");
    if (list == value.end() || !list->is_array() || list->empty() || list->size() > maxMonitors || !shown)
        return std::nullopt;
    message.kind = MonitorMessage::Kind::list;
    for (const Json& entry : *list) {
        auto monitor = monitorOf(entry);
        if (!monitor || areaOf(message.monitors, monitor->id))
            return std::nullopt; // malformed, or a repeated id
        message.monitors.push_back(std::move(*monitor));
    }
    if (!areaOf(message.monitors, *shown))
        return std::nullopt;
    message.shown = *shown;
    return message;
}

std::string monitorListMessage(const std::vector<Monitor>& monitors, const QString& shown)
{
    Json list = Json::array();
    for (const Monitor& monitor : monitors)
        list.push_back({{"id", monitor.id.toStdString()},
                        {"x", monitor.x},
                        {"y", monitor.y},
                        {"w", monitor.width},
                        {"h", monitor.height},
                        {"primary", monitor.primary}});
    return Json{{"t", "monitors"}, {"list", std::move(list)}, {"shown", shown.toStdString()}}.dump();
}

std::string monitorChoiceMessage(const QString& id) { return Json{{"t", "monitor"}, {"id", id.toStdString()}}.dump(); }

std::optional<Monitor> areaOf(const std::vector<Monitor>& monitors, const QString& shown)
{
    if (shown == QLatin1String(allMonitors)) {
        if (monitors.empty())
            return std::nullopt;
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        for (const Monitor& m : monitors) {
            left = std::min(left, m.x);
            top = std::min(top, m.y);
            right = std::max(right, m.x + m.width);
            bottom = std::max(bottom, m.y + m.height);
        }
        return Monitor{QString::fromLatin1(allMonitors), left, top, right - left, bottom - top, false};
    }
    for (const Monitor& monitor : monitors)
        if (monitor.id == shown)
            return monitor;
    return std::nullopt;
}

QString defaultMonitor(const std::vector<Monitor>& monitors)
{
    for (const Monitor& monitor : monitors)
        if (monitor.primary)
            return monitor.id;
    return monitors.empty() ? QString() : monitors.front().id;
}

MonitorLink::MonitorLink(Role role, Port port)
    : _role(role)
    , _port(std::move(port))
{}

void MonitorLink::opened()
{
    _open = true;
    if (_role == Role::shared && !_monitors.empty())
        _port.send(monitorListMessage(_monitors, _shown));
}

void MonitorLink::setMonitors(std::vector<Monitor> monitors)
{
    if (_role != Role::shared || monitors.empty())
        return;
    _monitors = std::move(monitors);
    _show(areaOf(_monitors, _shown) ? _shown : defaultMonitor(_monitors));
}

void MonitorLink::_show(const QString& id)
{
    _shown = id;
    const auto area = areaOf(_monitors, id);
    // The capture moves only when the area does: a new list with the same monitor shown keeps it.
    if (area && (!_area || area->x != _area->x || area->y != _area->y || area->width != _area->width ||
                 area->height != _area->height)) {
        _area = area;
        if (_port.show)
            _port.show(*area);
    }
    if (_open)
        _port.send(monitorListMessage(_monitors, _shown));
    if (_port.changed)
        _port.changed();
}

void MonitorLink::choose(const QString& id)
{
    if (_role == Role::helper && (areaOf(_monitors, id)))
        _port.send(monitorChoiceMessage(id));
}

bool MonitorLink::receive(std::string_view utf8)
{
    auto message = parseMonitorMessage(utf8);
    if (!message)
        return false;
    if (_role == Role::shared && message->kind == MonitorMessage::Kind::choice) {
        if (areaOf(_monitors, message->shown))
            _show(message->shown);
        return true;
    }
    if (_role == Role::helper && message->kind == MonitorMessage::Kind::list) {
        _monitors = std::move(message->monitors);
        _shown = message->shown;
        if (_port.changed)
            _port.changed();
        return true;
    }
    return false;
}

} // namespace nevlor
