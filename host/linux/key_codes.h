// Windows virtual-key codes to the keys of a US keyboard on X: each code names a physical key
// by its XKB name ("AC01" is the key of A on a US layout), so that the key pressed on the
// helper's side is the key pressed here, whatever layout this side uses. The keysym is the
// fallback for a server without XKB.
#pragma once

#include <cstdint>
#include <optional>

namespace nevlor {

struct XKey {
    const char* name;     // XKB key name
    unsigned long keysym; // what the key gives on a US layout
};

// The key for a virtual-key code, or nullopt for codes that have no key here.
std::optional<XKey> KeyForVirtualKey(uint16_t code);

} // namespace nevlor
