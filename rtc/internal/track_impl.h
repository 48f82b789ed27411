// What a track is made of: either a screen capture or an incoming stream of decoded frames.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/display_capture.h"
#include "rtc/internal/frame_slot.h"
#include "rtc/media_stream.h"

namespace nevlor::rtc {

struct MediaStreamTrack::Impl {
    std::string id;
    std::string kind = "video";
    std::atomic<bool> ended{false};

    // Capture tracks: what to grab.
    bool capture = false;
    std::string displayName;
    ScreenSource screen;
    // A PipeWire stream in place of the X display (Wayland): the connection and the node.
    int pipeWireFd = -1;
    unsigned pipeWireNode = 0;
    double frameRate = 30.0;
    // Run once on the UI thread by stop(): a sender stops its capture elements.
    std::vector<std::function<void()>> stopHooks;
    // Run on the UI thread by switchScreen(): a sender moves its capture elements.
    std::vector<std::function<void(const ScreenSource&)>> screenHooks;

    // Incoming tracks: where decoded frames go (any thread reads it).
    void setSink(std::shared_ptr<internal::FrameSlot> slot)
    {
        std::lock_guard lock(sinkMutex);
        sink = std::move(slot);
    }
    std::shared_ptr<internal::FrameSlot> currentSink()
    {
        std::lock_guard lock(sinkMutex);
        return sink;
    }

private:
    std::mutex sinkMutex;
    std::shared_ptr<internal::FrameSlot> sink;
};

} // namespace nevlor::rtc
