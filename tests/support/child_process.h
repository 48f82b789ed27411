// Ending a program that a test started.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace nevlor::test {

// Asks the child `pid` to end (SIGTERM) and waits for it; one that is still running after `grace` is
// killed. Gives its exit status: its exit code, or 128 plus the signal that ended it; -1 when it was
// not a child of this process.
int endChild(pid_t pid, std::chrono::milliseconds grace);

} // namespace nevlor::test
