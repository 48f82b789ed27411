#include "rtc/rate/pacer.h"

#include <algorithm>

namespace nevlor::rtc::internal {

void Pacer::setTargetKbps(int kbps)
{
    if (kbps <= 0) {
        _bytesPerUs = 0;
        return;
    }
    _bytesPerUs = double(kbps) * kFactor * 1000.0 / 8.0 / 1e6;
    _burstBytes = std::max(double(kMinBurstBytes), _bytesPerUs * kBurstMs * 1000.0);
}

std::int64_t Pacer::delayUs(std::int64_t nowUs, std::size_t bytes)
{
    if (_bytesPerUs <= 0)
        return 0;
    if (_unpacedBytes > 0) {
        _unpacedBytes -= double(bytes);
        return 0;
    }
    // `_nextUs` is when what was let through has drained at the pace; a packet leaves once at most one
    // burst would be left after it. Time spent idle earns no more than that one burst.
    const double burstUs = _burstBytes / _bytesPerUs;
    const double now = double(nowUs);
    _nextUs = std::max(_nextUs, now) + double(bytes) / _bytesPerUs;
    const double wait = _nextUs - burstUs - now;
    if (wait <= 0)
        return 0;
    if (wait > double(kMaxDelayUs)) {
        _nextUs = now + burstUs; // out of step: start again from here
        return 0;
    }
    return std::int64_t(wait);
}

} // namespace nevlor::rtc::internal
