// "nevlor/permissions": the system status, drawing attention to the main window, and
// notice-bar mode with its watchdog.
//
// In notice-bar mode the main window is a borderless, always-on-top bar of 640x84 logical
// pixels at the top centre of the primary screen's work area. Every 500 ms the watchdog checks
// that the bar is fully visible and counts as both hosts do (host/common/notice_bar_watchdog.h):
// a lost tick puts it back on top, the third lost tick in a row tells the app ("stripLost"), and
// the ninth ends the process with exit code 1.
#pragma once

#include "channel/method_channel.h"
#include "host/common/notice_bar_watchdog.h"

#include <QRect>
#include <QTimer>

#include <functional>
#include <string_view>

class QWidget;

namespace nevlor {

class X11Display;

// Whether a program at `path` lies under a system prefix (/usr/ or /opt/).
bool IsInstalledPath(std::string_view path);
// Whether this program runs from a system prefix.
bool IsInstalled();
// Whether the effective user is root.
bool IsElevated();

struct PermissionsOptions {
    // Ends the process at once; the default skips every clean-up.
    std::function<void(int code)> terminate;
    // Off in tests that drive the watchdog tick by tick with CheckNoticeBar().
    bool runWatchdog = true;
};

class PermissionsChannel {
public:
    using Options = PermissionsOptions;

    PermissionsChannel(BinaryMessenger& messenger, QWidget& window, const X11Display& x11, Options options = {});

    MethodReply HandlePermissionsCall(const MethodCall& call);
    void SetNoticeBarMode(bool on);
    // One watchdog tick.
    void CheckNoticeBar();

    bool NoticeBarOn() const { return _noticeBarOn; }
    int LostTicks() const { return _watchdogCount.lostTicks(); }
    // Whether the bar is fully visible now (what a tick checks).
    bool NoticeBarVisible() const;

private:
    void DrawAttention();
    void PlaceNoticeBar();

    MethodChannel _channel;
    QWidget& _window;
    const X11Display& _x11;
    Options _options;
    QTimer _watchdog;

    bool _noticeBarOn = false;
    Qt::WindowFlags _savedFlags;
    QRect _savedGeometry;
    bool _savedMaximised = false;
    NoticeBarWatchdog _watchdogCount;
};

} // namespace nevlor
