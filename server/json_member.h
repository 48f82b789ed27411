// Reading the members of a client's JSON message: the one place that decides what counts as a text member.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace nevlor::signal {

// The text of member `key` of `object`, or nullptr when it is missing or not a string.
inline const std::string* stringMember(const nlohmann::ordered_json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    return it->get_ptr<const std::string*>();
}

} // namespace nevlor::signal
