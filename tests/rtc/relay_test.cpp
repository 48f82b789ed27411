// Peer connections through a real TURN server (Debian's coturn on 127.0.0.1) with only relayed candidates
// allowed, so that nothing but the relay can carry the data: over UDP and over TCP to the relay, with the
// time-limited credentials of a shared secret, and refused credentials ending in a failed connection.
#include <gtest/gtest.h>

#include "rtc/configuration.h"
#include "rtc/internal/ice_urls.h"
#include "rtc_test_support.h"
#include "tests/support/turn_server.h"

namespace nevlor::rtc {
namespace {

using testing::await;
using testing::Pair;
using testing::waitFor;

Configuration relayOnly(const std::string& url, const std::string& username, const std::string& credential)
{
    Configuration configuration;
    configuration.iceServers = {IceServer{{url}, username, credential}};
    configuration.iceTransportPolicy = IceTransportPolicy::relay;
    return configuration;
}

TEST(TurnUrls, CredentialsAreEscapedIntoTheUserPart)
{
    using internal::webrtcbinTurnUrl;
    EXPECT_EQ(webrtcbinTurnUrl("turn:198.18.0.1?transport=udp", "1700000000:123456789", "a/b+c="),
              "turn://1700000000%3A123456789:a%2Fb%2Bc%3D@198.18.0.1:3478?transport=udp");
    EXPECT_EQ(webrtcbinTurnUrl("turns:relay.example.net", "u", "p"), "turns://u:p@relay.example.net:5349");
    EXPECT_EQ(webrtcbinTurnUrl("turn:[2001:db8::1]:3479?transport=tcp", "u", "p"),
              "turn://u:p@[2001:db8::1]:3479?transport=tcp");
    for (const char* bad :
         {"stun:198.18.0.1", "turn:", "turn:a b", "turn:u@host", "turn:host?transport=quic", "turn:host/path"})
        EXPECT_EQ(webrtcbinTurnUrl(bad, "u", "p"), "") << bad;
    EXPECT_EQ(webrtcbinTurnUrl("turn:198.18.0.1", "", "p"), "") << "no username";
}

class ThroughTurn : public ::testing::TestWithParam<const char*> {};

TEST_P(ThroughTurn, OnlyTheRelayCarriesTheData)
{
    if (!test::TurnServer::available())
        GTEST_SKIP() << "coturn's turnserver is not installed";
    test::TurnServer turn;
    const std::string username = turn.username("123456789");
    Pair pair(relayOnly(turn.url(GetParam()), username, turn.credential(username)));
    auto sent = pair.offerer->createDataChannel("input");
    std::vector<std::string> messages;
    pair.answerer->onDataChannel([&](std::shared_ptr<DataChannel> channel) {
        channel->onMessage([&messages, channel](const DataChannelMessage& m) { messages.push_back(m.data); });
    });
    ASSERT_TRUE(pair.negotiate());
    ASSERT_TRUE(pair.waitConnected(30000));
    ASSERT_TRUE(waitFor([&] { return sent->readyState() == DataChannelState::open; }));
    ASSERT_TRUE(sent->send("through the relay"));
    ASSERT_TRUE(waitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0], "through the relay");
    // Only relayed candidates were offered, so the relay carried it (webrtcbin reports candidate pairs only for
    // connections with media; the end-to-end tests read them from the statistics line).
    ASSERT_FALSE(pair.gathered.empty());
    for (const auto& candidate : pair.gathered)
        EXPECT_NE(candidate.candidate.find(" typ relay"), std::string::npos) << candidate.candidate;
}

INSTANTIATE_TEST_SUITE_P(Transports, ThroughTurn, ::testing::Values("udp", "tcp"));

TEST(ThroughTurnRefused, WrongCredentialsEndInAFailedConnection)
{
    if (!test::TurnServer::available())
        GTEST_SKIP() << "coturn's turnserver is not installed";
    test::TurnServer turn;
    const std::string username = turn.username("123456789");
    Pair pair(relayOnly(turn.url("udp"), username, "bm90IHRoZSByaWdodCBvbmU="));
    pair.offerer->createDataChannel("input");
    ASSERT_TRUE(pair.negotiate());
    EXPECT_TRUE(waitFor(
        [&] {
            pair.pump();
            return pair.offerer->connectionState() == PeerConnectionState::failed &&
                   pair.answerer->connectionState() == PeerConnectionState::failed;
        },
        20000));
}

} // namespace
} // namespace nevlor::rtc
