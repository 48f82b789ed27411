// Loss repair by retransmission (NACK and RTX), both ways.
//
// Receiving: the jitter buffer asks for a missing packet as soon as the gap shows, again after about
// a round trip while the packet can still be shown in time (its latency), then gives up. The
// repair stream's packets are accepted from the first one (no probation), and RTCP leaves often
// enough that a request waits at most one report interval.
//
// Sending: webrtcbin's rtprtxsend keeps the recent packets and answers requests; a budget in front of
// it keeps a peer that asks for everything (or for packets never sent or long gone) from costing more
// than a bounded share of the link and of the CPU.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rtc/internal/retransmission_budget.h"

namespace nevlor::rtc::internal {

// The repair figures of one connection, for the statistics and the log.
class Repair : public std::enable_shared_from_this<Repair> {
public:
    ~Repair();

    // webrtcbin's elements, as they are made (any thread).
    void receiveWith(GstElement* jitterBuffer);
    void sendWith(GstElement* rtxSend);
    void receiveRepairWith(GstElement* rtxReceive);

    struct Figures {
        std::uint64_t requestsReceived = 0; // sending side: packets the peer asked for
        std::uint64_t requestsRefused = 0;  // of those, over the budget
        std::uint64_t packetsResent = 0;    // RTX packets sent
        std::uint64_t requestsSent = 0;     // receiving side: retransmission requests made
        std::uint64_t packetsRepaired = 0;  // requested packets that arrived in time
        std::uint64_t packetsLost = 0;      // given up on
        std::uint64_t repairPacketsReceived = 0;
    };
    Figures figures() const;

    // The budget's decision for one request (the probe on rtprtxsend's source pad).
    bool admitRequest(std::uint16_t seqnum, std::int64_t nowUs);
    void detach();

private:
    void maybeLog(std::int64_t nowUs);

    mutable std::mutex _mutex;
    std::vector<GstElement*> _jitterBuffers; // owned references
    std::vector<GstElement*> _rtxSends;
    std::vector<GstElement*> _rtxReceives;
    RetransmissionBudget _budget;
    std::uint64_t _requests = 0, _refused = 0;
    std::uint64_t _loggedRequests = 0;
    std::int64_t _loggedUs = 0;
};

// Tunes a jitter buffer webrtcbin made for an incoming stream (after webrtcbin's own settings).
void requestRetransmissions(GstElement* jitterBuffer);

} // namespace nevlor::rtc::internal
