#include "host/common/notice_bar_watchdog.h"

#include <gtest/gtest.h>

#include <string>

namespace nevlor {
namespace {

using Seen = NoticeBarWatchdog::Seen;

// Runs `ticks` ("v" visible, "l" lost, "u" unseen) and writes what each tick asks for: "." nothing,
// "p" put back, "P" put back and tell the app, "x" put back and exit, "X" all three.
std::string Ticks(NoticeBarWatchdog& watchdog, const std::string& ticks)
{
    std::string steps;
    for (char tick : ticks) {
        const auto s = watchdog.tick(tick == 'v' ? Seen::visible : tick == 'l' ? Seen::lost : Seen::unseen);
        if (s.exit)
            steps += s.tellApp ? 'X' : 'x';
        else if (s.tellApp)
            steps += 'P';
        else
            steps += s.putBack ? 'p' : '.';
        EXPECT_TRUE(s.putBack || !(s.tellApp || s.exit)) << "a step without putting the bar back";
    }
    return steps;
}

TEST(NoticeBarWatchdog, CountsLostTicksInARow)
{
    struct Case {
        const char* ticks;
        const char* steps;
        int lostAfter;
    } cases[] = {
        {"vvv", "...", 0},
        {"l", "p", 1},
        {"lll", "ppP", 3},                        // the third tells the app, once
        {"lllllllll", "ppPpppppx", 9},            // the ninth ends the process
        {"llllllllll", "ppPpppppxx", 10},         // a tick after the ninth asks again
        {"llvlll", "pp.ppP", 3},                  // a visible tick starts again
        {"lluuul", "pp...P", 3},                  // unseen ticks neither count nor reset
        {"uuuuuuuuuuu", "...........", 0},        // a locked screen is never lost
        {"lllvllllllllll", "ppP.ppPpppppxx", 10}, // the app hears again after a new run of three
    };
    for (const auto& c : cases) {
        NoticeBarWatchdog watchdog;
        EXPECT_EQ(Ticks(watchdog, c.ticks), c.steps) << c.ticks;
        EXPECT_EQ(watchdog.lostTicks(), c.lostAfter) << c.ticks;
    }
}

TEST(NoticeBarWatchdog, ANewModeCountsFromZero)
{
    NoticeBarWatchdog watchdog;
    Ticks(watchdog, "ll");
    watchdog.reset();
    EXPECT_EQ(watchdog.lostTicks(), 0);
    EXPECT_EQ(Ticks(watchdog, "lll"), "ppP");
}

} // namespace
} // namespace nevlor
