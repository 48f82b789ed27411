// Capture on change against a real X server (a private 640 x 360 display): what XDamage reports is
// what gets copied and converted, the pointer is drawn on the picture, and the GStreamer source
// produces frames only on change, paced to its frame rate.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rtc/internal/codecs.h"
#include "rtc/x11/change_source.h"
#include "rtc/x11/screen_changes.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace nevlor::rtc::internal {
namespace {

constexpr int kWidth = 640, kHeight = 360;

// A plain picture of I420 planes.
struct Picture {
    std::vector<std::uint8_t> y = std::vector<std::uint8_t>(kWidth * kHeight);
    std::vector<std::uint8_t> u = std::vector<std::uint8_t>(kWidth * kHeight / 4);
    std::vector<std::uint8_t> v = std::vector<std::uint8_t>(kWidth * kHeight / 4);
    I420Planes planes() { return {y.data(), kWidth, u.data(), kWidth / 2, v.data(), kWidth / 2}; }
    int lumaAt(int x, int yy) const { return y[yy * kWidth + x]; }
    int uAt(int x, int yy) const { return u[(yy / 2) * (kWidth / 2) + x / 2]; }
    int vAt(int x, int yy) const { return v[(yy / 2) * (kWidth / 2) + x / 2]; }
};

// A window of the test's own, drawn with plain Xlib as any application would.
class Painter {
public:
    Painter()
    {
        display = XOpenDisplay(nullptr);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x000000;
        window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, window);
        gc = XCreateGC(display, window, 0, nullptr);
        fill(0x000000, 0, 0, kWidth, kHeight);
    }
    ~Painter()
    {
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    void fill(unsigned long rgb, int x, int y, int w, int h)
    {
        XSetForeground(display, gc, rgb);
        XFillRectangle(display, window, gc, x, y, unsigned(w), unsigned(h));
        XSync(display, False);
    }
    void movePointer(int x, int y)
    {
        XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
        XSync(display, False);
    }
    // As a mouse moves it, which a warp is not: raises the devices' motion events.
    void movePointerAsADevice(int x, int y)
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
    }
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
};

// Reads events until the capture sees a change, for at most `ms`.
bool waitForChange(ScreenChanges& screen, bool pointer, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (screen.collect(pointer))
            return true;
        pollfd fd{screen.connectionFd(), POLLIN, 0};
        ::poll(&fd, 1, 20);
    }
    return false;
}

// Takes every change until the screen has been still for a moment.
void settle(ScreenChanges& screen)
{
    Picture scratch;
    while (waitForChange(screen, true, 300)) {
        screen.update();
        screen.compose(scratch.planes());
    }
}

std::unique_ptr<ScreenChanges> openScreen()
{
    std::string error;
    auto screen = ScreenChanges::open("", {0, 0, kWidth, kHeight}, &error);
    EXPECT_TRUE(screen) << error;
    return screen;
}

