#include "app/ui/remote_view/key_usage.h"

#include <gtest/gtest.h>

using namespace nevlor;

TEST(KeyUsage, X11KeycodesOfAUsKeyboard)
{
    struct Case {
        uint32_t keycode;
        uint16_t usage;
        const char* key;
    };
    const Case cases[] = {
        {38, 0x04, "A"},          {52, 0x1d, "Z"},
        {24, 0x14, "Q"},          {10, 0x1e, "1"},
        {19, 0x27, "0"},          {36, 0x28, "Return"},
        {9, 0x29, "Escape"},      {22, 0x2a, "BackSpace"},
        {23, 0x2b, "Tab"},        {65, 0x2c, "space"},
        {20, 0x2d, "minus"},      {49, 0x35, "grave"},
        {61, 0x38, "slash"},      {66, 0x39, "Caps_Lock"},
        {67, 0x3a, "F1"},         {96, 0x45, "F12"},
        {94, 0x64, "less (ISO)"}, {97, 0x87, "International 1"},
        {37, 0xe0, "Control_L"},  {105, 0xe4, "Control_R"},
        {50, 0xe1, "Shift_L"},    {64, 0xe2, "Alt_L"},
        {108, 0xe6, "Alt_R"},     {133, 0xe3, "Super_L"},
        {111, 0x52, "Up"},        {113, 0x50, "Left"},
        {114, 0x4f, "Right"},     {116, 0x51, "Down"},
        {110, 0x4a, "Home"},      {115, 0x4d, "End"},
        {112, 0x4b, "Prior"},     {117, 0x4e, "Next"},
        {118, 0x49, "Insert"},    {119, 0x4c, "Delete"},
        {104, 0x58, "KP_Enter"},  {77, 0x53, "Num_Lock"},
        {0, 0, "no keycode"},     {7, 0, "below the first keycode"},
        {255, 0, "unmapped"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usageFromX11Keycode(c.keycode), c.usage) << c.key;
}

TEST(KeyUsage, WindowsScanCodes)
{
    struct Case {
        uint32_t scan;
        uint16_t usage;
        const char* key;
    };
    const Case cases[] = {
        {0x1e, 0x04, "A"},
        {0x1c, 0x28, "Enter"},
        {0x11c, 0x58, "keypad Enter"},
        {0x1d, 0xe0, "Left Ctrl"},
        {0x11d, 0xe4, "Right Ctrl"},
        {0x148, 0x52, "Up"},
        {0x48, 0x60, "keypad 8"},
        {0x153, 0x4c, "Delete"},
        {0x53, 0x63, "keypad ."},
        {0x15b, 0xe3, "Left Windows"},
        {0x145, 0x53, "Num Lock"},
        {0x45, 0x48, "Pause"},
        {0x73, 0x87, "International 1"},
        {0x56, 0x64, "ISO extra key"},
        {0x57, 0x44, "F11"},
        {0x1ff, 0, "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usageFromWindowsScanCode(c.scan), c.usage) << c.key;
}
