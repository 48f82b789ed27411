// The number of "request" messages one connection may send: at most `limit` in any `window`. It keeps the
// times of the last `limit` requests it let through; a request is let through when the oldest of them is a
// whole window old.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace nevlor::signal {

class RequestLimit {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t limit = 10;
    static constexpr std::chrono::seconds window{60};

    // True, and counted, if a request at `now` is within the limit; refused ones do not count.
    bool allow(Clock::time_point now)
    {
        Clock::time_point& oldest = _times[_next];
        if (_seen == limit && now - oldest < window)
            return false;
        oldest = now;
        _next = (_next + 1) % limit;
        if (_seen < limit)
            ++_seen;
        return true;
    }

private:
    std::array<Clock::time_point, limit> _times{};
    std::size_t _next = 0;
    std::size_t _seen = 0;
};

} // namespace nevlor::signal
