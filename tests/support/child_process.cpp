#include "tests/support/child_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <thread>

namespace nevlor::test {

int endChild(pid_t pid, std::chrono::milliseconds grace)
{
    using Clock = std::chrono::steady_clock;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + grace;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return 128 + SIGKILL;
    }
    if (done != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace nevlor::test
