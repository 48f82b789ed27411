// One remote-desktop session through the system's portals (xdg-desktop-portal over D-Bus): the
// keyboard and the pointer of the RemoteDesktop portal with one monitor of the ScreenCast portal
// selected on the same session, so the person answers one system dialog for both. Once started it
// hands out a PipeWire connection (a file descriptor) and the stream's node, and takes input in the
// stream's coordinates. Nothing is remembered between sessions: every start asks the person again.
#pragma once

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

namespace nevlor {

class PortalSession : public QObject {
    Q_OBJECT
public:
    enum class Failure {
        missing,  // no portal service (or no RemoteDesktop/ScreenCast interface) on the session bus
        declined, // the person declined or closed the system dialog
        failed,   // the portal answered with an error, or handed out no stream
        timeout,  // the portal did not answer in time
    };
    static const char* FailureName(Failure failure);

    struct Timeouts {
        int stepMs = 5000;    // each call that asks nobody
        int dialogMs = 60000; // the system dialog, which waits for the person
    };

    PortalSession();
    explicit PortalSession(Timeouts timeouts);
    ~PortalSession() override; // closes the portal's session

    // Creates the session, selects keyboard, pointer and one monitor (the pointer drawn into the
    // picture), shows the system dialog and opens the PipeWire remote. `done` runs once, on the UI
    // thread: nothing on success, else why it failed (the session is closed then).
    void Start(std::function<void(std::optional<Failure>)> done);
    // Ends the portal's session (the compositor's sharing indicator goes away). Idempotent.
    void Close();

    bool Active() const { return _active; }
    // The PipeWire connection (owned here, open until Close) and the stream of the monitor.
    int PipeWireFd() const { return _fd; }
    uint32_t Node() const { return _node; }
    // The monitor's place and size in the compositor's logical coordinates.
    QRect StreamRect() const { return _rect; }

    // Input, dropped unless active. Positions are in stream coordinates.
    void MovePointer(double x, double y);
    void PointerButton(int evdevButton, bool down);
    // Whole wheel clicks on the vertical axis, positive away from the user.
    void Wheel(int clicks);
    void Key(int evdevCode, bool down);

Q_SIGNALS:
    // The portal or the compositor ended an active session (the person stopped sharing, the stream
    // went away), or PipeWire's connection hung up.
    void Ended();

private Q_SLOTS:
    void OnResponse(uint response, const QVariantMap& results);
    void OnClosed(const QVariantMap& details);

private:
    enum class Step { none, create, selectDevices, selectSources, start, openRemote };

    // Calls a portal method whose answer comes as a Request's Response signal.
    void Request(Step step, const QString& interface, const QString& method, QList<QVariant> arguments,
                 QVariantMap options, int timeoutMs);
    void Finish(std::optional<Failure> failure);
    void OpenRemote();
    void Notify(const QString& method, QList<QVariant> arguments);
    void SendNext();

    Timeouts _timeouts;
    std::function<void(std::optional<Failure>)> _done;
    Step _step = Step::none;
    QString _requestPath;
    QTimer _timer;
    QTimer _pipeWireWatch;
    QString _session; // the session's object path once created
    bool _active = false;
    int _fd = -1;
    uint32_t _node = 0;
    QRect _rect;
    // Input calls, sent one at a time in order.
    std::deque<QDBusMessage> _queued;
    bool _inFlight = false;
};

} // namespace nevlor
