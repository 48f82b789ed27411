#include "evdev_codes.h"

#include <array>

namespace nevlor {

namespace {

// Indexed by usage from 0x04 (A) to 0x73 (F24); 0 where no key exists.
constexpr std::array<uint8_t, 0x74 - 0x04> mainKeys = {
    30,  48,  46,  32,  18,  33,  34,  35,  23,  36,  37,  38,  50,  49, 24, 25, // A..P
    16,  19,  31,  20,  22,  47,  17,  45,  21,  44,                             // Q..Z
    2,   3,   4,   5,   6,   7,   8,   9,   10,  11,                             // 1..9, 0
    28,  1,   14,  15,  57,  12,  13,  26,  27,  43,  43,  39,  40,  41, 51, 52, // Enter .. period
    53,  58,                                                                     // slash, Caps Lock
    59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  87,  88,                   // F1..F12
    99,  70,  119, 110, 102, 104, 111, 107, 109, 106, 105, 108, 103,             // Print .. Up
    69,  98,  55,  74,  78,  96,                                                 // Num Lock .. keypad Enter
    79,  80,  81,  75,  76,  77,  71,  72,  73,  82,  83,                        // keypad 1..9, 0, dot
    86,  127, 0,   117,                                                          // 102nd key, Menu, -, keypad =
    183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194,                  // F13..F24
};

// Usages 0xE0..0xE7: left Control, Shift, Alt, Meta, then the right ones.
constexpr std::array<uint8_t, 8> modifierKeys = {29, 42, 56, 125, 97, 54, 100, 126};

} // namespace

std::optional<int> EvdevKeyForHidUsage(uint16_t usage)
{
    if (usage >= 0x04 && usage < 0x74) {
        const int code = mainKeys[usage - 0x04];
        return code ? std::optional<int>(code) : std::nullopt;
    }
    if (usage >= 0xE0 && usage <= 0xE7)
        return modifierKeys[usage - 0xE0];
    return std::nullopt;
}

} // namespace nevlor
