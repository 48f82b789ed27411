// Which monitor of the shared side the helper sees, on the data channel "input" beside the input messages.
//
//   {"t":"monitors","list":[{"id":S,"x":N,"y":N,"w":N,"h":N,"primary":B},...],"shown":S}
//        shared side to helper: its monitors (the id is the monitor's name), and which is shown ("all": the
//        box around all of them); when the channel opens and whenever either changes
//   {"t":"monitor","id":S}
//        helper to shared side: show this monitor, or "all"
//
// The shared side starts on its primary monitor (the first listed when none is primary) and keeps the
// monitor shown while it is there; when it goes, the shared side goes back to the primary. A choice the list
// does not hold is ignored. An older helper drops the list unread; an older shared side never sends one, so
// a helper offers no choice, and drops a choice as an unknown kind.
#pragma once

#include "app/session/monitor.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nevlor {

inline constexpr size_t maxMonitorMessageBytes = 8 * 1024; // a longer message is not decoded
inline constexpr size_t maxMonitors = 16;
inline constexpr int maxMonitorNameBytes = 64;

// One decoded monitor message; anything else on the channel is not one.
struct MonitorMessage {
    enum class Kind { list, choice } kind = Kind::list;
    std::vector<Monitor> monitors; // list
    QString shown;                 // list: an id of the list or "all"; choice: the id chosen or "all"
};

// A monitor message rebuilt from its known members, or none (not JSON, another kind, a member missing, of the
// wrong type or out of range, ids empty, repeated, "all" or too long, a list empty or too long, "shown" not
// one of its ids). Members it does not know are ignored.
std::optional<MonitorMessage> parseMonitorMessage(std::string_view utf8);
std::string monitorListMessage(const std::vector<Monitor>& monitors, const QString& shown);
std::string monitorChoiceMessage(const QString& id);

// The area `shown` covers: that monitor, or for "all" the box around all of them; none for an unknown id.
std::optional<Monitor> areaOf(const std::vector<Monitor>& monitors, const QString& shown);
// The monitor shown at the start: the primary one, else the first.
QString defaultMonitor(const std::vector<Monitor>& monitors);

class MonitorLink {
public:
    enum class Role { shared, helper };
    struct Port {
        std::function<bool(const std::string&)> send; // one text message on the channel
        std::function<void(const Monitor&)> show;     // shared side: capture this area from now on
        std::function<void()> changed;                // the list or the monitor shown changed
    };

    MonitorLink(Role role, Port port);

    // The channel opened: the shared side sends its list.
    void opened();
    // Shared side: the monitors now (at the start, and whenever they change). The monitor shown stays while it
    // is listed (its area may have changed); otherwise the default is shown. Sends the list once open.
    void setMonitors(std::vector<Monitor> monitors);
    // Helper: asks the shared side to show `id` (a listed id or "all").
    void choose(const QString& id);
    // One text message of the peer. False when it is not a monitor message for this side.
    bool receive(std::string_view utf8);

    const std::vector<Monitor>& monitors() const { return _monitors; }
    const QString& shown() const { return _shown; }

private:
    void _show(const QString& id);

    Role _role;
    Port _port;
    bool _open = false;
    std::vector<Monitor> _monitors;
    QString _shown;
    std::optional<Monitor> _area; // shared side: the area last handed to show()
};

} // namespace nevlor