TEST(AlignDamage, ClipsWidensToEvenEdgesAndMergesMany)
{
    struct Case {
        std::vector<Rect> damage;
        std::vector<Rect> expected;
    };
    const std::vector<Case> cases = {
        {{{10, 20, 30, 40}}, {{10, 20, 30, 40}}},   // already even
        {{{11, 21, 3, 3}}, {{10, 20, 4, 4}}},       // odd edges grow outwards
        {{{-5, -5, 10, 10}}, {{0, 0, 6, 6}}},       // clipped at the top left
        {{{636, 357, 20, 20}}, {{636, 356, 4, 4}}}, // clipped at the bottom right
        {{{700, 10, 5, 5}, {0, 0, 0, 9}}, {}},      // off the area, and empty
        {{{0, 0, 2, 2}, {100, 50, 2, 2}}, {{0, 0, 2, 2}, {100, 50, 2, 2}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(alignDamage(c.damage, kWidth, kHeight), c.expected);
    std::vector<Rect> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({10 + i * 10, 30, 2, 2});
    EXPECT_EQ(alignDamage(many, kWidth, kHeight, 16), (std::vector<Rect>{{10, 30, 392, 2}}));
}

TEST(ScreenChanges, RefusesAnAreaOffTheScreenOrOfOddSize)
{
    std::string error;
    EXPECT_FALSE(ScreenChanges::open("", {0, 0, kWidth + 2, kHeight}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ScreenChanges::open("", {0, 0, 101, 100}, &error));
    EXPECT_FALSE(ScreenChanges::open(":9999", {0, 0, 100, 100}, &error));
}

TEST(ScreenChanges, CopiesWhatChangedAndKeepsTheRest)
{
    Painter painter;
    painter.movePointer(kWidth - 1, kHeight - 1);
    auto screen = openScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitForChange(*screen, true, 100)); // the first picture is always due
    auto first = screen->update();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (Rect{0, 0, kWidth, kHeight}));
    settle(*screen); // the window's own first paint

    painter.fill(0xff0000, 101, 51, 99, 49); // red, odd edges
    ASSERT_TRUE(waitForChange(*screen, false, 5000));
    auto copied = screen->update();
    ASSERT_FALSE(copied.empty());
    for (const Rect& r : copied) {
        EXPECT_LE(r.x, 101);
        EXPECT_LE(r.y, 51);
        EXPECT_GE(r.x + r.width, 200);
        EXPECT_GE(r.y + r.height, 100);
        EXPECT_LT(r.width * r.height, kWidth * kHeight / 4) << "only the change is copied";
    }
    Picture picture;
    screen->compose(picture.planes());
    // BT.601 limited range: red is Y 82, U 90, V 240; black is 16, 128, 128.
    EXPECT_NEAR(picture.lumaAt(150, 75), 82, 2);
    EXPECT_NEAR(picture.uAt(150, 75), 90, 2);
    EXPECT_NEAR(picture.vAt(150, 75), 240, 2);
    EXPECT_NEAR(picture.lumaAt(300, 200), 16, 2);
    EXPECT_NEAR(picture.vAt(300, 200), 128, 2);

    // Nothing more changes: nothing more to copy.
    EXPECT_FALSE(waitForChange(*screen, true, 300));
}

// The pointer moved by a program (a warp) is found when the capture asks where it is; moved as a mouse
// moves it, the device's motion makes the capture ask at once, without being told to.
struct PointerMove {
    const char* name;
    bool asADevice;
};

class PointerOnAStillScreen : public ::testing::TestWithParam<PointerMove> {};

TEST_P(PointerOnAStillScreen, IsDrawnWhereItIs)
{
    const bool ask = !GetParam().asADevice;
    Painter painter;
    painter.fill(0x808080, 0, 0, kWidth, kHeight);
    painter.movePointer(100, 100);
    auto screen = openScreen();
    ASSERT_TRUE(screen);
    settle(*screen);
    ASSERT_FALSE(waitForChange(*screen, ask, 300));
    Picture before;
    screen->compose(before.planes());

    if (GetParam().asADevice)
        painter.movePointerAsADevice(400, 250);
    else
        painter.movePointer(400, 250);
    ASSERT_TRUE(waitForChange(*screen, ask, 5000)) << "a pointer move is a change";
    EXPECT_TRUE(screen->update().empty()) << "nothing on the screen itself changed";
    Picture after;
    screen->compose(after.planes());
    int differAtOld = 0, differAtNew = 0, differElsewhere = 0;
    for (int yy = 0; yy < kHeight; ++yy)
        for (int x = 0; x < kWidth; ++x) {
            if (before.lumaAt(x, yy) == after.lumaAt(x, yy))
                continue;
            if (std::abs(x - 100) < 40 && std::abs(yy - 100) < 40)
                ++differAtOld;
            else if (std::abs(x - 400) < 40 && std::abs(yy - 250) < 40)
                ++differAtNew;
            else
                ++differElsewhere;
        }
    EXPECT_GT(differAtOld, 10) << "the pointer left its old place";
    EXPECT_GT(differAtNew, 10) << "and is drawn at the new one";
    EXPECT_EQ(differElsewhere, 0);
    EXPECT_FALSE(screen->collect(ask)) << "once drawn, a pointer that stays is no change";
}

INSTANTIATE_TEST_SUITE_P(Moves, PointerOnAStillScreen,
                         ::testing::Values(PointerMove{"Warped", false}, PointerMove{"AsADevice", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture painted in pieces, one piece a frame, with the pointer moving: each frame goes into one of
// a few pictures used in turn (as the source's buffers are) and must equal the whole picture
// converted afresh, although only what changed since that picture was last drawn is converted
// into it. One picture sits out for long and is then used again.
TEST(ScreenChanges, PicturesUsedAgainGetEveryPieceTheyMissed)
{
    struct Piece {
        unsigned long rgb;
        int x, y, w, h;
    };
    const std::vector<Piece> pieces = {
        {0xff0000, 11, 9, 61, 41},    {0x00ff00, 300, 40, 80, 30},   {0x0000ff, 50, 200, 200, 100},
        {0xffff00, 40, 30, 100, 30},  {0x00ffff, 500, 300, 139, 59}, {0xff00ff, 0, 120, 640, 10},
        {0x808080, 201, 151, 3, 3},   {0xffffff, 600, 0, 40, 360},   {0x404040, 100, 100, 50, 50},
        {0xc08040, 250, 20, 30, 300}, {0x2080c0, 20, 320, 600, 20},  {0x602000, 400, 150, 60, 60},
    };
    Painter painter;
    painter.movePointer(kWidth - 1, kHeight - 1);
    auto screen = openScreen();
    ASSERT_TRUE(screen);
    settle(*screen);

    struct Held {
        Picture picture;
        std::uint64_t number = 0;
    };
    std::vector<Held> inTurn(3);
    Held sitsOut;
    for (Held* held : {&inTurn[0], &inTurn[1], &inTurn[2], &sitsOut}) {
        std::fill(held->picture.y.begin(), held->picture.y.end(), 0xaa); // what an unused buffer may hold
        held->number = screen->compose(held->picture.planes(), held->number);
    }
    const auto sameAsAfresh = [&](const Picture& picture, const std::string& what) {
        Picture afresh;
        screen->compose(afresh.planes());
        EXPECT_TRUE(picture.y == afresh.y && picture.u == afresh.u && picture.v == afresh.v) << what;
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        painter.fill(piece.rgb, piece.x, piece.y, piece.w, piece.h);
        if (i % 2)
            painter.movePointer(piece.x + 5, piece.y + 5);
        ASSERT_TRUE(waitForChange(*screen, true, 5000)) << "piece " << i;
        screen->update();
        Held& held = inTurn[i % inTurn.size()];
        held.number = screen->compose(held.picture.planes(), held.number);
        sameAsAfresh(held.picture, "piece " + std::to_string(i));
    }
    settle(*screen);
    for (Held* held : {&inTurn[0], &inTurn[1], &inTurn[2], &sitsOut}) {
        held->number = screen->compose(held->picture.planes(), held->number);
        sameAsAfresh(held->picture, held == &sitsOut ? "the picture that sat out" : "a picture used in turn");
    }
    // And the pieces are there, in their colours (BT.601 limited range luma): the last painted on top.
    const auto luma = [](unsigned long rgb) {
        const double r = double((rgb >> 16) & 0xff), g = double((rgb >> 8) & 0xff), b = double(rgb & 0xff);
        return 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const int cx = piece.x + piece.w / 2, cy = piece.y + piece.h / 2;
        bool covered = false;
        for (std::size_t later = i + 1; later < pieces.size(); ++later) {
            const Piece& p = pieces[later];
            covered |= cx >= p.x - 2 && cx < p.x + p.w + 2 && cy >= p.y - 2 && cy < p.y + p.h + 2;
        }
        if (covered || std::abs(cx - (pieces.back().x + 5)) < 40)
            continue; // under a later piece, or near where the pointer rests
        EXPECT_NEAR(sitsOut.picture.lumaAt(cx, cy), luma(piece.rgb), 3) << "piece " << i;
    }
}

// The element in a pipeline: source ! appsink, frames taken as they come.
class SourcePipeline {
public:
    explicit SourcePipeline(double fps)
    {
        pipeline = gst_pipeline_new(nullptr);
        source = makeChangeSource({"", {0, 0, kWidth, kHeight}, fps});
        sink = gst_element_factory_make("appsink", nullptr);
        g_object_set(sink, "sync", FALSE, "max-buffers", 200u, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
        gst_element_link(source, sink);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    ~SourcePipeline()
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    // The next frame's timestamp in nanoseconds, or -1 after `ms` without one.
    gint64 next(int ms)
    {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GstClockTime(ms) * GST_MSECOND);
        if (!sample)
            return -1;
        const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
        if (!caps) {
            GstVideoInfo info;
            gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
            width = info.width;
            caps = true;
        }
        gst_sample_unref(sample);
        return gint64(pts);
    }
    int countFor(int ms)
    {
        int frames = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until)
            if (next(20) >= 0)
                ++frames;
        return frames;
    }
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    GstElement* sink = nullptr;
    bool caps = false;
    int width = 0;
};

TEST(ChangeSource, AStillScreenGivesOnlyAFewRefreshesAndAChangeAFrame)
{
    Painter painter;
    painter.movePointer(10, 10);
    SourcePipeline run(60);
    ASSERT_GE(run.next(5000), 0) << "the first frame comes at once";
    EXPECT_EQ(run.width, kWidth);
    run.countFor(kConvergeForMs + 300); // the refreshes after the first picture
    // Still: well under one frame a second (the refresh interval is a few seconds).
    EXPECT_LE(run.countFor(1500), 1);

    painter.fill(0xffffff, 20, 20, 50, 50);
    EXPECT_GE(run.next(5000), 0) << "a change gives a frame";
}

TEST(ChangeSource, ContinuousChangeIsPacedToTheFrameRate)
{
    // A buffer is stamped when it is handed on, after its capture; the schedule spaces the captures'
    // beginnings (FrameSchedule's tests hold that exactly). Two stamps can therefore come closer than
    // the interval by the difference of two captures' own times, which a busy machine makes as long as
    // it likes. Over many frames that difference is one term: N frames span at least N - 1 intervals,
    // less the first capture's time, here allowed two intervals. Twice the frame rate would span half.
    constexpr int kFrameRate = 30, kFrames = 24;
    Painter painter;
    SourcePipeline run(kFrameRate);
    ASSERT_GE(run.next(5000), 0);
    std::vector<gint64> stamps;
    for (int i = 0; stamps.size() < std::size_t(kFrames) && i < 2000; ++i) {
        painter.fill(i % 2 ? 0xffffff : 0x000000, 0, 0, 64, 64);
        const gint64 pts = run.next(10);
        if (pts >= 0)
            stamps.push_back(pts);
    }
    ASSERT_EQ(stamps.size(), std::size_t(kFrames));
    const gint64 interval = gint64(GST_SECOND) / kFrameRate;
    EXPECT_GE(stamps.back() - stamps.front(), (kFrames - 3) * interval)
        << "frames come faster than the frame rate allows";
}

TEST(ChangeSource, AKeyframeRequestOnAStillScreenGivesAFrame)
{
    Painter painter;
    painter.movePointer(10, 10);
    SourcePipeline run(60);
    ASSERT_GE(run.next(5000), 0);
    run.countFor(kConvergeForMs + 300);
    GstPad* pad = gst_element_get_static_pad(run.sink, "sink");
    gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(pad);
    // Sooner than the still screen's next refresh.
    EXPECT_GE(run.next(kRefreshStillMs / 2), 0);
}

// The element feeding x264 into an appsink, the encoder's sizes followed as the sending chain does.
class EncodedPipeline {
public:
    EncodedPipeline()
    {
        pipeline = gst_pipeline_new(nullptr);
        GstElement* source = makeChangeSource({"", {0, 0, kWidth, kHeight}, 60});
        encoder = gst_element_factory_make("x264enc", nullptr);
        gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
        gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
        sink = gst_element_factory_make("appsink", nullptr);
        g_object_set(sink, "sync", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, encoder, sink, nullptr);
        linked = gst_element_link_many(source, encoder, sink, nullptr);
        followEncoder(source, encoder);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    ~EncodedPipeline()
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    // The next encoded frame, or null after `ms` without one; the caller unrefs it.
    GstSample* pull(int ms) { return gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GstClockTime(ms) * GST_MSECOND); }
    // Takes every frame for `ms`; `each` sees each one before it is released.
    template <class Each>
    void pullFor(int ms, Each&& each)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until)
            if (GstSample* sample = pull(20)) {
                each(sample);
                gst_sample_unref(sample);
            }
    }
    // As the connection asks after a PLI or FIR: the event goes into the encoder's output.
    void askKeyframe()
    {
        GstPad* src = gst_element_get_static_pad(encoder, "src");
        gst_pad_send_event(src, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(src);
    }
    GstElement* pipeline = nullptr;
    GstElement* encoder = nullptr;
    GstElement* sink = nullptr;
    bool linked = false;
};

TEST(ChangeSource, AKeyframeAskedOfTheEncoderBringsAFrameAtOnceFromAStillScreen)
{
    Painter painter;
    painter.movePointer(10, 10);
    EncodedPipeline run;
    ASSERT_TRUE(run.linked);
    GstSample* first = run.pull(5000);
    ASSERT_TRUE(first);
    gst_sample_unref(first);
    // The refreshes after the first picture, then stillness.
    run.pullFor(kConvergeForMs + 300, [](GstSample*) {});
    run.askKeyframe();
    // A frame for the encoder to make the keyframe of, sooner than the next refresh would bring one.
    GstSample* next = run.pull(kRefreshStillMs / 2);
    EXPECT_TRUE(next);
    if (next)
        gst_sample_unref(next);
}

// A broken picture asks for keyframes with every packet: they come at most once per gap, and a
// request held back is made later, never lost.
TEST(ChangeSource, KeyframeRequestsAreSpacedButNoneIsLost)
{
    Painter painter;
    painter.movePointer(10, 10);
    EncodedPipeline run;
    ASSERT_TRUE(run.linked);
    // Keyframes from here on, with the time they came.
    std::vector<gint64> keyframes;
    const auto noteKeyframes = [&](GstSample* sample) {
        if (!GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(sample), GST_BUFFER_FLAG_DELTA_UNIT))
            keyframes.push_back(g_get_monotonic_time());
    };
    run.pullFor(kConvergeForMs + 300, noteKeyframes); // the first picture and its refreshes
    keyframes.clear();
    for (int i = 0; i < 5; ++i)
        run.askKeyframe();
    for (int i = 0; i < 100 && keyframes.size() < 2; ++i)
        run.pullFor(100, noteKeyframes);
    ASSERT_EQ(keyframes.size(), 2u) << "the first request at once, the others as one held back";
    EXPECT_GE(keyframes[1] - keyframes[0], gint64(kKeyframeGapMs - 50) * 1000);
}

// Blocks painted one after another while the source hands out its reused buffers to x264 and the
// pictures are decoded again: every decoded frame shows the blocks painted so far and none missing
// in between (a buffer that missed a change would bring an earlier block back to black), and the
// last shows them all.
TEST(ChangeSource, APicturePaintedInPiecesArrivesWholeThroughTheEncoder)
{
    constexpr int kBlocks = 8, kBlock = 64;
    Painter painter;
    painter.movePointer(kWidth - 4, kHeight - 4);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = makeChangeSource({"", {0, 0, kWidth, kHeight}, 60});
    GstElement* encoder = gst_element_factory_make("x264enc", nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
    GstElement* decoder = gst_element_factory_make("avdec_h264", nullptr);
    ASSERT_TRUE(encoder && decoder);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, encoder, decoder, sink, nullptr);
    ASSERT_TRUE(gst_element_link_many(source, encoder, decoder, sink, nullptr));
    followEncoder(source, encoder);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    // How many blocks, counted from the first, a decoded frame shows; -1 when one is missing between.
    const auto blocksShown = [&](GstSample* sample) {
        GstVideoInfo info;
        gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
            return -2;
        const auto* y = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        int shown = 0;
        bool gap = false;
        for (int b = 0; b < kBlocks; ++b) {
            const int x = 8 + (b % 4) * (kBlock + 90) + kBlock / 2, yy = 40 + (b / 4) * (kBlock + 90) + kBlock / 2;
            const bool on = y[yy * stride + x] > 128;
            gap |= on && shown < b;
            if (on && shown == b)
                ++shown;
        }
        gst_video_frame_unmap(&frame);
        return gap ? -1 : shown;
    };
    int last = 0, frames = 0;
    bool ordered = true;
    const auto take = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until)
            if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_MSECOND)) {
                const int shown = blocksShown(sample);
                gst_sample_unref(sample);
                ++frames;
                ordered &= shown >= last;
                last = std::max(last, shown);
            }
    };
    take(300); // the first picture
    for (int b = 0; b < kBlocks; ++b) {
        painter.fill(0xffffff, 8 + (b % 4) * (kBlock + 90), 40 + (b / 4) * (kBlock + 90), kBlock, kBlock);
        take(40); // a frame or two per block: the buffers go round while the picture grows
    }
    for (int i = 0; i < 100 && last < kBlocks; ++i)
        take(50);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    EXPECT_GT(frames, kBlocks / 2);
    EXPECT_TRUE(ordered) << "a decoded frame lost a block painted before it";
    EXPECT_EQ(last, kBlocks) << "the last picture shows every block";
}

