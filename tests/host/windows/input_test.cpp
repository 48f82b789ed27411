// The input channel: every call becomes one INPUT record, checked at the seam before SendInput;
// absolute moves are also checked on the real X pointer.
#include "host/windows/input_channel.h"

#include "tests/support/task_queue.h"
#include "wine_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace nevlor;
using namespace nevlor::test;

namespace {

// The host's end of an in-process messenger whose queue the test drains.
class InputChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterInputChannel(messenger.hostSide());
        SetSendInput([this](UINT count, INPUT* inputs, int size) {
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(size, static_cast<int>(sizeof(INPUT)));
            records.push_back(inputs[0]);
            return count;
        });
    }
    void TearDown() override
    {
        SetSendInput({});
        UnregisterInputChannel();
    }

    MethodReply Send(const std::string& method, const ChannelValue& argument)
    {
        std::optional<MethodReply> reply;
        app.invoke(method, argument, [&](MethodReply answer) { reply = std::move(answer); });
        queue.drain();
        return reply.value_or(MethodReply::error("no_reply"));
    }

    TaskQueue queue;
    Messenger messenger{queue.post()};
    MethodChannel app{messenger.appSide(), InputChannelName};
    std::vector<INPUT> records;
};

struct KeyCase {
    const char* name;
    ChannelMap argument;
    WORD vk;
    DWORD flags;
};

TEST_F(InputChannel, KeysBecomeOneKeyboardRecordEach)
{
    const KeyCase cases[] = {
        {"A down", {{"code", 65}, {"down", true}}, 65, 0},
        {"A up", {{"code", 65}, {"down", false}}, 65, KEYEVENTF_KEYUP},
        {"right Control down", {{"code", 163}, {"down", true}}, 163, KEYEVENTF_EXTENDEDKEY},
        {"right Control up", {{"code", 163}, {"down", false}}, 163, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP},
        {"left Control up", {{"code", 162}, {"down", false}}, 162, KEYEVENTF_KEYUP},
        {"left Alt down", {{"code", 164}, {"down", true}}, 164, 0},
        {"right Alt down", {{"code", 165}, {"down", true}}, 165, KEYEVENTF_EXTENDEDKEY},
        {"Enter down", {{"code", 13}, {"down", true}}, 13, 0},
        {"Page Up down", {{"code", 33}, {"down", true}}, 33, KEYEVENTF_EXTENDEDKEY},
        {"Down arrow down", {{"code", 40}, {"down", true}}, 40, KEYEVENTF_EXTENDEDKEY},
        {"Space down (below the extended block)", {{"code", 32}, {"down", true}}, 32, 0},
        {"Select (above the arrows)", {{"code", 41}, {"down", true}}, 41, 0},
        {"Insert", {{"code", 45}, {"down", true}}, 45, KEYEVENTF_EXTENDEDKEY},
        {"Delete up", {{"code", 46}, {"down", false}}, 46, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP},
        {"left Windows", {{"code", 91}, {"down", true}}, 91, KEYEVENTF_EXTENDEDKEY},
        {"right Windows", {{"code", 92}, {"down", true}}, 92, KEYEVENTF_EXTENDEDKEY},
        {"code as a fraction", {{"code", 65.9}, {"down", true}}, 65, 0},
        {"code above 16 bits keeps the low bits", {{"code", int64_t{0x10041}}, {"down", true}}, 65, 0},
        {"negative code", {{"code", -1}, {"down", true}}, 0xFFFF, 0},
        {"huge code saturates", {{"code", 1e300}, {"down", true}}, 0xFFFF, 0},
        {"no code, no down", {}, 0, KEYEVENTF_KEYUP},
        {"code as text", {{"code", "65"}, {"down", true}}, 0, 0},
        {"down as a number", {{"code", 65}, {"down", 1}}, 65, KEYEVENTF_KEYUP},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        records.clear();
        MethodReply reply = Send("key", c.argument);
        EXPECT_EQ(reply.kind, MethodReply::Kind::success);
        EXPECT_TRUE(reply.value.isNull());
        ASSERT_EQ(records.size(), 1u);
        const INPUT& input = records[0];
        EXPECT_EQ(input.type, static_cast<DWORD>(INPUT_KEYBOARD));
        EXPECT_EQ(input.ki.wVk, c.vk);
        EXPECT_EQ(input.ki.dwFlags, c.flags);
        EXPECT_EQ(input.ki.wScan, static_cast<WORD>(MapVirtualKeyW(c.vk, MAPVK_VK_TO_VSC)));
        EXPECT_EQ(input.ki.time, 0u);
        EXPECT_EQ(input.ki.dwExtraInfo, 0u);
    }
    // The scan code is the layout's: "A" is 0x1E on the US layout that Wine starts with.
    Send("key", ChannelMap{{"code", 65}, {"down", true}});
    EXPECT_EQ(records.back().ki.wScan, 0x1E);
}

struct MouseCase {
    const char* name;
    const char* method;
    ChannelMap argument;
    LONG dx;
    LONG dy;
    DWORD flags;
    DWORD mouseData;
};

