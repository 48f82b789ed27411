// "nevlor/permissions" on Wayland: the system status, drawing attention, and notice-bar mode.
//
// A Wayland client can neither place its window, keep it above others, nor learn whether it is
// covered: the bar is the main window made borderless at 640x84 logical pixels, shown for the
// whole access, wherever the compositor puts it. There is no watchdog (see docs/linux-host.md): the
// compositor shows its own screen-sharing indicator while the portal's session lasts, and closing
// the bar or ending its process ends that session.
#pragma once

#include "channel/method_channel.h"

#include <QRect>

class QWidget;

namespace nevlor {

class WaylandPermissionsChannel {
public:
    WaylandPermissionsChannel(BinaryMessenger& messenger, QWidget& window);
    ~WaylandPermissionsChannel();

    MethodReply HandlePermissionsCall(const MethodCall& call);
    void SetNoticeBarMode(bool on);
    bool NoticeBarOn() const { return _noticeBarOn; }

private:
    MethodChannel _channel;
    QWidget& _window;
    bool _noticeBarOn = false;
    Qt::WindowFlags _savedFlags;
    QSize _savedSize;
    bool _savedMaximised = false;
};

} // namespace nevlor
