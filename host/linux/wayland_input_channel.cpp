#include "wayland_input_channel.h"

#include "evdev_codes.h"
#include "portal_session.h"

#include <algorithm>
#include <cmath>

namespace nevlor {

namespace {

constexpr int32_t maxWheelClicks = 100; // per call, as on X11

} // namespace

QPointF StreamPoint(int32_t x, int32_t y, const QRect& stream)
{
    auto axis = [](int64_t absolute, int length) {
        const int64_t pixel = std::clamp<int64_t>((absolute * length) >> 16, 0, std::max(0, length - 1));
        return static_cast<double>(pixel);
    };
    return QPointF(axis(x, stream.width()), axis(y, stream.height()));
}

WaylandInputChannel::WaylandInputChannel(BinaryMessenger& messenger)
    : _channel(messenger, InputChannelName)
{
    _channel.setHandler([this](const MethodCall& call) { return HandleInputCall(call); });
}

WaylandInputChannel::~WaylandInputChannel() { _channel.setHandler({}); }

MethodReply WaylandInputChannel::HandleInputCall(const MethodCall& call)
{
    if (call.method == "begin") {
        Begin();
        return MethodReply::success();
    }
    if (call.method == "end") {
        _portal.reset();
        return MethodReply::success();
    }
    InputCallReading reading = ReadInputCall(call);
    if (reading.event && _portal && _portal->Active()) {
        if (reading.event->kind == InputEvent::Kind::key)
            InjectKey(*reading.event);
        else
            InjectMouse(*reading.event);
    }
    return reading.reply;
}

void WaylandInputChannel::Begin()
{
    // One portal session per access: a new one replaces what was left of the last.
    _portal = std::make_unique<PortalSession>();
    _wheelPending = 0;
    PortalSession* portal = _portal.get();
    QObject::connect(portal, &PortalSession::Ended, [this, portal] {
        if (_portal.get() == portal)
            _channel.invoke("ended", ChannelValue{});
    });
    portal->Start([this, portal](std::optional<PortalSession::Failure> failure) {
        if (_portal.get() != portal)
            return;
        if (failure) {
            _channel.invoke("beginFailed", ChannelMap{{"reason", PortalSession::FailureName(*failure)}});
            return;
        }
        const QRect rect = portal->StreamRect();
        _channel.invoke("began", ChannelMap{
                                     {"fd", int64_t(portal->PipeWireFd())},
                                     {"node", int64_t(portal->Node())},
                                     {"x", int64_t(rect.x())},
                                     {"y", int64_t(rect.y())},
                                     {"width", int64_t(rect.width())},
                                     {"height", int64_t(rect.height())},
                                 });
    });
}

void WaylandInputChannel::InjectKey(const InputEvent& event)
{
    if (auto code = EvdevKeyForHidUsage(event.hidUsage))
        _portal->Key(*code, event.keyDown);
}

void WaylandInputChannel::InjectMouse(const InputEvent& event)
{
    if (event.kind == InputEvent::Kind::wheel) {
        int32_t amount = event.wheel;
        if ((amount > 0 && _wheelPending < 0) || (amount < 0 && _wheelPending > 0))
            _wheelPending = 0;
        const int64_t total = int64_t(_wheelPending) + amount;
        const int64_t clicks = total / 120;
        _wheelPending = int32_t(total - clicks * 120);
        if (clicks != 0)
            _portal->Wheel(int(std::clamp<int64_t>(clicks, -maxWheelClicks, maxWheelClicks)));
        return;
    }
    const QPointF point = StreamPoint(event.x, event.y, QRect(QPoint(), _portal->StreamRect().size()));
    _portal->MovePointer(point.x(), point.y());
    if (event.kind == InputEvent::Kind::down || event.kind == InputEvent::Kind::up) {
        const int button = event.button == InputEvent::Button::right    ? evdevRightButton
                           : event.button == InputEvent::Button::middle ? evdevMiddleButton
                                                                        : evdevLeftButton;
        _portal->PointerButton(button, event.kind == InputEvent::Kind::down);
    }
}

} // namespace nevlor
