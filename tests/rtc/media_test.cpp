// Screen capture to the renderer across a real connection on loopback, on a private X display
// of 640 x 360.
#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "rtc/display_capture.h"
#include "rtc/internal/testing.h"
#include "rtc/video_renderer.h"
#include "rtc_test_support.h"

// Xlib comes last: its macros clash with the headers above.
#include <X11/Xlib.h>

namespace nevlor::rtc {
namespace {

using testing::await;
using testing::Pair;
using testing::waitFor;

TEST(Screens, ListsTheDisplaysMonitor)
{
    auto screens = await(getScreens());
    ASSERT_TRUE(screens) << screens.error();
    ASSERT_EQ(screens.value().size(), 1u);
    EXPECT_EQ(screens.value()[0].width, 640);
    EXPECT_EQ(screens.value()[0].height, 360);
    EXPECT_FALSE(screens.value()[0].id.empty());
}

TEST(Screens, CaptureRefusesUnknownScreensAndAudio)
{
    EXPECT_FALSE(await(getDisplayMedia({std::string("no-such-screen"), 30.0, false})));
    EXPECT_FALSE(await(getDisplayMedia({std::nullopt, 30.0, true})));
}

const StatsReport* find(const std::vector<StatsReport>& reports, const std::string& type)
{
    for (const auto& report : reports)
        if (report.type == type && report.text("kind").value_or("video") == "video")
            return &report;
    return nullptr;
}
const StatsReport* byId(const std::vector<StatsReport>& reports, const std::string& id)
{
    for (const auto& report : reports)
        if (report.id == id)
            return &report;
    return nullptr;
}

// A window of the test's own over the whole screen; while `animate` is on, a square in its corner
// changes colour every 10 ms, as a screen in use does (capture follows changes only).
class Screen {
public:
    Screen()
    {
        display = XOpenDisplay(nullptr);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x202020;
        window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 640, 360, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, window);
        gc = XCreateGC(display, window, 0, nullptr);
        XSync(display, False);
        painter = std::thread([this] {
            for (unsigned i = 0; !done; ++i) {
                if (detailed)
                    scatter(i);
                else if (animate)
                    fill(i % 2 ? 0xffffff : 0x000000, 0, 0, 64, 64);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~Screen()
    {
        done = true;
        painter.join();
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    void fill(unsigned long rgb, int x, int y, int w, int h)
    {
        std::lock_guard lock(mutex);
        XSetForeground(display, gc, rgb);
        XFillRectangle(display, window, gc, x, y, unsigned(w), unsigned(h));
        XSync(display, False);
    }
    // Squares of changing colours over a band of the screen: each frame is several packets.
    void scatter(unsigned seed)
    {
        std::lock_guard lock(mutex);
        for (unsigned k = 0; k < 60; ++k) {
            XSetForeground(display, gc, ((seed + 1) * 2654435761u + k * 40503u) & 0xffffff);
            XFillRectangle(display, window, gc, int(k % 20) * 32, 100 + int(k / 20) * 32, 32, 32);
        }
        XSync(display, False);
    }
    std::atomic<bool> animate{true};
    std::atomic<bool> detailed{false};

private:
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    std::mutex mutex;
    std::atomic<bool> done{false};
    std::thread painter;
};

// Two RandR monitors on the display, set up as a client would (they raise no RandR event): A on the
// left 384 pixels, B on the right 256. Put back to the one automatic monitor afterwards.
void setTwoMonitors()
{
    ASSERT_EQ(std::system("xrandr --setmonitor A 384/100x360/100+0+0 screen >/dev/null 2>&1"), 0);
    ASSERT_EQ(std::system("xrandr --setmonitor B 256/70x360/100+384+0 none >/dev/null 2>&1"), 0);
}
void removeMonitor(const char* name)
{
    EXPECT_EQ(std::system((std::string("xrandr --delmonitor ") + name + " >/dev/null 2>&1").c_str()), 0);
}

TEST(Screens, TheWatchSeesMonitorsComeAndGoAndACaptureMovesBetweenThem)
{
    Screen screen;
    screen.animate = false;
    std::vector<std::vector<ScreenSource>> seen;
    auto watch = ScreenWatch::start([&](std::vector<ScreenSource> screens) { seen.push_back(std::move(screens)); });
    ASSERT_TRUE(watch);
    setTwoMonitors();
    ASSERT_TRUE(waitFor([&] { return !seen.empty() && seen.back().size() == 2; }, 10000));
    const std::vector<ScreenSource> two = seen.back();
    EXPECT_EQ(two[0].name, "A");
    EXPECT_EQ(two[1].name, "B");
    EXPECT_EQ((std::vector{two[1].x, two[1].y, two[1].width, two[1].height}), (std::vector{384, 0, 256, 360}));
    const auto listed = await(getScreens());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed.value(), two);

    // A dark, B white: the picture says which one is shown.
    screen.fill(0x202020, 0, 0, 384, 360);
    screen.fill(0xffffff, 384, 0, 256, 360);
    auto stream = await(getDisplayMedia({two[0].id, 30.0, false}));
    ASSERT_TRUE(stream) << stream.error();
    auto track = stream.value()->getVideoTracks().at(0);
    Pair pair;
    auto channel = pair.offerer->createDataChannel("input");
    ASSERT_TRUE(pair.offerer->addTransceiver(track, TransceiverDirection::sendOnly, {stream.value()}));
    VideoRenderer renderer;
    renderer.initialize();
    pair.answerer->onTrack([&](const TrackEvent& event) {
        if (!event.streams.empty())
            renderer.attach(event.streams[0]);
    });
    ASSERT_TRUE(pair.negotiate());
    ASSERT_TRUE(pair.waitConnected());
    auto shows = [&](int width, bool white) {
        const VideoFrame frame = renderer.latestFrame();
        if (frame.isNull() || frame.width() != width || frame.height() != 360)
            return false;
        const std::uint8_t* pixel = frame.bits() + 180 * frame.stride() + (width / 2) * 4;
        return white ? pixel[0] > 200 && pixel[1] > 200 && pixel[2] > 200 : pixel[0] < 80 && pixel[1] < 80;
    };
    ASSERT_TRUE(waitFor([&] {
        pair.pump();
        return shows(384, false);
    })) << "monitor A, dark";

    // To B and back, on the same connection.
    ASSERT_TRUE(switchScreen(*track, two[1]));
    EXPECT_TRUE(waitFor([&] {
        pair.pump();
        return shows(256, true);
    })) << "monitor B, white";
    ASSERT_TRUE(switchScreen(*track, two[0]));
    EXPECT_TRUE(waitFor([&] {
        pair.pump();
        return shows(384, false);
    })) << "monitor A again";
    // All of them: the box around both.
    ASSERT_TRUE(switchScreen(*track, {"all", "all", 0, 0, 640, 360}));
    EXPECT_TRUE(waitFor([&] {
        pair.pump();
        const VideoFrame frame = renderer.latestFrame();
        return !frame.isNull() && frame.width() == 640 && frame.bits()[180 * frame.stride() + 600 * 4] > 200;
    })) << "both monitors";

    removeMonitor("B");
    EXPECT_TRUE(waitFor([&] { return seen.back().size() == 1; }, 10000)) << "B is gone";
    removeMonitor("A");
    EXPECT_TRUE(waitFor([&] { return seen.back().size() == 1 && seen.back()[0].width == 640; }, 10000))
        << "the automatic monitor is back";
    track->stop();
    EXPECT_FALSE(switchScreen(*track, two[1])) << "an ended track stays ended";
}

class Video : public ::testing::TestWithParam<const char*> {};

TEST_P(Video, ReachesTheRendererAtScreenSizeWithStatistics)
{
    const std::string codec = GetParam();
    Screen screen;
    auto screens = await(getScreens());
    ASSERT_TRUE(screens);
    auto stream = await(getDisplayMedia({screens.value()[0].id, 30.0, false}));
    ASSERT_TRUE(stream) << stream.error();
    auto track = stream.value()->getVideoTracks().at(0);

    Pair pair;
    auto channel = pair.offerer->createDataChannel("input");
    auto transceiver = pair.offerer->addTransceiver(track, TransceiverDirection::sendOnly, {stream.value()});
    ASSERT_TRUE(transceiver);
    EXPECT_EQ(transceiver->direction(), TransceiverDirection::sendOnly);
    // The wanted codec first, the others after it, as the session's preference does.
    auto codecs = senderCapabilities("video").codecs;
    std::stable_partition(codecs.begin(), codecs.end(), [&](const auto& c) { return c.mimeType == "video/" + codec; });
    transceiver->setCodecPreferences(codecs);

    VideoRenderer renderer;
    renderer.initialize();
    int arrivals = 0;
    QObject::connect(&renderer, &VideoRenderer::frameArrived, [&] { ++arrivals; });
    std::vector<TrackEvent> tracks;
    pair.answerer->onTrack([&](const TrackEvent& event) {
        tracks.push_back(event);
        if (!event.streams.empty())
            renderer.attach(event.streams[0]);
    });

    ASSERT_TRUE(pair.negotiate());
    EXPECT_EQ(transceiver->negotiatedMimeType(), "video/" + codec);
    ASSERT_TRUE(pair.waitConnected());
    ASSERT_TRUE(waitFor([&] {
        pair.pump();
        return renderer.videoWidth() > 0;
    }));
    EXPECT_EQ(renderer.videoWidth(), 640);
    EXPECT_EQ(renderer.videoHeight(), 360);
    const VideoFrame frame = renderer.latestFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.width(), 640);
    EXPECT_GE(frame.stride(), 640 * 4);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].track->kind(), "video");

