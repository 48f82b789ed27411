// One side of an end-to-end session test: a real Session with the real media steps, driven by lines on
// standard input and reporting on standard output, one line per event.
//
// Commands:  request <number> | accept | accept-and-hang-up | hang-up | input <json> | watch <x> <y> | follow
//            | monitor <id> | quit
// Events:    id <number> | phase <n> | sas <code> | stats <line> | frame <w>x<h> | signal <type>
//            | inject <method> <argument>   (what reached the "nevlor/input" handler of the host side)
//            | bright <µs> | dark <µs>   (the watched pixel of the shown picture turned bright or dark; the
//              steady clock's time at which the decoder handed over that frame)
//            | picture <µs>   (after "follow": the shown picture differs from the one before, at that time)
//            | monitors <shown> <id>:<w>x<h>+<x>+<y> ...   (the shared side's monitors as this side knows them)
#include "app/session/media/session_media.h"
#include "app/session/session.h"
#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "rtc/runtime.h"
#include "rtc/video_renderer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWebSocket>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

using namespace nevlor;

namespace {

void emitLine(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    rtc::registerPlugin();
    Messenger messenger(
        [](std::function<void()> work) { QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection); });
    MethodChannel appInput(messenger.appSide(), "nevlor/input");
    MethodChannel hostInput(messenger.hostSide(), "nevlor/input");
    hostInput.setHandler([](const MethodCall& call) {
        // A host that captures by itself, as on X11: the system is not asked.
        if (call.method == "begin" || call.method == "end")
            return MethodReply::notImplemented();
        emitLine("inject " + call.method + " " + describe(call.argument));
        return MethodReply::success();
    });

    Session session(loadMyId(), std::make_unique<RtcMediaSteps>(&appInput));
    emitLine("id " + session.myId.toStdString());

    Phase lastPhase = Phase::connecting;
    std::optional<QString> lastSas;
    QString lastStats;
    QWebSocket* watchedSocket = nullptr;
    std::string lastMonitors;
    QObject::connect(&session, &Session::changed, [&] {
        std::string monitors;
        if (!session.monitors.empty()) {
            monitors = "monitors " + session.monitorShown.toStdString();
            for (const Monitor& m : session.monitors)
                monitors += " " + m.id.toStdString() + ":" + std::to_string(m.width) + "x" + std::to_string(m.height) +
                            "+" + std::to_string(m.x) + "+" + std::to_string(m.y);
        }
        if (monitors != lastMonitors) {
            lastMonitors = monitors;
            if (!monitors.empty())
                emitLine(monitors);
        }
        if (session.phase != lastPhase) {
            lastPhase = session.phase;
            emitLine("phase " + std::to_string(int(session.phase)));
        }
        if (session.sas != lastSas) {
            lastSas = session.sas;
            if (lastSas)
                emitLine("sas " + lastSas->toStdString());
        }
        if (session.statsLine != lastStats) {
            lastStats = session.statsLine;
            if (!lastStats.isEmpty())
                emitLine("stats " + lastStats.toStdString());
        }
        // Every signalling message this side receives, by type.
        if (session.link().socket() && session.link().socket() != watchedSocket) {
            watchedSocket = session.link().socket();
            QObject::connect(watchedSocket, &QWebSocket::textMessageReceived, [](const QString& text) {
                const auto message = Json::parse(text.toStdString(), nullptr, false);
                if (message.is_object() && message.contains("type") && message["type"].is_string())
                    emitLine("signal " + message["type"].get<std::string>());
            });
        }
    });
    int lastWidth = 0, lastHeight = 0;
    int watchX = -1, watchY = -1;
    std::optional<bool> watchedBright;
    bool follow = false;
    std::uint64_t lastPicture = 0;
    QObject::connect(session.renderer.get(), &rtc::VideoRenderer::frameArrived, [&] {
        const int w = session.renderer->videoWidth(), h = session.renderer->videoHeight();
        if (w != lastWidth || h != lastHeight) {
            lastWidth = w;
            lastHeight = h;
            emitLine("frame " + std::to_string(w) + "x" + std::to_string(h));
        }
        const rtc::VideoFrame frame = session.renderer->latestFrame();
        if (follow && !frame.isNull()) {
            // A digest of a grid of pixels across the picture: a moving picture changes it.
            std::uint64_t digest = 1469598103934665603ull;
            for (int y = 0; y < frame.height(); y += 8)
                for (int x = 0; x < frame.width(); x += 8) {
                    const std::uint8_t* pixel = frame.bits() + y * frame.stride() + x * 4;
                    digest = (digest ^ (pixel[0] | pixel[1] << 8 | pixel[2] << 16)) * 1099511628211ull;
                }
            if (digest != lastPicture) {
                lastPicture = digest;
                emitLine("picture " + std::to_string(frame.arrivedUs()));
            }
        }
        if (frame.isNull() || watchX < 0 || watchX >= frame.width() || watchY >= frame.height())
            return;
        const std::uint8_t* pixel = frame.bits() + watchY * frame.stride() + watchX * 4;
        const bool bright = pixel[0] > 200 && pixel[1] > 200 && pixel[2] > 200;
        if (bright != watchedBright) {
            watchedBright = bright;
            emitLine((bright ? "bright " : "dark ") + std::to_string(frame.arrivedUs()));
        }
    });

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, size_t(n));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const std::string command = line.substr(0, line.find(' '));
            const std::string rest = line.size() > command.size() ? line.substr(command.size() + 1) : "";
            if (command == "request")
                session.requestAccess(QString::fromStdString(rest));
            else if (command == "accept")
                session.accept();
            else if (command == "accept-and-hang-up") {
                session.accept(); // the capture is still under way when the hang-up comes
                session.hangUp();
            } else if (command == "hang-up")
                session.hangUp();
            else if (command == "input")
                session.sendInput(Json::parse(rest, nullptr, false));
            else if (command == "watch") {
                if (std::sscanf(rest.c_str(), "%d %d", &watchX, &watchY) != 2)
                    watchX = watchY = -1;
                watchedBright.reset();
            } else if (command == "follow")
                follow = true;
            else if (command == "monitor")
                session.chooseMonitor(QString::fromStdString(rest));
            else if (command == "quit")
                QCoreApplication::quit();
        }
    });

    session.start();
    return app.exec();
}
