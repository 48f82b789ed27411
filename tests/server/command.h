// Runs nevlor-signal as a command that ends by itself (--help, --unbind, bad arguments).
#pragma once

#include "tests/support/signal_server.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace nevlor::test {

// Runs nevlor-signal with `arguments` to its end, stopping it after 60 s (a server that starts instead of
// refusing its arguments); gives its exit status and everything it printed.
inline std::pair<int, std::string> runToEnd(const std::string& arguments)
{
    const std::string command = "timeout 60 " + SignalServer::binary() + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> chunk;
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
        output.append(chunk.data(), n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

} // namespace nevlor::test
