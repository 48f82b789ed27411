#include "rtc/media_stream.h"

#include "rtc/internal/track_impl.h"

namespace nevlor::rtc {

MediaStreamTrack::MediaStreamTrack(std::shared_ptr<Impl> impl)
    : _d(std::move(impl))
{}
MediaStreamTrack::~MediaStreamTrack() = default;

std::string MediaStreamTrack::id() const { return _d->id; }
std::string MediaStreamTrack::kind() const { return _d->kind; }
TrackState MediaStreamTrack::readyState() const { return _d->ended ? TrackState::ended : TrackState::live; }

void MediaStreamTrack::stop()
{
    if (_d->ended.exchange(true))
        return;
    _d->setSink(nullptr);
    auto hooks = std::move(_d->stopHooks);
    _d->stopHooks.clear();
    _d->screenHooks.clear();
    for (auto& hook : hooks)
        hook();
}

MediaStream::MediaStream(std::string id, std::vector<std::shared_ptr<MediaStreamTrack>> tracks)
    : _id(std::move(id))
    , _tracks(std::move(tracks))
{}

std::vector<std::shared_ptr<MediaStreamTrack>> MediaStream::getVideoTracks() const
{
    std::vector<std::shared_ptr<MediaStreamTrack>> video;
    for (const auto& track : _tracks)
        if (track->kind() == "video")
            video.push_back(track);
    return video;
}

} // namespace nevlor::rtc
