// When the viewing side asks the sender for a keyframe.
//
// The depayloader asks whenever it cannot decode: at the start, and when a packet is lost for good
// (the jitter buffer gave up on its repair). A keyframe costs many frames' worth of bits, and the
// sender's RTP session ignores a second request within two round trips of the first, so requests
// are paced: at most one per two round trips plus a margin. But a request may be lost on the path
// or ignored, and its keyframe may lose a packet; the depayloader, waiting for a keyframe, drops
// every frame and asks again only on a new loss. On a path that then loses nothing the picture
// would stay frozen for good while packets keep arriving. So until a keyframe comes, the request
// is repeated for as long as packets arrive: later than the pace, since the keyframe itself takes
// a while to leave and its lost packets up to the jitter buffer's latency to be repaired (a
// repeat at the pace asked again for keyframes still on their way: at 5 % loss more than half of
// the requests were repeats).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

// GStreamer's own declaration: the arithmetic below is tested without GStreamer.
typedef struct _GstElement GstElement;

namespace nevlor::rtc::internal {

struct RoundTrip;

// Pure arithmetic on a steady clock in microseconds.
class KeyframeRequests {
public:
    static constexpr std::int64_t kMarginUs = 100'000;
    // A round trip above this (a queue that has filled) is taken as this, so that a request is
    // repeated at least every 2.1 s.
    static constexpr std::int64_t kLongestRoundTripUs = 1'000'000;
    // Before the first measurement.
    static constexpr std::int64_t kUnknownRoundTripUs = 100'000;
    // A repeat waits this much longer than the pace: the jitter buffer's latency.
    static constexpr std::int64_t kRepairUs = 200'000;

    // The time between two requests for a measured round trip (0 or less: not measured).
    static std::int64_t spacingUs(std::int64_t roundTripUs);

    // The depayloader asks for a keyframe. True: let the request go now; false: one went out
    // within the spacing (this one is remembered and repeated by `askAgain` if nothing comes).
    bool ask(std::int64_t nowUs, std::int64_t roundTripUs);
    // A packet arrived. True: a keyframe is still awaited and the last request is a spacing and
    // the repair time old: ask again now.
    bool askAgain(std::int64_t nowUs, std::int64_t roundTripUs);
    // A keyframe left the depayloader.
    void keyframeArrived() { _waiting = false; }

    bool waiting() const { return _waiting; }

private:
    bool due(std::int64_t nowUs, std::int64_t spacingUs) const;

    bool _waiting = false;
    std::optional<std::int64_t> _askedUs;
};

// Paces the keyframe requests of an incoming stream's depayloader (see above) and repeats them
// while it waits, by the connection's measured round trip.
void paceKeyframeRequests(GstElement* depayloader, std::shared_ptr<RoundTrip> roundTrip);

} // namespace nevlor::rtc::internal
