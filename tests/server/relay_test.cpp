// The relay contract against a real nevlor-signal on 127.0.0.1, with real WebSocket clients: every case
// once with one node, and once with three nodes sharing one number space through Redis, each client of a
// case on another node.
#include "tests/server/nodes.h"
#include "tests/server/presence.h"
#include "tests/server/ws_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace nevlor::test {
namespace {

using Json = nlohmann::ordered_json;

class Relay : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { EXPECT_EQ(nodes.stop(), 0) << "a server did not stop cleanly"; }

    std::unique_ptr<WsClient> connect(ClientOptions options = {}) { return nodes.connect(nodes.next(), options); }
    // A connection that has greeted with `number`; a presence round trip makes sure the server has bound it.
    std::unique_ptr<WsClient> greet(const std::string& number, ClientOptions options = {})
    {
        auto client = connect(options);
        client->send(R"({"type":"hello","id":")" + number + "\"}");
        if (options.reading) {
            client->send(R"({"type":"presence","ids":[]})");
            EXPECT_EQ(client->receive(), R"({"type":"presence","ids":[]})");
        }
        return client;
    }
    // Several event loops, so that senders and receivers sit on different loops as they do in production.
    Nodes nodes{GetParam(), {"--threads", "4"}};
};

TEST_P(Relay, RequestAndRejectCarryTheSendersNumber)
{
    auto a = greet("111111111");
    auto b = greet("222222222");
    a->send(R"({"type":"request","to":"222222222","name":"desk-1","mac":false})");
    EXPECT_EQ(b->receive(), R"({"type":"request","to":"222222222","name":"desk-1","mac":false,"from":"111111111"})");
    b->send(R"({"type":"reject","to":"111111111"})");
    EXPECT_EQ(a->receive(), R"({"type":"reject","to":"111111111","from":"222222222"})");
}

TEST_P(Relay, ForwardedMembersKeepTheirOrderAndTheirExactText)
{
    auto a = greet("111111111");
    auto b = greet("222222222");
    const std::string ice = "{ \"type\" : \"ice\", \"to\":\"222222222\", \"candidate\":\"caf\\u00e9 1 udp\", "
                            "\"sdpMid\":null, \"sdpMLineIndex\":0, \"x\":1.50, \"big\":123456789012345678901234 }";
    a->send(ice);
    EXPECT_EQ(b->receive(), ice.substr(0, ice.size() - 1) + ",\"from\":\"111111111\"}");
}

TEST_P(Relay, AFromOfTheSendersOwnIsReplaced)
{
    auto a = greet("111111111");
    auto b = greet("222222222");
    a->send(R"({"type":"offer","from":"333333333","to":"222222222","sdp":"v=0","mac":true,"name":"x"})");
    const auto delivered = Json::parse(b->receive().value_or("null"));
    EXPECT_EQ(delivered.dump(),
              R"({"type":"offer","to":"222222222","sdp":"v=0","mac":true,"name":"x","from":"111111111"})");
}

TEST_P(Relay, AMessageToANumberNobodyGreetedWithComesBackAsOffline)
{
    auto a = greet("111111111");
    a->send(R"({"type":"request","to":"999999999","name":"desk-1","mac":false})");
    EXPECT_EQ(a->receive(), R"({"type":"offline","id":"999999999"})");
}

TEST_P(Relay, PresenceAnswersTheConnectedNumbersInTheQueryOrder)
{
    auto a = greet("111111111");
    auto b = greet("222222222");
    auto c = greet("333333333");
    EXPECT_EQ(presence(*a, {"444444444", "222222222", "555555555"}), R"({"type":"presence","ids":["222222222"]})");
    EXPECT_EQ(presence(*a, {"444444444", "555555555"}), R"({"type":"presence","ids":[]})");
    EXPECT_EQ(presence(*a, {"333333333", 7, "x", "111111111", "22222222", "222222222"}),
              R"({"type":"presence","ids":["333333333","111111111","222222222"]})");
}

