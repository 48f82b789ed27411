// Keys travel as USB HID usages of the keyboard page (0x07). The relay accepts exactly 85 of them; each has a
// Windows virtual-key code (what the Windows host injects) and a macOS virtual key code.
#pragma once

#include <map>

namespace nevlor {

// Usage -> Windows virtual-key code, 85 rows, built on first use.
const std::map<int, int>& hidToWin();
// Usage -> macOS virtual key code, the same 85 usages. Its keys are the sanitiser's whitelist.
const std::map<int, int>& hidToMac();

// For a Mac peer, swaps Control and GUI (left with left, right with right); Shift and Alt never move.
// Applied to presses and releases alike, so both carry the same usage.
int remapModifier(int usage, bool peerMac);

} // namespace nevlor
