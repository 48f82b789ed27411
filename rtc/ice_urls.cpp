#include "rtc/internal/ice_urls.h"

#include <glib.h>

#include <algorithm>

namespace nevlor::rtc::internal {

namespace {

std::string escaped(const std::string& text)
{
    gchar* out = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string result = out ? out : "";
    g_free(out);
    return result;
}

} // namespace

std::string webrtcbinTurnUrl(const std::string& url, const std::string& username, const std::string& credential)
{
    std::string scheme;
    if (url.rfind("turn:", 0) == 0)
        scheme = "turn";
    else if (url.rfind("turns:", 0) == 0)
        scheme = "turns";
    else
        return {};
    std::string rest = url.substr(scheme.size() + 1);
    if (rest.rfind("//", 0) == 0)
        rest = rest.substr(2);
    std::string query;
    if (const auto mark = rest.find('?'); mark != std::string::npos) {
        query = rest.substr(mark);
        rest = rest.substr(0, mark);
        if (query != "?transport=udp" && query != "?transport=tcp")
            return {};
    }
    if (username.empty() || rest.empty() || rest.find_first_of("/@ ") != std::string::npos ||
        std::any_of(rest.begin(), rest.end(), [](unsigned char c) { return c < 0x21 || c > 0x7e; }))
        return {};
    const bool bracketed = rest.front() == '[';
    const auto colon = rest.rfind(':');
    const bool hasPort = colon != std::string::npos && (!bracketed || colon > rest.find(']'));
    if (!hasPort)
        rest += scheme == "turns" ? ":5349" : ":3478";
    return scheme + "://" + escaped(username) + ":" + escaped(credential) + "@" + rest + query;
}

} // namespace nevlor::rtc::internal
