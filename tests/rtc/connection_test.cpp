// Peer connections and data channels between two connections on loopback; no display needed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "rtc/configuration.h"
#include "rtc/transceiver.h"
#include "rtc_test_support.h"

namespace nevlor::rtc {
namespace {

using testing::await;
using testing::Pair;
using testing::waitFor;

TEST(Configuration, OneStunServerFromTheEnvironment) {
  setenv("NEVLOR_STUN", "stun:127.0.0.1:9", 1);
  const auto configuration = defaultConfiguration();
  ASSERT_EQ(configuration.iceServers.size(), 1u);
  EXPECT_EQ(configuration.iceServers[0].urls, std::vector<std::string>{"stun:127.0.0.1:9"});
  unsetenv("NEVLOR_STUN");
  EXPECT_EQ(stunUrl(), NEVLOR_TEST_DEFAULT_STUN);
  setenv("NEVLOR_STUN", "stun:127.0.0.1:9", 1);
}

TEST(Capabilities, VideoCodecsInTheLayersOrder) {
  const auto video = senderCapabilities("video").codecs;
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[0].mimeType, "video/H264");
  EXPECT_EQ(video[1].mimeType, "video/VP8");
  EXPECT_EQ(video[0].sdpFmtpLine.find("profile-level-id"), std::string::npos);
  EXPECT_TRUE(senderCapabilities("audio").codecs.empty());
}

TEST(DataChannel, CarriesTextInOrderAndCandidatesNameTheirSection) {
  Pair pair;
  auto sent = pair.offerer->createDataChannel("input");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->label(), "input");
  EXPECT_FALSE(sent->send("too early"));  // still connecting: refused, not queued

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

  for (int i = 0; i < 50; ++i) ASSERT_TRUE(sent->send("{\"n\":" + std::to_string(i) + "}"));
  ASSERT_TRUE(waitFor([&] { return messages.size() == 50; }));
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(messages[i].data, "{\"n\":" + std::to_string(i) + "}");
    EXPECT_FALSE(messages[i].binary);
  }

  sent->close();
  EXPECT_TRUE(waitFor([&] { return sent->readyState() == DataChannelState::closed; }));
  EXPECT_FALSE(sent->send("after close"));
}

TEST(PeerConnection, RefusesMalformedDescriptionsAndCandidates) {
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
  for (const auto& candidate : bad) EXPECT_FALSE(await(pair.answerer->addIceCandidate(candidate))) << candidate.candidate;
  // A garbled candidate in a well-formed attribute is the ICE agent's to ignore; nothing breaks.
  EXPECT_TRUE(await(pair.answerer->addIceCandidate({"candidate:x y z", std::nullopt, 0})));
  ASSERT_TRUE(pair.waitConnected());
}

TEST(PeerConnection, CloseEndsPendingOperationsAndSilencesHandlers) {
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

}  // namespace
}  // namespace nevlor::rtc
