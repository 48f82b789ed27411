#include "portal_session.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace nevlor {

namespace {

Q_LOGGING_CATEGORY(portalLog, "nevlor.host.portal", QtWarningMsg)

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString screenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The portal's device and source kinds, and how the pointer appears in the picture.
constexpr uint keyboardDevice = 1, pointerDevice = 2;
constexpr uint monitorSource = 1;
constexpr uint cursorEmbedded = 2;
// Request responses: 0 granted, 1 cancelled by the person, 2 anything else.
constexpr uint responseCancelled = 1;

QString NewToken() { return QStringLiteral("nevlor%1").arg(QRandomGenerator::system()->generate()); }

// The Request object a call with `token` answers on: its path is made of the caller's unique
// name, so the Response signal can be listened to before the call is made.
QString RequestPath(const QString& token)
{
    QString sender = QDBusConnection::sessionBus().baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// The first stream of Start's results: a(ua{sv}) with "position" (ii) and "size" (ii).
bool ReadStream(const QVariant& streams, uint32_t& node, QRect& rect)
{
    if (!streams.canConvert<QDBusArgument>())
        return false;
    const QDBusArgument list = streams.value<QDBusArgument>();
    bool found = false;
    list.beginArray();
    while (!list.atEnd()) {
        uint id = 0;
        QVariantMap properties;
        list.beginStructure();
        list >> id >> properties;
        list.endStructure();
        if (found)
            continue;
        auto pair = [&](const char* name) {
            int a = 0, b = 0;
            const QVariant value = properties.value(QLatin1String(name));
            if (value.canConvert<QDBusArgument>()) {
                const QDBusArgument argument = value.value<QDBusArgument>();
                argument.beginStructure();
                argument >> a >> b;
                argument.endStructure();
            }
            return QPoint(a, b);
        };
        const QPoint position = pair("position");
        const QPoint size = pair("size");
        node = id;
        rect = QRect(position, QSize(size.x(), size.y()));
        found = true;
    }
    list.endArray();
    return found;
}

} // namespace

const char* PortalSession::FailureName(Failure failure)
{
    switch (failure) {
    case Failure::missing: return "missing";
    case Failure::declined: return "declined";
    case Failure::failed: return "failed";
    case Failure::timeout: return "timeout";
    }
    return "failed";
}

PortalSession::PortalSession()
    : PortalSession(Timeouts{})
{}

PortalSession::PortalSession(Timeouts timeouts)
    : _timeouts(timeouts)
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] {
        qCWarning(portalLog, "the portal did not answer in time");
        Finish(Failure::timeout);
    });
    // PipeWire going away ends the stream without a word from the portal: its connection hangs up.
    _pipeWireWatch.setInterval(500);
    connect(&_pipeWireWatch, &QTimer::timeout, this, [this] {
        pollfd connection{_fd, 0, 0};
        if (_active && _fd >= 0 && ::poll(&connection, 1, 0) > 0 && (connection.revents & (POLLHUP | POLLERR))) {
            qCWarning(portalLog, "the PipeWire connection hung up");
            Close();
            Q_EMIT Ended();
        }
    });
}

PortalSession::~PortalSession() { Close(); }

void PortalSession::Start(std::function<void(std::optional<Failure>)> done)
{
    Close();
    _done = std::move(done);
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!QDBusConnection::sessionBus().isConnected() || !bus) {
        Finish(Failure::missing);
        return;
    }
    // The portal is started on demand by the bus: a service that is neither running nor activatable is missing.
    const bool running = bus->isServiceRegistered(service);
    const QStringList activatable = bus->activatableServiceNames();
    if (!running && !activatable.contains(service)) {
        Finish(Failure::missing);
        return;
    }
    Request(Step::create, remoteDesktop, QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), NewToken()}}, _timeouts.stepMs);
}

void PortalSession::Request(Step step, const QString& interface, const QString& method, QList<QVariant> arguments,
                            QVariantMap options, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = NewToken();
    options.insert(QStringLiteral("handle_token"), token);
    _step = step;
    _requestPath = RequestPath(token);
    bus.connect(service, _requestPath, requestInterface, QStringLiteral("Response"), this,
                SLOT(OnResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, method);
    if (!_session.isEmpty())
        arguments.prepend(QVariant::fromValue(QDBusObjectPath(_session)));
    arguments.append(options);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, _timeouts.stepMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, step, method](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (_step != step || !w->isError())
            return;
        const QDBusError error = w->error();
        qCWarning(portalLog, "%s: %s", qPrintable(method), qPrintable(error.message()));
        const bool missing = error.type() == QDBusError::ServiceUnknown ||
                             error.type() == QDBusError::UnknownInterface ||
                             error.type() == QDBusError::UnknownMethod || error.type() == QDBusError::UnknownObject;
        Finish(error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ? Failure::timeout
               : missing                                                                  ? Failure::missing
                                                                                          : Failure::failed);
    });
    _timer.start(timeoutMs);
}

