#include "host/windows/input_channel.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace nevlor {
namespace {

std::unique_ptr<MethodChannel> inputChannel;
SendInputFunction sendInput;

void Send(INPUT& input)
{
    if (sendInput)
        sendInput(1, &input, sizeof(INPUT));
    else
        SendInput(1, &input, sizeof(INPUT));
}

bool IsExtendedKey(WORD code)
{
    return (code >= 33 && code <= 40) || code == 45 || code == 46 || code == 91 || code == 92 || code == 163 ||
           code == 165;
}

} // namespace

void RegisterInputChannel(BinaryMessenger& messenger)
{
    inputChannel.reset();
    inputChannel = std::make_unique<MethodChannel>(messenger, InputChannelName);
    inputChannel->setHandler(HandleInputCall);
}

void UnregisterInputChannel() { inputChannel.reset(); }

void SetSendInput(SendInputFunction send) { sendInput = std::move(send); }

MethodReply HandleInputCall(const MethodCall& call)
{
    if (!call.argument.isMap())
        return MethodReply::error("bad_args", "esperava um mapa");
    const ChannelMap& map = call.argument.asMap();
    if (call.method == "key") {
        InjectKey(map);
        return MethodReply::success();
    }
    if (call.method == "move" || call.method == "down" || call.method == "up" || call.method == "wheel") {
        InjectMouse(call.method, map);
        return MethodReply::success();
    }
    return MethodReply::notImplemented();
}

void InjectKey(const ChannelMap& map)
{
    bool down = ArgBool(map, "down");
    auto code = static_cast<WORD>(TruncateToInt32(ArgNumber(map, "code")) & 0xFFFF);
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(code, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (IsExtendedKey(code) ? KEYEVENTF_EXTENDEDKEY : 0);
    Send(input);
}

void InjectMouse(const std::string& method, const ChannelMap& map)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = TruncateToInt32(ArgNumber(map, "x") * 65535.0);
    input.mi.dy = TruncateToInt32(ArgNumber(map, "y") * 65535.0);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    std::string button = ArgString(map, "b");
    if (method == "down") {
        input.mi.dwFlags |= button == "right"    ? MOUSEEVENTF_RIGHTDOWN
                            : button == "middle" ? MOUSEEVENTF_MIDDLEDOWN
                                                 : MOUSEEVENTF_LEFTDOWN;
    } else if (method == "up") {
        input.mi.dwFlags |= button == "right"    ? MOUSEEVENTF_RIGHTUP
                            : button == "middle" ? MOUSEEVENTF_MIDDLEUP
                                                 : MOUSEEVENTF_LEFTUP;
    } else if (method == "wheel") {
        input.mi.dwFlags = MOUSEEVENTF_WHEEL;
        input.mi.mouseData = static_cast<DWORD>(TruncateToInt32(-ArgNumber(map, "dy") * 120.0 / 50.0));
    }
    Send(input);
}

} // namespace nevlor
