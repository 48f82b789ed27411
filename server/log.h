// The server's log: events go to standard error, one line each; message contents never do.
#pragma once

#include <algorithm>
#include <cstdio>

namespace nevlor::signal {

template <class... Args>
void logLine(const char* format, Args... args)
{
    char line[512];
    const int n = std::snprintf(line, sizeof line - 1, format, args...);
    const std::size_t length = std::min<std::size_t>(n < 0 ? 0 : std::size_t(n), sizeof line - 2);
    line[length] = '\n';
    std::fwrite(line, 1, length + 1, stderr); // one write per line, so that loops never interleave
}

} // namespace nevlor::signal