    // A second of video, then the standard statistics of the incoming stream.
    const int before = arrivals;
    waitFor([&] { return arrivals >= before + 20; });
    auto stats = await(pair.answerer->getStats());
    ASSERT_TRUE(stats);
    const StatsReport* inbound = find(stats.value(), "inbound-rtp");
    ASSERT_TRUE(inbound);
    // Filled in; how many frames a second come is the machine's speed (4 a second under a sanitizer
    // on two loaded cores), which the benchmarks measure.
    EXPECT_GT(inbound->number("framesPerSecond").value_or(0), 0);
    EXPECT_EQ(inbound->number("frameWidth"), 640);
    EXPECT_EQ(inbound->number("frameHeight"), 360);
    EXPECT_GT(inbound->number("framesDecoded").value_or(0), 0);
    EXPECT_GT(inbound->number("totalDecodeTime").value_or(0), 0);
    EXPECT_GT(inbound->number("jitterBufferEmittedCount").value_or(0), 0);
    EXPECT_GT(inbound->number("bytesReceived").value_or(0), 0);
    const StatsReport* codecReport = byId(stats.value(), inbound->text("codecId").value_or(""));
    ASSERT_TRUE(codecReport);
    EXPECT_EQ(codecReport->text("mimeType"), "video/" + codec);
    // The selected pair, its candidates typed by side: on loopback both are host candidates.
    const StatsReport* pairReport = nullptr;
    for (const auto& report : stats.value())
        if (report.type == "candidate-pair" && report.text("state") == "succeeded" && report.flag("nominated") == true)
            pairReport = &report;
    ASSERT_TRUE(pairReport);
    const StatsReport* local = byId(stats.value(), pairReport->text("localCandidateId").value_or(""));
    const StatsReport* remote = byId(stats.value(), pairReport->text("remoteCandidateId").value_or(""));
    ASSERT_TRUE(local && remote);
    EXPECT_EQ(local->type, "local-candidate");
    EXPECT_EQ(remote->type, "remote-candidate");
    EXPECT_EQ(local->text("candidateType"), "host");

