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
    InputCallReading reading = ReadInputCall(call);
    if (reading.event && reading.event->kind == InputEvent::Kind::key)
        InjectKey(*reading.event);
    else if (reading.event)
        InjectMouse(*reading.event);
    return reading.reply;
}

void InjectKey(const InputEvent& event)
{
    const bool down = event.keyDown;
    const WORD code = event.keyCode;
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(code, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (IsExtendedKey(code) ? KEYEVENTF_EXTENDEDKEY : 0);
    Send(input);
}

void InjectMouse(const InputEvent& event)
{
    using Button = InputEvent::Button;
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = event.x;
    input.mi.dy = event.y;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    if (event.kind == InputEvent::Kind::down) {
        input.mi.dwFlags |= event.button == Button::right    ? MOUSEEVENTF_RIGHTDOWN
                            : event.button == Button::middle ? MOUSEEVENTF_MIDDLEDOWN
                                                             : MOUSEEVENTF_LEFTDOWN;
    } else if (event.kind == InputEvent::Kind::up) {
        input.mi.dwFlags |= event.button == Button::right    ? MOUSEEVENTF_RIGHTUP
                            : event.button == Button::middle ? MOUSEEVENTF_MIDDLEUP
                                                             : MOUSEEVENTF_LEFTUP;
    } else if (event.kind == InputEvent::Kind::wheel) {
        input.mi.dwFlags = MOUSEEVENTF_WHEEL; // no move: the wheel turns where the pointer is
        input.mi.mouseData = static_cast<DWORD>(event.wheel);
    }
    Send(input);
}

} // namespace nevlor