void PortalSession::OnResponse(uint response, const QVariantMap& results)
{
    const Step step = _step;
    QDBusConnection::sessionBus().disconnect(service, _requestPath, requestInterface, QStringLiteral("Response"), this,
                                             SLOT(OnResponse(uint, QVariantMap)));
    _timer.stop();
    if (response != 0) {
        qCInfo(portalLog, "the portal answered %u", response);
        Finish(response == responseCancelled ? Failure::declined : Failure::failed);
        return;
    }
    switch (step) {
    case Step::create:
        _session = results.value(QStringLiteral("session_handle")).toString();
        if (_session.isEmpty()) {
            Finish(Failure::failed);
            return;
        }
        QDBusConnection::sessionBus().connect(service, _session, sessionInterface, QStringLiteral("Closed"), this,
                                              SLOT(OnClosed(QVariantMap)));
        Request(Step::selectDevices, remoteDesktop, QStringLiteral("SelectDevices"), {},
                {{QStringLiteral("types"), keyboardDevice | pointerDevice}}, _timeouts.stepMs);
        return;
    case Step::selectDevices:
        Request(Step::selectSources, screenCast, QStringLiteral("SelectSources"), {},
                {{QStringLiteral("types"), monitorSource},
                 {QStringLiteral("multiple"), false},
                 {QStringLiteral("cursor_mode"), cursorEmbedded}},
                _timeouts.stepMs);
        return;
    case Step::selectSources:
        Request(Step::start, remoteDesktop, QStringLiteral("Start"), {QString()}, {}, _timeouts.dialogMs);
        return;
    case Step::start: {
        const uint devices = results.value(QStringLiteral("devices")).toUInt();
        if (!ReadStream(results.value(QStringLiteral("streams")), _node, _rect) || _rect.isEmpty()) {
            qCWarning(portalLog, "the portal handed out no stream");
            Finish(Failure::failed);
            return;
        }
        if ((devices & (keyboardDevice | pointerDevice)) != (keyboardDevice | pointerDevice))
            qCWarning(portalLog, "the portal granted devices %u only", devices);
        OpenRemote();
        return;
    }
    case Step::none:
    case Step::openRemote: return;
    }
}

void PortalSession::OpenRemote()
{
    _step = Step::openRemote;
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, screenCast, "OpenPipeWireRemote");
    call.setArguments({QVariant::fromValue(QDBusObjectPath(_session)), QVariantMap()});
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, _timeouts.stepMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (_step != Step::openRemote)
            return;
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError() || !reply.value().isValid()) {
            qCWarning(portalLog, "OpenPipeWireRemote: %s", qPrintable(reply.error().message()));
            Finish(reply.error().type() == QDBusError::NoReply ? Failure::timeout : Failure::failed);
            return;
        }
        // The reply's descriptor is closed with it: keep a copy until the session ends.
        _fd = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        if (_fd < 0) {
            Finish(Failure::failed);
            return;
        }
        _active = true;
        _pipeWireWatch.start();
        // A new input session loses its first key event: a Shift press and release, which types
        // nothing, goes first so that the helper's first key arrives.
        constexpr int leftShift = 42;
        Key(leftShift, true);
        Key(leftShift, false);
        Finish(std::nullopt);
    });
}

void PortalSession::Finish(std::optional<Failure> failure)
{
    _step = Step::none;
    _timer.stop();
    if (failure)
        Close();
    if (auto done = std::exchange(_done, {}))
        done(failure);
}

void PortalSession::Close()
{
    _timer.stop();
    _pipeWireWatch.stop();
    _step = Step::none;
    _active = false;
    _queued.clear();
    if (!_session.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.disconnect(service, _session, sessionInterface, QStringLiteral("Closed"), this,
                       SLOT(OnClosed(QVariantMap)));
        bus.call(QDBusMessage::createMethodCall(service, _session, sessionInterface, QStringLiteral("Close")),
                 QDBus::NoBlock);
        _session.clear();
    }
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    _node = 0;
    _rect = {};
}

void PortalSession::OnClosed(const QVariantMap&)
{
    const bool wasActive = _active;
    _session.clear(); // closed already: nothing to close
    Close();
    if (wasActive)
        Q_EMIT Ended();
    else
        Finish(Failure::failed);
}

void PortalSession::Notify(const QString& method, QList<QVariant> arguments)
{
    if (!_active)
        return;
    arguments.prepend(QVariantMap());
    arguments.prepend(QVariant::fromValue(QDBusObjectPath(_session)));
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, remoteDesktop, method);
    call.setArguments(arguments);
    // The portal may handle calls that arrive together on threads of its own, out of order (a Shift
    // pressed after the letter it was held for): one goes at a time, the next when it was answered.
    // A pointer move still waiting is replaced by the newer one.
    const bool motion = method == QLatin1String("NotifyPointerMotionAbsolute");
    if (motion && !_queued.empty() && _queued.back().member() == method)
        _queued.back() = call;
    else
        _queued.push_back(call);
    SendNext();
}

void PortalSession::SendNext()
{
    if (_inFlight || _queued.empty() || !_active)
        return;
    _inFlight = true;
    const QDBusMessage call = _queued.front();
    _queued.pop_front();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, _timeouts.stepMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        _inFlight = false;
        SendNext();
    });
}

void PortalSession::MovePointer(double x, double y)
{
    Notify(QStringLiteral("NotifyPointerMotionAbsolute"), {_node, x, y});
}

void PortalSession::PointerButton(int evdevButton, bool down)
{
    Notify(QStringLiteral("NotifyPointerButton"), {evdevButton, uint(down ? 1 : 0)});
}

void PortalSession::Wheel(int clicks)
{
    // Discrete steps count downwards, towards the user.
    constexpr uint verticalAxis = 0;
    Notify(QStringLiteral("NotifyPointerAxisDiscrete"), {verticalAxis, -clicks});
}

void PortalSession::Key(int evdevCode, bool down)
{
    Notify(QStringLiteral("NotifyKeyboardKeycode"), {evdevCode, uint(down ? 1 : 0)});
}

} // namespace nevlor
