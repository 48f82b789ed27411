#include "os.h"

#include <QtGlobal>

namespace nevlor {

const char* osName(Os os)
{
    switch (os) {
    case Os::windows: return "windows";
    case Os::macos: return "macos";
    case Os::linuxOs: return "linux";
    }
    return "windows";
}

std::optional<Os> osFromName(std::string_view name)
{
    for (Os os : {Os::windows, Os::macos, Os::linuxOs})
        if (name == osName(os))
            return os;
    return std::nullopt;
}

Os thisOs()
{
#if defined(Q_OS_MACOS)
    return Os::macos;
#elif defined(Q_OS_WIN)
    return Os::windows;
#else
    return Os::linuxOs;
#endif
}

} // namespace nevlor
