#include "host/common/notice_bar_watchdog.h"

namespace nevlor {

NoticeBarWatchdog::Steps NoticeBarWatchdog::tick(Seen seen)
{
    if (seen == Seen::unseen)
        return {};
    if (seen == Seen::visible) {
        _lostTicks = 0;
        return {};
    }
    ++_lostTicks;
    return {true, _lostTicks == stripLostTick, _lostTicks >= exitTick};
}

} // namespace nevlor
