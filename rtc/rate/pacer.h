// The pace at which RTP packets leave for the network: a token bucket at 1.5 times the target rate.
// A frame leaves the encoder at once; a keyframe of 200 ms of the rate arriving in one burst overflows a
// short queue on the path, its loss brings a keyframe request, and the next keyframe is lost alike:
// spread out, it queues here instead, and the path's queue only takes what the rate adds.
//
// Pure arithmetic on the times and sizes given, so it is tested on recorded sequences.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nevlor::rtc::internal {

class Pacer {
public:
    // What the pace allows beyond the target: room for the encoder's own variation and for headers.
    static constexpr double kFactor = 1.5;
    // Packets may leave back to back up to this much of the pace (at least a few packets), so that the
    // small frames of a wide path are not held at all.
    static constexpr double kBurstMs = 10;
    static constexpr std::size_t kMinBurstBytes = 4 * 1200;
    // A backlog longer than this is not worth keeping in step: the packets then leave at once.
    static constexpr std::int64_t kMaxDelayUs = 500'000;

    void setTargetKbps(int kbps);
    // The next `bytes` leave at once, unpaced (the connection's first keyframe: a 20 kB keyframe
    // held at the start's pace of 1.2 Mbit/s would make the first picture wait 130 ms).
    void letThrough(std::size_t bytes)
    {
        _unpacedBytes = double(bytes);
        _nextUs = -1; // nor does it wait behind what was sent before
    }

    // How long the packet of `bytes` that is ready at `nowUs` waits before it leaves (0: at once).
    std::int64_t delayUs(std::int64_t nowUs, std::size_t bytes);

private:
    double _bytesPerUs = 0; // 0: no pace
    double _burstBytes = kMinBurstBytes;
    double _nextUs = -1; // when the bucket is empty again; before that, packets wait
    double _unpacedBytes = 0;
};

} // namespace nevlor::rtc::internal
