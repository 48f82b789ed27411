// The rate controller on recorded feedback: receiver reports every 250 ms with the loss fraction
// and the round trip, as a sender sees them on a link that loses, queues or widens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "rtc/rate/rate_controller.h"

namespace nevlor::rtc::internal {
namespace {

constexpr std::int64_t kReportUs = 250'000;

struct Recording {
    RateController controller{{150, 8000, 2500}};
    std::int64_t nowUs = 0;
    std::int64_t sequence = 0;
    std::vector<std::string> reasons;

    // One report: loss, round trip in ms, and a sender that fills its target (or sends `sent`).
    void report(double loss, double rttMs, double sent = -1)
    {
        nowUs += kReportUs;
        sequence += 100;
        RateFeedback f;
        f.atUs = nowUs;
        f.lossFraction = loss;
        f.highestSequence = sequence;
        f.rttUs = std::int64_t(rttMs * 1000);
        f.sentKbps = sent >= 0 ? sent : controller.targetKbps();
        if (controller.onFeedback(f))
            reasons.push_back(controller.reason());
    }
    void for_(double seconds, double loss, double rttMs, double sent = -1)
    {
        for (int i = 0; i < int(seconds * 1e6 / kReportUs); ++i)
            report(loss, rttMs, sent);
    }
    int target() const { return controller.targetKbps(); }
};

TEST(RateController, StartsAtItsStartRateWithinTheLimits)
{
    EXPECT_EQ(RateController({150, 8000, 2500}).targetKbps(), 2500);
    EXPECT_EQ(RateController({150, 1000, 2500}).targetKbps(), 1000);
    EXPECT_EQ(RateController({300, 8000, 100}).targetKbps(), 300);
    EXPECT_EQ(RateController({150, 8000, 2500}).reason(), "start");
}

TEST(RateController, BacksOffWithinASecondOfALossBurstAndThenHolds)
{
    Recording r;
    r.for_(2, 0, 40);
    const int before = r.target();
    r.for_(1, 0.3, 40); // 30 % loss for a second
    EXPECT_LT(r.target(), before * 0.75);
    EXPECT_EQ(r.controller.reason(), "loss");
    // A little loss: once the burst's reports have passed, neither up nor down.
    r.for_(0.5, 0.03, 40);
    const int after = r.target();
    r.for_(1.5, 0.03, 40);
    EXPECT_EQ(r.target(), after);
}

TEST(RateController, BacksOffWithinASecondWhenTheRoundTripKeepsGrowing)
{
    Recording r;
    r.for_(3, 0, 40);
    const int before = r.target();
    // A queue builds at the bottleneck: 40 ms more every report.
    double rtt = 40;
    for (int i = 0; i < 4; ++i)
        r.report(0, rtt += 40);
    EXPECT_LT(r.target(), before);
    EXPECT_EQ(r.controller.reason(), "delay");
}

TEST(RateController, AHighButSteadyRoundTripIsNoCongestion)
{
    Recording r;
    r.for_(5, 0, 300); // a far peer: long, but no queue
    EXPECT_GT(r.target(), 2500);
}

TEST(RateController, ProbesUpCarefullyAndRecoversWhenTheLinkWidens)
{
    Recording r;
    r.for_(1, 0, 40);
    // A 1 Mbit/s link: loss whenever the rate is above it.
    for (int i = 0; i < 40; ++i)
        r.report(r.target() > 1000 ? 0.25 : 0.0, 40);
    EXPECT_LT(r.target(), 1400);
    EXPECT_GT(r.target(), 400);
    // Right after backing off it grows slowly near where the path gave way.
    const int settled = r.target();
    // The link widens to 4 Mbit/s.
    for (int i = 0; i < 28; ++i)
        r.report(r.target() > 4000 ? 0.25 : 0.0, 40);
    EXPECT_GE(r.target(), 3000) << "within 7 s of the link widening";
    EXPECT_GT(r.target(), settled);
    EXPECT_EQ(r.reasons.back() == "probe" || r.reasons.back() == "loss", true);
}

// A queue that has not drained yet when the target reached the floor keeps showing as delay; that
// must not move the point where the path gave way down to the floor, or the next probe would rush
// past the real rate at the fast growth.
TEST(RateController, DelayAtTheFloorKeepsTheProbeCarefulNearWhereThePathGaveWay)
{
    Recording r;
    r.controller = RateController({600, 8000, 1000});
    r.for_(2, 0, 40);
    // A queue that keeps growing: back-offs down to the floor, and more delay while it drains.
    double rtt = 240;
    for (int i = 0; i < 40; ++i)
        r.report(0, rtt += 10);
    EXPECT_EQ(r.target(), 600);
    r.for_(3, 0, 40); // drained
    // Growing again, but near where the path gave way (about 700 kbit/s): 10 % a second, not 50 %.
    EXPECT_GT(r.target(), 600);
    EXPECT_LT(r.target(), 800);
}

TEST(RateController, AStillScreenDoesNotRaiseTheTargetItNeverUses)
{
    Recording r;
    r.for_(10, 0, 40, 5); // 5 kbit/s sent
    EXPECT_EQ(r.target(), 2500);
}

// A bottleneck with a drop-tail queue, as the sender sees it through its reports: what it sends
// beyond the link's rate queues up (the round trip grows by the queue's length), and what overflows
// the queue is lost. Reports come four times a second, each telling the loss since the last one and
// the round trip of the moment.
struct Path {
    double kbps;
    double baseRttMs;
    double queueLimitMs;
    double queuedKbit = 0;
    // Loss that comes with the path whatever the rate (each packet lost with this chance), and a
    // policer: what is sent above `policerKbps` is dropped at once, without a queue.
    double randomLoss = 0;
    double policerKbps = 0;
    std::mt19937 random{24};

