// The host on a Wayland session: Qt's Wayland platform for the window, and the system's portals
// (RemoteDesktop with a ScreenCast monitor, over D-Bus) for the picture and the helper's input.
#pragma once

namespace nevlor {

// Exit codes as RunHost's.
int RunWaylandHost(int argc, char** argv);

} // namespace nevlor
