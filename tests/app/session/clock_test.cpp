#include "app/session/clock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nevlor;
using namespace std::chrono_literals;

TEST(VirtualClock, FiresTimersInDueOrderEachAtItsOwnTime)
{
    VirtualClock clock;
    std::vector<std::pair<std::string, int64_t>> fired;
    auto request = clock.singleShot(60s, [&] { fired.push_back({"request", clock.monotonicMs()}); });
    auto presence = clock.periodic(20s, [&] { fired.push_back({"presence", clock.monotonicMs()}); });
    auto cancelled = clock.singleShot(30s, [&] { fired.push_back({"cancelled", clock.monotonicMs()}); });
    cancelled->stop();

    clock.advance(61s);
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"presence", 20000}, {"presence", 40000}, {"request", 60000}, {"presence", 60000}};
    EXPECT_EQ(fired, expected);
    EXPECT_FALSE(request->isActive());
    EXPECT_TRUE(presence->isActive());
}

TEST(VirtualClock, TimerStartedOrDroppedInsideACallback)
{
    VirtualClock clock;
    std::unique_ptr<Timer> retry;
    int attempts = 0;
    std::function<void()> attempt = [&] {
        ++attempts;
        retry = clock.singleShot(3s, attempt); // replaces (and so cancels) the timer that is firing
    };
    retry = clock.singleShot(3s, attempt);
    clock.advance(10s);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(clock.pendingTimers(), 1);
    retry.reset();
    EXPECT_EQ(clock.pendingTimers(), 0);
}
