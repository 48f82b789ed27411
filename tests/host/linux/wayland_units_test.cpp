// The Wayland host's pure parts: which host a session gets, HID usages to evdev keys (checked
// against the kernel's own names), and helper positions to stream coordinates.
#include <gtest/gtest.h>

#include "host/linux/evdev_codes.h"
#include "host/linux/session_kind.h"
#include "host/linux/wayland_input_channel.h"

#include <linux/input-event-codes.h>

#include <set>

namespace nevlor {
namespace {

TEST(SessionKind, ACompositorToTalkToMeansWaylandEvenBesideXwayland)
{
    struct Case {
        const char* type;
        const char* wayland;
        SessionKind kind;
    } cases[] = {
        {"wayland", "wayland-0", SessionKind::wayland},
        {nullptr, "wayland-1", SessionKind::wayland}, // no session type: the compositor still counts
        {"x11", "wayland-0", SessionKind::wayland},   // a nested compositor
        {"wayland", nullptr, SessionKind::waylandUnreachable},
        {"wayland", "", SessionKind::waylandUnreachable},
        {"x11", nullptr, SessionKind::x11},
        {nullptr, nullptr, SessionKind::x11},
        {"tty", "", SessionKind::x11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectSessionKind(c.type, c.wayland), c.kind)
            << (c.type ? c.type : "(unset)") << " " << (c.wayland ? c.wayland : "(unset)");
}

TEST(EvdevKeys, HidUsagesGiveTheKernelsKeyCodes)
{
    struct Case {
        uint16_t usage;
        int key;
    } cases[] = {
        {0x04, KEY_A},          {0x1D, KEY_Z},          {0x1E, KEY_1},         {0x27, KEY_0},
        {0x28, KEY_ENTER},      {0x29, KEY_ESC},        {0x2A, KEY_BACKSPACE}, {0x2B, KEY_TAB},
        {0x2C, KEY_SPACE},      {0x2D, KEY_MINUS},      {0x2E, KEY_EQUAL},     {0x2F, KEY_LEFTBRACE},
        {0x30, KEY_RIGHTBRACE}, {0x31, KEY_BACKSLASH},  {0x33, KEY_SEMICOLON}, {0x34, KEY_APOSTROPHE},
        {0x35, KEY_GRAVE},      {0x36, KEY_COMMA},      {0x37, KEY_DOT},       {0x38, KEY_SLASH},
        {0x39, KEY_CAPSLOCK},   {0x3A, KEY_F1},         {0x44, KEY_F11},       {0x45, KEY_F12},
        {0x46, KEY_SYSRQ},      {0x47, KEY_SCROLLLOCK}, {0x48, KEY_PAUSE},     {0x49, KEY_INSERT},
        {0x4A, KEY_HOME},       {0x4B, KEY_PAGEUP},     {0x4C, KEY_DELETE},    {0x4D, KEY_END},
        {0x4E, KEY_PAGEDOWN},   {0x4F, KEY_RIGHT},      {0x50, KEY_LEFT},      {0x51, KEY_DOWN},
        {0x52, KEY_UP},         {0x53, KEY_NUMLOCK},    {0x54, KEY_KPSLASH},   {0x55, KEY_KPASTERISK},
        {0x56, KEY_KPMINUS},    {0x57, KEY_KPPLUS},     {0x58, KEY_KPENTER},   {0x59, KEY_KP1},
        {0x61, KEY_KP9},        {0x62, KEY_KP0},        {0x63, KEY_KPDOT},     {0x64, KEY_102ND},
        {0x65, KEY_COMPOSE},    {0x67, KEY_KPEQUAL},    {0x68, KEY_F13},       {0x73, KEY_F24},
        {0xE0, KEY_LEFTCTRL},   {0xE1, KEY_LEFTSHIFT},  {0xE2, KEY_LEFTALT},   {0xE3, KEY_LEFTMETA},
        {0xE4, KEY_RIGHTCTRL},  {0xE5, KEY_RIGHTSHIFT}, {0xE6, KEY_RIGHTALT},  {0xE7, KEY_RIGHTMETA},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EvdevKeyForHidUsage(c.usage), c.key) << std::hex << c.usage;
    // Letters are all different keys; usages without a key give nothing.
    std::set<int> letters;
    for (uint16_t usage = 0x04; usage <= 0x1D; ++usage)
        letters.insert(EvdevKeyForHidUsage(usage).value_or(0));
    EXPECT_EQ(letters.size(), 26u);
    for (uint16_t usage : {0x00, 0x01, 0x03, 0x66, 0x74, 0xDF, 0xE8, 0xFFFF})
        EXPECT_FALSE(EvdevKeyForHidUsage(usage)) << std::hex << usage;
}

TEST(StreamPoints, AbsoluteInputLandsOnTheStreamAndStaysOnIt)
{
    const QRect stream(0, 0, 640, 360);
    struct Case {
        int32_t x, y;
        double px, py;
    } cases[] = {
        {0, 0, 0, 0},
        {65535, 65535, 639, 359}, // the last pixel
        {32768, 32768, 320, 180},
        {-5000, 70000, 0, 359}, // outside: held at the edge
        {INT32_MAX, INT32_MIN, 639, 0},
    };
    for (const auto& c : cases) {
        const QPointF point = StreamPoint(c.x, c.y, stream);
        EXPECT_EQ(point.x(), c.px) << c.x;
        EXPECT_EQ(point.y(), c.py) << c.y;
    }
}

} // namespace
} // namespace nevlor
