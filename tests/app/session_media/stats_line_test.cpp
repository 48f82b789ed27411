#include "app/session/media/session_stats.h"

#include <gtest/gtest.h>

namespace nevlor {
namespace {

using rtc::StatsReport;

StatsReport inbound(double timestamp, int64_t bytes, std::string codecId = "codec")
{
    StatsReport r{"in", "inbound-rtp", timestamp, {}};
    r.values = {
        {"kind", std::string("video")},  {"framesPerSecond", 29.5},   {"frameWidth", int64_t(1920)},
        {"frameHeight", int64_t(1080)},  {"jitterBufferDelay", 0.25}, {"jitterBufferEmittedCount", int64_t(100)},
        {"framesDecoded", int64_t(200)}, {"totalDecodeTime", 0.5},    {"codecId", codecId},
        {"bytesReceived", bytes}};
    return r;
}

std::vector<StatsReport> withPair(std::vector<StatsReport> reports, const char* local, const char* remote,
                                  double rtt = 0.0125)
{
    reports.push_back({"pair",
                       "candidate-pair",
                       0,
                       {{"state", std::string("succeeded")},
                        {"nominated", true},
                        {"currentRoundTripTime", rtt},
                        {"localCandidateId", std::string("l")},
                        {"remoteCandidateId", std::string("r")}}});
    reports.push_back({"l", "local-candidate", 0, {{"candidateType", std::string(local)}}});
    reports.push_back({"r", "remote-candidate", 0, {{"candidateType", std::string(remote)}}});
    return reports;
}

TEST(StatsLine, EmptyReportShowsZerosAndUnknowns)
{
    StatsRate rate;
    EXPECT_EQ(statsLineFrom({}, rate),
              QString::fromUtf8("0 kbit/s · 0 fps · 0x0 · ? · RTT 0 ms · buffer 0 ms · decod. 0.0 ms · ~0 ms · ?"));
}

TEST(StatsLine, FullReport)
{
    StatsRate rate;
    const auto reports =
        withPair({inbound(1000, 0), {"codec", "codec", 0, {{"mimeType", std::string("video/H264")}}}}, "host", "srflx");
    // rtt 12.5 -> 13; buffer 2.5 -> 3; decode 2.5; total 6.25 + 2.5 + 2.5 = 11.25 -> 11.
    EXPECT_EQ(statsLineFrom(reports, rate),
              QString::fromUtf8("0 kbit/s · 30 fps · 1920x1080 · H264 · RTT 13 ms · buffer "
                                "3 ms · decod. 2.5 ms · ~11 ms · direto (host/srflx)"));
    EXPECT_EQ(rate.lastStatsAt, 1000);
}

TEST(StatsLine, RouteAndCodec)
{
    struct Case {
        const char* local;
        const char* remote;
        const char* mime;
        const char* route;
        const char* codec;
    };
    const Case cases[] = {
        {"relay", "host", "video/VP8", "relay", "VP8"},
        {"host", "relay", "video/H264", "relay", "H264"},
        {"host", "srflx", "video/VP8", "direto (host/srflx)", "VP8"},
        {"prflx", "host", "x-video/H264", "direto (prflx/host)", "x-H264"},
    };
    for (const auto& c : cases) {
        StatsRate rate;
        const QString line = statsLineFrom(
            withPair({inbound(1, 0), {"codec", "codec", 0, {{"mimeType", std::string(c.mime)}}}}, c.local, c.remote),
            rate);
        EXPECT_TRUE(line.endsWith(QString::fromUtf8(" · ") + c.route)) << line.toStdString();
        EXPECT_TRUE(line.contains(QString::fromUtf8(" · ") + c.codec + QString::fromUtf8(" · "))) << line.toStdString();
    }
}

TEST(StatsLine, PairThatIsNotSelectedIsIgnoredAndMissingCodecIsUnknown)
{
    StatsRate rate;
    auto reports = withPair({inbound(1, 0, "nowhere")}, "relay", "relay");
    reports[1].values["nominated"] = false;
    const QString line = statsLineFrom(reports, rate);
    EXPECT_TRUE(line.contains(QString::fromUtf8(" · ? · RTT 0 ms"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QString::fromUtf8("~5 ms · ?"))) << line.toStdString();
}

TEST(StatsLine, RateFromMillisecondAndMicrosecondTimestamps)
{
    for (double step : {1000.0, 1000000.0}) {
        StatsRate rate;
        statsLineFrom({inbound(5 * step, 1000)}, rate);
        EXPECT_EQ(rate.kbps, 0); // the first sample is the baseline
        const QString line = statsLineFrom({inbound(6 * step, 126000)}, rate);
        EXPECT_EQ(rate.kbps, 1000) << step;
        EXPECT_TRUE(line.startsWith(QStringLiteral("1000 kbit/s"))) << line.toStdString();
        EXPECT_EQ(rate.lastBytes, 126000);
    }
}

TEST(StatsLine, LogLineHasLocalTimeWithMilliseconds)
{
    const QDateTime at(QDate(2026, 3, 7), QTime(14, 7, 5, 42));
    EXPECT_EQ(statsLogLine(at, QStringLiteral("line")), QStringLiteral("2026-03-07T14:07:05.042 line\n"));
}

TEST(StatsLine, TargetOfTheSenderWhenItTellsIt)
{
    StatsReport told = inbound(1000, 0);
    told.values["senderTargetBitrate"] = int64_t(1234500);
    told.values["senderTargetReason"] = std::string("loss");
    EXPECT_EQ(statsTargetFrom({told}), QStringLiteral("target 1235 kbit/s \u00b7 loss"));
    told.values.erase("senderTargetReason");
    EXPECT_EQ(statsTargetFrom({told}), QStringLiteral("target 1235 kbit/s"));
    // An older sender says nothing: no target, and the line itself is unchanged.
    EXPECT_EQ(statsTargetFrom({inbound(1000, 0)}), QString());
    EXPECT_EQ(statsTargetFrom({}), QString());
    StatsRate a, b;
    EXPECT_EQ(statsLineFrom({told}, a), statsLineFrom({inbound(1000, 0)}, b));
}

} // namespace
} // namespace nevlor
