#include "app/session/ice_servers.h"

#include <algorithm>
#include <string>

namespace nevlor {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t maxUrls = 8;
constexpr std::size_t maxTextLength = 512;

// Printable ASCII without spaces: nothing that could break the URL that the ICE agent is given.
bool plainText(const std::string& text, bool spacesAllowed)
{
    return !text.empty() && text.size() <= maxTextLength && std::all_of(text.begin(), text.end(), [&](char c) {
        return (c > 0x20 && c < 0x7f) || (spacesAllowed && c == ' ');
    });
}

const std::string* textMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

Json cleanIceServers(const Json& servers)
{
    Json out = Json::array();
    if (!servers.is_array())
        return out;
    std::size_t seen = 0;
    for (const Json& entry : servers) {
        if (seen++ == maxIceServers)
            break;
        if (!entry.is_object())
            continue;
        Json urls = Json::array();
        if (const auto it = entry.find("urls"); it != entry.end()) {
            if (it->is_string())
                urls.push_back(*it);
            else if (it->is_array())
                urls = *it;
        }
        const std::string* username = textMember(entry, "username");
        const std::string* credential = textMember(entry, "credential");
        const bool hasCredentials =
            username && credential && plainText(*username, true) && plainText(*credential, true);
        Json stun = Json::array();
        Json turn = Json::array();
        for (const Json& url : urls) {
            if (!url.is_string() || !plainText(url.get_ref<const std::string&>(), false))
                continue;
            const auto& text = url.get_ref<const std::string&>();
            if (startsWith(text, "stun:") && stun.size() < maxUrls)
                stun.push_back(text);
            else if ((startsWith(text, "turn:") || startsWith(text, "turns:")) && hasCredentials &&
                     turn.size() < maxUrls)
                turn.push_back(text);
        }
        if (!turn.empty()) {
            // STUN URLs of the same entry are used too; credentials do not hurt them.
            for (auto& url : stun)
                turn.push_back(std::move(url));
            out.push_back(Json{{"urls", std::move(turn)}, {"username", *username}, {"credential", *credential}});
        } else if (!stun.empty()) {
            out.push_back(Json{{"urls", std::move(stun)}});
        }
    }
    return out;
}

} // namespace nevlor
