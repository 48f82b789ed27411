// "nevlor/input": the helper's pointer and keys, injected with XTest on the primary monitor.
// The calls are read as both hosts read them (host/common/input_call.h).
#pragma once

#include "channel/method_channel.h"
#include "host/common/input_call.h"

#include <QPoint>
#include <QRect>

#include <cstdint>

namespace nevlor {

class X11Display;

// An absolute position (0..65535 spans the monitor) to a pixel of `monitor`, as absolute input
// lands on a screen: 65535 is the last pixel. Positions outside stay on the monitor.
QPoint AbsolutePixel(int32_t x, int32_t y, const QRect& monitor);

class InputChannel {
public:
    InputChannel(BinaryMessenger& messenger, const X11Display& x11);

    MethodReply HandleInputCall(const MethodCall& call);

private:
    void InjectKey(const InputEvent& event);
    void InjectMouse(const InputEvent& event);

    MethodChannel _channel;
    const X11Display& _x11;
    // X has whole wheel clicks only; partial notches add up here until one is complete.
    int32_t _wheelPending = 0;
};

} // namespace nevlor
