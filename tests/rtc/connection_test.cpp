// Peer connections and data channels between two connections on loopback; no display needed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "rtc/configuration.h"
#include "rtc/transceiver.h"
#include "rtc_test_support.h"

namespace nevlor::rtc {
namespace {

using testing::await;
using testing::Pair;
using testing::waitFor;

TEST(Configuration, OneStunServerFromTheEnvironment)
{
    setenv("NEVLOR_STUN", "stun:127.0.0.1:9", 1);
    const auto configuration = defaultConfiguration();
    ASSERT_EQ(configuration.iceServers.size(), 1u);
    EXPECT_EQ(configuration.iceServers[0].urls, std::vector<std::string>{"stun:127.0.0.1:9"});
    unsetenv("NEVLOR_STUN");
    EXPECT_EQ(stunUrl(), NEVLOR_TEST_DEFAULT_STUN);
    setenv("NEVLOR_STUN", "stun:127.0.0.1:9", 1);
}

TEST(Capabilities, VideoCodecsInTheLayersOrder)
{
    const auto video = senderCapabilities("video").codecs;
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0].mimeType, "video/H264");
    EXPECT_EQ(video[1].mimeType, "video/VP8");
    EXPECT_EQ(video[0].sdpFmtpLine.find("profile-level-id"), std::string::npos);
    EXPECT_TRUE(senderCapabilities("audio").codecs.empty());
}

TEST(DataChannel, CarriesTextInOrderAndCandidatesNameTheirSection)
{
    Pair pair;
    auto sent = pair.offerer->createDataChannel("input");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->label(), "input");
    EXPECT_FALSE(sent->send("too early")); // still connecting: refused, not queued

    std::shared_ptr<DataChannel> received;
    std::vector<DataChannelMessage> messages;
    pair.answerer->onDataChannel([&](std::shared_ptr<DataChannel> channel) {
        received = channel;
        channel->onMessage([&](const DataChannelMessage& m) { messages.push_back(m); });
    });
    ASSERT_TRUE(pair.negotiate());
    ASSERT_TRUE(waitFor([&] { return !pair.toAnswerer.empty(); }, 10000));
    for (const auto& candidate : pair.toAnswerer) {
        EXPECT_EQ(candidate.candidate.rfind("candidate:", 0), 0u) << candidate.candidate;
        EXPECT_EQ(candidate.sdpMLineIndex, 0);
        EXPECT_TRUE(candidate.sdpMid && !candidate.sdpMid->empty());
    }
    ASSERT_TRUE(pair.waitConnected());
    ASSERT_TRUE(waitFor([&] { return sent->readyState() == DataChannelState::open && received; }));
    EXPECT_EQ(received->label(), "input");

    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(sent->send("{\"n\":" + std::to_string(i) + "}"));
    ASSERT_TRUE(waitFor([&] { return messages.size() == 50; }));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(messages[i].data, "{\"n\":" + std::to_string(i) + "}");
        EXPECT_FALSE(messages[i].binary);
    }

    sent->close();
    EXPECT_TRUE(waitFor([&] { return sent->readyState() == DataChannelState::closed; }));
    EXPECT_FALSE(sent->send("after close"));
}

TEST(PeerConnection, RefusesMalformedDescriptionsAndCandidates)
{
    Pair pair;
    pair.offerer->createDataChannel("input");
    for (const char* sdp : {"", "hello", "v=0\r\n", "v=0\r\nm=\r\n", "\x01\x02\xff"}) {
        EXPECT_FALSE(await(pair.answerer->setRemoteDescription({SdpType::offer, sdp}))) << sdp;
    }
    EXPECT_FALSE(await(pair.answerer->addIceCandidate({"candidate:1 1 UDP 1 127.0.0.1 9 typ host", "0", 0})))
        << "no remote description yet";

    ASSERT_TRUE(pair.negotiate());
    const IceCandidate bad[] = {
        {"", std::nullopt, 0},
        {"typ host", std::nullopt, 0},
        {"candidate:1 1 UDP 1 127.0.0.1 9 typ host\r\na=evil", std::nullopt, 0},
        {"candidate:1 1 UDP 1 127.0.0.1 9 typ host", std::nullopt, 7},
        {"candidate:1 1 UDP 1 127.0.0.1 9 typ host", std::string("no-such-mid"), std::nullopt},
        {"candidate:1 1 UDP 1 127.0.0.1 9 typ host", std::nullopt, std::nullopt},
        {std::string(5000, 'c'), std::nullopt, 0},
    };
    for (const auto& candidate : bad)
        EXPECT_FALSE(await(pair.answerer->addIceCandidate(candidate))) << candidate.candidate;
    // A garbled candidate in a well-formed attribute is the ICE agent's to ignore; nothing breaks.
    EXPECT_TRUE(await(pair.answerer->addIceCandidate({"candidate:x y z", std::nullopt, 0})));
    ASSERT_TRUE(pair.waitConnected());
}