    double queueMs() const { return queuedKbit / kbps * 1000.0; }
    // `sentKbps` for `seconds`: the fraction of it lost.
    double carry(double sentKbps, double seconds)
    {
        const double in = sentKbps * seconds;
        queuedKbit = std::max(0.0, queuedKbit + in - kbps * seconds);
        const double limit = kbps * queueLimitMs / 1000.0;
        const double dropped = std::max(0.0, queuedKbit - limit);
        queuedKbit -= dropped;
        return in > 0 ? dropped / in : 0;
    }
};

struct PathRun {
    RateController controller;
    Path path;
    std::int64_t nowUs = 0;
    std::int64_t sequence = 0;
    double lostKbit = 0, sentKbit = 0;
    std::vector<double> queueMs; // at each report

    // `seconds` of a sender that fills its target up to what the picture needs.
    void for_(double seconds, double needKbps = 1e9)
    {
        constexpr double step = 0.25;
        for (int i = 0; i < int(seconds / step + 0.5); ++i) {
            const double sent = std::min<double>(controller.targetKbps(), needKbps);
            double loss = path.carry(sent, step);
            if (path.policerKbps > 0 && sent > path.policerKbps)
                loss = 1 - (1 - loss) * path.policerKbps / sent;
            // 1200-byte packets, of which each is lost at random on top.
            const int packets = std::max(1, int(sent * step / 9.6));
            if (path.randomLoss > 0) {
                std::binomial_distribution<int> lost(packets, path.randomLoss);
                loss = std::min(1.0, loss + double(lost(path.random)) / packets);
            }
            lostKbit += loss * sent * step;
            sentKbit += sent * step;
            nowUs += std::int64_t(step * 1e6);
            sequence += packets;
            RateFeedback f;
            f.atUs = nowUs;
            f.lossFraction = loss;
            f.highestSequence = sequence;
            f.rttUs = std::int64_t((path.baseRttMs + path.queueMs()) * 1000);
            f.sentKbps = sent;
            controller.onFeedback(f);
            queueMs.push_back(path.queueMs());
        }
    }
    void measureFromHere()
    {
        lostKbit = sentKbit = 0;
        queueMs.clear();
    }
    double lossFraction() const { return sentKbit > 0 ? lostKbit / sentKbit : 0; }
    double queueP90() const
    {
        std::vector<double> sorted = queueMs;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() * 9 / 10];
    }
};

// The careful start: from below the link, the target finds the link's rate within a few seconds and
// then holds a short queue with next to no loss, whatever the link; the limits are a 1080p screen's.
TEST(RateController, FindsTheLinkFromACarefulStartAndKeepsItsQueueShort)
{
    struct Case {
        const char* what;
        Path path;
        double needKbps;          // what the picture needs at most
        double lowKbps, highKbps; // where the target stays after the first 5 s
    };
    const std::vector<Case> cases = {
        {"1 Mbit/s, 40 ms, 500 ms of queue", {1000, 40, 500}, 1e9, 600, 1150},
        {"1 Mbit/s, 40 ms, 100 ms of queue", {1000, 40, 100}, 1e9, 600, 1150},
        {"4 Mbit/s, 20 ms, 500 ms of queue", {4000, 20, 500}, 1e9, 2500, 4600},
        {"2.5 Mbit/s, 80 ms, 300 ms of queue", {2500, 80, 300}, 1e9, 1500, 2900},
        {"a wide path and a picture that needs 1.2 Mbit/s", {50000, 10, 500}, 1200, 2400, 6200},
    };
    for (const auto& c : cases) {
        PathRun run{RateController({600, 6200, 800}), c.path};
        run.for_(5, c.needKbps);
        run.measureFromHere();
        double low = 1e9, high = 0;
        for (int i = 0; i < 30 * 4; ++i) {
            run.for_(0.25, c.needKbps);
            low = std::min<double>(low, run.controller.targetKbps());
            high = std::max<double>(high, run.controller.targetKbps());
        }
        EXPECT_GE(low, c.lowKbps) << c.what;
        EXPECT_LE(high, c.highKbps) << c.what;
        EXPECT_LT(run.queueP90(), 120) << c.what;
        EXPECT_LT(run.lossFraction(), 0.02) << c.what;
    }
}

// On a narrow link each frame sits in the queue for up to one frame interval even when the rate fits
// (it leaves the encoder at once): round trips that jump by that much, in any phase, are no congestion.
TEST(RateController, TheQueueOfOneFrameOnANarrowLinkIsNoCongestion)
{
    RateController controller({600, 6200, 800});
    const double frameMs = 50; // 20 frames a second
    const double phases[] = {0, 45, 20, 35, 5, 50, 10, 40};
    std::int64_t now = 0;
    for (int i = 0; i < 30 * 4; ++i) {
        RateFeedback f;
        f.atUs = now += 250'000;
        f.lossFraction = 0;
        f.highestSequence = i;
        f.rttUs = std::int64_t((40 + phases[i % 8]) * 1000);
        f.sentKbps = std::min(controller.targetKbps(), 700); // what the picture needs
        f.frameIntervalMs = frameMs;
        controller.onFeedback(f);
        ASSERT_NE(controller.reason(), "delay") << "after " << i / 4.0 << " s";
    }
}

// The link widens from 1 to 4 Mbit/s: within 5 s the target reaches what 60 frames a second of
// 1080p motion need (2.5 Mbit/s), and the queue of the narrow link does not linger.
TEST(RateController, ReachesTheWiderLinkWithinFiveSeconds)
{
    PathRun run{RateController({600, 6200, 800}), {1000, 40, 500}};
    run.for_(40);
    run.path.kbps = 4000;
    run.path.queuedKbit = std::min(run.path.queuedKbit, 4000 * 0.5);
    run.for_(5);
    EXPECT_GE(run.controller.targetKbps(), 2500);
    run.measureFromHere();
    run.for_(20);
    EXPECT_LT(run.queueP90(), 120);
    EXPECT_LT(run.lossFraction(), 0.02);
}

// Random loss of a few percent, which retransmission repairs, is no congestion: the target finds the
// link and holds there, and the queue stays short.
TEST(RateController, RandomLossOfAFewPercentHoldsTheRateAtTheLink)
{
    struct Case {
        const char* what;
        Path path;
        // Where the target stays after the first 20 s: near the link, 1.4 times it for a probe at most
        // (a burst of random loss now and then backs off, and the probe comes back).
        double lowKbps, highKbps;
    };
    const std::vector<Case> cases = {
        {"4 Mbit/s, 40 ms, 0.5 % loss", {4000, 40, 500, 0, 0.005}, 2400, 5600},
        {"4 Mbit/s, 40 ms, 2 % loss", {4000, 40, 500, 0, 0.02}, 2400, 5600},
        {"4 Mbit/s, 40 ms, 5 % loss", {4000, 40, 500, 0, 0.05}, 2400, 5600},
        {"1 Mbit/s, 40 ms, 2 % loss", {1000, 40, 500, 0, 0.02}, 600, 1400},
        {"1 Mbit/s, 40 ms, 5 % loss", {1000, 40, 500, 0, 0.05}, 600, 1400},
        {"20 Mbit/s, 10 ms, 1 % loss", {20000, 10, 200, 0, 0.01}, 6000, 6200},
    };
    for (const auto& c : cases) {
        PathRun run{RateController({600, 6200, 800}), c.path};
        run.for_(20);
        run.measureFromHere();
        double low = 1e9, high = 0;
        for (int i = 0; i < 30 * 4; ++i) {
            run.for_(0.25);
            low = std::min<double>(low, run.controller.targetKbps());
            high = std::max<double>(high, run.controller.targetKbps());
        }
        EXPECT_GE(low, c.lowKbps) << c.what;
        EXPECT_LE(high, c.highKbps) << c.what;
        EXPECT_LT(run.queueP90(), 120) << c.what;
        EXPECT_NEAR(run.controller.usualLoss(), c.path.randomLoss, 0.02) << c.what;
    }
}

// Loss that grows with the rate is congestion, also on top of random loss and without a queue that
// would show it (a policer): the target backs off to the policed rate and stays near it.
TEST(RateController, LossThatGrowsWithTheRateBacksOff)
{
    struct Case {
        const char* what;
        Path path;
    };
    const std::vector<Case> cases = {
        {"a 2 Mbit/s policer", {50000, 40, 500, 0, 0, 2000}},
        {"a 2 Mbit/s policer and 3 % random loss", {50000, 40, 500, 0, 0.03, 2000}},
        {"a 1 Mbit/s drop-tail queue of 100 ms and 3 % random loss", {1000, 40, 100, 0, 0.03}},
    };
    for (const auto& c : cases) {
        const double link = c.path.policerKbps > 0 ? c.path.policerKbps : c.path.kbps;
        PathRun run{RateController({600, 6200, 800}), c.path};
        run.for_(20);
        run.measureFromHere();
        double high = 0, low = 1e9;
        int lossBackOffs = 0;
        std::string reason = run.controller.reason();
        for (int i = 0; i < 30 * 4; ++i) {
            const int before = run.controller.targetKbps();
            run.for_(0.25);
            lossBackOffs += run.controller.targetKbps() < before && run.controller.reason() == "loss";
            high = std::max<double>(high, run.controller.targetKbps());
            low = std::min<double>(low, run.controller.targetKbps());
        }
        EXPECT_LE(high, 1.3 * link) << c.what;
        EXPECT_GE(low, std::max(600.0, 0.5 * link)) << c.what;
        EXPECT_GE(lossBackOffs, 1) << c.what << ": the path kept pushing back, so did the target";
        EXPECT_LT(run.lossFraction(), c.path.randomLoss + 0.06) << c.what;
    }
}

TEST(RateController, BadFeedbackStaysWithinFloorAndCeilingAndNeverCrashes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::optional<double> loss;
        std::optional<std::int64_t> rttUs;
        std::optional<double> sent;
        std::int64_t stepUs;
    };
    const std::vector<Case> cases = {
        {"loss over 1", 7.5, 40'000, 2000, 250'000},
        {"negative loss", -3, 40'000, 2000, 250'000},
        {"not a number", nan, 40'000, nan, 250'000},
        {"infinite", inf, std::numeric_limits<std::int64_t>::max(), inf, 250'000},
        {"negative round trip", 0.0, -5'000'000, -10, 250'000},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, 250'000},
        {"time going backwards", 0.0, 40'000, 2000, -1'000'000},
        {"all at once", 0.0, 40'000, 2000, 0},
    };
    for (const auto& c : cases) {
        RateController controller({150, 8000, 2500});
        std::int64_t now = 10'000'000;
        for (int i = 0; i < 200; ++i) {
            RateFeedback f;
            f.atUs = now += c.stepUs;
            f.lossFraction = c.loss;
            f.rttUs = c.rttUs;
            f.sentKbps = c.sent;
            f.highestSequence = i;
            controller.onFeedback(f);
            ASSERT_GE(controller.targetKbps(), 150) << c.what;
            ASSERT_LE(controller.targetKbps(), 8000) << c.what;
        }
    }
    // Loss that never ends drives it to the floor and no further.
    Recording r;
    r.for_(30, 1.0, 40);
    EXPECT_EQ(r.target(), 150);
    // A link that never pushes back brings it to the ceiling and no further.
    Recording wide;
    wide.for_(60, 0, 40);
    EXPECT_EQ(wide.target(), 8000);
}

TEST(RateController, DuplicatedAndReorderedReportsAreCountedOnce)
{
    RateController controller({150, 8000, 2500});
    RateFeedback burst;
    burst.atUs = 1'000'000;
    burst.lossFraction = 0.5;
    burst.highestSequence = 1000;
    controller.onFeedback(burst);
    const int once = controller.targetKbps();
    EXPECT_EQ(once, 1250); // the start's first back-off: half

    // The same report again, and an older one, half a second later: no second back-off.
    burst.atUs = 1'500'000;
    EXPECT_FALSE(controller.onFeedback(burst));
    burst.highestSequence = 900;
    EXPECT_FALSE(controller.onFeedback(burst));
    EXPECT_EQ(controller.targetKbps(), once);
}

} // namespace
} // namespace nevlor::rtc::internal
