#include "channel_arguments.h"

#include <cmath>
#include <limits>

namespace nevlor {

bool ArgBool(const ChannelMap& map, const std::string& key)
{
    auto found = map.find(key);
    return found != map.end() && found->second.isBool() && found->second.asBool();
}

double ArgNumber(const ChannelMap& map, const std::string& key)
{
    auto found = map.find(key);
    if (found == map.end())
        return 0.0;
    if (found->second.isDouble())
        return found->second.asDouble();
    if (found->second.isInt())
        return static_cast<double>(found->second.asInt());
    return 0.0;
}

std::string ArgString(const ChannelMap& map, const std::string& key)
{
    auto found = map.find(key);
    return found != map.end() && found->second.isString() ? found->second.asString() : std::string();
}

int32_t TruncateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace nevlor
