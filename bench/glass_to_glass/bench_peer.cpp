// One side of the benchmark: a real Session with the real media steps, driven by lines on standard
// input, reporting timestamped events (steady clock, microseconds) on standard output.
//
// Commands: request <number> | accept | probe <count> <interval ms> | dump <path> | quit
// Events:   id <number> | phase <n> <t> | accepted <t> | first-frame <t> | shown <t> <age us or -1>
//           | stats <line> | sent <i> <t> | inject <t> <x> | dumped <width> <height> (0 0: no frame)
//           | pointer <t> <left edge or -1>   (with NEVLOR_BENCH_POINTER set: the pointer scene, see
//             pointer_probe.h)
//           | repair <t> <asked> <repaired> <keyframes asked> <resent> <asked of us> <keyframes sent>
//             (once a second, the connection's running counts: retransmission requests this side made,
//             packets of them that arrived in time, FIR and PLI it sent; packets it resent, requests it
//             received, keyframes its encoder made)
#include "app/session/media/session_media.h"
#include "app/session/session.h"
#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "rtc/peer_connection.h"
#include "rtc/runtime.h"
#include "rtc/video_renderer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "pointer_probe.h"
#include "strip.h"

using namespace nevlor;
using bench::steadyUs;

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
    // The host side of the input channel: the moment the injection call arrives, and the probe's number.
    hostInput.setHandler([](const MethodCall& call) {
        const ChannelValue* x = call.argument.find("x");
        if (call.method == "move" && x && x->isDouble())
            emitLine("inject " + std::to_string(steadyUs()) + " " + std::to_string(x->asDouble()));
        return MethodReply::success();
    });

    auto steps = std::make_unique<RtcMediaSteps>(&appInput);
    // The capture's frame rate cap (the app's own unless NEVLOR_BENCH_FPS names another).
    if (const char* fps = std::getenv("NEVLOR_BENCH_FPS"))
        steps->captureFrameRate = std::atof(fps);
    Session session(loadMyId(), std::move(steps));
    emitLine("id " + session.myId.toStdString());

    Phase lastPhase = Phase::connecting;
    QString lastStats;
    QObject::connect(&session, &Session::changed, [&] {
        if (session.phase != lastPhase) {
            lastPhase = session.phase;
            emitLine("phase " + std::to_string(int(session.phase)) + " " + std::to_string(steadyUs()));
        }
        if (session.statsLine != lastStats && !session.statsLine.isEmpty()) {
            lastStats = session.statsLine;
            emitLine("stats " + lastStats.toStdString());
        }
    });
    bool first = true;
    const bool findPointer = std::getenv("NEVLOR_BENCH_POINTER") != nullptr;
    QObject::connect(session.renderer.get(), &rtc::VideoRenderer::frameArrived, [&] {
        const std::int64_t now = steadyUs();
        if (first) {
            first = false;
            emitLine("first-frame " + std::to_string(now));
        }
        const rtc::VideoFrame frame = session.renderer->latestFrame();
        const auto painted = bench::decodeStrip(frame.bits(), frame.stride(), frame.width(), frame.height());
        emitLine("shown " + std::to_string(now) + " " +
                 std::to_string(painted ? bench::stripAgeUs(*painted, now) : -1));
        if (findPointer)
            emitLine(
                "pointer " + std::to_string(now) + " " +
                std::to_string(bench::findPointerLeft(frame.bits(), frame.stride(), frame.width(), frame.height())));
    });

    int probe = 0, probes = 0;
    QTimer prober;
    QObject::connect(&prober, &QTimer::timeout, [&] {
        if (probe >= probes) {
            prober.stop();
            return;
        }
        ++probe;
        // The probe's number rides in x, which the sanitiser keeps exactly.
        const double x = probe / 1e6;
        emitLine("sent " + std::to_string(probe) + " " + std::to_string(steadyUs()));
        session.sendInput(Json{{"t", "move"}, {"x", x}, {"y", 0.5}});
    });

    QTimer repairTimer;
    QObject::connect(&repairTimer, &QTimer::timeout, [&] {
        auto pc = session.pc;
        if (!pc)
            return;
        pc->getStats().then([](rtc::Result<std::vector<rtc::StatsReport>> reports) {
            if (!reports)
                return;
            double values[6] = {0, 0, 0, 0, 0, 0};
            for (const auto& report : reports.value()) {
                if (report.text("kind").value_or("video") != "video")
                    continue;
                if (report.type == "inbound-rtp") {
                    values[0] += report.number("retransmissionRequestsSent").value_or(0);
                    values[1] += report.number("packetsRepaired").value_or(0);
                    values[2] += report.number("firCount").value_or(0) + report.number("pliCount").value_or(0);
                } else if (report.type == "outbound-rtp") {
                    values[3] += report.number("retransmittedPacketsSent").value_or(0);
                    values[4] += report.number("retransmissionRequestsReceived").value_or(0);
                    values[5] += report.number("keyFramesEncoded").value_or(0);
                }
            }
            std::string line = "repair " + std::to_string(steadyUs());
            for (double value : values)
                line += " " + std::to_string(std::llround(value));
            emitLine(line);
        });
    });
    repairTimer.start(1000);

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
            if (line.rfind("request ", 0) == 0) {
                session.requestAccess(QString::fromStdString(line.substr(8)));
            } else if (line == "accept") {
                emitLine("accepted " + std::to_string(steadyUs()));
                session.accept();
            } else if (line.rfind("probe ", 0) == 0) {
                int interval = 50;
                std::sscanf(line.c_str(), "probe %d %d", &probes, &interval);
                probe = 0;
                prober.start(interval);
            } else if (line.rfind("dump ", 0) == 0) {
                // The latest frame shown, as rows of B, G, R, x without padding.
                const rtc::VideoFrame frame = session.renderer->latestFrame();
                if (FILE* out = frame.isNull() ? nullptr : std::fopen(line.substr(5).c_str(), "wb")) {
                    for (int y = 0; y < frame.height(); ++y)
                        std::fwrite(frame.bits() + std::ptrdiff_t(y) * frame.stride(), 4, size_t(frame.width()), out);
                    std::fclose(out);
                    emitLine("dumped " + std::to_string(frame.width()) + " " + std::to_string(frame.height()));
                } else {
                    emitLine("dumped 0 0");
                }
            } else if (line == "quit") {
                QCoreApplication::quit();
            }
        }
    });

    session.start();
    return app.exec();
}
