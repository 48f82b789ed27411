#include "session_kind.h"

#include <string_view>

namespace nevlor {

SessionKind DetectSessionKind(const char* sessionType, const char* waylandDisplay)
{
    // A compositor to talk to wins: under Xwayland DISPLAY is set too, but X11 sees only part of the
    // desktop there.
    if (waylandDisplay && *waylandDisplay)
        return SessionKind::wayland;
    if (sessionType && std::string_view(sessionType) == "wayland")
        return SessionKind::waylandUnreachable;
    return SessionKind::x11;
}

} // namespace nevlor
