// The server's log: events go to standard error, one line each; message contents never do.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace nevlor::signal {

// printf-style, with the format checked against the arguments at every call: a text from outside goes in
// as an argument ("%s"), never as the format.
[[gnu::format(printf, 1, 2)]] inline void logLine(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    const std::size_t length = std::min<std::size_t>(n < 0 ? 0 : std::size_t(n), sizeof line - 2);
    line[length] = '\n';
    std::fwrite(line, 1, length + 1, stderr); // one write per line, so that loops never interleave
}

} // namespace nevlor::signal
