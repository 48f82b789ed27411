#include "wayland_permissions_channel.h"

#include "permissions_channel.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QWidget>

namespace nevlor {

namespace {

constexpr QSize noticeBarSize(640, 84); // logical pixels

Q_LOGGING_CATEGORY(hostLog, "nevlor.host", QtWarningMsg)

} // namespace

WaylandPermissionsChannel::WaylandPermissionsChannel(BinaryMessenger& messenger, QWidget& window)
    : _channel(messenger, "nevlor/permissions")
    , _window(window)
{
    _channel.setHandler([this](const MethodCall& call) { return HandlePermissionsCall(call); });
}

WaylandPermissionsChannel::~WaylandPermissionsChannel() { _channel.setHandler({}); }

MethodReply WaylandPermissionsChannel::HandlePermissionsCall(const MethodCall& call)
{
    if (call.method == "status") {
        const bool installed = IsInstalled();
        const bool elevated = IsElevated();
        qCInfo(hostLog, "status: installed=%s elevated=%s session=wayland", installed ? "true" : "false",
               elevated ? "true" : "false");
        // "session" tells the app that the system asks the person too before anything is shared.
        return MethodReply::success(ChannelMap{
            {"os", "linux"},
            {"installed", installed},
            {"elevated", elevated},
            {"session", "wayland"},
        });
    }
    if (call.method == "attention") {
        if (_window.isMinimized())
            _window.showNormal();
        _window.raise();
        _window.activateWindow(); // a compositor may only mark the window as wanting attention
        QApplication::alert(&_window, 0);
        return MethodReply::success();
    }
    if (call.method == "strip") {
        SetNoticeBarMode(call.argument.isBool() && call.argument.asBool());
        return MethodReply::success();
    }
    return MethodReply::notImplemented();
}

void WaylandPermissionsChannel::SetNoticeBarMode(bool on)
{
    if (on == _noticeBarOn)
        return;
    _noticeBarOn = on;
    if (on) {
        _savedMaximised = _window.isMaximized();
        _savedSize = _savedMaximised ? _window.normalGeometry().size() : _window.size();
        _savedFlags = _window.windowFlags();
        _window.setWindowFlags(_savedFlags | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        _window.setWindowState(Qt::WindowNoState);
        _window.resize(noticeBarSize);
        _window.show();
        return;
    }
    _window.setWindowFlags(_savedFlags);
    _window.resize(_savedSize);
    if (_savedMaximised)
        _window.showMaximized();
    else
        _window.showNormal();
}

} // namespace nevlor
