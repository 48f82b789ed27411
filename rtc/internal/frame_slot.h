// The single latest-frame slot between a decoder's thread and the renderer on the UI thread.
#pragma once

#include <gst/video/video.h>

#include <functional>
#include <memory>
#include <mutex>

#include "rtc/internal/ui_thread.h"
#include "rtc/video_renderer.h"

namespace nevlor {
namespace rtc {

// A decoded frame that keeps its buffer mapped for as long as a copy of it lives.
struct VideoFrame::Impl {
    GstVideoFrame frame{};
    std::int64_t arrivedUs = 0;
    ~Impl() { gst_video_frame_unmap(&frame); }
};

namespace internal {

class FrameSlot : public std::enable_shared_from_this<FrameSlot> {
public:
    // Any thread: replaces the held frame and tells the UI thread once per pending delivery.
    void push(VideoFrame frame)
    {
        bool tell = false;
        {
            std::lock_guard lock(_mutex);
            _latest = std::move(frame);
            tell = !_pending;
            _pending = true;
        }
        if (tell)
            postToUi([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->deliver();
            });
    }

    VideoFrame latest() const
    {
        std::lock_guard lock(_mutex);
        return _latest;
    }

    // Set once by the renderer on the UI thread, before the slot is handed to a track.
    std::function<void()> onFrame;

private:
    void deliver()
    {
        {
            std::lock_guard lock(_mutex);
            _pending = false;
        }
        // A copy: the handler may detach the renderer, which clears onFrame.
        if (auto handler = onFrame)
            handler();
    }

    mutable std::mutex _mutex;
    VideoFrame _latest;
    bool _pending = false;
};

} // namespace internal
} // namespace rtc
} // namespace nevlor
