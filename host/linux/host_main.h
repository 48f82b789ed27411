// The host program's entry, shared by `nevlor` and the host tests' copy of it.
#pragma once

#include <functional>

class QWidget;

namespace nevlor {

class Messenger;

// Exit codes: 0 after the main window was closed; 1 when there is no display to run on, the window
// or the engine cannot be created, or the app library is missing or does not start.
// On a Wayland session (WAYLAND_DISPLAY) it runs the Wayland host, else the X11 host.
int RunHost(int argc, char** argv);

// What both hosts do once their platform is open: the engine, GStreamer (naming what is missing,
// `captureElement` too when given), the window, the channels (made by `channels` on the messenger's host end,
// kept until the loop ends), the app, the loop.
int RunApp(int argc, char** argv, const char* captureElement,
           const std::function<std::function<void()>(Messenger& messenger, QWidget& window)>& channels);

} // namespace nevlor
