// Two app processes, each with a real Session, over the real nevlor-signal on loopback and real WebRTC.
// The shared side captures this test's private X display (640x360), on which a painter program draws.
#include "bench/glass_to_glass/shaped_link.h"
#include "tests/support/signal_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int ready = 2, requested = 5, viewing = 6, sharing = 7, connectionFailed = 12;

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// One session_peer process with a home and a temporary folder of its own.
class Peer {
public:
    // `wrapper` runs the peer in a network namespace where `address` is its own; its log (standard
    // error) then comes in as lines too.
    Peer(const std::string& signalUrl, const QString& codec, const std::vector<std::string>& wrapper = {},
         const QString& address = "127.0.0.1")
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("TMPDIR", tmp.path());
        env.insert("NEVLOR_SIGNAL", QString::fromStdString(signalUrl));
        env.insert("NEVLOR_STUN", "stun:127.0.0.1:9");
        env.insert("NEVLOR_ICE_ADDRESSES", address);
        if (!codec.isEmpty())
            env.insert("NEVLOR_CODEC", codec);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(wrapper.empty() ? QProcess::ForwardedErrorChannel : QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine())
                lines.push_back(QString::fromUtf8(process.readLine()).trimmed().toStdString());
        });
        QStringList arguments;
        for (const std::string& word : wrapper)
            arguments << QString::fromStdString(word);
        arguments << QString::fromUtf8(NEVLOR_SESSION_PEER);
        const QString program = arguments.takeFirst();
        process.start(program, arguments);
        id = waitLine("id ", 30000).substr(3);
    }
    ~Peer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.write("quit\n");
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }

    void send(const std::string& command) { process.write((command + "\n").c_str()); }

    // The first line from `from` on that starts with `prefix`; empty when none came in time.
    std::string waitLine(const std::string& prefix, int ms = 20000, size_t from = 0)
    {
        std::string found;
        waitFor(
            [&] {
                for (size_t i = from; i < lines.size(); ++i)
                    if (lines[i].rfind(prefix, 0) == 0) {
                        found = lines[i];
                        return true;
                    }
                return false;
            },
            ms);
        return found;
    }
    bool waitPhase(int phase, int ms = 20000) { return !waitLine("phase " + std::to_string(phase), ms, mark).empty(); }
    std::vector<std::string> linesStarting(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& line : lines)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
    void kill()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    QTemporaryDir home, tmp;
    QProcess process;
    std::vector<std::string> lines;
    size_t mark = 0; // phase waits look from here on
    std::string id;
};

class SessionMedia : public ::testing::Test {
protected:
    virtual QStringList painterArguments() const { return {}; }
    void SetUp() override
    {
        painter.start(QString::fromUtf8(NEVLOR_PAINTER), painterArguments());
        ASSERT_TRUE(painter.waitForStarted(5000));
    }
    void TearDown() override
    {
        painter.kill();
        painter.waitForFinished(5000);
    }

    // Helper asks, shared side accepts; both end up in their phase with video arriving.
    void connect(Peer& shared, Peer& helper)
    {
        ASSERT_TRUE(shared.waitPhase(ready));
        ASSERT_TRUE(helper.waitPhase(ready));
        helper.send("request " + shared.id);
        ASSERT_TRUE(shared.waitPhase(requested));
        shared.send("accept");
        ASSERT_TRUE(shared.waitPhase(sharing));
        ASSERT_TRUE(helper.waitPhase(viewing));
        ASSERT_EQ(helper.waitLine("frame "), "frame 640x360");
    }

    nevlor::test::SignalServer server;
    QProcess painter;
};

// The same two sides across a shaped path in network namespaces (4 Mbit/s, 40 ms round trip), on which
// 5 % of the packets each way are lost: retransmission repairs them, so the picture keeps moving.
class LossyLink : public SessionMedia {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a shaped link needs root (network namespaces)";
        if (std::system("command -v wirefilter >/dev/null && command -v vde_switch >/dev/null") != 0)
            GTEST_SKIP() << "vde2's wirefilter and vde_switch are not installed";
        SessionMedia::SetUp();
    }
};