// The sending chain as a connection builds it behind the source, on a striped screen; the encoded
// frames' sizes and whether each is a keyframe are recorded, the RTP packets dropped.
class ConvergingChain {
public:
    ConvergingChain()
    {
        for (int x = 0; x < kWidth; x += 40)
            painter.fill(0x808080 + unsigned(x), x, 0, 20, kHeight);
        painter.movePointer(10, 10);
        const CodecSpec* codec = sendableCodec("H264");
        if (!codec)
            return;
        pipeline = gst_pipeline_new(nullptr);
        GstElement* source = makeChangeSource({"", {0, 0, kWidth, kHeight}, 60});
        const EncoderChain chain = makeEncoderChain(*codec, 96, kWidth, kHeight, 60);
        encoder = chain.encoder;
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, chain.bin, sink, nullptr);
        linked = gst_element_link_many(source, chain.bin, sink, nullptr);
        followEncoder(source, encoder);
        GstPad* encoded = gst_element_get_static_pad(encoder, "src");
        gst_pad_add_probe(
            encoded, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                auto& self = *static_cast<ConvergingChain*>(data);
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                std::lock_guard lock(self.mutex);
                self.sizes.push_back(gst_buffer_get_size(buffer));
                self.keyframes.push_back(!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT));
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        gst_object_unref(encoded);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    ~ConvergingChain()
    {
        if (!pipeline)
            return;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    // Waits until the picture has converged, by the source's own rule: the last kSmallRefreshesToConverge
    // frames encoded to next to nothing. The source takes its next converging refresh only once the encoder
    // has made the last one, so none is under way then; a quiet spell would not tell (an encoder on a loaded
    // machine can take longer than any spell between two refreshes).
    bool waitUntilConverged()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (converged())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // between polls
        }
        return converged();
    }
    bool converged(std::size_t from = 0)
    {
        std::lock_guard lock(mutex);
        if (sizes.size() < from + 1 + kSmallRefreshesToConverge)
            return false; // the first picture and its refreshes
        for (std::size_t i = sizes.size() - kSmallRefreshesToConverge; i < sizes.size(); ++i)
            if (sizes[i] > encoderEntry("x264enc")->stillFrameBytes(kWidth, kHeight))
                return false;
        return true;
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return sizes.size();
    }
    // As the connection asks after a PLI or FIR: the event goes into the encoder's output.
    void askKeyframe()
    {
        GstPad* src = gst_element_get_static_pad(encoder, "src");
        gst_pad_send_event(src, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(src);
    }
    Painter painter;
    GstElement* pipeline = nullptr;
    GstElement* encoder = nullptr;
    bool linked = false;
    std::mutex mutex;
    std::vector<std::size_t> sizes;
    std::vector<bool> keyframes;
};

