// The screens that can be captured, and capture of one of them as a video stream.
#pragma once

#include <functional>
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
    bool primary = false; // the display's primary monitor (at most one is)
    friend bool operator==(const ScreenSource&, const ScreenSource&) = default;
};

struct DisplayCaptureConstraints {
    std::optional<std::string> deviceId; // exact; absent means the first screen
    double frameRate = 30.0;
    bool audio = false; // no audio source exists; true makes the capture fail
};

// A screen that the system handed out as a PipeWire stream (on Wayland, through its portal, after
// the person said yes there): a connection of this process, which stays open while the stream is
// used, and the stream's node, with the monitor's place and size.
struct PipeWireScreen {
    int fd = -1;
    unsigned node = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// A stream with one live video track of that screen; frames come when it changes. Fails for a
// connection or a size that cannot be right.
Operation<std::shared_ptr<MediaStream>> getPipeWireMedia(PipeWireScreen screen, double frameRate = 30.0);

// Screens only, never windows. Fails when the display cannot be opened.
Operation<std::vector<ScreenSource>> getScreens();

// A stream with one live video track of the chosen screen. It fails when the display or the screen
// is not there. Grabbing starts once the track feeds a negotiated connection.
Operation<std::shared_ptr<MediaStream>> getDisplayMedia(DisplayCaptureConstraints constraints);

// Moves a live capture track to another screen, or to any area of the same display (such as the box
// around all monitors): the picture takes the new size from its next frame, without a new
// negotiation. False for a track that is not a live X11 capture or an area without an even size; an area
// off the display is refused by the capture, which stays where it was.
bool switchScreen(MediaStreamTrack& track, const ScreenSource& screen);

// Follows the display's monitors: `changed` runs on the UI thread with the whole list whenever it
// differs from the last one seen (a monitor added, removed, moved or resized, a new primary). RandR
// reports outputs and modes that change; monitors that clients set up are noticed within a second.
// Nothing runs after the watch is destroyed.
class ScreenWatch {
public:
    using Changed = std::function<void(std::vector<ScreenSource>)>;
    // Null when the display cannot be opened.
    static std::unique_ptr<ScreenWatch> start(Changed changed);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    struct Impl;

private:
    explicit ScreenWatch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _d;
};

} // namespace nevlor::rtc