TEST_F(LossyLink, ThePictureKeepsMovingAndTheSenderRepairsLostPackets)
{
    using nevlor::bench::ShapedLink;
    ShapedLink link(4000, 40);
    ASSERT_TRUE(link.error().empty()) << link.error();
    nevlor::test::SignalServer server({}, {}, link.inA(), ShapedLink::addressA);
    Peer shared(server.url(), "h264", link.inA(), ShapedLink::addressA);
    Peer helper(server.url(), "h264", link.inB(), ShapedLink::addressB);
    connect(shared, helper);
    ASSERT_TRUE(link.setLoss(5));

    // Ten seconds of loss, told by the helper's own clock: the picture keeps changing through them.
    helper.send("follow");
    const size_t from = helper.lines.size();
    auto pictures = [&] {
        std::vector<long long> at;
        for (size_t i = from; i < helper.lines.size(); ++i)
            if (helper.lines[i].rfind("picture ", 0) == 0)
                at.push_back(std::stoll(helper.lines[i].substr(8)));
        return at;
    };
    ASSERT_TRUE(waitFor([&] { return !pictures().empty(); }, 20000)) << "no picture after the loss began";
    const long long start = pictures().front();
    ASSERT_TRUE(waitFor([&] { return pictures().back() >= start + 10'000'000; }, 60000))
        << "the picture stopped moving";
    const auto seen = pictures();
    long long longestGapUs = 0;
    for (size_t i = 1; i < seen.size(); ++i)
        longestGapUs = std::max(longestGapUs, seen[i] - seen[i - 1]);
    std::printf("5 %% loss: %zu pictures in 10 s, longest without a new one %.0f ms\n", seen.size(),
                double(longestGapUs) / 1000);
    // The goal of a new picture every second is the benchmark's to measure (docs/measurements/media.md): under
    // a sanitizer on two busy cores the helper itself may stall that long. A picture lost until a keyframe
    // that never comes, or a storm of keyframes, stops it for far longer.
    EXPECT_LT(longestGapUs, 3'000'000) << "the picture stood still for three seconds";

    // The sending side's log tells what it resent on request.
    const std::string repaired = shared.waitLine("rtc: repaired packets: ", 20000);
    ASSERT_FALSE(repaired.empty()) << "the sender never logged a repair";
    EXPECT_GT(std::stoll(repaired.substr(std::string("rtc: repaired packets: ").size())), 0) << repaired;
}

class SessionMediaCodec : public SessionMedia, public ::testing::WithParamInterface<const char*> {};

