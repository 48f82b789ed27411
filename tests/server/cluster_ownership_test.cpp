// Number ownership across nodes that share one number space: the bindings live in Redis (kept on disk by
// the redis-server the test starts), so a key bound through one node holds on every node, two nodes cannot
// bind one number to two keys, a node that cannot reach Redis greets nobody, and --unbind works on Redis.
#include "tests/server/command.h"
#include "tests/server/identity.h"
#include "tests/server/nodes.h"
#include "tests/server/ws_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace nevlor::test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const std::string welcome = R"({"type":"welcome"})";

std::string nonceOf(const std::optional<std::string>& frame)
{
    const Json message = Json::parse(frame.value_or("null"), nullptr, false);
    return message.is_object() && message.value("type", "") == "challenge" ? message.value("nonce", "") : "";
}

class ClusterOwnership : public ::testing::Test {
protected:
    ~ClusterOwnership() override { EXPECT_EQ(nodes.stop(), 0) << "a node did not stop cleanly"; }

    // hello with the key, the challenge, the proof on `node`: the client and the server's answer to the proof.
    std::pair<std::unique_ptr<WsClient>, std::optional<std::string>> prove(std::size_t node, const Identity& identity,
                                                                           const std::string& number)
    {
        auto client = nodes.connect(node);
        client->send(identity.hello(number));
        const std::string nonce = nonceOf(client->receive());
        if (nonce.empty())
            return {std::move(client), std::nullopt};
        client->send(identity.proof(number, nonce));
        auto answer = client->receive();
        return {std::move(client), answer};
    }
    std::unique_ptr<WsClient> greetWithKey(std::size_t node, const Identity& identity, const std::string& number)
    {
        auto [client, answer] = prove(node, identity, number);
        EXPECT_EQ(answer, welcome) << number << " on node " << node;
        return std::move(client);
    }
    std::unique_ptr<WsClient> greetPlain(std::size_t node, const std::string& number)
    {
        auto client = nodes.connect(node);
        client->send(R"({"type":"hello","id":")" + number + "\"}");
        client->send(R"({"type":"presence","ids":[]})");
        EXPECT_EQ(client->receive(), R"({"type":"presence","ids":[]})");
        return client;
    }
    static std::optional<unsigned> closeCode(WsClient& client)
    {
        const auto closed = client.waitClosed();
        return closed ? std::optional<unsigned>(closed->code) : std::nullopt;
    }
    static void expectRefused(WsClient& client)
    {
        const auto closed = client.waitClosed();
        ASSERT_TRUE(closed) << "still open";
        EXPECT_EQ(closed->code, 4001u);
        EXPECT_EQ(closed->reason, "number bound to another key");
    }
    // Proves again and again on `node` until the answer is not "come back later" (1011): Redis is on its
    // way back. Gives the client and its answer.
    std::pair<std::unique_ptr<WsClient>, std::optional<std::string>>
    proveOnceRedisIsBack(std::size_t node, const Identity& identity, const std::string& number)
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            auto [client, answer] = prove(node, identity, number);
            if (answer || std::chrono::steady_clock::now() > deadline)
                return {std::move(client), answer};
            const auto closed = client->waitClosed();
            if (!closed || closed->code != 1011)
                return {std::move(client), answer};
            std::this_thread::sleep_for(10ms); // between attempts
        }
    }

    // A keyless hello on `node`, again while the node answers "come back later" (1011): the close it gets.
    std::optional<unsigned> plainCloseOnceRedisIsBack(std::size_t node, const std::string& number)
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            auto client = nodes.connect(node);
            client->send(R"({"type":"hello","id":")" + number + "\"}");
            const auto code = closeCode(*client);
            if (code != 1011u || std::chrono::steady_clock::now() > deadline)
                return code;
            std::this_thread::sleep_for(10ms); // between attempts
        }
    }

    Nodes nodes{true, {"--threads", "2"}, {}, /*persistent=*/true};
};

