// What every reader of the data channel "input" checks first, to the input sanitiser's standards.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nevlor {

// The message decoded, when it is at most `maxBytes` long and a JSON object whose "t" is a string; none
// otherwise (a longer message is not decoded at all).
std::optional<nlohmann::ordered_json> decodeChannelObject(std::string_view utf8, size_t maxBytes);

// An integer member within [low, high], or none: 2.0 and "2" are not integers.
std::optional<int64_t> integerMember(const nlohmann::ordered_json& object, const char* name, int64_t low, int64_t high);

} // namespace nevlor
