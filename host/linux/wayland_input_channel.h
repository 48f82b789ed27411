// "nevlor/input" on Wayland: the helper's pointer and keys go to the compositor through the
// RemoteDesktop portal, into the session that also captures the screen.
//
// Beyond the input calls of both hosts, the app asks for that session before it captures:
//   "begin"  starts a portal session (the system dialog); replies success at once, then calls the
//            app's "began" with {"fd", "node", "x", "y", "width", "height"} (a PipeWire connection
//            of this process and the monitor's stream), or "beginFailed" with {"reason"}: "declined",
//            "failed", "timeout" or "missing".
//   "end"    closes it; the compositor stops showing that the screen is shared.
// A session that the system ends while in use (the person stopped it, the stream went away) is
// told with "ended" (no argument).
#pragma once

#include "channel/method_channel.h"
#include "host/common/input_call.h"

#include <QPointF>
#include <QRect>

#include <cstdint>
#include <memory>

namespace nevlor {

class PortalSession;

// An absolute position (0..65535 spans the stream) to stream coordinates, as absolute input lands
// on a screen: 65535 is the last pixel. Positions outside stay on the stream.
QPointF StreamPoint(int32_t x, int32_t y, const QRect& stream);

class WaylandInputChannel {
public:
    explicit WaylandInputChannel(BinaryMessenger& messenger);
    ~WaylandInputChannel();

    MethodReply HandleInputCall(const MethodCall& call);

private:
    void Begin();
    void InjectKey(const InputEvent& event);
    void InjectMouse(const InputEvent& event);

    MethodChannel _channel;
    std::unique_ptr<PortalSession> _portal;
    int32_t _wheelPending = 0; // partial notches until a whole click
};

} // namespace nevlor
