#include "rtc/video_renderer.h"

#include "rtc/internal/frame_slot.h"
#include "rtc/internal/track_impl.h"
#include "rtc/runtime.h"

namespace nevlor::rtc {

VideoFrame::VideoFrame(std::shared_ptr<const Impl> impl)
    : _d(std::move(impl))
{}
int VideoFrame::width() const { return _d ? GST_VIDEO_FRAME_WIDTH(&_d->frame) : 0; }
int VideoFrame::height() const { return _d ? GST_VIDEO_FRAME_HEIGHT(&_d->frame) : 0; }
int VideoFrame::stride() const { return _d ? GST_VIDEO_FRAME_PLANE_STRIDE(&_d->frame, 0) : 0; }
const std::uint8_t* VideoFrame::bits() const
{
    return _d ? static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&_d->frame, 0)) : nullptr;
}
std::int64_t VideoFrame::arrivedUs() const { return _d ? _d->arrivedUs : 0; }

struct VideoRenderer::Impl {
    std::shared_ptr<internal::FrameSlot> slot;
    std::shared_ptr<MediaStreamTrack> track;
    int width = 0, height = 0;
};

VideoRenderer::VideoRenderer(QObject* parent)
    : QObject(parent)
    , _d(std::make_unique<Impl>())
{}

VideoRenderer::~VideoRenderer() { detach(); }

void VideoRenderer::initialize() { registerPlugin(); }

void VideoRenderer::attach(const std::shared_ptr<MediaStream>& stream)
{
    detach();
    if (!stream)
        return;
    auto video = stream->getVideoTracks();
    if (video.empty())
        return;
    _d->track = video.front();
    // A fresh slot per attachment: frames of an earlier stream still in flight land in the old one.
    _d->slot = std::make_shared<internal::FrameSlot>();
    _d->slot->onFrame = [this] {
        const VideoFrame frame = _d->slot->latest();
        _d->width = frame.width();
        _d->height = frame.height();
        Q_EMIT frameArrived();
    };
    _d->track->impl()->setSink(_d->slot);
}

void VideoRenderer::detach()
{
    if (_d->track)
        _d->track->impl()->setSink(nullptr);
    _d->track.reset();
    if (_d->slot)
        _d->slot->onFrame = nullptr;
    _d->slot.reset();
    _d->width = _d->height = 0;
}

bool VideoRenderer::attached() const { return bool(_d->track); }
int VideoRenderer::videoWidth() const { return _d->width; }
int VideoRenderer::videoHeight() const { return _d->height; }
VideoFrame VideoRenderer::latestFrame() const { return _d->slot ? _d->slot->latest() : VideoFrame(); }

} // namespace nevlor::rtc
