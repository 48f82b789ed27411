// "nevlor/input": the helper's pointer and keys, injected with XTest on the primary monitor.
//
// Every call with a map argument is answered success, whatever the members hold: the host
// trusts the app's sanitiser and reads each member with a fixed fallback. Non-map arguments
// get "bad_args"; unknown method names get not-implemented.
#pragma once

#include "channel/channel_arguments.h"
#include "channel/method_channel.h"

#include <QPoint>
#include <QRect>

#include <cstdint>

namespace nevlor {

class X11Display;

// A normalised position (0..1 spans the monitor) to a pixel of `monitor`, as absolute input
// of 0..65535 lands on a screen: 1.0 is the last pixel. Positions outside stay on the monitor.
QPoint AbsolutePixel(double x, double y, const QRect& monitor);
// Wheel amount in 1/120 notches for "dy" logical pixels: 50 pixels down is one notch towards
// the user (-120).
int32_t WheelAmount(double dy);

class InputChannel {
public:
    InputChannel(BinaryMessenger& messenger, const X11Display& x11);

    MethodReply HandleInputCall(const MethodCall& call);

private:
    void InjectKey(const ChannelMap& map);
    void InjectMouse(const std::string& method, const ChannelMap& map);

    MethodChannel _channel;
    const X11Display& _x11;
    // X has whole wheel clicks only; partial notches add up here until one is complete.
    int32_t _wheelPending = 0;
};

} // namespace nevlor
