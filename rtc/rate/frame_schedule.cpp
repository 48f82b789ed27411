#include "rtc/rate/frame_schedule.h"

#include <cmath>

namespace nevlor::rtc::internal {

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

FrameSchedule::FrameSchedule(Settings settings, Now now)
    : _settings(settings)
    , _now(std::move(now))
    , _frameRate(settings.maxFrameRate)
{}

FrameSchedule::Settings FrameSchedule::settings() const
{
    std::lock_guard lock(_mutex);
    return _settings;
}

void FrameSchedule::resize(int width, int height)
{
    std::lock_guard lock(_mutex);
    _settings.width = width;
    _settings.height = height;
}

void FrameSchedule::setWake(std::function<void()> wake)
{
    std::lock_guard lock(_mutex);
    _wake = std::move(wake);
}

// Under the lock: the wake only pokes the capture's wait, and this way none comes after setWake(nullptr).
void FrameSchedule::wake()
{
    if (_wake)
        _wake();
}

void FrameSchedule::noteSent(double sentKbps, int targetKbps)
{
    std::lock_guard lock(_mutex);
    _spendsLittle = spendsLittle(_spendsLittle, sentKbps, targetKbps);
}

int FrameSchedule::followTarget(int targetKbps)
{
    std::lock_guard lock(_mutex);
    // Frames are dropped at the source only when the sender uses its rate: small ones cost next to nothing.
    const int max = int(_settings.maxFrameRate);
    const int fps = _spendsLittle ? max : frameRateFor(targetKbps, _settings.width, _settings.height, max);
    if (fps != int(_frameRate)) {
        _frameRate = fps;
        wake();
    }
    return fps;
}

void FrameSchedule::setFrameRate(double frameRate)
{
    std::lock_guard lock(_mutex);
    _frameRate = std::min(frameRate, _settings.maxFrameRate);
    wake();
}

int FrameSchedule::frameRate() const
{
    std::lock_guard lock(_mutex);
    return int(_frameRate);
}

double FrameSchedule::frameIntervalMs() const { return 1000.0 / std::max(1, frameRate()); }

FrameSchedule::Clock::duration FrameSchedule::intervalAt(double frameRate) const
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / std::max(1.0, frameRate)));
}

void FrameSchedule::followEncoder(std::size_t stillFrameBytes)
{
    std::lock_guard lock(_mutex);
    _encoderFollowed = true;
    _stillFrameBytes = stillFrameBytes;
}

void FrameSchedule::encoded(std::size_t bytes)
{
    std::lock_guard lock(_mutex);
    _lastEncodedBytes = bytes;
    ++_encoded;
    wake();
}

bool FrameSchedule::keyframeRequested()
{
    std::lock_guard lock(_mutex);
    const Clock::time_point now = _now();
    // A receiver whose picture is broken asks again with every packet it cannot use, and each keyframe
    // is large: on a narrow path each would be lost to the next, for ever. Requests closer than the gap
    // to the last keyframe are held back (one at most) and made when the gap has passed; none is lost.
    if (_lastKeyframe && now - *_lastKeyframe < std::chrono::milliseconds(kKeyframeGapMs)) {
        _keyframeDeferred = true;
        wake();
        return false;
    }
    _lastKeyframe = now;
    _keyframeAsked = true;
    wake();
    return true;
}

void FrameSchedule::keyframeAsked()
{
    std::lock_guard lock(_mutex);
    _keyframeAsked = true;
    wake();
}

bool FrameSchedule::deferredDue(Clock::time_point now) const
{
    return _keyframeDeferred && (!_lastKeyframe || now >= *_lastKeyframe + std::chrono::milliseconds(kKeyframeGapMs));
}

// What the encoder made of the last frame handed on, once it has made it.
void FrameSchedule::noteEncoded()
{
    if (!_lastWasRefresh || _converged || _lastNoted || !_encoderFollowed || _encoded <= _encodedAtLastPush)
        return;
    _lastNoted = true;
    const bool small = _lastEncodedBytes <= _stillFrameBytes;
    _smallRefreshes = small ? _smallRefreshes + 1 : 0;
    _converged = _smallRefreshes >= kSmallRefreshesToConverge;
}

// When a still screen gets its next refresh: while converging, one per frame interval (once the
// encoder has finished the last; each costs at most the encoder's rate ceiling per frame), for a few
// seconds at most; then rarely.
FrameSchedule::Clock::time_point FrameSchedule::nextRefresh() const
{
    const Clock::time_point sinceChange = _lastChange + std::chrono::milliseconds(kConvergeForMs);
    if (!_converged && _lastPush < sinceChange) {
        if (_encoderFollowed && _lastWasRefresh && _encoded <= _encodedAtLastPush)
            return _lastPush + std::chrono::milliseconds(kRefreshStillMs); // woken when it is encoded
        return std::min(_lastPush + intervalAt(_frameRate), sinceChange);
    }
    return _lastPush + std::chrono::milliseconds(kRefreshStillMs);
}

FrameSchedule::Next FrameSchedule::next(bool changed, bool onlyThePointer)
{
    std::lock_guard lock(_mutex);
    const Clock::time_point now = _now();
    noteEncoded();
    const bool due = deferredDue(now);
    const bool keyframe = _keyframeAsked || due;
    double frameRate = _frameRate;
    if (changed && !keyframe && onlyThePointer)
        frameRate = std::min(frameRate, kPointerFrameRate);
    Next next;
    next.wakeAt = Clock::time_point::max();
    if (_keyframeDeferred && !due && _lastKeyframe)
        next.wakeAt = *_lastKeyframe + std::chrono::milliseconds(kKeyframeGapMs);
    if (changed || keyframe || !_handedOnce) {
        const Clock::time_point allowed = _handedOnce ? _lastPush + intervalAt(frameRate) : now;
        next.take = now >= allowed;
        next.wakeAt = std::min(next.wakeAt, allowed);
    } else {
        const Clock::time_point refresh = nextRefresh();
        next.take = now >= refresh;
        next.wakeAt = std::min(next.wakeAt, refresh);
    }
    return next;
}

FrameSchedule::Frame FrameSchedule::begin()
{
    std::lock_guard lock(_mutex);
    Frame frame;
    frame.at = _now();
    frame.keyframe = std::exchange(_keyframeAsked, false);
    if (deferredDue(frame.at)) {
        // The request held back is due: the encoder makes this frame a keyframe.
        _keyframeDeferred = false;
        _lastKeyframe = frame.at;
        frame.keyframe = true;
        frame.askEncoder = true;
    }
    return frame;
}

void FrameSchedule::handedOn(const Frame& frame, bool changedPicture)
{
    std::lock_guard lock(_mutex);
    // A keyframe is coded afresh at what the rate ceiling allows: the picture converges again after it.
    if (changedPicture || frame.keyframe) {
        _lastChange = frame.at;
        _converged = false;
        _smallRefreshes = 0;
    }
    _lastWasRefresh = !changedPicture;
    _lastNoted = false;
    _encodedAtLastPush = _encoded;
    _lastPush = frame.at;
    _handedOnce = true;
}

void FrameSchedule::restart()
{
    std::lock_guard lock(_mutex);
    _handedOnce = false;
    _converged = false;
    _smallRefreshes = 0;
    _lastWasRefresh = false;
}

} // namespace nevlor::rtc::internal
