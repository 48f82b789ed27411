#include "rtc/rate/rate_controller.h"

#include <algorithm>
#include <cmath>

namespace nevlor::rtc::internal {
namespace {

constexpr double kLossHigh = 0.10;                 // above: back off in proportion to the loss
constexpr double kLossLow = 0.02;                  // below: the path has room
constexpr std::int64_t kBaseWindowUs = 10'000'000; // the smallest round trip of the last 10 s is the empty path
constexpr std::int64_t kSlopeWindowUs = 1'000'000; // the trend of the last second
constexpr double kQueueMs = 25;                    // a queue this long that still grows is overuse
constexpr double kGrowingMsPerS = 10;
constexpr double kLongQueueMs = 150;             // and one this long is overuse whatever its trend
constexpr std::int64_t kDecreaseGapUs = 400'000; // one feedback event, one back-off
constexpr std::int64_t kHoldAfterDecreaseUs = 1'000'000;
constexpr double kNearGrowthPerS = 1.10; // up to kNearBand above where the path last gave way
constexpr double kNearBand = 1.1;
constexpr double kFarGrowthPerS = 1.70;
// The careful start: from a start below most uplinks, the target grows at the far rate while the
// path shows no queue; the first back-off then halves it (at most), back below the rate before the
// queue began, so that whatever the start overran drains at once.
constexpr double kStartGrowthPerS = kFarGrowthPerS;
constexpr double kMaxRttMs = 10'000;
constexpr double kMaxFrameIntervalMs = 200; // 5 frames a second, the source's lowest

} // namespace

RateController::RateController(Limits limits)
    : _limits(limits)
{
    _limits.floorKbps = std::max(1, _limits.floorKbps);
    _limits.ceilingKbps = std::max(_limits.floorKbps, _limits.ceilingKbps);
    _target = std::clamp(double(_limits.startKbps), double(_limits.floorKbps), double(_limits.ceilingKbps));
}

bool RateController::set(double kbps, const char* why)
{
    kbps = std::clamp(kbps, double(_limits.floorKbps), double(_limits.ceilingKbps));
    if (std::lround(kbps) == std::lround(_target))
        return false;
    _target = kbps;
    _reason = why;
    return true;
}

double RateController::queueMs() const
{
    if (_rtts.empty())
        return 0;
    double base = _rtts.front().rttMs;
    for (const auto& s : _rtts)
        base = std::min(base, s.rttMs);
    return _smoothedRttMs - base;
}

bool RateController::overused(std::int64_t now)
{
    _queueGrowthMsPerS = 0;
    if (_rtts.empty() || _smoothed.size() < 2)
        return false;
    const double queue = queueMs();
    if (queue > kLongQueueMs + _frameIntervalMs)
        return true;
    // The trend: a least-squares line through the smoothed round trips of the window, so that a queue
    // already draining after a back-off does not count as one still growing.
    const double span = double(now - _smoothed.front().atUs) / 1e6;
    if (span < 0.3)
        return false;
    double meanT = 0, meanR = 0;
    for (const auto& s : _smoothed) {
        meanT += double(s.atUs - _smoothed.front().atUs) / 1e6;
        meanR += s.rttMs;
    }
    meanT /= double(_smoothed.size());
    meanR /= double(_smoothed.size());
    double covariance = 0, variance = 0;
    for (const auto& s : _smoothed) {
        const double t = double(s.atUs - _smoothed.front().atUs) / 1e6 - meanT;
        covariance += t * (s.rttMs - meanR);
        variance += t * t;
    }
    if (variance <= 0)
        return false;
    const double slope = covariance / variance;
    _queueGrowthMsPerS = slope;
    return queue > kQueueMs + _frameIntervalMs && slope > kGrowingMsPerS;
}

bool RateController::onFeedback(const RateFeedback& f)
{
    // Time only moves forward, whatever the report says.
    const std::int64_t now = std::max(_lastUs, f.atUs);
    const std::int64_t elapsed = _lastUs < 0 ? 0 : now - _lastUs;
    _lastUs = now;

    if (f.rttUs && *f.rttUs > 0 && double(*f.rttUs) / 1000.0 < kMaxRttMs) {
        const double rtt = double(*f.rttUs) / 1000.0;
        _rtts.push_back({now, rtt});
        while (!_rtts.empty() && now - _rtts.front().atUs > kBaseWindowUs)
            _rtts.pop_front();
        _smoothedRttMs = _smoothedRttMs < 0 ? rtt : 0.7 * _smoothedRttMs + 0.3 * rtt;
        _smoothed.push_back({now, _smoothedRttMs});
        while (_smoothed.size() > 2 && now - _smoothed.front().atUs > kSlopeWindowUs)
            _smoothed.pop_front();
    }
    // A frame leaves the encoder at once, so a narrow link holds up to about one frame interval of it
    // in its queue even when the rate fits: that much is the frame, not congestion.
    if (f.frameIntervalMs && std::isfinite(*f.frameIntervalMs))
        _frameIntervalMs = std::clamp(*f.frameIntervalMs, 0.0, kMaxFrameIntervalMs);
    if (f.sentKbps && std::isfinite(*f.sentKbps) && *f.sentKbps >= 0)
        _sentKbps = std::min(*f.sentKbps, 1e7);

    std::optional<double> loss;
    if (f.lossFraction && std::isfinite(*f.lossFraction)) {
        // A report older than one already seen (duplicated or reordered) says nothing new.
        const bool fresh = !f.highestSequence || !_highestSequence || *f.highestSequence > *_highestSequence;
        if (fresh) {
            loss = std::clamp(*f.lossFraction, 0.0, 1.0);
            if (f.highestSequence)
                _highestSequence = f.highestSequence;
        }
    }

    const bool mayDecrease = _lastDecreaseUs < 0 || now - _lastDecreaseUs >= kDecreaseGapUs;
    // A back-off; at the floor it only holds, and the rate where the path gave way stays where it was.
    const auto decrease = [&](double kbps, const char* why) {
        _lastDecreaseUs = now;
        const double before = _target;
        if (_starting) {
            _starting = false;
            kbps = std::min(kbps, 0.5 * _target);
        }
        if (!set(kbps, why))
            return false;
        _rateAtLastDecrease = before;
        return true;
    };
    if (loss && *loss > kLossHigh) {
        if (!mayDecrease)
            return false;
        return decrease(_target * (1.0 - 0.5 * *loss), "loss");
    }
    // The queue a back-off leaves takes a while to drain: the delay it shows meanwhile is old news.
    const bool draining = _lastDecreaseUs >= 0 && now - _lastDecreaseUs < kHoldAfterDecreaseUs;
    if (overused(now)) {
        if (!mayDecrease || draining)
            return false;
        // Below what actually got through, so that the queue drains: a queue that grows by g ms every
        // second is fed 1 + g/1000 times what the path carries.
        double base = _sentKbps > 0 ? std::min(_target, _sentKbps) : _target;
        base /= 1.0 + std::max(0.0, _queueGrowthMsPerS) / 1000.0;
        return decrease(0.85 * base, "delay");
    }
    if (loss && *loss >= kLossLow) {
        _starting = false;
        return false; // some loss: hold
    }
    if (_lastDecreaseUs >= 0 && now - _lastDecreaseUs < kHoldAfterDecreaseUs)
        return false;
    // A sender that uses far less than its target (a still screen) proves nothing about the path.
    if (_sentKbps >= 0 && _sentKbps < 0.5 * _target)
        return false;
    const double seconds = std::min(1.0, double(elapsed) / 1e6);
    if (seconds <= 0)
        return false;
    if (_starting && queueMs() >= kQueueMs)
        _starting = false; // a queue, though not yet overuse: from here on, the usual probing
    const bool near = _rateAtLastDecrease > 0 && _target < kNearBand * _rateAtLastDecrease;
    const double perSecond = _starting ? kStartGrowthPerS : near ? kNearGrowthPerS : kFarGrowthPerS;
    const double growth = std::pow(perSecond, seconds);
    return set(_target * growth, _starting ? "start" : "probe");
}

int frameRateFor(int targetKbps, int width, int height, int maxFrameRate)
{
    // About 0.02 bit per pixel and frame keeps moving screen content readable.
    const double perFrameKbits = double(width) * height * 0.02 / 1000.0;
    if (perFrameKbits <= 0)
        return maxFrameRate;
    const int fps = int(double(targetKbps) / perFrameKbits);
    return std::clamp(fps, std::min(kMinFrameRate, maxFrameRate), maxFrameRate);
}

bool spendsLittle(bool before, double sentKbps, int targetKbps)
{
    if (!(sentKbps >= 0) || targetKbps <= 0)
        return before;
    if (sentKbps < kSpendsLittleBelow * targetKbps)
        return true;
    if (sentKbps > kSpendsMuchAbove * targetKbps)
        return false;
    return before;
}

} // namespace nevlor::rtc::internal