TEST_P(Relay, PresenceLooksAtTheFirstHundredNumbersOnly)
{
    auto a = greet("111111111");
    auto b = greet("222222222");
    Json ids = Json::array();
    for (int i = 0; i < 99; ++i)
        ids.push_back("900000000");
    ids.push_back("111111111"); // the 100th
    ids.push_back("222222222"); // the 101st
    EXPECT_EQ(presence(*a, ids), R"({"type":"presence","ids":["111111111"]})");
}

TEST_P(Relay, NothingIsRelayedBeforeAValidHello)
{
    auto b = greet("222222222");
    auto a = connect();
    a->send(R"({"type":"presence","ids":["222222222"]})");
    a->send(R"({"type":"request","to":"222222222","name":"early"})");
    a->send(R"({"type":"request","to":"999999999","name":"early"})");
    a->send(R"({"type":"hello","id":"12345678"})"); // not nine digits: no greeting
    a->send(R"({"type":"request","to":"222222222","name":"still early"})");
    a->send(R"({"type":"hello","id":"111111111"})");
    a->send(R"({"type":"request","to":"222222222","name":"greeted"})");
    EXPECT_EQ(b->receive(), R"({"type":"request","to":"222222222","name":"greeted","from":"111111111"})");
    EXPECT_EQ(presence(*a, {"222222222"}), R"({"type":"presence","ids":["222222222"]})");
}

TEST_P(Relay, ASecondHelloRebindsTheConnection)
{
    auto a = greet("111111111");
    auto b = greet("222222222");
    a->send(R"({"type":"hello","id":"333333333"})");
    // a's own answer comes after its second hello was handled; b may sit on another event loop.
    EXPECT_EQ(presence(*a, {"111111111", "333333333"}), R"({"type":"presence","ids":["333333333"]})");
    EXPECT_EQ(presence(*b, {"111111111", "333333333"}), R"({"type":"presence","ids":["333333333"]})");
    b->send(R"({"type":"bye","to":"333333333"})");
    EXPECT_EQ(a->receive(), R"({"type":"bye","to":"333333333","from":"222222222"})");
    a->send(R"({"type":"bye","to":"222222222"})");
    EXPECT_EQ(b->receive(), R"({"type":"bye","to":"222222222","from":"333333333"})");
}

TEST_P(Relay, ANewerConnectionTakesANumberOverAndTheOlderIsClosed)
{
    auto older = greet("111111111");
    auto newer = greet("111111111");
    const auto closed = older->waitClosed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, 4000u);
    EXPECT_EQ(closed->reason, "replaced by a newer connection with the same number");

    auto b = greet("222222222");
    b->send(R"({"type":"bye","to":"111111111"})");
    EXPECT_EQ(newer->receive(), R"({"type":"bye","to":"111111111","from":"222222222"})");
    EXPECT_EQ(presence(*b, {"111111111"}), R"({"type":"presence","ids":["111111111"]})");
}

TEST_P(Relay, MalformedFramesAreDroppedSilently)
{
    const std::vector<std::pair<std::string, bool>> frames = {
        {R"({"type":"request","to":"222222222"})", true}, // binary
        {"not json", false},
        {R"({"type":"request","to":"222222222")", false}, // truncated
        {R"(["type","request","to","222222222"])", false},
        {R"("222222222")", false},
        {"42", false},
        {"", false},
        {R"({"type":"request","to":"22222222"})", false},
        {R"({"type":"request","to":"2222222222"})", false},
        {R"({"type":"request","to":"22222222a"})", false},
        {R"({"type":"request","to":222222222})", false},
        {R"({"type":"request","to":null})", false},
        {R"({"type":"request"})", false},
        {R"({"to":"222222222"})", false},
        {R"({"type":7,"to":"222222222"})", false},
        {R"({"type":"presence","ids":"222222222"})", false},
        {R"({"type":"hello","id":222222222})", false},
        {R"({"type":"request","to":"999999999"} trailing)", false},
        {std::string(100, '[') + std::string(100, ']'), false},
        {R"({"type":"x","to":"222222222","from":"1","deep":)" + std::string(100, '[') + std::string(100, ']') + "}",
         false},
    };
    auto a = greet("111111111");
    auto b = greet("222222222");
    for (const auto& [frame, binary] : frames)
        a->send(frame, binary);
    a->send(R"({"type":"bye","to":"222222222"})");
    EXPECT_EQ(b->receive(), R"({"type":"bye","to":"222222222","from":"111111111"})");
    // The sender got nothing back either, and both connections are still served.
    EXPECT_EQ(presence(*a, {"111111111", "222222222"}), R"({"type":"presence","ids":["111111111","222222222"]})");
}

