// The screens that can be captured, and capture of one of them as a video stream.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rtc/media_stream.h"
#include "rtc/operation.h"

namespace nevlor::rtc {

// One capturable screen: on X11 a monitor of XRandR, in the order XRandR lists them.
struct ScreenSource {
    std::string id;   // stable within a run; pass it as DisplayCaptureConstraints::deviceId
    std::string name; // the monitor's name, such as "DP-1"; "screen" for a display without XRandR monitors
    int x = 0, y = 0, width = 0, height = 0;
};

struct DisplayCaptureConstraints {
    std::optional<std::string> deviceId; // exact; absent means the first screen
    double frameRate = 30.0;
    bool audio = false; // no audio source exists; true makes the capture fail
};

// Screens only, never windows. Fails when the display cannot be opened.
Operation<std::vector<ScreenSource>> getScreens();

// A stream with one live video track of the chosen screen. It fails when the display or the screen
// is not there. Grabbing starts once the track feeds a negotiated connection.
Operation<std::shared_ptr<MediaStream>> getDisplayMedia(DisplayCaptureConstraints constraints);

} // namespace nevlor::rtc
