// The budget in front of the retransmissions: what a peer's requests may cost the sender.
#include <gtest/gtest.h>

#include "rtc/internal/retransmission_budget.h"

namespace nevlor::rtc::internal {
namespace {

using Budget = RetransmissionBudget;

TEST(RetransmissionBudget, AnswersEachLostPacketOfAnOrdinaryLoss)
{
    // 5 % of 300 packets a second asked for, each once and again a round trip (40 ms) later.
    Budget budget;
    int admitted = 0, asked = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::int64_t at = 1'000'000 + i * 3333;
        if (i % 20 == 0) {
            admitted += budget.admit(std::uint16_t(i), at);
            admitted += budget.admit(std::uint16_t(i), at + 40'000);
            asked += 2;
        }
    }
    EXPECT_EQ(admitted, asked);
}

TEST(RetransmissionBudget, RepeatsWithinTheWindowAreAnsweredOnce)
{
    Budget budget;
    EXPECT_TRUE(budget.admit(7, 1'000'000));
    EXPECT_FALSE(budget.admit(7, 1'000'000 + Budget::kRepeatUs / 2));
    EXPECT_TRUE(budget.admit(7, 1'000'000 + Budget::kRepeatUs));
    // The same slot of the table for another packet is no repeat.
    EXPECT_TRUE(budget.admit(7 + 1024, 1'000'000 + Budget::kRepeatUs));
}

TEST(RetransmissionBudget, AFloodCostsAtMostTheBurstAndTheRate)
{
    // A peer asking for every sequence number, 10,000 requests a second for 10 s, at absurd times too.
    Budget budget;
    int admitted = 0;
    for (int i = 0; i < 100'000; ++i)
        admitted += budget.admit(std::uint16_t(i * 7), 5'000'000 + std::int64_t(i) * 100);
    EXPECT_LE(admitted, int(Budget::kBurst + Budget::kPerSecond * 10) + 1);
    EXPECT_GE(admitted, int(Budget::kPerSecond * 10) - 1);
    // Time going backwards (a clock step) grants nothing.
    Budget back;
    int early = 0;
    for (int i = 0; i < 1000; ++i)
        early += back.admit(std::uint16_t(i), 10'000'000 - std::int64_t(i) * 1000);
    EXPECT_LE(early, int(Budget::kBurst));
}

} // namespace
} // namespace nevlor::rtc::internal
