// The frame schedule on a clock stepped by hand: what a capture, an encoder and the rate control tell
// it, and which frames it lets through when.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rtc/rate/frame_schedule.h"

namespace nevlor::rtc::internal {
namespace {

using namespace std::chrono_literals;
using Clock = FrameSchedule::Clock;

struct Capture {
    Clock::time_point now = Clock::time_point() + 1000s;
    FrameSchedule schedule;
    int wakes = 0;

    explicit Capture(double maxFrameRate = 60, int width = 640, int height = 360)
        : schedule({width, height, maxFrameRate}, [this] { return now; })
    {
        schedule.setWake([this] { ++wakes; });
    }
    // Takes a frame if the schedule says so now; true when it did.
    bool tryTake(bool changed, bool onlyThePointer = false)
    {
        if (!schedule.next(changed, onlyThePointer).take)
            return false;
        last = schedule.begin();
        schedule.handedOn(last, changed && !onlyThePointer);
        return true;
    }
    // Steps the clock to when the schedule next wants to look, and takes the frame.
    Clock::duration waitAndTake(bool changed, bool onlyThePointer = false)
    {
        const Clock::time_point from = now;
        const FrameSchedule::Next next = schedule.next(changed, onlyThePointer);
        if (!next.take)
            now = next.wakeAt;
        EXPECT_TRUE(tryTake(changed, onlyThePointer));
        return now - from;
    }
    FrameSchedule::Frame last;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST(FrameSchedule, AChangeGoesAtOnceAndTheNextAfterAFrameInterval)
{
    Capture run(60);
    EXPECT_TRUE(run.tryTake(true)) << "the first frame goes at once";
    EXPECT_FALSE(run.tryTake(true)) << "a change right after waits";
    EXPECT_NEAR(ms(run.waitAndTake(true)), 1000.0 / 60, 0.01);
    run.schedule.setFrameRate(20);
    EXPECT_NEAR(ms(run.waitAndTake(true)), 50, 0.01);
    run.schedule.setFrameRate(500);
    EXPECT_NEAR(ms(run.waitAndTake(true)), 1000.0 / 60, 0.01) << "never above the capture's rate";
}

// The interval counts from when the last frame began: not from when it was handed on (a long capture
// would stretch it), nor from when it was due (a late frame would let the next one come early).
TEST(FrameSchedule, FramesBeginAtLeastAnIntervalApartHoweverLongTheyTakeOrLateTheyCome)
{
    Capture run(30);
    const Clock::duration interval = std::chrono::duration_cast<Clock::duration>(1s) / 30;
    ASSERT_TRUE(run.schedule.next(true, false).take);
    FrameSchedule::Frame frame = run.schedule.begin();
    const Clock::time_point began = run.now;
    run.now += 25ms; // the capture and conversion take most of the interval
    run.schedule.handedOn(frame, true);
    FrameSchedule::Next next = run.schedule.next(true, false);
    EXPECT_FALSE(next.take);
    EXPECT_EQ(next.wakeAt, began + interval);
    run.now = began + interval - 1us;
    EXPECT_FALSE(run.schedule.next(true, false).take);
    run.now = began + interval;
    EXPECT_TRUE(run.schedule.next(true, false).take);

    // This frame begins late (the machine was busy): the next waits a whole interval after it.
    run.now = began + interval + 20ms;
    frame = run.schedule.begin();
    run.schedule.handedOn(frame, true);
    const Clock::time_point late = run.now;
    for (const Clock::duration after : {Clock::duration(0), interval - 20ms, interval - 1us}) {
        run.now = late + after;
        EXPECT_FALSE(run.schedule.next(true, false).take) << ms(after) << " ms after the late frame";
        EXPECT_FALSE(run.schedule.next(true, true).take) << "the pointer alone either";
    }
    run.schedule.keyframeAsked();
    EXPECT_FALSE(run.schedule.next(true, false).take) << "a keyframe asked for waits for the interval too";
    run.now = late + interval;
    EXPECT_TRUE(run.schedule.next(true, false).take);
}

TEST(FrameSchedule, APointerAloneMovesAtMostThirtyTimesASecondUnlessAKeyframeIsAsked)
{
    Capture run(60);
    ASSERT_TRUE(run.tryTake(true));
    EXPECT_NEAR(ms(run.waitAndTake(true, true)), 1000.0 / kPointerFrameRate, 0.01);
    run.schedule.setFrameRate(10);
    EXPECT_NEAR(ms(run.waitAndTake(true, true)), 100, 0.01) << "the lower of the two caps";
    run.schedule.setFrameRate(60);
    run.schedule.keyframeAsked();
    EXPECT_NEAR(ms(run.waitAndTake(true, true)), 1000.0 / 60, 0.01);
    EXPECT_TRUE(run.last.keyframe);
}

TEST(FrameSchedule, KeyframesComeAtMostEveryGapAndNoneIsLost)
{
    Capture run(60);
    run.schedule.followEncoder(256);
    ASSERT_TRUE(run.tryTake(true));
    run.now += 10s;
    ASSERT_TRUE(run.tryTake(false)) << "a still screen's rare refresh";
    run.schedule.encoded(200);
    run.now += 1s;
    EXPECT_TRUE(run.schedule.keyframeRequested()) << "the first goes through";
    const int wakesBefore = run.wakes;
    EXPECT_TRUE(run.tryTake(false)) << "a still screen gives a frame for it at once";
    EXPECT_TRUE(run.last.keyframe);
    EXPECT_FALSE(run.last.askEncoder) << "the encoder was asked already";

    run.now += 100ms;
    EXPECT_FALSE(run.schedule.keyframeRequested()) << "too soon: held back";
    EXPECT_FALSE(run.schedule.keyframeRequested()) << "a second one adds nothing";
    EXPECT_GT(run.wakes, wakesBefore);
    const FrameSchedule::Next next = run.schedule.next(false, false);
    EXPECT_FALSE(next.take);
    EXPECT_LE(next.wakeAt, run.now + 400ms) << "woken when the gap has passed";
    run.now += 400ms;
    ASSERT_TRUE(run.tryTake(false));
    EXPECT_TRUE(run.last.keyframe);
    EXPECT_TRUE(run.last.askEncoder) << "the held one is made now, by the capture";
    run.schedule.encoded(30'000);
    run.waitAndTake(false);
    EXPECT_FALSE(run.last.keyframe || run.last.askEncoder) << "and only once";
}

// After a change, refreshes of the still picture follow each other as soon as the encoder has made the
// last, until a few in a row are as small as a skipped frame; then one every kRefreshStillMs.
TEST(FrameSchedule, AStillScreenIsRefreshedUntilTheEncoderHasConvergedThenRarely)
{
    Capture run(30);
    run.schedule.followEncoder(256);
    ASSERT_TRUE(run.tryTake(true));
    run.schedule.encoded(40'000);
    EXPECT_NEAR(ms(run.waitAndTake(false)), 1000.0 / 30, 0.01) << "the first refresh after a frame interval";
    EXPECT_EQ(run.schedule.next(false, false).wakeAt, run.now + std::chrono::milliseconds(kRefreshStillMs))
        << "no refresh before the encoder has made the last";
    const std::vector<std::size_t> sizes = {9000, 200, 100, 3000, 200, 200};
    for (std::size_t bytes : sizes) {
        run.schedule.encoded(bytes);
        EXPECT_NEAR(ms(run.waitAndTake(false)), 1000.0 / 30, 0.01) << "converging, after " << bytes;
    }
    run.schedule.encoded(200); // the third small one in a row
    EXPECT_NEAR(ms(run.waitAndTake(false)), kRefreshStillMs, 0.01) << "converged";
    run.schedule.encoded(200);
    EXPECT_NEAR(ms(run.waitAndTake(false)), kRefreshStillMs, 0.01);
    run.schedule.keyframeAsked();
    EXPECT_NEAR(ms(run.waitAndTake(false)), 1000.0 / 30, 0.01) << "a keyframe waits for the frame interval alone";
    run.schedule.encoded(30'000);
    EXPECT_NEAR(ms(run.waitAndTake(false)), 1000.0 / 30, 0.01) << "a keyframe converges again";
}

TEST(FrameSchedule, ConvergingStopsAfterAFewSecondsEvenIfTheEncoderNeverGetsSmall)
{
    Capture run(30);
    run.schedule.followEncoder(256);
    ASSERT_TRUE(run.tryTake(true));
    const Clock::time_point changed = run.now;
    while (run.now - changed < std::chrono::milliseconds(kConvergeForMs)) {
        run.schedule.encoded(5000);
        run.waitAndTake(false);
    }
    run.schedule.encoded(5000);
    EXPECT_NEAR(ms(run.waitAndTake(false)), kRefreshStillMs, 0.01);
}

TEST(FrameSchedule, WithoutAnEncoderFollowedRefreshesAreTimedAlone)
{
    Capture run(30);
    ASSERT_TRUE(run.tryTake(true));
    EXPECT_NEAR(ms(run.waitAndTake(false)), 1000.0 / 30, 0.01);
    EXPECT_NEAR(ms(run.waitAndTake(false)), 1000.0 / 30, 0.01) << "no wait for an encoder";
}

TEST(FrameSchedule, ARestartTakesTheFirstFrameAtOnce)
{
    Capture run(30);
    ASSERT_TRUE(run.tryTake(true));
    EXPECT_FALSE(run.tryTake(true));
    run.schedule.restart();
    EXPECT_TRUE(run.tryTake(false));
}

// The rate control's target sets the frame rate, unless the sender spends little of it; each change
// wakes the capture.
TEST(FrameSchedule, TheTargetSetsTheFrameRateUnlessTheSenderSpendsLittle)
{
    Capture run(60, 1920, 1080);
    EXPECT_EQ(run.schedule.frameRate(), 60);
    int wakes = run.wakes;
    EXPECT_EQ(run.schedule.followTarget(1000), 24);
    EXPECT_EQ(run.schedule.frameRate(), 24);
    EXPECT_NEAR(run.schedule.frameIntervalMs(), 1000.0 / 24, 1e-9);
    EXPECT_GT(run.wakes, wakes);
    wakes = run.wakes;
    EXPECT_EQ(run.schedule.followTarget(1000), 24);
    EXPECT_EQ(run.wakes, wakes) << "no change, no wake";
    run.schedule.noteSent(100, 1000);
    EXPECT_EQ(run.schedule.followTarget(1000), 60) << "small frames: every one is sent";
    run.schedule.noteSent(500, 1000);
    EXPECT_EQ(run.schedule.followTarget(1000), 60) << "between the bounds the last answer holds";
    run.schedule.noteSent(900, 1000);
    EXPECT_EQ(run.schedule.followTarget(150), kMinFrameRate);
}

TEST(FrameRate, FollowsTheTargetDownToAFewFramesASecond)
{
    EXPECT_EQ(frameRateFor(8000, 1920, 1080, 60), 60);
    EXPECT_EQ(frameRateFor(1000, 1920, 1080, 60), 24);
    EXPECT_EQ(frameRateFor(150, 1920, 1080, 60), kMinFrameRate);
    EXPECT_EQ(frameRateFor(150, 640, 360, 60), 32);
    EXPECT_EQ(frameRateFor(8000, 640, 360, 30), 30);
}

// A sender whose frames are small keeps every frame; one that uses its rate has them dropped. Between
// the bounds the last answer holds.
TEST(FrameRate, OnlyASenderThatUsesItsRateHasFramesDropped)
{
    struct Case {
        bool before;
        double sentKbps;
        bool after;
    };
    for (const Case& c :
         {Case{false, 30, true}, Case{false, 390, true}, Case{false, 500, false}, Case{true, 500, true},
          Case{true, 710, false}, Case{false, 950, false}, Case{true, -1, true}, Case{false, NAN, false}})
        EXPECT_EQ(spendsLittle(c.before, c.sentKbps, 1000), c.after) << c.before << " at " << c.sentKbps;
    EXPECT_FALSE(spendsLittle(false, 0, 0)) << "no target: nothing changes";
}

} // namespace
} // namespace nevlor::rtc::internal
