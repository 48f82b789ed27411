// When the viewing side asks for a keyframe: paced by the round trip, repeated until one comes.
#include <gtest/gtest.h>

#include <vector>

#include "rtc/internal/keyframe_requests.h"

namespace nevlor::rtc::internal {
namespace {

constexpr std::int64_t kStart = 5'000'000;

struct Path {
    const char* name;
    std::int64_t roundTripUs; // as measured; 0: not yet
    std::int64_t expectedSpacingUs;
};

const std::vector<Path> kPaths = {
    {"not measured yet", 0, 300'000},
    {"loopback", 300, 100'600},
    {"40 ms", 40'000, 180'000},
    {"a full 500 ms queue", 500'000, 1'100'000},
    {"absurd (60 s)", 60'000'000, 2'100'000},
};

TEST(KeyframeRequests, ALossBurstAsksOnceAtOnceAndThenAtMostOncePerSpacing)
{
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        EXPECT_EQ(KeyframeRequests::spacingUs(path.roundTripUs), path.expectedSpacingUs);
        // The depayloader asks on every lost packet: 100 a second for 3 s.
        KeyframeRequests requests;
        std::vector<std::int64_t> sent;
        for (std::int64_t at = kStart; at < kStart + 3'000'000; at += 10'000)
            if (requests.ask(at, path.roundTripUs))
                sent.push_back(at);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), kStart);
        for (std::size_t i = 1; i < sent.size(); ++i)
            EXPECT_GE(sent[i] - sent[i - 1], path.expectedSpacingUs);
        EXPECT_LE(sent.size(), std::size_t(3'000'000 / path.expectedSpacingUs + 1));
    }
}

// The request (or its keyframe) is lost and the path then loses nothing: the depayloader never asks
// again, yet the picture must come back while packets arrive.
TEST(KeyframeRequests, AnUnansweredRequestIsRepeatedUntilAKeyframeComes)
{
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        KeyframeRequests requests;
        ASSERT_TRUE(requests.ask(kStart, path.roundTripUs));
        const std::int64_t repeatUs = path.expectedSpacingUs + KeyframeRequests::kRepairUs;
        std::vector<std::int64_t> repeats;
        std::int64_t at = kStart;
        for (; repeats.size() < 3; at += 5'000) // a packet every 5 ms
            if (requests.askAgain(at, path.roundTripUs))
                repeats.push_back(at);
        EXPECT_GE(repeats[0] - kStart, repeatUs);
        EXPECT_LT(repeats[0] - kStart, repeatUs + 5'000);
        EXPECT_GE(repeats[2] - repeats[1], repeatUs);
        EXPECT_LT(repeats[2] - repeats[1], repeatUs + 5'000);
        // The keyframe arrives: no more requests, however long packets keep coming.
        requests.keyframeArrived();
        for (std::int64_t end = at + 10'000'000; at < end; at += 5'000)
            ASSERT_FALSE(requests.askAgain(at, path.roundTripUs));
    }
}

TEST(KeyframeRequests, OnAPathOfUpTo300MsTheRequestIsRepeatedWithinASecond)
{
    // Whole again within a second of a burst's end needs a second try inside it.
    for (const std::int64_t rtt : {0, 1'000, 20'000, 100'000, 300'000}) {
        KeyframeRequests requests;
        ASSERT_TRUE(requests.ask(kStart, rtt));
        EXPECT_TRUE(requests.askAgain(kStart + 900'000, rtt)) << rtt;
    }
}

TEST(KeyframeRequests, APacedRequestIsNotForgotten)
{
    // A second loss right after the first request, then the keyframe that answers the first is lost
    // too: the held request goes out when due.
    KeyframeRequests requests;
    ASSERT_TRUE(requests.ask(kStart, 40'000));
    requests.keyframeArrived();
    EXPECT_FALSE(requests.ask(kStart + 20'000, 40'000));
    EXPECT_TRUE(requests.waiting());
    EXPECT_FALSE(requests.askAgain(kStart + 180'000, 40'000));
    EXPECT_TRUE(requests.askAgain(kStart + 380'000, 40'000));
}

TEST(KeyframeRequests, NothingIsAskedWithoutAWaitAndAClockThatGoesBackAsks)
{
    KeyframeRequests requests;
    for (std::int64_t at = kStart; at < kStart + 2'000'000; at += 10'000)
        ASSERT_FALSE(requests.askAgain(at, 40'000));
    ASSERT_TRUE(requests.ask(kStart, 40'000));
    EXPECT_TRUE(requests.ask(kStart - 1'000'000, 40'000));
    EXPECT_TRUE(requests.askAgain(kStart - 2'000'000, 40'000));
}

} // namespace
} // namespace nevlor::rtc::internal