TEST_F(ClusterOwnership, AKeyBoundThroughOneNodeHoldsOnEveryNode)
{
    Identity owner, other;
    auto first = greetWithKey(0, owner, "111111111");
    // Redis holds the binding: the key, and when it was first and last proved.
    const std::string stored = nodes.redis->command({"HGET", "nevlor:binding:111111111", "key"});
    EXPECT_EQ(stored, base64(unbase64(Json::parse(owner.hello("111111111"))["key"].get<std::string>())));
    EXPECT_NE(nodes.redis->command({"HGET", "nevlor:binding:111111111", "first_seen"}), "(nil)");

    auto [thief, thiefAnswer] = prove(1, other, "111111111");
    EXPECT_FALSE(thiefAnswer);
    expectRefused(*thief);
    auto plain = nodes.connect(2);
    plain->send(R"({"type":"hello","id":"111111111"})");
    expectRefused(*plain);

    // The same key is welcomed on another node, takes the number over, and messages follow it.
    auto moved = greetWithKey(1, owner, "111111111");
    EXPECT_EQ(closeCode(*first), 4000u);
    auto watcher = greetPlain(2, "222222222");
    watcher->send(R"({"type":"bye","to":"111111111"})");
    EXPECT_EQ(moved->receive(), R"({"type":"bye","to":"111111111","from":"222222222"})");
    // A number no key holds is still greeted without a key on any node.
    EXPECT_EQ(nodes.redis->command({"EXISTS", "nevlor:binding:222222222"}), "0");
}

TEST_F(ClusterOwnership, TwoNodesClaimingOneNumberAtOnceBindItToOneKeyOnly)
{
    for (int round = 0; round < 10; ++round) {
        const std::string number = "33333333" + std::to_string(round);
        Identity a, b;
        auto clientA = nodes.connect(0);
        auto clientB = nodes.connect(1);
        clientA->send(a.hello(number));
        clientB->send(b.hello(number));
        const std::string nonceA = nonceOf(clientA->receive());
        const std::string nonceB = nonceOf(clientB->receive());
        // Both proofs leave together; Redis decides which one binds.
        clientA->send(a.proof(number, nonceA));
        clientB->send(b.proof(number, nonceB));
        const auto answerA = clientA->receive(), answerB = clientB->receive();
        EXPECT_NE(answerA == welcome, answerB == welcome) << number;
        WsClient& loser = answerA == welcome ? *clientB : *clientA;
        expectRefused(loser);
        const Identity& winner = answerA == welcome ? a : b;
        EXPECT_EQ(nodes.redis->command({"HGET", "nevlor:binding:" + number, "key"}),
                  Json::parse(winner.hello(number))["key"].get<std::string>());
    }
}

TEST_F(ClusterOwnership, BindingsSurviveARedisRestart)
{
    Identity owner, other;
    greetWithKey(0, owner, "111111111").reset();
    nodes.redis->stop(); // killed: only what is on disk comes back
    nodes.redis->start();

    auto [thief, thiefAnswer] = proveOnceRedisIsBack(1, other, "111111111");
    EXPECT_FALSE(thiefAnswer);
    expectRefused(*thief);
    EXPECT_EQ(plainCloseOnceRedisIsBack(2, "111111111"), 4001u);
    auto [client, answer] = proveOnceRedisIsBack(2, owner, "111111111");
    EXPECT_EQ(answer, welcome);
}

TEST_F(ClusterOwnership, ANodeWithoutRedisGreetsNobodyAndTheClientComesBackLater)
{
    Identity owner;
    greetWithKey(0, owner, "111111111").reset();
    auto a = greetPlain(0, "222222221");
    auto b = greetPlain(0, "222222222");
    nodes.redis->stop();

    // Neither a keyless hello nor a key can be checked: 1011, which the app answers by trying again.
    auto plain = nodes.connect(1);
    plain->send(R"({"type":"hello","id":"111111111"})");
    EXPECT_EQ(closeCode(*plain), 1011u);
    auto unbound = nodes.connect(0);
    unbound->send(R"({"type":"hello","id":"444444444"})");
    EXPECT_EQ(closeCode(*unbound), 1011u);
    auto [keyed, keyedAnswer] = prove(2, owner, "111111111");
    EXPECT_FALSE(keyedAnswer);
    EXPECT_EQ(closeCode(*keyed), 1011u);
    // Connections greeted before go on reaching each other on their node.
    a->send(R"({"type":"x","to":"222222222"})");
    EXPECT_EQ(b->receive(), R"({"type":"x","to":"222222222","from":"222222221"})");

    nodes.redis->start();
    auto [back, answer] = proveOnceRedisIsBack(2, owner, "111111111");
    EXPECT_EQ(answer, welcome);
    EXPECT_EQ(plainCloseOnceRedisIsBack(1, "111111111"), 4001u);
}

