// The sending side's rate: the receiver's RTCP reports feed the rate controller, whose target goes
// to the encoder as a ceiling and, on a narrow path, to the frame schedule as a lower frame rate
// (frames are dropped at the source instead of queueing).
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "rtc/rate/frame_schedule.h"
#include "rtc/rate/pacer.h"
#include "rtc/rate/rate_controller.h"

namespace nevlor::rtc::internal {

struct EncoderEntry;
struct RoundTrip;

// How much the encoder may put into one frame beyond its share, in milliseconds of the rate.
constexpr double kEncoderBufferMs = 200;
// The connection's first keyframes leave unpaced up to this much of the target.
constexpr double kFirstKeyframeMs = 500;
// The highest start rate, whatever the screen.
constexpr int kStartKbps = 800;

class SendRate : public std::enable_shared_from_this<SendRate> {
public:
    explicit SendRate(std::shared_ptr<RoundTrip> roundTrip);
    ~SendRate();

    // The sender's chain, once it runs: `chain` ends in RTP (its bytes are counted), `encoder` (of the
    // codec table's `entry`) gets the bitrate, `schedule` (the capture's, of the screen's size) the
    // frame rate. UI thread.
    void attach(GstElement* chain, const EncoderEntry& entry, GstElement* encoder,
                std::shared_ptr<FrameSchedule> schedule);
    void detach();
    // Paces the packets that pass `pacer` (an identity element between the encoder chain and
    // webrtcbin, which hands it each packet of a list on its own) at 1.5 times the target.
    void pace(GstElement* pacer);
    // The keyframe asked for now (when the connection is up) leaves unpaced, as the capture's first
    // frame does: nothing has heard from the path yet, and at the start's pace a keyframe alone
    // held the first picture back (by 130 ms with H264, 300 ms with VP8 at 1080p).
    void letKeyframeThrough();

    // From a report block about our stream (any thread).
    void onFeedback(RateFeedback feedback);

    int targetKbps() const;
    std::string reason() const;

    // Limits for a screen of this size: the ceiling is what 60 frames a second of moving screen
    // content need at most, the floor what keeps a readable picture at a few frames a second.
    static RateController::Limits limitsFor(int width, int height);
    // The highest rate x264's quality mode is given, however wide the path.
    static int qualityCeilingFor(int width, int height);

    void countSent(std::size_t bytes) { _sentBytes += bytes; }
    std::int64_t pacingDelayUs(std::size_t bytes);

private:
    void apply(); // under the mutex

    std::shared_ptr<RoundTrip> _roundTrip;
    mutable std::mutex _mutex;
    std::unique_ptr<RateController> _controller;
    GstElement* _encoder = nullptr; // an owned reference
    const EncoderEntry* _entry = nullptr;
    std::shared_ptr<FrameSchedule> _schedule;
    int _appliedKbps = 0;
    int _appliedFrameRate = 0;
    int _qualityCeilingKbps = 2500;
    std::mutex _pacerMutex; // after _mutex, never before it
    Pacer _pacer;
    std::atomic<std::uint64_t> _sentBytes{0};
    std::uint64_t _sentAtLastFeedback = 0;
    std::int64_t _lastFeedbackUs = 0;
};

// Feeds `rate` with the receiver reports that `rtpSession` (a GstRtpSession element) receives.
void followReceiverReports(GstElement* rtpSession, const std::shared_ptr<SendRate>& rate);

} // namespace nevlor::rtc::internal
