// A monitor of the shared side, as the helper learns of it and the shared side shows it.
#pragma once

#include <QString>

namespace nevlor {

// The id that stands for all monitors at once: the box around them.
inline constexpr char allMonitors[] = "all";

struct Monitor {
    QString id;                              // the monitor's name on the shared side, such as "DP-1"
    int x = 0, y = 0, width = 0, height = 0; // in the shared side's screen pixels
    bool primary = false;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

} // namespace nevlor
