// A test's own hands and eyes in a headless GNOME session, through the compositor's private
// remote-desktop and screen-cast D-Bus interfaces (tests only: the product goes through the
// portals). It records the primary monitor, prints "ready <pipewire node>" and then obeys one
// command per line on standard input, answering "done" after each:
//   click X Y        moves the pointer to (X, Y) of the monitor and clicks the left button
//   key CODE         presses and releases the evdev key CODE
// The node can be read with `pipewiresrc path=NODE` for screenshots.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

const QString remoteService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString castService = QStringLiteral("org.gnome.Mutter.ScreenCast");

void Say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Remote : public QObject {
    Q_OBJECT
public:
    bool Open()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusInterface remote(remoteService, "/org/gnome/Mutter/RemoteDesktop", remoteService, bus);
        QDBusReply<QDBusObjectPath> session = remote.call("CreateSession");
        if (!session.isValid())
            return Fail("CreateSession: " + session.error().message());
        _session = session.value().path();
        QDBusInterface sessionProperties(remoteService, _session, "org.freedesktop.DBus.Properties", bus);
        QDBusReply<QVariant> id =
            sessionProperties.call("Get", remoteService + ".Session", QStringLiteral("SessionId"));
        if (!id.isValid())
            return Fail("SessionId: " + id.error().message());
        QDBusInterface cast(castService, "/org/gnome/Mutter/ScreenCast", castService, bus);
        QDBusReply<QDBusObjectPath> castSession =
            cast.call("CreateSession", QVariantMap{{"remote-desktop-session-id", id.value().toString()}});
        if (!castSession.isValid())
            return Fail("ScreenCast CreateSession: " + castSession.error().message());
        QDBusInterface castSessionInterface(castService, castSession.value().path(), castService + ".Session", bus);
        QDBusReply<QDBusObjectPath> stream =
            castSessionInterface.call("RecordMonitor", QString(), QVariantMap{{"cursor-mode", 0u}});
        if (!stream.isValid())
            return Fail("RecordMonitor: " + stream.error().message());
        _stream = stream.value().path();
        bus.connect(castService, _stream, castService + ".Stream", "PipeWireStreamAdded", this,
                    SLOT(OnStreamAdded(uint)));
        QDBusReply<void> started = Session().call("Start");
        if (!started.isValid())
            return Fail("Start: " + started.error().message());
        // A new input session loses its first key event: a Shift press and release, which types
        // nothing, goes first.
        constexpr uint leftShift = 42;
        Session().call("NotifyKeyboardKeycode", leftShift, true);
        Session().call("NotifyKeyboardKeycode", leftShift, false);
        return true;
    }

    void Run(const QString& line)
    {
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (words.size() == 3 && words[0] == "click") {
            Session().call("NotifyPointerMotionAbsolute", _stream, words[1].toDouble(), words[2].toDouble());
            Session().call("NotifyPointerButton", 0x110, true);
            Session().call("NotifyPointerButton", 0x110, false);
        } else if (words.size() == 2 && words[0] == "key") {
            Session().call("NotifyKeyboardKeycode", words[1].toUInt(), true);
            Session().call("NotifyKeyboardKeycode", words[1].toUInt(), false);
        }
        Say("done");
    }

private Q_SLOTS:
    void OnStreamAdded(uint node) { Say(QStringLiteral("ready %1").arg(node)); }

private:
    QDBusInterface Session()
    {
        return QDBusInterface(remoteService, _session, remoteService + ".Session", QDBusConnection::sessionBus());
    }
    bool Fail(const QString& why)
    {
        Say("error " + why);
        return false;
    }

    QString _session, _stream;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Remote remote;
    if (!remote.Open())
        return 1;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[1024];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, size_t(count));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            remote.Run(QString::fromStdString(pending.substr(0, end)));
            pending.erase(0, end + 1);
        }
    });
    return app.exec();
}

#include "mutter_remote.moc"
