// What one run of a configuration gave at the helper, Nevlor's or the browser's, and the figures the bench
// prints from it: both are summed up the same way so that they can stand side by side.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace nevlor::bench {

struct Samples {
    std::int64_t start = 0; // steady clock, microseconds
    double seconds = 0;
    // Each frame shown at the helper: when, and the age of the strip it showed (microseconds; -1 unread).
    std::vector<std::pair<std::int64_t, std::int64_t>> shown;
    // The helper's receive rate (kbit/s of video payload), about once a second: when, and the rate.
    std::vector<std::pair<std::int64_t, double>> kbps;
    double cpuShared = 0, cpuHelper = 0; // cores
    double psnr = NAN; // dB, the luma of the helper's picture against the shared screen at the end (still scenes)
};

// The strip's 8-bit sum lets about one misread in 256 of a damaged picture pass; what it then reads is
// any time at all. An age beyond 10 s (twenty times the longest queue of a shaped link) is such a
// misread, not a reading.
inline bool readable(std::int64_t ageUs) { return ageUs >= 0 && ageUs < 10'000'000; }

inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const double rank = p * double(values.size() - 1);
    const size_t low = size_t(rank);
    const size_t high = std::min(values.size() - 1, low + 1);
    return values[low] + (values[high] - values[low]) * (rank - double(low));
}

struct Summary {
    double p10 = NAN, median = NAN, p90 = NAN, max = NAN; // glass to glass, ms
    size_t read = 0, frames = 0;
    double fps = 0, kbps = 0;
};

// The figures of the frames and rates in [from, to) on the steady clock.
inline Summary summarize(const Samples& samples, std::int64_t from, std::int64_t to)
{
    Summary summary;
    std::vector<double> ages;
    for (auto [at, age] : samples.shown) {
        if (at < from || at >= to)
            continue;
        ++summary.frames;
        if (readable(age))
            ages.push_back(double(age) / 1000.0);
    }
    summary.read = ages.size();
    summary.p10 = percentile(ages, 0.1);
    summary.median = percentile(ages, 0.5);
    summary.p90 = percentile(ages, 0.9);
    summary.max = percentile(ages, 1.0);
    summary.fps = to > from ? double(summary.frames) / (double(to - from) / 1e6) : 0;
    int rates = 0;
    for (auto [at, rate] : samples.kbps)
        if (at >= from && at < to) {
            summary.kbps += rate;
            ++rates;
        }
    if (rates)
        summary.kbps /= rates;
    return summary;
}

inline Summary summarize(const Samples& samples)
{
    return summarize(samples, samples.start, samples.start + std::int64_t(samples.seconds * 1e6));
}

// Every 10 s of the run: glass-to-glass median, p90 and max, frames a second and kbit/s at the helper.
inline void printWindows(const Samples& samples)
{
    const int window = 10;
    for (int from = 0; from + 2 < samples.seconds; from += window) {
        const std::int64_t begin = samples.start + std::int64_t(from) * 1'000'000;
        const std::int64_t end =
            std::min(begin + window * 1'000'000, samples.start + std::int64_t(samples.seconds * 1e6));
        const Summary s = summarize(samples, begin, end);
        std::printf("    %3d-%3d s: median %6.1f  p90 %6.1f  max %6.1f ms  |  %4.1f fps  |  %5.0f kbit/s\n", from,
                    from + window, s.median, s.p90, s.max, s.fps, s.kbps);
    }
}

} // namespace nevlor::bench
