// The harness's own promises that the other tests lean on: what a test starts ends with the test process,
// on every path, so that a failing or crashing test never leaves programs running (nor ctest waiting).
#include <gtest/gtest.h>

#include "harness/harness.h"

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace nevlor::testing {
namespace {

// Gone, or a zombie that no one has reaped yet: either way no longer running.
bool Ended(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

TEST(ProcessDeathTest, AChildEndsWhenTheTestProcessCrashes)
{
    TempDir dir;
    const std::string pidFile = dir.Path() + "/pid";
    EXPECT_DEATH(
        {
            // The child says it runs only once the kernel has been told to end it with its parent: a parent
            // that ended before that point would leave it running.
            Process child({"sh", "-c", "echo up; exec sleep 600"});
            if (!child.WaitForLine("up", 60s))
                std::exit(0); // not a death: the test fails below
            std::ofstream(pidFile) << child.Pid() << std::endl;
            std::abort(); // no destructor runs
        },
        "");
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitUntil([&] { return Ended(pid); }, 30s));
    if (!Ended(pid))
        ::kill(pid, SIGKILL);
}

TEST(Process, WritingToAChildThatEndedFailsQuietlyAndWaitsNoLonger)
{
    Process child({"sh", "-c", "echo started"}, {}, true);
    ASSERT_TRUE(child.WaitForExit());
    child.WriteLine("anyone there?"); // its input is closed: no SIGPIPE for the test
    EXPECT_EQ(child.WaitForLine("started"), "started");
    // Nothing more can come: this returns at once (waiting out the deadline would be ctest's timeout).
    EXPECT_FALSE(child.WaitForLine("never", 24h));
}

} // namespace
} // namespace nevlor::testing
