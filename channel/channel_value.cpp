#include "channel_value.h"

#include <cstdio>

namespace nevlor {

const ChannelValue* ChannelValue::find(const std::string& key) const
{
    if (!isMap())
        return nullptr;
    const auto& members = asMap();
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

static void describeInto(const ChannelValue& value, std::string& out)
{
    switch (value.kind()) {
    case ChannelValue::Kind::null: out += "null"; break;
    case ChannelValue::Kind::boolean: out += value.asBool() ? "true" : "false"; break;
    case ChannelValue::Kind::integer: out += std::to_string(value.asInt()); break;
    case ChannelValue::Kind::real: {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%#.17g", value.asDouble());
        out += buffer;
        break;
    }
    case ChannelValue::Kind::text: out += '"' + value.asString() + '"'; break;
    case ChannelValue::Kind::list: {
        out += '[';
        bool first = true;
        for (const auto& item : value.asList()) {
            if (!first)
                out += ", ";
            first = false;
            describeInto(item, out);
        }
        out += ']';
        break;
    }
    case ChannelValue::Kind::map: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.asMap()) {
            if (!first)
                out += ", ";
            first = false;
            out += '"' + key + "\": ";
            describeInto(item, out);
        }
        out += '}';
        break;
    }
    }
}

std::string describe(const ChannelValue& value)
{
    std::string out;
    describeInto(value, out);
    return out;
}

} // namespace nevlor
