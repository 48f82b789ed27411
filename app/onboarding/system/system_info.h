// The app's client of the host's status channel "nevlor/permissions": the last system status,
// the window requests (attention, notice-bar mode), the macOS permission steps, and the host's
// "stripLost" notice.
#pragma once

#include "app/session/os.h"
#include "channel/method_channel.h"

#include <QObject>
#include <QString>
#include <qcorotask.h>

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>

namespace nevlor {

// What the host reported about the system. On Windows and Linux both permissions count as
// granted; on macOS the installed and elevated facts count as false. `mac` is `os == Os::macos`.
// `wayland`: a Linux host on a Wayland desktop, where the system asks the person too at each access.
struct SystemStatus {
    bool mac = false;
    bool screen = false;
    bool accessibility = false;
    bool installed = false;
    bool elevated = false;
    Os os = Os::windows; // a host that names no system, or one not known here, counts as Windows
    bool wayland = false;

    friend bool operator==(const SystemStatus&, const SystemStatus&) = default;
};

// The two macOS permissions, in the order of the set-up steps.
enum class Permission { screen, accessibility };

// "screen" or "accessibility": the name sent as "what" in the "open" call.
const char* permissionName(Permission permission);

// A host that answered with an error, or that does not implement the method.
class ChannelError : public std::runtime_error {
public:
    ChannelError(std::string method, const MethodReply& reply);
    const std::string& method() const { return _method; }
    const std::string& code() const { return _code; }

private:
    std::string _method;
    std::string _code;
};

class SystemInfo : public QObject {
    Q_OBJECT
public:
    // Installs the handler of calls from the host and follows the app's lifecycle. It does not
    // ask for the status: the creator calls refresh().
    explicit SystemInfo(BinaryMessenger& messenger, QObject* parent = nullptr);
    ~SystemInfo() override;

    // The last status the host reported; none until the first map reply.
    std::optional<SystemStatus> status;
    // Called when the host reports that the notice bar left the screen.
    std::function<void()> onStripLost;
    // The permissions whose settings pane the app asked the host to open; it only grows.
    std::set<Permission> opened;

    // Each completes when the host has answered, and throws ChannelError when it answered with
    // an error or does not implement the method (refresh also for a "status" error).
    QCoro::Task<void> refresh();
    QCoro::Task<void> strip(bool on);
    QCoro::Task<void> attention();
    QCoro::Task<void> closeGuide();
    QCoro::Task<void> relaunch();
    QCoro::Task<bool> screenGranted();
    QCoro::Task<void> openSettings(Permission permission, QString hint, QString title);

    // A resumed app (back in the foreground) refreshes the status without waiting.
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // The status that a "status" reply map stands for.
    static SystemStatus statusFromReply(const ChannelMap& reply);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<MethodReply> _call(std::string method, ChannelValue argument = {});
    MethodChannel _channel;
};

// Runs `task` without waiting for it; a failure is written to the debug console.
void detach(QCoro::Task<void> task, const char* what);

} // namespace nevlor
