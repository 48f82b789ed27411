// How a number's route is kept in Redis: written by the number space (server/redis_number_space.h), read by the
// bindings in Redis when a key claims a number (server/redis_bindings.h).
//
//   nevlor:route:NNNNNNNNN   "NODE:REGISTRATION", REGISTRATION in lower-case hex without leading zeros
//
// A connection that greeted without a key gets a registration with `keylessRegistration` set (16 hex digits,
// the first 8 or more), so that a proof on another node can see that a live keyless connection holds the
// number. Nodes from before the flag read it as any other registration.
#pragma once

#include "server/number.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace nevlor::signal {

inline constexpr std::string_view routePrefix = "nevlor:route:";
inline constexpr std::uint64_t keylessRegistration = std::uint64_t(1) << 63;

inline std::string routeKey(Number number) { return std::string(routePrefix) + formatNumber(number); }

} // namespace nevlor::signal
