// Which of a peer's retransmission requests the sender answers (see repair.h): pure arithmetic.
#pragma once

#include <array>
#include <cstdint>

namespace nevlor::rtc::internal {

// Which retransmission requests are answered: at most `kBurst` at once and `kPerSecond` a second
// on average, and the same packet at most once per `kRepeatUs` (a peer's repeated ask within that
// time would be answered by the resend already on its way).
class RetransmissionBudget {
public:
    static constexpr double kPerSecond = 400; // about 4 Mbit/s of resent 1200-byte packets at most
    static constexpr double kBurst = 120;
    static constexpr std::int64_t kRepeatUs = 20'000;

    bool admit(std::uint16_t seqnum, std::int64_t nowUs);

private:
    double _tokens = kBurst;
    std::int64_t _lastUs = 0;
    // When each sequence number (modulo the table) was last answered.
    std::array<std::int64_t, 1024> _answeredUs{};
    std::array<std::uint16_t, 1024> _answeredSeq{};
};

} // namespace nevlor::rtc::internal