TEST_P(Relay, AFrameOverTheLimitClosesWith1009AndSparesOthers)
{
    auto a = greet("111111111");
    auto b = greet("222222222");
    const std::string head = R"({"type":"x","to":"222222222","pad":")";
    auto frame = [&](std::size_t size) { return head + std::string(size - head.size() - 2, 'p') + "\"}"; };
    // ,"from":"111111111" adds 19 bytes: the largest frame that is relayed is 65,517 bytes.
    const std::string largest = frame(65536 - 19);
    a->send(largest);
    EXPECT_EQ(b->receive(), largest.substr(0, largest.size() - 1) + ",\"from\":\"111111111\"}");

    // One byte more would reach the receiver longer than it reads: the sender is closed as for a frame too
    // long to read, and the receiver gets nothing.
    a->send(frame(65536 - 18));
    auto closed = a->waitClosed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, 1009u);

    auto c = greet("333333333");
    c->send(frame(65537));
    closed = c->waitClosed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, 1009u);

    const std::string onlyB = R"({"type":"presence","ids":["222222222"]})";
    EXPECT_EQ(presenceBecomes(*b, {"111111111", "222222222", "333333333"}, onlyB), onlyB);
}

TEST_P(Relay, AClosedConnectionGivesItsNumberBack)
{
    auto a = greet("111111111");
    auto b = greet("222222222");
    a.reset();
    const std::string none = R"({"type":"presence","ids":[]})";
    EXPECT_EQ(presenceBecomes(*b, {"111111111"}, none), none);
    b->send(R"({"type":"bye","to":"111111111"})");
    EXPECT_EQ(b->receive(), R"({"type":"offline","id":"111111111"})");
}

// When a party of an access closes, the other is told at once; after a "bye" nothing is told.
TEST_P(Relay, ThePartyOfAnAccessThatClosesIsToldToTheOther)
{
    if (GetParam())
        GTEST_SKIP() << "the parties of an access are known between connections of one node only";
    auto a = greet("111111111");
    auto b = greet("222222222");
    auto c = greet("333333333");
    b->send(R"({"type":"answer","to":"111111111","sdp":"v=0"})");
    EXPECT_EQ(a->receive(), R"({"type":"answer","to":"111111111","sdp":"v=0","from":"222222222"})");
    b.reset();
    EXPECT_EQ(a->receive(), R"({"type":"gone","id":"222222222"})");

    c->send(R"({"type":"relinked","to":"111111111"})");
    EXPECT_EQ(a->receive(), R"({"type":"relinked","to":"111111111","from":"333333333"})");
    a->send(R"({"type":"bye","to":"333333333"})");
    EXPECT_EQ(c->receive(), R"({"type":"bye","to":"333333333","from":"111111111"})");
    c.reset();
    // Until the server has forgotten c, every answer is a presence answer: nothing is told after the bye.
    const std::string none = R"({"type":"presence","ids":[]})";
    std::string answer;
    while (answer != none) {
        answer = presence(*a, Json::array({"333333333"}));
        ASSERT_EQ(answer.rfind(R"({"type":"presence")", 0), 0u) << answer;
    }
}

INSTANTIATE_TEST_SUITE_P(, Relay, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ThreeNodes" : "OneNode"; });

} // namespace
} // namespace nevlor::test
