// USB HID keyboard usages (page 7) to Linux evdev key codes, which is what a Wayland compositor's
// virtual keyboard takes: both name physical keys, so the key pressed on the helper's side is the key
// pressed here and this side's layout gives the character, as with a local keyboard.
#pragma once

#include <cstdint>
#include <optional>

namespace nevlor {

// The evdev code of a HID usage, or nothing for a usage without a key here.
std::optional<int> EvdevKeyForHidUsage(uint16_t usage);

// evdev's pointer buttons.
inline constexpr int evdevLeftButton = 0x110, evdevRightButton = 0x111, evdevMiddleButton = 0x112;

} // namespace nevlor
