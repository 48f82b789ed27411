// A live GStreamer source of raw I420 video from a PipeWire screen stream (what a Wayland
// compositor hands out through its portal). The compositor sends a frame only when the screen
// changed, the pointer drawn in; a still screen's last frame is sent again now and then, so that
// a keyframe asked for and the receiver's first picture never wait long.
#pragma once

#include <gst/gst.h>

namespace nevlor::rtc::internal {

struct PipeWireSourceSettings {
    int fd = -1; // a connection to PipeWire; the source uses a copy of it
    unsigned node = 0;
    int width = 0, height = 0; // even: the stream is scaled to it when it is not
    double maxFrameRate = 60;
};

// A new floating bin with a "src" pad.
GstElement* makePipeWireSource(const PipeWireSourceSettings& settings);

// How often a still screen's last frame goes out again.
constexpr int kPipeWireRefreshMs = 1000;

} // namespace nevlor::rtc::internal
