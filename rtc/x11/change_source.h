// A live GStreamer source of raw I420 video that produces a frame only when the screen area changed
// (the pointer included), at once and at most at the frame rate it is given; a still screen gets
// a refresh now and then, and a frame at once when the encoder is asked for a keyframe.
#pragma once

#include <gst/gst.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "rtc/x11/screen_changes.h"

namespace nevlor::rtc::internal {

struct ChangeSourceSettings {
    std::string displayName; // empty: $DISPLAY
    Rect area;               // screen coordinates, even size
    double maxFrameRate = 60;
};

// A new floating element with a "src" pad; it opens the display when it starts.
GstElement* makeChangeSource(const ChangeSourceSettings& settings);

// Lowers (or raises again) the frame rate while running: the rate controller's last resort.
void setChangeSourceFrameRate(GstElement* source, double maxFrameRate);
// Keyframe requests reach the encoder, which waits for its next input: on a still screen that could be
// seconds. This passes each one on to the source, which then takes a frame at once; and it tells the
// source how big each encoded frame is, so that a still screen's refreshes stop once the picture is
// as sharp as the encoder makes it.
void followEncoder(GstElement* source, GstElement* encoder);

// A still screen's refreshes: after a change or a keyframe (coded afresh at what the rate ceiling
// allows), one per frame interval for at most kConvergeForMs, until kSmallRefreshesToConverge of them
// in a row encode to at most convergedFrameBytes (all but skipped: the picture has converged to the
// encoder's quality); then one every kRefreshStillMs, which keeps the decoder fed at a few dozen
// (x264) to a few hundred (VP8) bytes. One small frame proves nothing: after a frame that emptied its
// rate buffer an encoder makes a small one, then spends again. A 1080p desktop at x264's quality
// needs 300 to 700 kB: a few seconds at an 800 kbit/s ceiling, under a second at 2.5 Mbit/s.
constexpr int kConvergeForMs = 6000;
constexpr int kSmallRefreshesToConverge = 3;
constexpr int kRefreshStillMs = 2000;
// Keyframes asked for come at most this often: a request sooner after the last is made when the gap
// has passed.
constexpr int kKeyframeGapMs = 500;
// VP8 writes every macroblock's mode even into a frame it skips entirely (about 500 bytes at 1080p,
// where x264 needs 50 to 200), so its bound is twice as high.
constexpr std::size_t convergedFrameBytes(int width, int height, bool vp8 = false)
{
    return std::max<std::size_t>(256, std::size_t(width) * std::size_t(height) / (vp8 ? 2000 : 4000));
}

} // namespace nevlor::rtc::internal
