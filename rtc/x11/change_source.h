// A live GStreamer source of raw I420 video of an X screen area: it follows what changes there (the
// pointer included) and takes a frame when its frame schedule says so: at once on a change, at most
// at the frame rate allowed; a still screen gets a refresh now and then, and a frame at once when the
// encoder is asked for a keyframe.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>

#include "rtc/rate/frame_schedule.h"
#include "rtc/x11/screen_changes.h"

namespace nevlor::rtc::internal {

struct ChangeSourceSettings {
    std::string displayName; // empty: $DISPLAY
    Rect area;               // screen coordinates, even size
    double maxFrameRate = 60;
    // Which frame, when (of the area's size and at most maxFrameRate); null: the source makes its own.
    std::shared_ptr<FrameSchedule> schedule;
};

// A new floating element with a "src" pad; it opens the display when it starts.
GstElement* makeChangeSource(const ChangeSourceSettings& settings);

// Keyframe requests reach the encoder, which waits for its next input: on a still screen that could be
// seconds. This passes each one on to the source's schedule, which then takes a frame at once (or
// when the gap since the last keyframe has passed); and it tells the schedule how big each encoded
// frame is against the encoder's still-frame bound (its codec table entry), so that a still screen's
// refreshes stop once the picture is as sharp as the encoder makes it.
void followEncoder(GstElement* source, GstElement* encoder);
// The same for any capture that takes its frames by `schedule` (of a width x height picture).
void followEncoder(const std::shared_ptr<FrameSchedule>& schedule, GstElement* encoder, int width, int height);

// Moves the source to another area of the same display (screen coordinates, even size; any thread).
// Its next frame is of the new area, at once, with caps of the new size; an area it cannot open (off
// the screen, say) is refused there and the source stays where it was.
void setChangeSourceArea(GstElement* source, Rect area);

} // namespace nevlor::rtc::internal
