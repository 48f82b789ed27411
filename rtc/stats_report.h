// Statistics of a connection, as reports with the standard type and value names ("inbound-rtp",
// "framesPerSecond", "candidate-pair", "currentRoundTripTime", ...).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace nevlor::rtc {

using StatsValue = std::variant<bool, std::int64_t, double, std::string>;

struct StatsReport {
    std::string id;
    std::string type;
    double timestamp = 0; // milliseconds
    std::map<std::string, StatsValue> values;

    // A numeric value (integers widen to double); absent when missing or not a number.
    std::optional<double> number(const std::string& key) const;
    // A text value; absent when missing or not text.
    std::optional<std::string> text(const std::string& key) const;
    // A boolean value; absent when missing or not a boolean.
    std::optional<bool> flag(const std::string& key) const;
};

} // namespace nevlor::rtc
