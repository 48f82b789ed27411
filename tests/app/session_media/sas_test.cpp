#include "app/session/media/sas.h"

#include <gtest/gtest.h>

namespace nevlor {
namespace {

QString sdpWith(const QString& fingerprint)
{
    return QStringLiteral("v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=fingerprint:sha-256 %1\r\na=mid:video0\r\n")
        .arg(fingerprint);
}

TEST(SasFromSdps, WorkedExampleKeepsItsLeadingZero)
{
    EXPECT_EQ(sasFromSdps(sdpWith("01:00"), sdpWith("FF:FF")), QStringLiteral("099747"));
}

TEST(SasFromSdps, IgnoresArgumentOrderAndHexCase)
{
    const auto code = sasFromSdps(sdpWith("01:00"), sdpWith("FF:FF"));
    EXPECT_EQ(sasFromSdps(sdpWith("FF:FF"), sdpWith("01:00")), code);
    EXPECT_EQ(sasFromSdps(sdpWith("ff:ff"), sdpWith("01:00")), code);
}

TEST(SasFromSdps, UsesTheFirstSha256LineOnly)
{
    const QString two = sdpWith("01:00") + QStringLiteral("a=fingerprint:sha-256 AB:CD\r\n");
    EXPECT_EQ(sasFromSdps(two, sdpWith("FF:FF")), QStringLiteral("099747"));
    const QString otherHashFirst = QStringLiteral("a=fingerprint:sha-1 AB:CD\r\n") + sdpWith("01:00");
    EXPECT_EQ(sasFromSdps(otherHashFirst, sdpWith("FF:FF")), QStringLiteral("099747"));
}

TEST(SasFromSdps, NoCodeWithoutBothFingerprints)
{
    const QString none = QStringLiteral("v=0\r\na=fingerprint:sha-1 01:00\r\n");
    const QString upperName = QStringLiteral("v=0\r\na=fingerprint:SHA-256 01:00\r\n");
    EXPECT_EQ(sasFromSdps(none, sdpWith("FF:FF")), std::nullopt);
    EXPECT_EQ(sasFromSdps(sdpWith("FF:FF"), upperName), std::nullopt);
    EXPECT_EQ(sasFromSdps(std::nullopt, sdpWith("FF:FF")), std::nullopt);
    EXPECT_EQ(sasFromSdps(sdpWith("01:00"), std::nullopt), std::nullopt);
}

TEST(SasFromSdps, IsSixDigits)
{
    for (const char* fingerprint : {"00", "12:34:56", "AA:BB:CC:DD", "0"}) {
        const auto code = sasFromSdps(sdpWith(fingerprint), sdpWith("DE:AD:BE:EF"));
        ASSERT_TRUE(code);
        EXPECT_EQ(code->size(), 6);
        EXPECT_TRUE(code->toStdString().find_first_not_of("0123456789") == std::string::npos);
    }
}

} // namespace
} // namespace nevlor
