// The round-trip time of a connection, measured over RTCP.
//
// webrtcbin 1.22 reports no round-trip time on the candidate pair, and the viewing side, which sends
// no media, cannot learn one from RTCP reports. So each side adds an application packet (APP, name
// "NVRT") to every RTCP compound it sends: a ping with its send time, and the answer to the last ping
// it received with that ping's time and how long it held it; a sender adds its target rate. A peer that does not know the packet
// ignores it, as RTCP requires.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nevlor::rtc::internal {

struct RoundTrip {
    std::atomic<std::int64_t> lastUs{0}; // 0 until measured

    // The sender's target rate and why it last changed travel the same way (a third packet), so the
    // viewing side can log them.
    struct Target {
        int kbps = 0; // 0: none
        std::string reason;
    };
    void setLocalTarget(Target target)
    {
        std::lock_guard lock(mutex);
        localTarget = std::move(target);
    }
    Target peerTarget()
    {
        std::lock_guard lock(mutex);
        return remoteTarget;
    }
    Target localTarget; // under the mutex
    Target remoteTarget;

    std::mutex mutex;
    std::optional<std::uint64_t> pingTime; // the peer's last ping, not yet answered
    std::int64_t pingArrivedUs = 0;
};

// Adds the ping and answer to the RTCP of `rtpSession` (a GstRtpSession element) and reads the peer's.
void measureRoundTrip(GstElement* rtpSession, const std::shared_ptr<RoundTrip>& roundTrip);

} // namespace nevlor::rtc::internal