TEST_F(ClusterOwnership, UnbindRemovesABindingFromRedis)
{
    Identity owner, other;
    greetWithKey(0, owner, "111111111").reset();
    const std::string redis = "--redis " + nodes.redis->url() + " --redis-password-file " + nodes.redis->passwordFile();
    const auto [status, output] = runToEnd("--unbind 111111111 " + redis);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("111111111 is bound to no key now"), std::string::npos) << output;
    const auto [again, againOutput] = runToEnd("--unbind 111111111 " + redis);
    EXPECT_EQ(again, 1) << againOutput;
    // Every node sees the number free at once.
    greetWithKey(1, other, "111111111");
    // Without Redis there is nothing to unbind from: a clear failure, not a hang.
    nodes.redis->stop();
    const auto [down, downOutput] = runToEnd("--unbind 111111111 " + redis);
    EXPECT_EQ(down, 3) << downOutput; // failed, not "was not bound"
    EXPECT_NE(downOutput.find("cannot be reached"), std::string::npos) << downOutput;
    nodes.redis->start();
}

TEST_F(ClusterOwnership, ALiveKeylessUserOnOneNodeKeepsTheNumberAgainstAProofOnAnother)
{
    auto keyless = greetPlain(0, "111111111");
    // The route is in Redis once node 0 has registered it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (nodes.redis->command({"GET", "nevlor:route:111111111"}) == "(nil)" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    Identity thief;
    auto [client, answer] = prove(1, thief, "111111111");
    EXPECT_FALSE(answer);
    const auto closed = client->waitClosed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, 4002u);
    EXPECT_EQ(nodes.redis->command({"EXISTS", "nevlor:binding:111111111"}), "0") << "nothing was bound";
    // The keyless user is still reached through the number space.
    auto other = greetPlain(1, "222222222");
    other->send(R"({"type":"x","to":"111111111"})");
    EXPECT_EQ(keyless->receive(), R"({"type":"x","to":"111111111","from":"222222222"})");
    // Once that connection has gone (the same computer, upgraded to keys, trying again), the proof binds.
    keyless.reset();
    const auto retryUntil = std::chrono::steady_clock::now() + 30s;
    std::optional<std::string> bound;
    while (!bound && std::chrono::steady_clock::now() < retryUntil) {
        auto [again, againAnswer] = prove(1, thief, "111111111");
        bound = againAnswer;
        if (!bound) {
            const auto code = again->waitClosed();
            ASSERT_TRUE(code);
            ASSERT_EQ(code->code, 4002u);
            std::this_thread::sleep_for(50ms); // the app tries again after 3 s
        }
    }
    EXPECT_EQ(bound, welcome);
}

TEST_F(ClusterOwnership, ReportsMadeOnAnyNodeAreKeptInRedisAndListed)
{
    Identity reporter;
    auto keyed = greetWithKey(0, reporter, "222222222");
    auto keyless = greetPlain(1, "333333333");
    keyed->send(R"({"type":"report","id":"111111111"})");
    EXPECT_EQ(keyed->receive(), R"({"type":"reported","id":"111111111"})");
    keyless->send(R"({"type":"report","id":"111111111"})");
    EXPECT_EQ(keyless->receive(), R"({"type":"reported","id":"111111111"})");
    const std::string redis = "--redis " + nodes.redis->url() + " --redis-password-file " + nodes.redis->passwordFile();
    const auto [status, output] = runToEnd("--reports " + redis);
    EXPECT_EQ(status, 0) << output;
    const auto keyedLine = output.find("111111111 reported by 222222222 (key)\n");
    const auto keylessLine = output.find("111111111 reported by 333333333 (no key)\n");
    EXPECT_NE(keyedLine, std::string::npos) << output;
    EXPECT_NE(keylessLine, std::string::npos) << output;
    EXPECT_LT(keyedLine, keylessLine) << "oldest first";
    // Without Redis the list cannot be read: a clear failure, not an empty list.
    nodes.redis->stop();
    const auto [down, downOutput] = runToEnd("--reports " + redis);
    EXPECT_EQ(down, 3) << downOutput;
    nodes.redis->start();
}

} // namespace
} // namespace nevlor::test
