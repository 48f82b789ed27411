// For the layer's own tests only: faults that a loopback connection never has.
#pragma once

#include "rtc/peer_connection.h"

namespace nevlor::rtc {

struct PeerConnectionTesting {
    // Drops every n-th packet this connection sends (0: none), as a lossy network would.
    static void dropEveryNthSentPacket(PeerConnection& pc, int n);
};

} // namespace nevlor::rtc
