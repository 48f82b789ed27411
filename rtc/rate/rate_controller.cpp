#include "rtc/rate/rate_controller.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nevlor::rtc::internal {
namespace {

// Loss. The receiver reports what was lost before retransmission repaired it. Loss that comes with
// the path whatever the rate (radio, a busy shared link) is learned as the path's usual loss and
// costs no rate while repair copes; loss this far above the usual is the rate's doing (a policer, a
// full queue) and backs off in proportion to it; between the two the rate holds.
constexpr double kCongestionExcess = 0.05;
constexpr double kHoldExcess = 0.025;
// Loss beside a standing queue is a drop-tail queue overflowing: congestion whatever the usual loss.
constexpr double kQueueLoss = 0.02;
// The loss of the moment is that of the latest reports covering 150 packets (two reports at
// 4 Mbit/s, six at 1 Mbit/s), of the last two seconds at most. The usual loss is its median over the
// last 20 s while no queue stood, at rates below 0.9 of the present one when there were such: loss
// that shows at every rate is the path's, loss that only a higher rate shows is the rate's doing.
constexpr double kLossPackets = 150;
constexpr std::int64_t kLossWindowUs = 2'000'000;
constexpr std::int64_t kUsualLossWindowUs = 20'000'000;
constexpr double kLowerRate = 0.9;
constexpr std::size_t kUsualLossSamples = 8; // fewer: no loss is usual yet
constexpr double kMaxUsualLoss = 0.25;       // beyond it, repair cannot keep up: no such path is usual
// A report without the packets it covers counts as this many.
constexpr double kPacketsPerReport = 50;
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
constexpr double kGaveWayMemory = 0.8;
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
        double base = rtt;
        for (const auto& sample : _rtts)
            base = std::min(base, sample.rttMs);
        _lastQueueMs = rtt - base;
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

    std::optional<double> loss; // the loss of the moment, when this report tells something new
    if (f.lossFraction && std::isfinite(*f.lossFraction)) {
        // A report older than one already seen (duplicated or reordered) says nothing new.
        const bool fresh = !f.highestSequence || !_highestSequence || *f.highestSequence > *_highestSequence;
        if (fresh) {
            double packets = kPacketsPerReport;
            if (f.highestSequence && _highestSequence)
                packets = std::clamp(double(*f.highestSequence - *_highestSequence), 1.0, 1e6);
            if (f.highestSequence)
                _highestSequence = f.highestSequence;
            loss = noteLoss(now, std::clamp(*f.lossFraction, 0.0, 1.0), packets);
        }
    }

    const bool mayDecrease = _lastDecreaseUs < 0 || now - _lastDecreaseUs >= kDecreaseGapUs;
    // A back-off; at the floor it only holds, and the rate where the path gave way stays where it was.
    const auto decrease = [&](double kbps, const char* why) {
        _lastDecreaseUs = now;
        _losses.clear(); // the loss that caused a back-off causes no second one
        const double before = _target;
        if (_starting) {
            _starting = false;
            kbps = std::min(kbps, 0.5 * _target);
        }
        if (!set(kbps, why))
            return false;
        // Where the path gave way, forgotten slowly: a back-off well below it (a burst of random
        // loss) does not make the next probe rush back past it.
        _rateAtLastDecrease = std::max(before, kGaveWayMemory * _rateAtLastDecrease);
        return true;
    };
    // A queue stands when the round trip, smoothed and of the moment, is above the empty path's.
    const bool standingQueue = queueMs() >= kQueueMs + _frameIntervalMs && _lastQueueMs >= kQueueMs + _frameIntervalMs;
    if (loss && standingQueue && *loss - _usualLoss > kQueueLoss) {
        // The queue overflows: below what got through, as for delay.
        if (!mayDecrease)
            return false;
        const double base = _sentKbps > 0 ? std::min(_target, _sentKbps) : _target;
        return decrease(0.85 * base * (1.0 - *loss), "loss");
    }
    if (loss && *loss - _usualLoss > kCongestionExcess) {
        // Down to what got through (or by half the loss when the sent rate is unknown).
        if (!mayDecrease)
            return false;
        const double through =
            _sentKbps > 0 ? 0.95 * std::min(_target, _sentKbps) * (1.0 - *loss) : _target * (1.0 - 0.5 * *loss);
        return decrease(through, "loss");
    }
    if (loss && !standingQueue)
        learnUsualLoss(now, *loss);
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
    if (loss && *loss - _usualLoss >= kHoldExcess) {
        _starting = false;
        return false; // more loss than usual: hold
    }
    if (_lastDecreaseUs >= 0 && now - _lastDecreaseUs < kHoldAfterDecreaseUs)
        return false;
    // A sender that uses far less than its target (a still screen) proves nothing about the path, nor
    // does one whose packets arrive far less than sent: the target never climbs past twice what
    // arrives.
    if (_sentKbps >= 0 && _sentKbps * (1.0 - loss.value_or(0)) < 0.5 * _target)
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

double RateController::noteLoss(std::int64_t now, double fraction, double packets)
{
    _losses.push_back({now, fraction * packets, packets});
    while (_losses.size() > 1 && now - _losses.front().atUs > kLossWindowUs)
        _losses.pop_front();
    double lost = 0, expected = 0;
    for (auto it = _losses.rbegin(); it != _losses.rend() && expected < kLossPackets; ++it) {
        lost += it->lost;
        expected += it->expected;
    }
    return expected > 0 ? lost / expected : 0;
}

void RateController::learnUsualLoss(std::int64_t now, double loss)
{
    const double rate = _sentKbps > 0 ? _sentKbps : _target;
    _momentLosses.push_back({now, loss, rate});
    while (!_momentLosses.empty() && now - _momentLosses.front().atUs > kUsualLossWindowUs)
        _momentLosses.pop_front();
    std::vector<double> lower, all;
    for (const auto& sample : _momentLosses) {
        all.push_back(sample.loss);
        if (sample.rateKbps <= kLowerRate * rate)
            lower.push_back(sample.loss);
    }
    std::vector<double>& from = lower.size() >= kUsualLossSamples ? lower : all;
    if (from.size() < kUsualLossSamples) {
        _usualLoss = 0;
        return;
    }
    const auto middle = from.begin() + std::ptrdiff_t(from.size() / 2);
    std::nth_element(from.begin(), middle, from.end());
    _usualLoss = std::min(kMaxUsualLoss, *middle);
}

} // namespace nevlor::rtc::internal
