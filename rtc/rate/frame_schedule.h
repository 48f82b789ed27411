// Which frame the sending side takes, and when. A capture (of any display system) says what it sees
// and takes a frame when told to; the encoder says what it made of each frame and which keyframes it
// was asked for; the rate control says what the path affords. From these the schedule decides: a
// changed screen at once, at most at the frame rate the target affords; a moving pointer alone at most
// kPointerFrameRate; a keyframe at once, but no closer than kKeyframeGapMs to the last; a still screen
// refreshed until the encoder has converged, then rarely.
//
// Arithmetic on a steady clock that the owner passes in (tests step one by hand). Its calls come from
// the capture's thread, the encoder's and the rate control's; each takes a short lock and calls nothing
// back but the capture's wake.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace nevlor::rtc::internal {

// A still screen's refreshes: after a change or a keyframe (coded afresh at what the rate ceiling
// allows), one per frame interval for at most kConvergeForMs, until kSmallRefreshesToConverge of them
// in a row encode to at most the encoder's still-frame bound (all but skipped: the picture has
// converged to the encoder's quality); then one every kRefreshStillMs, which keeps the decoder fed at
// a few dozen (x264) to a few hundred (VP8) bytes. One small frame proves nothing: after a frame that
// emptied its rate buffer an encoder makes a small one, then spends again. A 1080p desktop at x264's
// quality needs 300 to 700 kB: a few seconds at an 800 kbit/s ceiling, under a second at 2.5 Mbit/s.
constexpr int kConvergeForMs = 6000;
constexpr int kSmallRefreshesToConverge = 3;
constexpr int kRefreshStillMs = 2000;
// Keyframes asked for come at most this often: a request sooner after the last is made when the gap
// has passed.
constexpr int kKeyframeGapMs = 500;
// The most frames a second for a pointer that moves over a still screen: each frame costs the encoder
// nearly as much as a changed screen (x264 looks at every block of it), and 30 positions a second
// already move smoothly.
constexpr double kPointerFrameRate = 30;

// The frame rate the target affords at this size: frames are dropped at the source rather than
// queued when the path is narrow, down to a few a second.
constexpr int kMinFrameRate = 5;
int frameRateFor(int targetKbps, int width, int height, int maxFrameRate);
// Whether the sender spends so little of its target that fewer frames would save nothing (the pointer,
// or a few lines of text, moving over a still screen): then every frame is sent. It turns so below
// kSpendsLittleBelow of the target and back above kSpendsMuchAbove; between them the last answer holds,
// so that the frame rate does not swing with each report.
constexpr double kSpendsLittleBelow = 0.4, kSpendsMuchAbove = 0.7;
bool spendsLittle(bool before, double sentKbps, int targetKbps);

class FrameSchedule {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    struct Settings {
        int width = 0, height = 0;
        double maxFrameRate = 60; // the capture's: the most frames a second, whatever the target
    };
    explicit FrameSchedule(Settings settings, Now now = Clock::now);
    FrameSchedule(const FrameSchedule&) = delete;
    FrameSchedule& operator=(const FrameSchedule&) = delete;

    Settings settings() const;
    // The capture moved to an area of another size: the frame rate the target affords follows it.
    void resize(int width, int height);
    // Called when a wait the capture is in should end early: the frame rate changed, a keyframe was
    // asked for, or the encoder made a frame. It runs under the schedule's lock, so it only pokes the
    // wait; once setWake(nullptr) has returned it is never called again.
    void setWake(std::function<void()> wake);

    // The rate control. What was sent over the last report against the target it was sent at; then
    // the target now, which sets the frame rate (every frame while the sender spends little) and
    // returns it.
    void noteSent(double sentKbps, int targetKbps);
    int followTarget(int targetKbps);
    // The frame rate set directly (at most the capture's).
    void setFrameRate(double frameRate);
    int frameRate() const;
    double frameIntervalMs() const;

    // The encoder. `stillFrameBytes`: its bound for a frame of an unchanged picture (see the codec
    // table); until this is called nothing is known of its frames and refreshes are timed alone.
    void followEncoder(std::size_t stillFrameBytes);
    void encoded(std::size_t bytes);
    // A keyframe request reached the encoder: true when it goes through now; false when it is held
    // back until the gap since the last keyframe has passed (one at most; next() then makes it).
    bool keyframeRequested();
    // A keyframe request reached the capture itself: the next frame goes at once.
    void keyframeAsked();

    // The capture. `changed`: the picture taken now would differ from the last; `onlyThePointer`:
    // only the pointer moved. Either take a frame now, or wait until `wakeAt` (or a wake).
    struct Next {
        bool take = false;
        Clock::time_point wakeAt{};
    };
    Next next(bool changed, bool onlyThePointer);
    // The capture begins a frame: when (the frame interval counts from here, not from when the
    // capture ends), whether it is a keyframe, and whether the capture must ask the encoder for one
    // (a request held back that is due now).
    struct Frame {
        Clock::time_point at{};
        bool keyframe = false;
        bool askEncoder = false;
    };
    Frame begin();
    // The frame begun is handed on; `changedPicture`: it differs from the one before.
    void handedOn(const Frame& frame, bool changedPicture);
    // The capture starts (again): its first frame goes at once, and a still screen converges anew.
    void restart();

private:
    Clock::duration intervalAt(double frameRate) const;
    void noteEncoded();                    // under the lock
    Clock::time_point nextRefresh() const; // under the lock
    bool deferredDue(Clock::time_point now) const;
    void wake();

    Settings _settings;
    const Now _now;
    mutable std::mutex _mutex;
    std::function<void()> _wake;
    double _frameRate;
    bool _spendsLittle = false;
    // The encoder.
    bool _encoderFollowed = false;
    std::size_t _stillFrameBytes = 0;
    std::uint64_t _encoded = 0;
    std::size_t _lastEncodedBytes = 0;
    // Keyframes: one asked for, when the last went to the encoder, one held back since.
    bool _keyframeAsked = false;
    std::optional<Clock::time_point> _lastKeyframe;
    bool _keyframeDeferred = false;
    // The frames handed on.
    bool _handedOnce = false;
    Clock::time_point _lastPush{};
    Clock::time_point _lastChange{};
    // After a change, refreshes of the unchanged picture let the encoder sharpen what its rate
    // ceiling made it blur, until a few in a row encode to next to nothing (converged).
    bool _converged = false;
    int _smallRefreshes = 0;
    bool _lastWasRefresh = false;
    bool _lastNoted = false;
    std::uint64_t _encodedAtLastPush = 0;
};

} // namespace nevlor::rtc::internal