    // The round-trip time comes from the RTCP ping and answer, once each side has sent a report.
    double rtt = 0;
    EXPECT_TRUE(waitFor(
        [&] {
            auto again = await(pair.answerer->getStats());
            for (const auto& report : again.value())
                if (report.type == "candidate-pair" && report.number("currentRoundTripTime"))
                    rtt = *report.number("currentRoundTripTime");
            return rtt > 0;
        },
        10000));
    EXPECT_LT(rtt, 1.0);

    // A lossy network: one packet in ten lost. The receiver asks for each lost packet, the sender
    // resends it, and it arrives in time to be shown: the picture keeps coming without keyframes.
    auto videoValue = [&](PeerConnection& pc, const char* type, const char* key) {
        auto now = await(pc.getStats());
        const StatsReport* report = now ? find(now.value(), type) : nullptr;
        return report ? report->number(key).value_or(0) : 0.0;
    };
    auto repaired = [&] { return videoValue(*pair.answerer, "inbound-rtp", "packetsRepaired"); };
    // Frames of several packets each: a packet lost inside a frame is noticed as soon as the next one
    // arrives. A frame of one packet (the corner square) is noticed only with the next frame, which on a
    // slow machine (3 frames a second under a sanitizer on two loaded cores) comes after the jitter
    // buffer has given the packet up, so it is never asked for.
    screen.detailed = true;
    PeerConnectionTesting::dropEveryNthSentPacket(*pair.offerer, 10);
    const int beforeLoss = arrivals;
    // The loss lasts until the picture has kept coming through it and packets were repaired.
    EXPECT_TRUE(waitFor([&] { return arrivals > beforeLoss + 10 && repaired() >= 5; }, 30000))
        << arrivals - beforeLoss << " frames during the loss, " << repaired() << " packets repaired";
    PeerConnectionTesting::dropEveryNthSentPacket(*pair.offerer, 0);
    screen.detailed = false;
    EXPECT_GE(videoValue(*pair.offerer, "outbound-rtp", "retransmittedPacketsSent"), 5);
    EXPECT_GE(videoValue(*pair.offerer, "outbound-rtp", "retransmissionRequestsReceived"), 5);
    EXPECT_GE(videoValue(*pair.answerer, "inbound-rtp", "retransmittedPacketsReceived"), 5);
    EXPECT_GE(videoValue(*pair.answerer, "inbound-rtp", "retransmissionRequestsSent"), 5);
    EXPECT_EQ(videoValue(*pair.offerer, "outbound-rtp", "retransmissionRequestsRefused"), 0);
    const int afterLoss = arrivals;
    EXPECT_TRUE(waitFor([&] { return arrivals > afterLoss + 20; }, 10000));

