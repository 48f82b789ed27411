#include "rtc/configuration.h"

#include <cstdlib>

namespace nevlor::rtc {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string stunUrl()
{
    if (auto fromEnvironment = environment("NEVLOR_STUN"); !fromEnvironment.empty())
        return fromEnvironment;
    return NEVLOR_DEFAULT_STUN;
}

Configuration defaultConfiguration()
{
    Configuration configuration;
    std::string turn = environment("NEVLOR_TURN");
    std::string user = environment("NEVLOR_TURN_USER");
    std::string password = environment("NEVLOR_TURN_PASSWORD");
    std::string stun = environment("NEVLOR_STUN");
    if (turn.empty() && stun.empty()) {
        turn = NEVLOR_DEFAULT_TURN;
        user = NEVLOR_DEFAULT_TURN_USER;
        password = NEVLOR_DEFAULT_TURN_PASSWORD;
        stun = NEVLOR_DEFAULT_STUN;
    }
    if (!stun.empty())
        configuration.iceServers.push_back(IceServer{{stun}, {}, {}});
    if (!turn.empty())
        configuration.iceServers.push_back(IceServer{{turn}, user, password});
    if (environment("NEVLOR_ICE_TRANSPORT_POLICY") == "relay")
        configuration.iceTransportPolicy = IceTransportPolicy::relay;
    return configuration;
}

} // namespace nevlor::rtc
