#include "rtc/configuration.h"

#include <cstdlib>

namespace nevlor::rtc {

std::string stunUrl()
{
    const char* fromEnvironment = std::getenv("NEVLOR_STUN");
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return NEVLOR_DEFAULT_STUN;
}

Configuration defaultConfiguration() { return Configuration{{IceServer{{stunUrl()}}}}; }

} // namespace nevlor::rtc
