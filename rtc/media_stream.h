// Media streams and their tracks: the captured screen on the sharing side, the incoming video on
// the viewing side.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace nevlor::rtc {

enum class TrackState { live, ended };

class MediaStreamTrack {
public:
    struct Impl;
    explicit MediaStreamTrack(std::shared_ptr<Impl> impl);
    ~MediaStreamTrack();

    std::string id() const;
    std::string kind() const; // "video"
    TrackState readyState() const;

    // Ends the track for good: a capture stops grabbing the screen, an incoming track stops
    // delivering frames. Stopping twice is harmless.
    void stop();

    const std::shared_ptr<Impl>& impl() const { return _d; }

private:
    std::shared_ptr<Impl> _d;
};

class MediaStream {
public:
    MediaStream(std::string id, std::vector<std::shared_ptr<MediaStreamTrack>> tracks);

    const std::string& id() const { return _id; }
    const std::vector<std::shared_ptr<MediaStreamTrack>>& getTracks() const { return _tracks; }
    std::vector<std::shared_ptr<MediaStreamTrack>> getVideoTracks() const;

private:
    std::string _id;
    std::vector<std::shared_ptr<MediaStreamTrack>> _tracks;
};

} // namespace nevlor::rtc
