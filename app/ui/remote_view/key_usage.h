// The USB HID usage (keyboard page 0x07) of a physical key, from the platform's native scan code:
// X11 keycodes (evdev code + 8) on Linux, set-1 scan codes with 0x100 for E0-prefixed keys on
// Windows. Keys sent between computers are named by usage so that the layout does not matter.
#pragma once

#include <cstdint>

namespace nevlor {

// 0 when the key has no usage in the keyboard page.
uint16_t usageFromX11Keycode(uint32_t keycode);
uint16_t usageFromWindowsScanCode(uint32_t scanCode);

// The usage for this platform's native scan code.
uint16_t usageFromNativeScanCode(uint32_t nativeScanCode);

} // namespace nevlor