// After a change the refreshes of the unchanged picture let the encoder sharpen it; once a few in a
// row encode to next to nothing the picture has converged and they stop, well before the
// converging time is up.
TEST(ChangeSource, RefreshesStopOnceTheEncoderHasConverged)
{
    ConvergingChain run;
    ASSERT_TRUE(run.linked);
    ASSERT_TRUE(run.waitUntilConverged()) << "the last refreshes were all but skipped";
    std::lock_guard lock(run.mutex);
    // Refreshing at 60 a second for the whole converging time would give kConvergeForMs * 60 / 1000.
    EXPECT_LT(run.sizes.size(), std::size_t(kConvergeForMs * 60 / 1000 / 2));
}

// A keyframe is coded afresh, at what the rate ceiling allows: the refreshes start again after it
// and stop once the picture has converged again, instead of sharpening it one refresh every few
// seconds.
TEST(ChangeSource, AKeyframeStartsTheRefreshesAgain)
{
    ConvergingChain run;
    ASSERT_TRUE(run.linked);
    ASSERT_TRUE(run.waitUntilConverged());
    const std::size_t before = run.count();
    run.askKeyframe();
    // The keyframe, then refreshes until the picture has converged again.
    const auto keyframeAfter = [&] {
        std::lock_guard lock(run.mutex);
        const auto first = std::find(run.keyframes.begin() + long(before), run.keyframes.end(), true);
        return first == run.keyframes.end() ? std::optional<std::size_t>() : std::size_t(first - run.keyframes.begin());
    };
    std::optional<std::size_t> keyframe;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(keyframe = keyframeAfter()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // between polls
    ASSERT_TRUE(keyframe) << "no keyframe after the request";
    // A still screen's rare refresh may already have been under way when the request came: it goes first.
    EXPECT_LE(*keyframe - before, 1u) << "the keyframe comes at once";
    EXPECT_TRUE(run.waitUntilConverged());
    EXPECT_TRUE(run.converged(*keyframe)) << "refreshes follow the keyframe at once and stop once it has converged";
}

} // namespace
} // namespace nevlor::rtc::internal

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
