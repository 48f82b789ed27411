#include "app/session/media/session_stats.h"

#include <cmath>
#include <map>

namespace nevlor {
namespace {

// Rounding to the nearest integer, halves away from zero.
int64_t rounded(double value) { return int64_t(std::llround(value)); }

QString integer(double value) { return QString::number(rounded(value)); }

} // namespace

QString selectedPairTypes(const std::vector<rtc::StatsReport>& reports)
{
    std::map<std::string, const rtc::StatsReport*> byId;
    for (const auto& report : reports)
        byId[report.id] = &report;
    QString types;
    for (const auto& report : reports) {
        if (report.type != "candidate-pair" || report.text("state") != "succeeded" || report.flag("nominated") != true)
            continue;
        const auto typeOf = [&](const char* key) {
            const auto id = report.text(key);
            if (!id || !byId.count(*id))
                return QStringLiteral("?");
            return QString::fromStdString(byId[*id]->text("candidateType").value_or("?"));
        };
        types = typeOf("localCandidateId") + QLatin1Char('/') + typeOf("remoteCandidateId");
    }
    return types;
}

QString statsLineFrom(const std::vector<rtc::StatsReport>& reports, StatsRate& rate)
{
    std::map<std::string, const rtc::StatsReport*> byId;
    for (const auto& report : reports)
        byId[report.id] = &report;

    QString route = QStringLiteral("?");
    QString codec = QStringLiteral("?");
    double rtt = 0, buffer = 0, decode = 0, fps = 0, width = 0, height = 0;

    for (const auto& report : reports) {
        if (report.type == "inbound-rtp" && report.text("kind") == "video") {
            fps = report.number("framesPerSecond").value_or(0);
            width = report.number("frameWidth").value_or(0);
            height = report.number("frameHeight").value_or(0);
            const double emitted = report.number("jitterBufferEmittedCount").value_or(0);
            if (emitted > 0)
                buffer = report.number("jitterBufferDelay").value_or(0) / emitted * 1000;
            const double decoded = report.number("framesDecoded").value_or(0);
            if (decoded > 0)
                decode = report.number("totalDecodeTime").value_or(0) / decoded * 1000;
            codec = QStringLiteral("?");
            if (const auto id = report.text("codecId"); id && byId.count(*id)) {
                if (const auto mime = byId[*id]->text("mimeType")) {
                    codec = QString::fromStdString(*mime);
                    const qsizetype at = codec.indexOf(QStringLiteral("video/"));
                    if (at >= 0)
                        codec.remove(at, 6);
                }
            }
            const double bytes = report.number("bytesReceived").value_or(0);
            const auto t = int64_t(report.timestamp);
            if (rate.lastStatsAt > 0 && t > rate.lastStatsAt) {
                const int64_t d = t - rate.lastStatsAt;
                const double seconds = d <= 100000 ? d / 1000.0 : d / 1000000.0; // milliseconds or microseconds
                rate.kbps = rounded((bytes - double(rate.lastBytes)) * 8 / 1000 / seconds);
            }
            rate.lastBytes = int64_t(bytes);
            rate.lastStatsAt = t;
        } else if (report.type == "candidate-pair" && report.text("state") == "succeeded" &&
                   report.flag("nominated") == true) {
            rtt = report.number("currentRoundTripTime").value_or(0) * 1000;
            const auto typeOf = [&](const char* key) {
                const auto id = report.text(key);
                if (!id || !byId.count(*id))
                    return QStringLiteral("?");
                return QString::fromStdString(byId[*id]->text("candidateType").value_or("?"));
            };
            const QString local = typeOf("localCandidateId");
            const QString remote = typeOf("remoteCandidateId");
            route = local == u"relay" || remote == u"relay" ? QStringLiteral("relay")
                                                            : QStringLiteral("direto (%1/%2)").arg(local, remote);
        }
    }

    const QString dot = QStringLiteral(" \u00b7 ");
    return QString::number(rate.kbps) + QStringLiteral(" kbit/s") + dot + integer(fps) + QStringLiteral(" fps") + dot +
           integer(width) + QLatin1Char('x') + integer(height) + dot + codec + dot + QStringLiteral("RTT ") +
           integer(rtt) + QStringLiteral(" ms") + dot + QStringLiteral("buffer ") + integer(buffer) +
           QStringLiteral(" ms") + dot + QStringLiteral("decod. ") +
           QString::number(double(rounded(decode * 10)) / 10, 'f', 1) + QStringLiteral(" ms") + dot + QLatin1Char('~') +
           integer(rtt / 2 + buffer + decode) + QStringLiteral(" ms") + dot + route;
}

QString statsTargetFrom(const std::vector<rtc::StatsReport>& reports)
{
    for (const auto& report : reports) {
        if (report.type != "inbound-rtp" || report.text("kind") != "video")
            continue;
        const double bits = report.number("senderTargetBitrate").value_or(0);
        if (bits <= 0)
            return {};
        QString line = QStringLiteral("target ") + integer(bits / 1000) + QStringLiteral(" kbit/s");
        if (const auto reason = report.text("senderTargetReason"); reason && !reason->empty())
            line += QStringLiteral(" \u00b7 ") + QString::fromStdString(*reason);
        return line;
    }
    return {};
}

QString statsLogLine(const QDateTime& at, const QString& line)
{
    // QDateTime keeps milliseconds only, so the three further digits of microseconds never apply.
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char(' ') + line + QLatin1Char('\n');
}

} // namespace nevlor
