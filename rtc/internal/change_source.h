// A live GStreamer source of raw I420 video that produces a frame only when the screen area changed
// (the pointer included), at once and at most at the frame rate it is given; a still screen gets
// a refresh now and then, and a frame at once when the encoder is asked for a keyframe.
#pragma once

#include <gst/gst.h>

#include <iterator>
#include <string>

#include "rtc/internal/screen_changes.h"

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
// seconds. This passes each one on to the source, which then takes a frame at once.
void followKeyframeRequests(GstElement* source, GstElement* encoder);

// How long a still screen waits for a refresh: soon after the last change (the encoder sharpens
// what it had to blur in motion), then rarely.
constexpr int kRefreshAfterChangeMs[] = {100, 250, 450, 700, 1000};
constexpr int kLastRefreshAfterChangeMs = kRefreshAfterChangeMs[std::size(kRefreshAfterChangeMs) - 1];
constexpr int kRefreshStillMs = 2000;

} // namespace nevlor::rtc::internal
