#include "app/session/media/channel_message.h"

namespace nevlor {

using Json = nlohmann::ordered_json;

std::optional<Json> decodeChannelObject(std::string_view utf8, size_t maxBytes)
{
    if (utf8.size() > maxBytes)
        return std::nullopt;
    // The decoder refuses text that is not UTF-8.
    Json value = Json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    const auto type = value.find("t");
    if (type == value.end() || !type->is_string())
        return std::nullopt;
    return value;
}

std::optional<int64_t> integerMember(const Json& object, const char* name, int64_t low, int64_t high)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    int64_t value = 0;
    if (it->is_number_unsigned()) {
        if (it->get<uint64_t>() > uint64_t(high))
            return std::nullopt;
        value = int64_t(it->get<uint64_t>());
    } else {
        value = it->get<int64_t>();
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace nevlor
