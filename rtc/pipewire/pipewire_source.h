// A live GStreamer source of raw I420 video from a PipeWire screen stream (what a Wayland
// compositor hands out through its portal). The compositor sends a frame only when the screen
// changed, the pointer drawn in; the frame schedule decides which of them go on and when, as for the
// X11 capture: at most at the frame rate the target affords (a change that comes too soon goes out
// when it is due), a still picture refreshed until the encoder has converged, then rarely, and a
// keyframe request served with the next frame.
#pragma once

#include <gst/gst.h>

#include <memory>

#include "rtc/rate/frame_schedule.h"

namespace nevlor::rtc::internal {

struct PipeWireSourceSettings {
    int fd = -1; // a connection to PipeWire; the source uses a copy of it
    unsigned node = 0;
    int width = 0, height = 0; // even: the stream is scaled to it when it is not
    double maxFrameRate = 60;
    std::shared_ptr<FrameSchedule> schedule; // of this size and at most maxFrameRate
};

// A new floating bin with a "src" pad. A stream that stops delivering while the bin plays (the
// compositor dropped it, PipeWire went away) is told as an error on the pipeline's bus within about
// a second, rather than leaving the receiver with a frozen picture.
GstElement* makePipeWireSource(const PipeWireSourceSettings& settings);

// The track was stopped: the stream's end that follows is no failure.
void stopPipeWireWatch(GstElement* source);

// The longest the source waits before it asks the schedule again: what a keyframe request or a
// higher frame rate waits for on a still screen, at most.
constexpr int kPipeWireLookMs = 250;

} // namespace nevlor::rtc::internal
