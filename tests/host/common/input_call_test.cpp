#include "host/common/input_call.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace nevlor {
namespace {

using Kind = InputEvent::Kind;
using Button = InputEvent::Button;

InputCallReading Read(const std::string& method, ChannelValue argument)
{
    return ReadInputCall(MethodCall{method, std::move(argument)});
}

InputEvent Event(const std::string& method, ChannelMap members)
{
    auto reading = Read(method, std::move(members));
    EXPECT_TRUE(reading.reply.ok()) << method;
    EXPECT_TRUE(reading.event.has_value()) << method;
    return reading.event.value_or(InputEvent{});
}

TEST(InputCall, KeysCarryTheLow16BitsOfTheCodeAndTheDirection)
{
    struct Case {
        ChannelMap members;
        uint16_t code;
        bool down;
        uint16_t hid = 0; // missing: 0
    } cases[] = {
        {{{"code", 65}, {"down", true}}, 65, true},
        {{{"code", 65}, {"down", true}, {"hid", 4}}, 65, true, 4},
        {{{"code", 65}, {"down", true}, {"hid", 0x10004}}, 65, true, 4}, // the usage's low 16 bits too
        {{{"code", 65.9}, {"down", false}}, 65, false},                  // a double truncates
        {{{"code", 0x10041}, {"down", true}}, 0x41, true},               // only the low 16 bits count
        {{{"code", -1}, {"down", true}}, 0xFFFF, true},                  // two's complement, as Windows takes it
        {{{"code", "65"}, {"down", "yes"}}, 0, false},                   // wrong kinds fall back
        {{}, 0, false},                                                  // missing members fall back
        {{{"code", 1e300}, {"down", 1}}, 0xFFFF, false},                 // saturates; only a boolean true is down
        {{{"code", std::nan("")}, {"down", true}}, 0, true},             // NaN is 0
    };
    for (const auto& c : cases) {
        const InputEvent event = Event("key", c.members);
        EXPECT_EQ(event.kind, Kind::key);
        EXPECT_EQ(event.keyCode, c.code) << describe(c.members);
        EXPECT_EQ(event.keyDown, c.down) << describe(c.members);
        EXPECT_EQ(event.hidUsage, c.hid) << describe(c.members);
    }
}

TEST(InputCall, PointerPositionsBecomeAbsoluteInput)
{
    struct Case {
        double x, y;
        int32_t absoluteX, absoluteY;
    } cases[] = {
        {0.0, 0.0, 0, 0},
        {1.0, 1.0, 65535, 65535},
        {0.5, 0.25, 32767, 16383},
        {-0.5, 2.0, -32767, 131070},
    };
    for (const auto& c : cases) {
        const InputEvent event = Event("move", {{"x", c.x}, {"y", c.y}});
        EXPECT_EQ(event.kind, Kind::move);
        EXPECT_EQ(event.x, c.absoluteX) << c.x;
        EXPECT_EQ(event.y, c.absoluteY) << c.y;
    }
    // Integers count as numbers; other kinds fall back to the corner.
    EXPECT_EQ(Event("move", {{"x", 1}, {"y", 0}}).x, 65535);
    const InputEvent fallback = Event("move", {{"x", "0.5"}, {"y", nullptr}});
    EXPECT_EQ(fallback.x, 0);
    EXPECT_EQ(fallback.y, 0);
}

TEST(InputCall, AnAreaWithASizeIsWhereThePositionSpans)
{
    const InputEvent on =
        Event("down", {{"x", 0.5}, {"y", 0.5}, {"left", 640}, {"top", 0}, {"width", 320}, {"height", 360}});
    ASSERT_TRUE(on.area);
    EXPECT_EQ((std::vector{on.area->left, on.area->top, on.area->width, on.area->height}),
              (std::vector{640, 0, 320, 360}));
    // No size, a size of the wrong kind or none at all: the primary monitor.
    for (const ChannelMap& members :
         {ChannelMap{{"x", 0.5}}, ChannelMap{{"left", 10}, {"top", 10}, {"width", 0}, {"height", 10}},
          ChannelMap{{"width", "320"}, {"height", 360}}})
        EXPECT_FALSE(Event("move", members).area) << describe(members);
}

TEST(InputCall, ButtonsAreLeftUnlessNamedRightOrMiddle)
{
    struct Case {
        ChannelValue b;
        Button button;
    } cases[] = {
        {"left", Button::left}, {"right", Button::right}, {"middle", Button::middle}, {"Right", Button::left},
        {"", Button::left},     {2, Button::left},        {nullptr, Button::left},
    };
    for (const auto& c : cases) {
        for (const char* method : {"down", "up"}) {
            const InputEvent event = Event(method, {{"x", 0.5}, {"y", 0.5}, {"b", c.b}});
            EXPECT_EQ(event.kind, std::string(method) == "down" ? Kind::down : Kind::up);
            EXPECT_EQ(event.button, c.button) << describe(c.b);
            EXPECT_EQ(event.x, 32767); // a press moves there first
        }
    }
    EXPECT_EQ(Event("down", {{"x", 0.5}, {"y", 0.5}}).button, Button::left);
}

TEST(InputCall, TheWheelTurnsOneNotchPerFiftyPixels)
{
    struct Case {
        ChannelValue dy;
        int32_t wheel;
    } cases[] = {
        {50.0, -120},
        {-50.0, 120},
        {25.0, -60},
        {1.0, -2},
        {100, -240},
        {0.0, 0},
        {"50", 0},
        {1e12, std::numeric_limits<int32_t>::min()},
        {-1e12, std::numeric_limits<int32_t>::max()},
    };
    for (const auto& c : cases) {
        const InputEvent event = Event("wheel", {{"dy", c.dy}});
        EXPECT_EQ(event.kind, Kind::wheel);
        EXPECT_EQ(event.wheel, c.wheel) << describe(c.dy);
    }
}

TEST(InputCall, ArgumentsThatAreNotAMapAreRefusedBeforeTheMethodIsRead)
{
    for (const ChannelValue& argument :
         {ChannelValue{}, ChannelValue{1}, ChannelValue{"key"}, ChannelValue{ChannelList{}}})
        for (const char* method : {"key", "move", "fly"}) {
            const auto reading = Read(method, argument);
            EXPECT_FALSE(reading.event.has_value());
            EXPECT_EQ(reading.reply.kind, MethodReply::Kind::error);
            EXPECT_EQ(reading.reply.errorCode, "bad_args");
        }
}

TEST(InputCall, OtherMethodNamesAreNotImplemented)
{
    for (const char* method : {"fly", "Key", "", "move "}) {
        const auto reading = Read(method, ChannelMap{});
        EXPECT_FALSE(reading.event.has_value()) << method;
        EXPECT_EQ(reading.reply.kind, MethodReply::Kind::notImplemented) << method;
    }
}

} // namespace
} // namespace nevlor
