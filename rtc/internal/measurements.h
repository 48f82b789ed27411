// What the layer measures itself on the receiving side, because webrtcbin does not report it:
// frame rate and size, decoded frames and decode time, jitter-buffer delay, the codec.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace nevlor::rtc::internal {

class ReceiveMeasurements {
public:
    // A stream that gets decoded: its codec and, when its caps tell it, its SSRC.
    void setCodec(const std::string& mimeType, int payloadType, std::optional<std::uint32_t> ssrc)
    {
        std::lock_guard lock(_mutex);
        _mimeType = mimeType;
        _payloadType = payloadType;
        if (ssrc)
            _decodedSsrcs.insert(*ssrc);
    }

    // RTP packets entering and leaving the jitter buffer, by RTP timestamp: a frame's delay is from
    // its first packet in to its last packet (the marker) out.
    void packetIn(std::uint32_t rtpTime, std::int64_t nowUs)
    {
        std::lock_guard lock(_mutex);
        if (_jitterIn.emplace(rtpTime, nowUs).second && _jitterIn.size() > 256)
            _jitterIn.erase(_jitterIn.begin());
    }
    void packetOut(std::uint32_t rtpTime, bool marker, std::int64_t nowUs)
    {
        if (!marker)
            return;
        std::lock_guard lock(_mutex);
        auto it = _jitterIn.find(rtpTime);
        if (it == _jitterIn.end())
            return;
        _jitterBufferDelay += double(nowUs - it->second) / 1e6;
        ++_jitterBufferEmitted;
        _jitterIn.erase(_jitterIn.begin(), std::next(it));
    }

    // Encoded frames entering the decoder and decoded frames leaving it, by presentation time.
    void decodeIn(std::uint64_t pts, std::int64_t nowUs)
    {
        std::lock_guard lock(_mutex);
        if (_decodeIn.emplace(pts, nowUs).second && _decodeIn.size() > 64)
            _decodeIn.erase(_decodeIn.begin());
    }
    void decodeOut(std::uint64_t pts, std::int64_t nowUs)
    {
        std::lock_guard lock(_mutex);
        ++_framesDecoded;
        auto it = _decodeIn.find(pts);
        if (it == _decodeIn.end())
            return;
        _totalDecodeTime += double(nowUs - it->second) / 1e6;
        _decodeIn.erase(_decodeIn.begin(), std::next(it));
    }

    // A frame handed to the renderer.
    void frameShown(int width, int height, std::int64_t nowUs)
    {
        std::lock_guard lock(_mutex);
        _width = width;
        _height = height;
        _shown.push_back(nowUs);
        trim(nowUs);
    }

    struct Snapshot {
        std::string mimeType;
        int payloadType = -1;
        int width = 0, height = 0;
        double framesPerSecond = 0;
        std::uint64_t framesDecoded = 0;
        double totalDecodeTime = 0;
        double jitterBufferDelay = 0;
        std::uint64_t jitterBufferEmittedCount = 0;
        std::set<std::uint32_t> decodedSsrcs;
    };
    Snapshot snapshot(std::int64_t nowUs)
    {
        std::lock_guard lock(_mutex);
        trim(nowUs);
        return {_mimeType,        _payloadType,          _width,
                _height,          double(_shown.size()), _framesDecoded,
                _totalDecodeTime, _jitterBufferDelay,    _jitterBufferEmitted,
                _decodedSsrcs};
    }

private:
    // Frames shown in the last second make the frame rate.
    void trim(std::int64_t nowUs)
    {
        while (!_shown.empty() && _shown.front() <= nowUs - 1'000'000)
            _shown.pop_front();
    }

    std::mutex _mutex;
    std::string _mimeType;
    int _payloadType = -1;
    int _width = 0, _height = 0;
    std::deque<std::int64_t> _shown;
    std::map<std::uint32_t, std::int64_t> _jitterIn;
    std::map<std::uint64_t, std::int64_t> _decodeIn;
    std::uint64_t _framesDecoded = 0;
    double _totalDecodeTime = 0;
    double _jitterBufferDelay = 0;
    std::uint64_t _jitterBufferEmitted = 0;
    std::set<std::uint32_t> _decodedSsrcs;
};

} // namespace nevlor::rtc::internal
