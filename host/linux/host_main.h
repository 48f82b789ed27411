// The host program's entry, shared by `nevlor` and the host tests' copy of it.
#pragma once

namespace nevlor {

// Exit codes: 0 after the main window was closed; 1 when there is no X display, the window
// or the engine cannot be created, or the app library is missing or does not start.
int RunHost(int argc, char** argv);

} // namespace nevlor
