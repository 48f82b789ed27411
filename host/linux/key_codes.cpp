#include "key_codes.h"

#include <X11/keysym.h>

namespace nevlor {

namespace {

struct Row {
    uint16_t code;
    XKey key;
};

// Letters by their place on a US keyboard, A to Z.
constexpr const char* letterKeys[26] = {
    "AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08", "AC07", "AC08", "AC09", "AB07",
    "AB06", "AD09", "AD10", "AD01", "AD04", "AC02", "AD05", "AD07", "AB04", "AD02", "AB02", "AD06", "AB01",
};
constexpr const char* digitKeys[10] = {"AE10", "AE01", "AE02", "AE03", "AE04", "AE05", "AE06", "AE07", "AE08", "AE09"};
constexpr const char* keypadKeys[10] = {"KP0", "KP1", "KP2", "KP3", "KP4", "KP5", "KP6", "KP7", "KP8", "KP9"};
constexpr const char* functionKeys[24] = {
    "FK01", "FK02", "FK03", "FK04", "FK05", "FK06", "FK07", "FK08", "FK09", "FK10", "FK11", "FK12",
    "FK13", "FK14", "FK15", "FK16", "FK17", "FK18", "FK19", "FK20", "FK21", "FK22", "FK23", "FK24",
};

constexpr Row singleKeys[] = {
    {8, {"BKSP", XK_BackSpace}},
    {9, {"TAB", XK_Tab}},
    {13, {"RTRN", XK_Return}},
    {16, {"LFSH", XK_Shift_L}}, // Shift, Control and Alt without a side act as the left ones
    {17, {"LCTL", XK_Control_L}},
    {18, {"LALT", XK_Alt_L}},
    {19, {"PAUS", XK_Pause}},
    {20, {"CAPS", XK_Caps_Lock}},
    {27, {"ESC", XK_Escape}},
    {32, {"SPCE", XK_space}},
    {33, {"PGUP", XK_Prior}},
    {34, {"PGDN", XK_Next}},
    {35, {"END", XK_End}},
    {36, {"HOME", XK_Home}},
    {37, {"LEFT", XK_Left}},
    {38, {"UP", XK_Up}},
    {39, {"RGHT", XK_Right}},
    {40, {"DOWN", XK_Down}},
    {44, {"PRSC", XK_Print}},
    {45, {"INS", XK_Insert}},
    {46, {"DELE", XK_Delete}},
    {91, {"LWIN", XK_Super_L}},
    {92, {"RWIN", XK_Super_R}},
    {93, {"COMP", XK_Menu}},
    {106, {"KPMU", XK_KP_Multiply}},
    {107, {"KPAD", XK_KP_Add}},
    {109, {"KPSU", XK_KP_Subtract}},
    {110, {"KPDL", XK_KP_Decimal}},
    {111, {"KPDV", XK_KP_Divide}},
    {144, {"NMLK", XK_Num_Lock}},
    {145, {"SCLK", XK_Scroll_Lock}},
    {160, {"LFSH", XK_Shift_L}},
    {161, {"RTSH", XK_Shift_R}},
    {162, {"LCTL", XK_Control_L}},
    {163, {"RCTL", XK_Control_R}},
    {164, {"LALT", XK_Alt_L}},
    {165, {"RALT", XK_Alt_R}},
    {186, {"AC10", XK_semicolon}},
    {187, {"AE12", XK_equal}},
    {188, {"AB08", XK_comma}},
    {189, {"AE11", XK_minus}},
    {190, {"AB09", XK_period}},
    {191, {"AB10", XK_slash}},
    {192, {"TLDE", XK_grave}},
    {193, {"AB11", 0}}, // the Brazilian slash key has no key on a US keyboard
    {219, {"AD11", XK_bracketleft}},
    {220, {"BKSL", XK_backslash}},
    {221, {"AD12", XK_bracketright}},
    {222, {"AC11", XK_apostrophe}},
    {226, {"LSGT", XK_less}},
};

} // namespace

std::optional<XKey> KeyForVirtualKey(uint16_t code)
{
    if (code >= 'A' && code <= 'Z')
        return XKey{letterKeys[code - 'A'], static_cast<unsigned long>(XK_a + (code - 'A'))};
    if (code >= '0' && code <= '9')
        return XKey{digitKeys[code - '0'], static_cast<unsigned long>(XK_0 + (code - '0'))};
    if (code >= 96 && code <= 105)
        return XKey{keypadKeys[code - 96], static_cast<unsigned long>(XK_KP_0 + (code - 96))};
    if (code >= 112 && code <= 135)
        return XKey{functionKeys[code - 112], static_cast<unsigned long>(XK_F1 + (code - 112))};
    for (const Row& row : singleKeys)
        if (row.code == code)
            return row.key;
    return std::nullopt;
}

} // namespace nevlor
