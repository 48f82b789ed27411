#include "permissions_channel.h"

#include "x11_display.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace nevlor {

namespace {

constexpr QSize noticeBarSize(640, 84); // logical pixels; Qt scales them by the screen's scale

// What the host tells the app, for whoever looks into an installation: QT_LOGGING_RULES="nevlor.host.info=true".
Q_LOGGING_CATEGORY(hostLog, "nevlor.host", QtWarningMsg)

} // namespace

bool IsInstalledPath(std::string_view path)
{
    for (std::string_view prefix : {std::string_view("/usr/"), std::string_view("/opt/")})
        if (path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix)
            return true;
    return false;
}

bool IsInstalled()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path))
        return false;
    return IsInstalledPath(std::string_view(path, static_cast<size_t>(length)));
}

bool IsElevated() { return geteuid() == 0; }

PermissionsChannel::PermissionsChannel(BinaryMessenger& messenger, QWidget& window, const X11Display& x11,
                                       Options options)
    : _channel(messenger, "nevlor/permissions")
    , _window(window)
    , _x11(x11)
    , _options(std::move(options))
{
    if (!_options.terminate)
        _options.terminate = [](int code) { std::_Exit(code); };
    _watchdog.setInterval(NoticeBarWatchdog::periodMs);
    QObject::connect(&_watchdog, &QTimer::timeout, [this] { CheckNoticeBar(); });
    _channel.setHandler([this](const MethodCall& call) { return HandlePermissionsCall(call); });
}

MethodReply PermissionsChannel::HandlePermissionsCall(const MethodCall& call)
{
    if (call.method == "status") {
        const bool installed = IsInstalled();
        const bool elevated = IsElevated();
        qCInfo(hostLog, "status: installed=%s elevated=%s", installed ? "true" : "false", elevated ? "true" : "false");
        return MethodReply::success(ChannelMap{
            {"os", "linux"},
            {"installed", installed},
            {"elevated", elevated},
        });
    }
    if (call.method == "attention") {
        DrawAttention();
        return MethodReply::success();
    }
    if (call.method == "strip") {
        // Anything but the boolean true turns the mode off.
        SetNoticeBarMode(call.argument.isBool() && call.argument.asBool());
        return MethodReply::success();
    }
    return MethodReply::notImplemented();
}

void PermissionsChannel::DrawAttention()
{
    if (_window.isMinimized())
        _window.showNormal();
    _window.raise();
    _window.activateWindow();
    // The urgency hint stays until the window is active.
    QApplication::alert(&_window, 0);
}

void PermissionsChannel::PlaceNoticeBar()
{
    _window.setWindowState(_window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    // In screen pixels: at a fractional scale the logical rectangle cannot hit the centre exactly.
    const qreal scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    const QRect area = _x11.WorkArea();
    const int width = static_cast<int>(std::lround(noticeBarSize.width() * scale));
    const int height = static_cast<int>(std::lround(noticeBarSize.height() * scale));
    const QRect bar((area.left() + area.left() + area.width() - width) / 2, area.top(), width, height);
    _window.setGeometry(QRect(std::lround(bar.x() / scale), std::lround(bar.y() / scale), noticeBarSize.width(),
                              noticeBarSize.height()));
    _window.show();
    _window.raise();
    // Qt's own requests go first, so that the exact pixels are the last word.
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
        xcb_flush(x11->connection());
    if (QWindow* handle = _window.windowHandle()) {
        // Qt may not have heard yet that the window manager iconified the bar; then the state change
        // above was no change, and only a map request brings the bar back.
        _x11.Map(handle->winId());
        _x11.MoveResize(handle->winId(), bar);
        // A switch of virtual desktop (with openbox a wheel turn over the background is one) must
        // not take the bar off the screen.
        _x11.SetOnAllDesktops(handle->winId(), true);
    }
}

void PermissionsChannel::SetNoticeBarMode(bool on)
{
    if (on == _noticeBarOn)
        return;
    _noticeBarOn = on;
    if (on) {
        _savedMaximised = _window.isMaximized();
        _savedGeometry = _savedMaximised ? _window.normalGeometry() : _window.geometry();
        _savedFlags = _window.windowFlags();
        _window.setAttribute(Qt::WA_ShowWithoutActivating, true);
        _window.setWindowFlags(_savedFlags | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        PlaceNoticeBar();
        _watchdogCount.reset();
        if (_options.runWatchdog) {
            _watchdog.start();
            if (!_watchdog.isActive())
                _options.terminate(1); // no access may go on without a watched bar
        }
        return;
    }
    _watchdog.stop();
    // Back on the desktop the user is on now, not on every one.
    if (QWindow* handle = _window.windowHandle())
        _x11.SetOnAllDesktops(handle->winId(), false);
    _window.setAttribute(Qt::WA_ShowWithoutActivating, false);
    _window.setWindowFlags(_savedFlags);
    _window.setGeometry(_savedGeometry);
    // A window minimised before comes back shown normally.
    if (_savedMaximised)
        _window.showMaximized();
    else
        _window.showNormal();
}

bool PermissionsChannel::NoticeBarVisible() const
{
    if (!_window.isVisible() || _window.isMinimized())
        return false;
    // The native window behind the widget; it is replaced when the window's flags change.
    QWindow* handle = _window.windowHandle();
    auto state = handle ? _x11.QueryWindow(handle->winId()) : std::nullopt;
    if (!state || !state->viewable || state->minimised || !state->onCurrentDesktop)
        return false;
    const int left = state->rect.left(), top = state->rect.top();
    const int right = left + state->rect.width(), bottom = top + state->rect.height();
    std::vector<QPoint> points;
    for (int i : {1, 3, 5, 7, 9})
        points.emplace_back(left + (right - left) * i / 10, (top + bottom) / 2);
    return _x11.TopmostAt(state->frame, points);
}

void PermissionsChannel::CheckNoticeBar()
{
    // A locked screen is seen by nobody; the bar is not asked about then.
    const auto seen = _x11.ScreenLocked()  ? NoticeBarWatchdog::Seen::unseen
                      : NoticeBarVisible() ? NoticeBarWatchdog::Seen::visible
                                           : NoticeBarWatchdog::Seen::lost;
    const NoticeBarWatchdog::Steps steps = _watchdogCount.tick(seen);
    if (steps.putBack)
        PlaceNoticeBar();
    if (steps.tellApp)
        _channel.invoke("stripLost", ChannelValue{});
    if (steps.exit)
        _options.terminate(1);
}

} // namespace nevlor
