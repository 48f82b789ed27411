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

QPoint AbsolutePixel(double x, double y, const QRect& monitor)
{
    auto axis = [](double value, int origin, int length) {
        int64_t absolute = TruncateToInt32(value * 65535.0);
        int64_t pixel = (absolute * length) >> 16;
        pixel = std::clamp<int64_t>(pixel, 0, std::max(0, length - 1));
        return static_cast<int>(origin + pixel);
    };
    return QPoint(axis(x, monitor.x(), monitor.width()), axis(y, monitor.y(), monitor.height()));
}

int32_t WheelAmount(double dy) { return TruncateToInt32(-dy * 120.0 / 50.0); }

InputChannel::InputChannel(BinaryMessenger& messenger, const X11Display& x11)
    : _channel(messenger, "nevlor/input")
    , _x11(x11)
{
    _channel.setHandler([this](const MethodCall& call) { return HandleInputCall(call); });
}

MethodReply InputChannel::HandleInputCall(const MethodCall& call)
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

void InputChannel::InjectKey(const ChannelMap& map)
{
    const bool down = ArgBool(map, "down");
    const auto code = static_cast<uint16_t>(static_cast<uint32_t>(TruncateToInt32(ArgNumber(map, "code"))) & 0xFFFFu);
    auto key = KeyForVirtualKey(code);
    if (!key)
        return; // a code without a key here: Windows would send it and nothing would happen
    int keycode = _x11.KeycodeForName(key->name);
    if (keycode == 0)
        keycode = _x11.KeycodeForKeysym(key->keysym);
    _x11.FakeKey(keycode, down);
}

void InputChannel::InjectMouse(const std::string& method, const ChannelMap& map)
{
    const std::string button = ArgString(map, "b");
    if (method == "wheel") {
        // Without a move: the wheel turns where the pointer is.
        int32_t amount = WheelAmount(ArgNumber(map, "dy"));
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
    _x11.FakeMotion(AbsolutePixel(ArgNumber(map, "x"), ArgNumber(map, "y"), _x11.PrimaryMonitor()));
    if (method == "down" || method == "up") {
        unsigned int x11Button = leftButton;
        if (button == "right")
            x11Button = rightButton;
        else if (button == "middle")
            x11Button = middleButton;
        _x11.FakeButton(x11Button, method == "down");
    }
}

} // namespace nevlor
