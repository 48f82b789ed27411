#include "wayland_host.h"

#include "host_main.h"
#include "wayland_input_channel.h"
#include "wayland_permissions_channel.h"

#include "channel/messenger.h"

#include <QByteArray>

#include <memory>

namespace nevlor {

int RunWaylandHost(int argc, char** argv)
{
    // Qt draws the window as a Wayland client; the picture and the input go through the portals.
    qputenv("QT_QPA_PLATFORM", "wayland");
    return RunApp(argc, argv, "pipewiresrc", [](Messenger& messenger, QWidget& window) -> std::function<void()> {
        auto input = std::make_shared<WaylandInputChannel>(messenger.hostSide());
        auto permissions = std::make_shared<WaylandPermissionsChannel>(messenger.hostSide(), window);
        return [input, permissions] {};
    });
}

} // namespace nevlor
