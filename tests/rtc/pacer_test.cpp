// The pacer on recorded sequences of packets: when each one may leave.
#include <gtest/gtest.h>

#include <vector>

#include "rtc/rate/pacer.h"

namespace nevlor::rtc::internal {
namespace {

// Packets of 1200 bytes ready at `readyUs`, released one after the other as the pacer says: when the
// last one leaves, relative to the first one's readiness.
struct Released {
    std::int64_t lastUs = 0;
    std::int64_t heldUs = 0; // the longest wait of any one packet
};

Released release(Pacer& pacer, const std::vector<std::int64_t>& readyUs)
{
    Released result;
    std::int64_t clock = 0;
    for (std::int64_t ready : readyUs) {
        clock = std::max(clock, ready); // the sender blocks while a packet waits
        const std::int64_t wait = pacer.delayUs(clock, 1200);
        result.heldUs = std::max(result.heldUs, wait);
        clock += wait;
        result.lastUs = clock - readyUs.front();
    }
    return result;
}

std::vector<std::int64_t> burst(int packets, std::int64_t atUs = 0) { return std::vector<std::int64_t>(packets, atUs); }

TEST(Pacer, SpreadsABurstAtOneAndAHalfTimesTheTargetAndLetsSmallFramesThrough)
{
    struct Case {
        const char* what;
        int targetKbps;
        std::vector<std::int64_t> readyUs;
        std::int64_t lastLowUs, lastHighUs; // when the last packet leaves
    };
    // 1 Mbit/s: 1.5 Mbit/s of pace is 6.4 ms a packet, and the burst is 4 packets (10 ms of the pace
    // would be 1875 bytes). 6 Mbit/s: 1.07 ms a packet, the burst 10 ms (9.4 packets).
    const std::vector<Case> cases = {
        {"a 1 Mbit/s keyframe of 20 packets", 1000, burst(20), 15 * 6400 - 100, 16 * 6400 + 100},
        {"a 1 Mbit/s frame of 3 packets", 1000, burst(3), 0, 0},
        {"a 6 Mbit/s keyframe of 50 packets", 6000, burst(50), 40 * 1067, 41 * 1067},
        {"a 6 Mbit/s frame of 4 packets", 6000, burst(4), 0, 0},
        {"a 1 Mbit/s stream at the pace", 1000,
         [] {
             std::vector<std::int64_t> v;
             for (int i = 0; i < 40; ++i)
                 v.push_back(i * 9600); // 1200 bytes every 9.6 ms: exactly 1 Mbit/s
             return v;
         }(),
         39 * 9600, 39 * 9600},
    };
    for (const auto& c : cases) {
        Pacer pacer;
        pacer.setTargetKbps(c.targetKbps);
        const Released r = release(pacer, c.readyUs);
        EXPECT_GE(r.lastUs, c.lastLowUs) << c.what;
        EXPECT_LE(r.lastUs, c.lastHighUs) << c.what;
    }
}

TEST(Pacer, IdleTimeEarnsOneBurstAndNoMore)
{
    Pacer pacer;
    pacer.setTargetKbps(1000);
    release(pacer, burst(20));
    // Ten seconds later, a second keyframe: spread the same way, not let through on saved-up credit.
    const Released later = release(pacer, burst(20, 10'000'000));
    EXPECT_GE(later.lastUs, 15 * 6400 - 100);
}

TEST(Pacer, NoTargetNoPaceAndABacklogTooLongIsLetGo)
{
    Pacer unpaced;
    EXPECT_EQ(release(unpaced, burst(100)).lastUs, 0);
    // 300 packets at 100 kbit/s would wait 19 s: no packet waits more than the limit.
    Pacer narrow;
    narrow.setTargetKbps(100);
    EXPECT_LE(release(narrow, burst(300)).heldUs, Pacer::kMaxDelayUs);
    narrow.setTargetKbps(0);
    EXPECT_EQ(narrow.delayUs(0, 1200), 0);
}

TEST(Pacer, TheFirstKeyframeLeavesAtOnceAndOnlyIt)
{
    // The start's 800 kbit/s: a keyframe of 200 ms of it is about 17 packets. What was sent before
    // the connection came up leaves no backlog either.
    Pacer pacer;
    pacer.setTargetKbps(800);
    release(pacer, burst(40));
    pacer.letThrough(17 * 1200);
    EXPECT_EQ(release(pacer, burst(17, 1'000)).lastUs, 0);
    // The frames after it, and the next keyframe, are paced again.
    const Released next = release(pacer, burst(17, 2'000));
    EXPECT_GE(next.lastUs, 12 * 8000);
}

} // namespace
} // namespace nevlor::rtc::internal