TEST_P(SessionMediaCodec, VideoCodeInputAndStatisticsThenTheHelperVanishes)
{
    const QString codec = GetParam();
    Peer shared(server.url(), codec);
    Peer helper(server.url(), codec);
    connect(shared, helper);

    // Both sides show the same comparison code.
    const std::string code = helper.waitLine("sas ");
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(shared.waitLine("sas "), code);

    // Input is dropped until the channel is open; a probe repeats until one arrives.
    ASSERT_TRUE(waitFor(
        [&] {
            helper.send(R"(input {"t":"move","x":0.125,"y":0.5})");
            return !shared.waitLine("inject ", 100).empty();
        },
        20000));
    const size_t before = shared.linesStarting("inject ").size();
    helper.send(R"(input {"t":"down","x":0.5,"y":0.25,"b":"left","extra":"dropped member"})");
    helper.send(R"(input {"t":"move","x":7,"y":0})"); // out of range: dropped whole
    helper.send(R"(input {"t":"up","x":0.5,"y":0.25,"b":"left"})");
    helper.send(R"(input {"t":"key","hid":4,"down":true})");
    // A last key behind them on the ordered channel: once it is injected, whatever those made came before it.
    helper.send(R"(input {"t":"key","hid":5,"down":true})");
    const auto fenced = [&] {
        const std::vector<std::string> lines = shared.linesStarting("inject ");
        return lines.size() >= before + 4 && lines.back().rfind("inject key ", 0) == 0 &&
               lines.back().find("66") != std::string::npos; // usage 5 is the B key
    };
    ASSERT_TRUE(waitFor(fenced, 10000));
    std::vector<std::string> injected = shared.linesStarting("inject ");
    injected.erase(injected.begin(), injected.begin() + long(before));
    injected.pop_back(); // the last key
    while (!injected.empty() && injected.front().rfind("inject move", 0) == 0)
        injected.erase(injected.begin()); // late probes
    ASSERT_EQ(injected.size(), 3u);
    EXPECT_EQ(injected[0].rfind("inject down ", 0), 0u) << injected[0];
    EXPECT_EQ(injected[0].find("extra"), std::string::npos) << injected[0];
    EXPECT_EQ(injected[1].rfind("inject up ", 0), 0u) << injected[1];
    EXPECT_EQ(injected[2].rfind("inject key ", 0), 0u) << injected[2];
    EXPECT_NE(injected[2].find("65"), std::string::npos) << injected[2]; // usage 4 is the A key

    // After three seconds the line reads rate, frame rate, size and codec, and the log has a line a second.
    const size_t statsBefore = helper.linesStarting("stats ").size();
    QElapsedTimer viewed;
    viewed.start();
    ASSERT_TRUE(waitFor([&] { return helper.linesStarting("stats ").size() >= statsBefore + 3; }, 15000));
    const QString line = QString::fromStdString(helper.linesStarting("stats ").back().substr(6));
    static const QRegularExpression form(QString::fromUtf8(
        "^(\\d+) kbit/s · (\\d+) fps · (\\d+)x(\\d+) · ([A-Za-z0-9]+) · RTT \\d+ ms · buffer \\d+ ms · "
        "decod\\. \\d+\\.\\d ms · ~\\d+ ms · (relay|direto \\(\\w+/\\w+\\))$"));
    const auto match = form.match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    EXPECT_GT(match.captured(1).toInt(), 0);
    EXPECT_GT(match.captured(2).toInt(), 0);
    EXPECT_EQ(match.captured(3), "640");
    EXPECT_EQ(match.captured(4), "360");
    EXPECT_EQ(match.captured(5), codec.toUpper());
    QFile log(QDir(helper.tmp.path()).filePath("nevlor-stats.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList logLines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_GE(logLines.size(), 3);
    // Statistics lines, and between them the sender's target rate whenever it or its reason changed.
    static const QRegularExpression stamped("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})? \\d+ kbit/s");
    static const QRegularExpression target(
        QString::fromUtf8("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})? target \\d+ kbit/s · [a-z]+$"));
    QStringList statsLogged;
    int targets = 0;
    for (const QString& logged : logLines) {
        if (target.match(logged).hasMatch()) {
            ++targets;
            continue;
        }
        EXPECT_TRUE(stamped.match(logged).hasMatch()) << logged.toStdString();
        statsLogged.append(logged);
    }
    EXPECT_GE(targets, 1) << "the sender's target rate is logged";
    ASSERT_FALSE(statsLogged.isEmpty());
    EXPECT_EQ(statsLogged.last().section(' ', 1), line);

    // The helper vanishes: the shared side's session ends on its own within ten seconds.
    shared.mark = shared.lines.size();
    QElapsedTimer gone;
    gone.start();
    helper.kill();
    // A connection that fails ends in its own phase.
    ASSERT_TRUE(shared.waitPhase(connectionFailed, 15000));
    EXPECT_LT(gone.elapsed(), 10000);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SessionMediaCodec, ::testing::Values("h264", "vp8"));

// Two RandR monitors on the display, set up as a client would: A the left 384 pixels, B the right 256. The
// one automatic monitor comes back when the test ends.
struct TwoMonitors {
    TwoMonitors()
    {
        EXPECT_EQ(std::system("xrandr --setmonitor A 384/100x360/100+0+0 screen >/dev/null 2>&1"), 0);
        EXPECT_EQ(std::system("xrandr --setmonitor B 256/70x360/100+384+0 none >/dev/null 2>&1"), 0);
    }
    ~TwoMonitors()
    {
        [[maybe_unused]] int b = std::system("xrandr --delmonitor B >/dev/null 2>&1");
        [[maybe_unused]] int a = std::system("xrandr --delmonitor A >/dev/null 2>&1");
    }
};

// The helper learns the shared side's monitors, shows another one or all of them; the picture takes the
// monitor's size, pointer positions are placed on it, and when the monitor shown goes the capture follows.
TEST_F(SessionMedia, TheHelperSwitchesMonitorsAndThePointerAndTheCaptureFollow)
{
    TwoMonitors monitors;
    Peer shared(server.url(), {});
    Peer helper(server.url(), {});
    ASSERT_TRUE(shared.waitPhase(ready));
    ASSERT_TRUE(helper.waitPhase(ready));
    helper.send("request " + shared.id);
    ASSERT_TRUE(shared.waitPhase(requested));
    shared.send("accept");
    ASSERT_TRUE(helper.waitPhase(viewing));
    // None is primary: the first is shown, as before monitors could be chosen.
    EXPECT_EQ(helper.waitLine("frame "), "frame 384x360");
    EXPECT_EQ(helper.waitLine("monitors "), "monitors A A:384x360+0+0 B:256x360+384+0");

    // Where a move lands: the area named with it.
    const auto moveLandsOn = [&](int left, int width) {
        const std::string area = "\"left\": " + std::to_string(left) +
                                 ", \"t\": \"move\", \"top\": 0, \"width\": " + std::to_string(width) + ",";
        return waitFor(
            [&] {
                const size_t from = shared.lines.size();
                helper.send(R"(input {"t":"move","x":0.5,"y":0.5})");
                const std::string injected = shared.waitLine("inject move ", 200, from);
                return injected.find(area) != std::string::npos;
            },
            20000);
    };
    EXPECT_TRUE(moveLandsOn(0, 384)) << shared.linesStarting("inject ").back();

    size_t from = helper.lines.size();
    helper.send("monitor B");
    EXPECT_EQ(helper.waitLine("frame ", 20000, from), "frame 256x360");
    EXPECT_EQ(helper.waitLine("monitors ", 20000, from), "monitors B A:384x360+0+0 B:256x360+384+0");
    EXPECT_TRUE(moveLandsOn(384, 256)) << shared.linesStarting("inject ").back();

    from = helper.lines.size();
    helper.send("monitor all");
    EXPECT_EQ(helper.waitLine("frame ", 20000, from), "frame 640x360");
    helper.send("monitor B");
    EXPECT_EQ(helper.waitLine("frame 256", 20000, from), "frame 256x360");

    // B goes during the access: A again, and the access goes on.
    from = helper.lines.size();
    ASSERT_EQ(std::system("xrandr --delmonitor B >/dev/null 2>&1"), 0);
    EXPECT_EQ(helper.waitLine("monitors ", 20000, from), "monitors A A:384x360+0+0");
    EXPECT_EQ(helper.waitLine("frame ", 20000, from), "frame 384x360");
    EXPECT_TRUE(moveLandsOn(0, 384));
    EXPECT_EQ(helper.linesStarting("phase ").back(), "phase " + std::to_string(viewing)) << "the access goes on";
}

TEST_F(SessionMedia, KillingTheSharedSideEndsTheHelpersSession)
{
    Peer shared(server.url(), {});
    Peer helper(server.url(), {});
    connect(shared, helper);
    helper.mark = helper.lines.size();
    QElapsedTimer gone;
    gone.start();
    shared.kill();
    ASSERT_TRUE(helper.waitPhase(connectionFailed, 15000));
    EXPECT_LT(gone.elapsed(), 10000);
}

TEST_F(SessionMedia, HangingUpDuringCaptureSendsNoOffer)
{
    Peer shared(server.url(), {});
    Peer helper(server.url(), {});
    ASSERT_TRUE(shared.waitPhase(ready));
    ASSERT_TRUE(helper.waitPhase(ready));
    helper.send("request " + shared.id);
    ASSERT_TRUE(shared.waitPhase(requested));
    shared.mark = shared.lines.size();
    shared.send("accept-and-hang-up");
    ASSERT_TRUE(shared.waitPhase(ready));
    // The "bye" comes after anything the shared side sent before it; no offer is among them.
    ASSERT_FALSE(helper.waitLine("signal bye").empty());
    waitFor([] { return false; }, 1000); // a late capture would have offered by now
    EXPECT_TRUE(helper.linesStarting("signal offer").empty());
    EXPECT_TRUE(shared.linesStarting("phase " + std::to_string(sharing)).empty());
    EXPECT_EQ(helper.linesStarting("phase " + std::to_string(viewing)).size(), 0u);
}

// The painter draws a dark screen once and changes it only when told.
class StillScreenSession : public SessionMedia {
protected:
    QStringList painterArguments() const override { return {"still"}; }
    std::string painterLine(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!painter.canReadLine() && clock.elapsed() < ms)
            painter.waitForReadyRead(100);
        return painter.canReadLine() ? QString::fromUtf8(painter.readLine()).trimmed().toStdString() : "";
    }
};

// Capture on change across two app processes: once the first picture has settled, a still screen sends
// (almost) nothing, and a change then reaches the helper's picture at once.
TEST_F(StillScreenSession, SendsAlmostNothingThenAChangeArrivesAtOnce)
{
    ASSERT_EQ(painterLine(10000), "ready");
    Peer shared(server.url(), {});
    Peer helper(server.url(), {});
    connect(shared, helper);
    helper.send("watch 120 120"); // inside the square to come, away from the pointer in the middle
    ASSERT_FALSE(helper.waitLine("dark ", 10000).empty());

    // The helper's log has a statistics line a second. Once one reads 0 kbit/s (the refreshes after the
    // first picture have converged), the next five seconds are counted.
    QFile log(QDir(helper.tmp.path()).filePath("nevlor-stats.log"));
    auto rates = [&] {
        std::vector<int> out;
        if (!log.isOpen() && !log.open(QIODevice::ReadOnly))
            return out;
        log.seek(0);
        static const QRegularExpression rate("^\\S+ (\\d+) kbit/s ·");
        for (const QString& line : QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts))
            if (const auto match = rate.match(line); match.hasMatch())
                out.push_back(match.captured(1).toInt());
        return out;
    };
    size_t quiet = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto now = rates();
            for (size_t i = 0; i < now.size(); ++i)
                if (now[i] == 0) {
                    quiet = i;
                    return true;
                }
            return false;
        },
        30000))
        << "the still screen's refreshes never went quiet";
    ASSERT_TRUE(waitFor([&] { return rates().size() >= quiet + 6; }, 20000));
    const auto still = rates();
    int kbits = 0;
    for (size_t i = quiet + 1; i <= quiet + 5; ++i)
        kbits += still[i];
    std::printf("still screen: %d kbit in 5 s at the helper\n", kbits);
    EXPECT_LE(kbits, 25) << "at most a refresh every few seconds";

    painter.write("white\n");
    const std::string painted = painterLine(10000);
    ASSERT_EQ(painted.rfind("painted ", 0), 0u) << painted;
    const std::string bright = helper.waitLine("bright ", 10000);
    ASSERT_FALSE(bright.empty()) << "the change never reached the helper";
    // A figure, not a check: the machine's load decides it (the benchmark measures the real one).
    const double ms = double(std::stoll(bright.substr(7)) - std::stoll(painted.substr(8))) / 1000.0;
    std::printf("change to the helper's picture after a still screen: %.1f ms\n", ms);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
