// The figures of a run over a shaped link that the goals of a narrow link name: the narrow link once
// the session's first seconds have passed, and how soon the frame rate comes back once it widens.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "samples.h"

namespace nevlor::bench {

// A run's samples start 2 s after its first frame, so the session's first 5 s end 3 s into them.
constexpr int kSessionStartInSamplesS = 3;

// The narrow link from the session's 5th second to the widening (or the end), then the frames each
// second after the widening and the first second from which the helper keeps at least 90 % of the
// capture's cap to the end of the run.
inline void printLinkGoals(const Samples& samples, int linkKbps, int widenAt, double capFps)
{
    const std::int64_t end = samples.start + std::int64_t(samples.seconds * 1e6);
    const std::int64_t narrowEnd = widenAt > 0 ? samples.start + std::int64_t(widenAt) * 1'000'000 : end;
    const Summary narrow = summarize(samples, samples.start + kSessionStartInSamplesS * 1'000'000, narrowEnd);
    std::printf("    %d kbit/s link after the session's first 5 s: median %6.1f  p90 %6.1f  max %6.1f ms  |  %4.1f fps"
                "  |  %5.0f kbit/s\n",
                linkKbps, narrow.median, narrow.p90, narrow.max, narrow.fps, narrow.kbps);
    if (widenAt <= 0 || narrowEnd >= end)
        return;
    std::vector<int> perSecond(size_t((end - narrowEnd) / 1'000'000));
    for (auto [at, age] : samples.shown) {
        const std::int64_t s = (at - narrowEnd) / 1'000'000;
        if (at >= narrowEnd && s < std::int64_t(perSecond.size()))
            ++perSecond[size_t(s)];
    }
    std::string list;
    for (size_t s = 0; s < perSecond.size() && s < 10; ++s)
        list.append(" ").append(std::to_string(perSecond[s]));
    size_t from = perSecond.size();
    while (from > 0 && perSecond[from - 1] >= 0.9 * capFps)
        --from;
    std::string recovered = "never";
    if (from < perSecond.size())
        recovered = std::to_string(from).append(" s after widening");
    std::printf("    after widening, frames each second:%s  |  full rate (>= %.0f fps) from %s\n", list.c_str(),
                0.9 * capFps, recovered.c_str());
}

} // namespace nevlor::bench
