#include "key_usage.h"

#include <QtGlobal>

#include <array>

namespace nevlor {

namespace {

// Set-1 scan codes 0x00..0x7f and the usages they carry. Linux's evdev key codes 1..127 are the
// same numbers, so one table serves both platforms for the main block.
constexpr std::array<uint16_t, 128> baseTable = [] {
    std::array<uint16_t, 128> t{};
    t[0x01] = 0x29; // Escape
    for (int i = 0; i < 9; ++i)
        t[0x02 + i] = 0x1e + i; // 1..9
    t[0x0b] = 0x27;             // 0
    t[0x0c] = 0x2d;             // minus
    t[0x0d] = 0x2e;             // equals
    t[0x0e] = 0x2a;             // Backspace
    t[0x0f] = 0x2b;             // Tab
    const char top[] = "qwertyuiop";
    for (int i = 0; i < 10; ++i)
        t[0x10 + i] = 0x04 + (top[i] - 'a');
    t[0x1a] = 0x2f; // [
    t[0x1b] = 0x30; // ]
    t[0x1c] = 0x28; // Enter
    t[0x1d] = 0xe0; // Left Control
    const char home[] = "asdfghjkl";
    for (int i = 0; i < 9; ++i)
        t[0x1e + i] = 0x04 + (home[i] - 'a');
    t[0x27] = 0x33; // ;
    t[0x28] = 0x34; // '
    t[0x29] = 0x35; // `
    t[0x2a] = 0xe1; // Left Shift
    t[0x2b] = 0x31; // backslash
    const char bottom[] = "zxcvbnm";
    for (int i = 0; i < 7; ++i)
        t[0x2c + i] = 0x04 + (bottom[i] - 'a');
    t[0x33] = 0x36; // ,
    t[0x34] = 0x37; // .
    t[0x35] = 0x38; // /
    t[0x36] = 0xe5; // Right Shift
    t[0x37] = 0x55; // keypad *
    t[0x38] = 0xe2; // Left Alt
    t[0x39] = 0x2c; // Space
    t[0x3a] = 0x39; // Caps Lock
    for (int i = 0; i < 10; ++i)
        t[0x3b + i] = 0x3a + i; // F1..F10
    t[0x45] = 0x53;             // Num Lock (evdev); Pause on Windows, fixed up below
    t[0x46] = 0x47;             // Scroll Lock
    t[0x47] = 0x5f;             // keypad 7
    t[0x48] = 0x60;             // keypad 8
    t[0x49] = 0x61;             // keypad 9
    t[0x4a] = 0x56;             // keypad -
    t[0x4b] = 0x5c;             // keypad 4
    t[0x4c] = 0x5d;             // keypad 5
    t[0x4d] = 0x5e;             // keypad 6
    t[0x4e] = 0x57;             // keypad +
    t[0x4f] = 0x59;             // keypad 1
    t[0x50] = 0x5a;             // keypad 2
    t[0x51] = 0x5b;             // keypad 3
    t[0x52] = 0x62;             // keypad 0
    t[0x53] = 0x63;             // keypad .
    t[0x56] = 0x64;             // the extra ISO key beside left Shift
    t[0x57] = 0x44;             // F11
    t[0x58] = 0x45;             // F12
    return t;
}();

// evdev codes beyond the shared block (linux/input-event-codes.h).
uint16_t evdevExtra(uint32_t code)
{
    switch (code) {
    case 89: return 0x87;  // KEY_RO: International 1
    case 96: return 0x58;  // keypad Enter
    case 97: return 0xe4;  // Right Control
    case 98: return 0x54;  // keypad /
    case 99: return 0x46;  // Print Screen
    case 100: return 0xe6; // Right Alt
    case 102: return 0x4a; // Home
    case 103: return 0x52; // Up
    case 104: return 0x4b; // Page Up
    case 105: return 0x50; // Left
    case 106: return 0x4f; // Right
    case 107: return 0x4d; // End
    case 108: return 0x51; // Down
    case 109: return 0x4e; // Page Down
    case 110: return 0x49; // Insert
    case 111: return 0x4c; // Delete
    case 113: return 0x7f; // Mute
    case 114: return 0x81; // Volume Down
    case 115: return 0x80; // Volume Up
    case 116: return 0x66; // Power
    case 117: return 0x67; // keypad =
    case 119: return 0x48; // Pause
    case 121: return 0x85; // keypad ,
    case 125: return 0xe3; // Left Meta
    case 126: return 0xe7; // Right Meta
    case 127: return 0x65; // Compose / Menu
    default: break;
    }
    if (code >= 183 && code <= 194)
        return static_cast<uint16_t>(0x68 + (code - 183)); // F13..F24
    return 0;
}

// Windows keys that arrive with the E0 prefix (0x100 added), and the few singles outside the table.
uint16_t windowsExtra(uint32_t scan)
{
    switch (scan) {
    case 0x45: return 0x48;  // Pause (Num Lock comes as 0x145)
    case 0x73: return 0x87;  // International 1
    case 0x11c: return 0x58; // keypad Enter
    case 0x11d: return 0xe4; // Right Control
    case 0x135: return 0x54; // keypad /
    case 0x137: return 0x46; // Print Screen
    case 0x138: return 0xe6; // Right Alt
    case 0x145: return 0x53; // Num Lock
    case 0x147: return 0x4a; // Home
    case 0x148: return 0x52; // Up
    case 0x149: return 0x4b; // Page Up
    case 0x14b: return 0x50; // Left
    case 0x14d: return 0x4f; // Right
    case 0x14f: return 0x4d; // End
    case 0x150: return 0x51; // Down
    case 0x151: return 0x4e; // Page Down
    case 0x152: return 0x49; // Insert
    case 0x153: return 0x4c; // Delete
    case 0x15b: return 0xe3; // Left Windows
    case 0x15c: return 0xe7; // Right Windows
    case 0x15d: return 0x65; // Application
    default: break;
    }
    if (scan >= 0x64 && scan <= 0x6e)
        return static_cast<uint16_t>(0x68 + (scan - 0x64)); // F13..F23
    if (scan == 0x76)
        return 0x73; // F24
    return 0;
}

} // namespace

uint16_t usageFromX11Keycode(uint32_t keycode)
{
    if (keycode < 8)
        return 0;
    const uint32_t evdev = keycode - 8;
    if (evdev < baseTable.size() && baseTable[evdev])
        return baseTable[evdev];
    return evdevExtra(evdev);
}

uint16_t usageFromWindowsScanCode(uint32_t scanCode)
{
    if (uint16_t usage = windowsExtra(scanCode))
        return usage;
    return scanCode < baseTable.size() ? baseTable[scanCode] : 0;
}

uint16_t usageFromNativeScanCode(uint32_t nativeScanCode)
{
#ifdef Q_OS_WIN
    return usageFromWindowsScanCode(nativeScanCode);
#else
    return usageFromX11Keycode(nativeScanCode);
#endif
}

} // namespace nevlor