    // Stopping the capture ends the track; closing the sender leaves the receiver without a peer,
    // which it reports as failed well within ten seconds.
    track->stop();
    EXPECT_EQ(track->readyState(), TrackState::ended);
    pair.offerer->close();
    pair.answererStates.clear();
    EXPECT_TRUE(waitFor(
        [&] {
            return !pair.answererStates.empty() && (pair.answererStates.back() == PeerConnectionState::failed ||
                                                    pair.answererStates.back() == PeerConnectionState::closed);
        },
        10000));
}

INSTANTIATE_TEST_SUITE_P(Codecs, Video, ::testing::Values("H264", "VP8"));

// Capture on change: a still screen sends next to nothing (a refresh every few seconds and RTCP),
// and the first change after the stillness reaches the renderer at once.
TEST(StillScreen, SendsAlmostNothingUntilAChangeArrivesAtOnce)
{
    Screen screen;
    screen.animate = false;
    auto screens = await(getScreens());
    ASSERT_TRUE(screens);
    auto stream = await(getDisplayMedia({screens.value()[0].id, 30.0, false}));
    ASSERT_TRUE(stream) << stream.error();
    auto track = stream.value()->getVideoTracks().at(0);
    Pair pair;
    auto channel = pair.offerer->createDataChannel("input");
    ASSERT_TRUE(pair.offerer->addTransceiver(track, TransceiverDirection::sendOnly, {stream.value()}));
    VideoRenderer renderer;
    renderer.initialize();
    pair.answerer->onTrack([&](const TrackEvent& event) {
        if (!event.streams.empty())
            renderer.attach(event.streams[0]);
    });
    ASSERT_TRUE(pair.negotiate());
    ASSERT_TRUE(pair.waitConnected());
    ASSERT_TRUE(waitFor([&] {
        pair.pump();
        return renderer.videoWidth() > 0;
    }));
    auto bytesReceived = [&] {
        auto now = await(pair.answerer->getStats());
        const StatsReport* report = now ? find(now.value(), "inbound-rtp") : nullptr;
        return report ? report->number("bytesReceived").value_or(0) : 0.0;
    };
    // Let the first picture (and any keyframe the receiver asked for) converge: until no video has
    // come for a second, or 10 s at most. Then five still seconds.
    double settled = bytesReceived();
    for (int quiet = 0, waited = 0; quiet < 4 && waited < 40; ++waited) {
        waitFor([] { return false; }, 250);
        const double now = bytesReceived();
        quiet = now == settled ? quiet + 1 : 0;
        settled = now;
    }
    const double before = bytesReceived();
    waitFor([] { return false; }, 5000);
    const double still = bytesReceived() - before;
    std::printf("still screen: %.0f bytes of video in 5 s\n", still);
    EXPECT_LT(still, 5000.0) << "a refresh every few seconds at most";
    for (const auto state : pair.answererStates)
        EXPECT_NE(state, PeerConnectionState::disconnected) << "a still screen is no vanished peer";

    // A white square on the dark screen: the renderer shows it.
    auto whiteAt = [&](int x, int y) {
        const VideoFrame frame = renderer.latestFrame();
        if (frame.isNull())
            return false;
        const std::uint8_t* pixel = frame.bits() + y * frame.stride() + x * 4;
        return pixel[0] > 200 && pixel[1] > 200 && pixel[2] > 200;
    };
    ASSERT_FALSE(whiteAt(120, 120)); // away from the pointer, which starts in the middle
    const auto changedAt = std::chrono::steady_clock::now();
    screen.fill(0xffffff, 100, 100, 40, 40);
    ASSERT_TRUE(waitFor([&] { return whiteAt(120, 120); }, 5000));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - changedAt);
    // A figure, not a check: the machine's load decides it (the benchmark measures the real one).
    std::printf("change to renderer after a still screen: %lld ms\n", static_cast<long long>(ms.count()));
    track->stop();
}

} // namespace
} // namespace nevlor::rtc
