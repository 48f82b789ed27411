// The sending rate of a video stream, following what the receiver reports about the path: a loss
// controller and a delay-gradient controller, as in the published WebRTC congestion control
// drafts, the lower of the two ruling. Feedback comes from RTCP: the receiver's loss fraction and
// the round-trip time (whose growth is the queue building up at the bottleneck). Loss that the path
// shows at any rate (repaired by retransmission) is told apart from loss the rate causes.
//
// Pure arithmetic on the feedback given, so it is tested on recorded sequences.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace nevlor::rtc::internal {

struct RateFeedback {
    std::int64_t atUs = 0; // arrival, on the sender's steady clock
    // From a receiver report about our stream: the fraction of packets lost since the previous one
    // (0 to 1) and the highest sequence number received (extended), which orders the reports.
    std::optional<double> lossFraction;
    std::optional<std::int64_t> highestSequence;
    std::optional<std::int64_t> rttUs;
    // What the sender put on the wire over the last second, when known.
    std::optional<double> sentKbps;
    // The time between frames at the sender's current frame rate, when known.
    std::optional<double> frameIntervalMs;
};

class RateController {
public:
    struct Limits {
        int floorKbps = 150;
        int ceilingKbps = 8000;
        int startKbps = 2500;
    };
    explicit RateController(Limits limits);

    // True when the target changed; reason() then says why.
    bool onFeedback(const RateFeedback& feedback);

    int targetKbps() const { return int(_target + 0.5); }
    // One word: "start", "loss", "delay", "probe".
    // The start is careful: it grows quickly until the path first pushes back, then halves (see the .cpp).
    const std::string& reason() const { return _reason; }
    const Limits& limits() const { return _limits; }

private:
    bool set(double kbps, const char* why);
    bool overused(std::int64_t now);
    double queueMs() const; // the smoothed round trip above the empty path's
    // Adds a report's loss; returns the loss of the moment (see the .cpp).
    double noteLoss(std::int64_t now, double fraction, double packets);
    void learnUsualLoss(std::int64_t now, double loss);

    Limits _limits;
    double _target;
    std::string _reason = "start";
    std::int64_t _lastUs = -1;
    std::int64_t _lastDecreaseUs = -1;
    std::int64_t _lastIncreaseUs = -1;
    double _rateAtLastDecrease = 0;
    bool _starting = true; // until the path first pushes back
    std::optional<std::int64_t> _highestSequence;
    double _sentKbps = -1;

    // Round-trip samples: the smallest in a window is the path without a queue; the smoothed
    // value and its slope say whether a queue builds.
    struct Sample {
        std::int64_t atUs;
        double rttMs;
    };
    std::deque<Sample> _rtts;
    double _smoothedRttMs = -1;
    double _lastQueueMs = 0; // the latest round trip above the empty path's
    double _frameIntervalMs = 0;
    double _queueGrowthMsPerS = 0; // the trend of the smoothed round trip, from overused()
    std::deque<Sample> _smoothed;

    // The loss of the latest reports, and the loss the path shows whatever the rate.
    struct Loss {
        std::int64_t atUs;
        double lost, expected; // packets
    };
    std::deque<Loss> _losses;
    struct MomentLoss {
        std::int64_t atUs;
        double loss, rateKbps;
    };
    std::deque<MomentLoss> _momentLosses; // while no queue stood
    double _usualLoss = 0;

public:
    // The loss the path shows whatever the rate (0 to 1), as learned so far.
    double usualLoss() const { return _usualLoss; }
};

} // namespace nevlor::rtc::internal
