// The helper's one-line summary of the connection, built from a statistics report.
#pragma once

#include "rtc/stats_report.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace nevlor {

// The receive-rate baseline carried from one sample to the next.
struct StatsRate {
    int64_t kbps = 0;
    int64_t lastBytes = 0;
    int64_t lastStatsAt = 0;
};

// The line, e.g. "1000 kbit/s · 30 fps · 1920x1080 · H264 · RTT 12 ms · buffer 3 ms · decod. 2.5 ms · ~11 ms ·
// direto (host/srflx)", and `rate` moved on to this sample.
QString statsLineFrom(const std::vector<rtc::StatsReport>& reports, StatsRate& rate);

// The sender's target rate and the one word of why it last changed, "target 1200 kbit/s · loss";
// empty when the sender does not say.
QString statsTargetFrom(const std::vector<rtc::StatsReport>& reports);

// The candidate types of the selected pair, "LOCAL/REMOTE" (host, srflx, prflx, relay); empty while there is none.
QString selectedPairTypes(const std::vector<rtc::StatsReport>& reports);

// One line of the log: the local time in ISO 8601 without a zone, with milliseconds, a space, the line.
QString statsLogLine(const QDateTime& at, const QString& line);

} // namespace nevlor
