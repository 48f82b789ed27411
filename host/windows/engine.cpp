// What both engines share of the engine interface.
#include "host/windows/engine.h"

#include <shellscalingapi.h>

namespace nevlor {

UINT EngineMonitorDpi(HMONITOR monitor)
{
    UINT x = 96;
    UINT y = 96;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)))
        return 96;
    return x;
}

} // namespace nevlor
