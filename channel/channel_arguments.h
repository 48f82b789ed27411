// Reading the members of a call's argument map the way both host programs do: each reader gives
// the member's value when it is there and of the right kind, else a fixed fallback.
#pragma once

#include "channel_value.h"

#include <cstdint>
#include <string>

namespace nevlor {

// The member if it is a boolean, else false.
bool ArgBool(const ChannelMap& map, const std::string& key);
// The member as a double if it is a double or an integer, else 0.0.
double ArgNumber(const ChannelMap& map, const std::string& key);
// The member if it is a text, else "".
std::string ArgString(const ChannelMap& map, const std::string& key);

// Truncates toward zero to 32 bits. A plain cast of a value out of range (or NaN) is undefined;
// here it saturates, and NaN gives 0.
int32_t TruncateToInt32(double value);

} // namespace nevlor