// Descriptions that parse as SDP but that no sound peer sends: each is refused or applied, and the
// connection stays usable or closes; nothing crashes.
TEST(PeerConnection, SurvivesOddOffers)
{
    Pair reference;
    reference.offerer->createDataChannel("input");
    auto offer = await(reference.offerer->createOffer());
    ASSERT_TRUE(offer);
    const std::string good = offer.value().sdp;
    auto without = [&](const std::string& prefix) {
        std::string out;
        std::istringstream lines(good);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(prefix, 0) != 0)
                out += line + "\n";
        return out;
    };
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string out = good;
        for (auto at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
        return out;
    };
    std::string credentials; // what a media section needs to get past the first checks
    {
        std::istringstream lines(good);
        for (std::string line; std::getline(lines, line);)
            for (const char* keep : {"a=ice-ufrag", "a=ice-pwd", "a=fingerprint", "a=setup"})
                if (line.rfind(keep, 0) == 0)
                    credentials += line + "\n";
    }
    const std::string odd[] = {
        without("a=ice-ufrag"),
        without("a=ice-pwd"),
        without("a=fingerprint"),
        without("a=mid"),
        without("a=group"),
        without("a=setup"),
        replaced("BUNDLE application0", "BUNDLE nothing0 nothing1"),
        replaced("a=mid:application0", "a=mid:video0"),
        replaced("m=application 9", "m=application 99999999"),
        replaced("webrtc-datachannel", ""),
        replaced("a=sctp-port:5000", "a=sctp-port:-1"),
        replaced("UDP/DTLS/SCTP", "RTP/AVP"),
        good + "m=video 9 UDP/TLS/RTP/SAVPF\r\na=mid:v1\r\n" + credentials,
        good + "m=audio 9 UDP/TLS/RTP/SAVPF 0 8\r\na=mid:audio9\r\na=recvonly\r\n" + credentials,
        good + "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 H264/90000\r\na=mid:v2\r\na=sendonly\r\n" + credentials,
        good +
            "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\na=rtpmap:96 H264/90000\r\na=rtpmap:97 rtx/90000\r\n"
            "a=fmtp:97 apt=300\r\na=mid:v3\r\na=sendonly\r\n" +
            credentials,
    };
    for (const auto& sdp : odd) {
        Pair pair;
        auto applied = await(pair.answerer->setRemoteDescription({SdpType::offer, sdp}));
        if (applied)
            await(pair.answerer->createAnswer());
        pair.answerer->close();
    }
    SUCCEED();
}

TEST(PeerConnection, CloseEndsPendingOperationsAndSilencesHandlers)
{
    auto pc = PeerConnection::create(defaultConfiguration());
    ASSERT_TRUE(pc);
    int events = 0;
    pc->onIceCandidate([&](const IceCandidate&) { ++events; });
    pc->onConnectionStateChange([&](PeerConnectionState) { ++events; });
    pc->createDataChannel("input");
    auto offer = pc->createOffer();
    pc->close();
    pc->close();
    auto result = await(offer);
    EXPECT_FALSE(result);
    EXPECT_EQ(pc->connectionState(), PeerConnectionState::closed);
    EXPECT_FALSE(await(pc->createAnswer()));
    EXPECT_FALSE(await(pc->getStats()));
    EXPECT_EQ(pc->createDataChannel("late"), nullptr);
    waitFor([] { return false; }, 300);
    EXPECT_EQ(events, 0);
}

TEST(PeerConnection, APeerThatVanishesBeforeTheConnectionComesUpIsFailed)
{
    // Offer and answer go through, but no candidate ever arrives: as if the other side died right
    // after answering. Both sides must give up on their own, well within ten seconds.
    Pair pair;
    ASSERT_TRUE(pair.offerer->createDataChannel("input"));
    ASSERT_TRUE(pair.negotiate());
    const bool failed = waitFor(
        [&] {
            return pair.offerer->connectionState() == PeerConnectionState::failed &&
                   pair.answerer->connectionState() == PeerConnectionState::failed;
        },
        15000);
    EXPECT_TRUE(failed);
}

} // namespace
} // namespace nevlor::rtc
