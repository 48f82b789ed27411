#include "input_channel.h"

#include "key_codes.h"
#include "x11_display.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nevlor {

namespace {

// X pointer buttons.
constexpr unsigned int leftButton = 1, middleButton = 2, rightButton = 3, wheelUp = 4, wheelDown = 5;
// A very large "dy" must not flood the server: this many clicks at most per call.
constexpr int32_t maxWheelClicks = 100;

} // namespace

QPoint AbsolutePixel(int32_t x, int32_t y, const QRect& monitor)
{
    auto axis = [](int64_t absolute, int origin, int length) {
        int64_t pixel = (absolute * length) >> 16;
        pixel = std::clamp<int64_t>(pixel, 0, std::max(0, length - 1));
        return static_cast<int>(origin + pixel);
    };
    return QPoint(axis(x, monitor.x(), monitor.width()), axis(y, monitor.y(), monitor.height()));
}

InputChannel::InputChannel(BinaryMessenger& messenger, const X11Display& x11)
    : _channel(messenger, InputChannelName)
    , _x11(x11)
{
    _channel.setHandler([this](const MethodCall& call) { return HandleInputCall(call); });
}

MethodReply InputChannel::HandleInputCall(const MethodCall& call)
{
    InputCallReading reading = ReadInputCall(call);
    if (reading.event && reading.event->kind == InputEvent::Kind::key)
        InjectKey(*reading.event);
    else if (reading.event)
        InjectMouse(*reading.event);
    return reading.reply;
}

void InputChannel::InjectKey(const InputEvent& event)
{
    auto key = KeyForVirtualKey(event.keyCode);
    if (!key)
        return; // a code without a key here: Windows would send it and nothing would happen
    int keycode = _x11.KeycodeForName(key->name);
    if (keycode == 0)
        keycode = _x11.KeycodeForKeysym(key->keysym);
    _x11.FakeKey(keycode, event.keyDown);
}

void InputChannel::InjectMouse(const InputEvent& event)
{
    if (event.kind == InputEvent::Kind::wheel) {
        // Without a move: the wheel turns where the pointer is.
        int32_t amount = event.wheel;
        if ((amount > 0 && _wheelPending < 0) || (amount < 0 && _wheelPending > 0))
            _wheelPending = 0; // a turn the other way drops what was left of the last one
        int64_t total = static_cast<int64_t>(_wheelPending) + amount;
        int64_t clicks = total / 120;
        _wheelPending = static_cast<int32_t>(total - clicks * 120);
        const unsigned int wheel = clicks > 0 ? wheelUp : wheelDown;
        for (int64_t i = 0; i < std::min<int64_t>(std::abs(clicks), maxWheelClicks); ++i) {
            _x11.FakeButton(wheel, true);
            _x11.FakeButton(wheel, false);
        }
        return;
    }
    // The monitor the helper sees, as far as it lies on the screen; else the primary one.
    QRect monitor = _x11.PrimaryMonitor();
    if (event.area) {
        const QRect named(event.area->left, event.area->top, event.area->width, event.area->height);
        if (const QRect onScreen = named.intersected(_x11.ScreenRect()); !onScreen.isEmpty())
            monitor = onScreen;
    }
    _x11.FakeMotion(AbsolutePixel(event.x, event.y, monitor));
    if (event.kind == InputEvent::Kind::down || event.kind == InputEvent::Kind::up) {
        const unsigned int x11Button = event.button == InputEvent::Button::right    ? rightButton
                                       : event.button == InputEvent::Button::middle ? middleButton
                                                                                    : leftButton;
        _x11.FakeButton(x11Button, event.kind == InputEvent::Kind::down);
    }
}

} // namespace nevlor
