// A computer's number: nine ASCII digits on the wire, kept as its value (it always fits 32 bits).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nevlor::signal {

using Number = std::uint32_t;

// Parses exactly nine ASCII digits; anything else gives nothing.
std::optional<Number> parseNumber(std::string_view text);
// The nine-digit text of a number, with leading zeros.
std::string formatNumber(Number number);

} // namespace nevlor::signal
