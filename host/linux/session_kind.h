// Which kind of desktop session the host runs in, from the environment it was started with.
#pragma once

namespace nevlor {

enum class SessionKind {
    x11,     // an X server of its own: the X11 host
    wayland, // a Wayland compositor: the host that sees and drives it through the system's portals
    // A Wayland session whose compositor cannot be reached (WAYLAND_DISPLAY unset), with at most
    // Xwayland: an X11 client there sees only other X11 clients, so it could share only a partial
    // or black picture and must not share at all.
    waylandUnreachable,
};

// `sessionType` is $XDG_SESSION_TYPE, `waylandDisplay` $WAYLAND_DISPLAY (either may be null).
SessionKind DetectSessionKind(const char* sessionType, const char* waylandDisplay);

} // namespace nevlor