TEST_F(InputChannel, PointerCallsBecomeOneMouseRecordEach)
{
    constexpr DWORD Move = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    auto wheel = [](int amount) { return static_cast<DWORD>(amount); };
    const MouseCase cases[] = {
        {"move to the far corner", "move", {{"x", 1.0}, {"y", 1.0}}, 65535, 65535, 0x8001, 0},
        {"move to the middle truncates", "move", {{"x", 0.5}, {"y", 0.5}}, 32767, 32767, Move, 0},
        {"integers are numbers", "move", {{"x", 1}, {"y", 0}}, 65535, 0, Move, 0},
        {"members of other kinds count as 0", "move", {{"x", "0.5"}, {"y", true}}, 0, 0, Move, 0},
        {"extra members are ignored",
         "move",
         {{"x", 0.25}, {"y", 0.75}, {"t", "move"}, {"n", 3}},
         16383,
         49151,
         Move,
         0},
        {"huge positions saturate", "move", {{"x", 1e12}, {"y", -1e12}}, 2147483647, -2147483647 - 1, Move, 0},
        {"right down", "down", {{"x", 0.0}, {"y", 0.0}, {"b", "right"}}, 0, 0, Move | MOUSEEVENTF_RIGHTDOWN, 0},
        {"middle down", "down", {{"x", 0.0}, {"y", 0.0}, {"b", "middle"}}, 0, 0, Move | MOUSEEVENTF_MIDDLEDOWN, 0},
        {"left down", "down", {{"x", 0.0}, {"y", 0.0}, {"b", "left"}}, 0, 0, 0x8003, 0},
        {"a capital Right is the left button", "down", {{"b", "Right"}}, 0, 0, Move | MOUSEEVENTF_LEFTDOWN, 0},
        {"no button is the left button", "down", {}, 0, 0, Move | MOUSEEVENTF_LEFTDOWN, 0},
        {"a button that is not text is the left button", "down", {{"b", 2}}, 0, 0, Move | MOUSEEVENTF_LEFTDOWN, 0},
        {"right up", "up", {{"x", 0.5}, {"y", 0.5}, {"b", "right"}}, 32767, 32767, Move | MOUSEEVENTF_RIGHTUP, 0},
        {"middle up", "up", {{"b", "middle"}}, 0, 0, Move | MOUSEEVENTF_MIDDLEUP, 0},
        {"left up", "up", {{"b", "left"}}, 0, 0, Move | MOUSEEVENTF_LEFTUP, 0},
        {"wheel down one notch",
         "wheel",
         {{"x", 0.5}, {"y", 0.5}, {"dx", 30}, {"dy", 50}},
         32767,
         32767,
         MOUSEEVENTF_WHEEL,
         wheel(-120)},
        {"wheel up two notches", "wheel", {{"dy", -100}}, 0, 0, MOUSEEVENTF_WHEEL, wheel(240)},
        {"wheel a little", "wheel", {{"dy", 10}}, 0, 0, MOUSEEVENTF_WHEEL, wheel(-24)},
        {"wheel one pixel truncates", "wheel", {{"dy", 1.0}}, 0, 0, MOUSEEVENTF_WHEEL, wheel(-2)},
        {"wheel without dy", "wheel", {{"dx", 100}}, 0, 0, MOUSEEVENTF_WHEEL, 0},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        records.clear();
        MethodReply reply = Send(c.method, c.argument);
        EXPECT_EQ(reply.kind, MethodReply::Kind::success);
        EXPECT_TRUE(reply.value.isNull());
        ASSERT_EQ(records.size(), 1u);
        const INPUT& input = records[0];
        EXPECT_EQ(input.type, static_cast<DWORD>(INPUT_MOUSE));
        EXPECT_EQ(input.mi.dx, c.dx);
        EXPECT_EQ(input.mi.dy, c.dy);
        EXPECT_EQ(input.mi.dwFlags, c.flags);
        EXPECT_EQ(input.mi.mouseData, c.mouseData);
        EXPECT_EQ(input.mi.time, 0u);
        EXPECT_EQ(input.mi.dwExtraInfo, 0u);
    }
}

TEST_F(InputChannel, ArgumentsThatAreNotAMapAreRefusedBeforeTheMethodIsRead)
{
    const ChannelValue arguments[] = {
        ChannelValue{}, ChannelList{ChannelValue{1}}, ChannelList{}, "key", 65, 0.5, true};
    for (const char* method : {"key", "move", "down", "up", "wheel", "bogus", "Key", ""}) {
        for (const ChannelValue& argument : arguments) {
            SCOPED_TRACE(std::string(method) + " with " + describe(argument));
            MethodReply reply = Send(method, argument);
            EXPECT_EQ(reply.kind, MethodReply::Kind::error);
            EXPECT_EQ(reply.errorCode, "bad_args");
            EXPECT_EQ(reply.errorMessage, "esperava um mapa");
            EXPECT_TRUE(reply.errorDetails.isNull());
        }
    }
    EXPECT_TRUE(records.empty());
}

TEST_F(InputChannel, OtherMethodNamesAreNotImplemented)
{
    for (const char* method : {"Key", "MOVE", "scroll", "key ", "", "wheel\n"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(Send(method, ChannelMap{{"code", 65}, {"down", true}}).kind, MethodReply::Kind::notImplemented);
    }
    EXPECT_TRUE(records.empty());
}

} // namespace

// One absolute move to NEVLOR_TEST_MOVE ("x,y"), through the channel and the system's SendInput.
// tests/host/windows/pointer-check runs it and reads the X server's pointer afterwards.
TEST(PointerMoveChild, DISABLED_Move)
{
    const char* position = std::getenv("NEVLOR_TEST_MOVE");
    ASSERT_NE(position, nullptr);
    double x = 0;
    double y = 0;
    ASSERT_EQ(std::sscanf(position, "%lf,%lf", &x, &y), 2);
    TaskQueue queue;
    Messenger messenger(queue.post());
    RegisterInputChannel(messenger.hostSide());
    MethodChannel app(messenger.appSide(), InputChannelName);
    std::optional<MethodReply> reply;
    app.invoke("move", ChannelMap{{"x", x}, {"y", y}}, [&](MethodReply answer) { reply = std::move(answer); });
    queue.drain();
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok());
    UnregisterInputChannel();
}
