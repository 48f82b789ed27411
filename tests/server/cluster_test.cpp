// Several nevlor-signal nodes sharing one number space through a real redis-server: takeover, order, a node
// that dies, Redis going away and coming back, a Redis that stops answering, and what the node channel does
// with messages that are not ours.
#include "tests/server/nodes.h"
#include "tests/server/presence.h"
#include "tests/server/ws_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace nevlor::test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class Cluster : public ::testing::Test {
protected:
    Cluster()
        : dir(std::filesystem::temp_directory_path() / ("nevlor-cluster-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(dir);
        std::vector<std::string> logs;
        for (int i = 0; i < 3; ++i)
            logs.push_back((dir / ("node" + std::to_string(i) + ".log")).string());
        nodes.emplace(true, std::vector<std::string>{"--threads", "2"}, logs);
    }
    ~Cluster() override
    {
        nodes.reset();
        std::filesystem::remove_all(dir);
    }

    std::string log(int node) { return readFile(dir / ("node" + std::to_string(node) + ".log")); }

    // A client of node `node` that has greeted with `number`; a presence round trip makes sure the node has
    // registered it in Redis.
    std::unique_ptr<WsClient> greet(std::size_t node, const std::string& number)
    {
        auto client = nodes->connect(node);
        client->send(R"({"type":"hello","id":")" + number + "\"}");
        client->send(R"({"type":"presence","ids":[]})");
        EXPECT_EQ(client->receive(), R"({"type":"presence","ids":[]})");
        return client;
    }
    // Sends from `from` to `to` until one arrives (Redis may be on its way back); true if the first frame `to`
    // gets is one of them. The "offline" answers on the way are swallowed.
    bool reachesAgain(WsClient& from, WsClient& to, const std::string& toNumber)
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            from.send(R"({"type":"probe","to":")" + toNumber + "\"}");
            if (auto got = to.receive(300ms)) {
                while (from.receive(50ms)) {}
                while (to.receive(50ms)) {}
                return Json::parse(*got)["type"] == "probe";
            }
            while (from.receive(50ms)) {}
        }
        return false;
    }
    // Greets with `number` on `node`, again and again while the node cannot reach Redis (it closes new
    // greetings with 1011 then, as an app would be told to come back).
    std::unique_ptr<WsClient> greetWhenUp(std::size_t node, const std::string& number)
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            auto client = nodes->connect(node);
            // The node closes at once while it cannot reach Redis; a send may then find the socket gone.
            std::optional<std::string> answer;
            try {
                client->send(R"({"type":"hello","id":")" + number + "\"}");
                client->send(R"({"type":"presence","ids":[]})");
                answer = client->receive();
            } catch (const boost::system::system_error&) {}
            if (answer) {
                EXPECT_EQ(answer, R"({"type":"presence","ids":[]})");
                return client;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << number << " was never greeted";
                return client;
            }
            std::this_thread::sleep_for(10ms); // between attempts
        }
    }
    // The Redis channel of the node whose client greeted with `number`.
    std::string channelOf(const std::string& number)
    {
        const std::string route = nodes->redis->command({"GET", "nevlor:route:" + number});
        return "nevlor:node:" + route.substr(0, route.find(':'));
    }

    std::filesystem::path dir;
    std::optional<Nodes> nodes;
};

TEST_F(Cluster, ANewerConnectionOnAnotherNodeTakesTheNumberAndMessagesFollowIt)
{
    auto b = greet(0, "222222222");
    auto older = greet(1, "111111111");
    const std::string olderChannel = channelOf("111111111");
    b->send(R"({"type":"x","to":"111111111","n":1})"); // node 0 now knows where 111111111 is
    EXPECT_EQ(older->receive(), R"({"type":"x","to":"111111111","n":1,"from":"222222222"})");

    auto newer = greet(2, "111111111");
    const auto closed = older->waitClosed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, 4000u);
    EXPECT_EQ(closed->reason, "replaced by a newer connection with the same number");

    b->send(R"({"type":"x","to":"111111111","n":2})");
    EXPECT_EQ(newer->receive(), R"({"type":"x","to":"111111111","n":2,"from":"222222222"})");
    // The older connection's close leaves the newer one's route alone.
    EXPECT_EQ(presence(*b, {"111111111"}), R"({"type":"presence","ids":["111111111"]})");
    EXPECT_NE(channelOf("111111111"), olderChannel);
    EXPECT_EQ(nodes->stop(), 0);
}

TEST_F(Cluster, AFrameForANumberThatMovedOnIsPassedOnOnceToItsNode)
{
    // A sender's node may still have the old route in its cache when the number moves: the frame reaches a
    // node that no longer has the number, which passes it on to the number's node now, and only once.
    auto a = greet(0, "111111111");
    auto b = greet(1, "222222222");
    const std::string wrongNode = channelOf("111111111");
    EXPECT_EQ(nodes->redis->command({"PUBLISH", wrongNode, R"(nevlor1 f 222222222 {"type":"x","n":"once"})"}), "1");
    EXPECT_EQ(nodes->redis->command({"PUBLISH", wrongNode, R"(nevlor1 m 222222222 {"type":"x","n":"on"})"}), "1");
    EXPECT_EQ(b->receive(), R"({"type":"x","n":"on"})"); // the one passed on already once was dropped
    a->send(R"({"type":"x","to":"222222222","n":"real"})");
    EXPECT_EQ(b->receive(), R"({"type":"x","to":"222222222","n":"real","from":"111111111"})");
    EXPECT_EQ(nodes->stop(), 0);
}

TEST_F(Cluster, OrderIsKeptFromOneSenderToOneReceiverAcrossNodes)
{
    auto a = greet(0, "111111111");
    auto b = greet(1, "222222222");
    auto c = greet(2, "333333333");
    const int messages = 2000;
    std::thread other([&] {
        for (int i = 0; i < messages; ++i)
            c->send(R"({"type":"x","to":"222222222","c":)" + std::to_string(i) + "}");
    });
    for (int i = 0; i < messages; ++i)
        a->send(R"({"type":"x","to":"222222222","a":)" + std::to_string(i) + "}");
    other.join();
    int nextA = 0, nextC = 0;
    for (int i = 0; i < 2 * messages; ++i) {
        const auto frame = b->receive();
        ASSERT_TRUE(frame) << "after " << i << " frames";
        const auto message = Json::parse(*frame);
        if (message.contains("a")) {
            ASSERT_EQ(message["a"], nextA++);
            ASSERT_EQ(message["from"], "111111111");
        } else {
            ASSERT_EQ(message["c"], nextC++);
            ASSERT_EQ(message["from"], "333333333");
        }
    }
    EXPECT_EQ(nodes->stop(), 0);
}

TEST_F(Cluster, ANodeThatDiesLosesItsNumbersAndTheOthersGoOn)
{
    auto a = greet(0, "111111111");
    auto b = greet(1, "222222222");
    auto c = greet(2, "333333333");
    b->send(R"({"type":"x","to":"111111111"})");
    ASSERT_TRUE(a->receive());

    const std::string deadChannel = channelOf("111111111");
    ::kill(nodes->node(0).pid(), SIGKILL);
    ASSERT_TRUE(a->waitClosed());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (nodes->redis->command({"PUBSUB", "NUMSUB", deadChannel}) != deadChannel + " 0" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms); // until Redis has seen the node's connections close
    // Nobody listens for that node any more: a message for its number comes back as offline...
    b->send(R"({"type":"x","to":"111111111"})");
    EXPECT_EQ(b->receive(), R"({"type":"offline","id":"111111111"})");
    // ...and the number leaves presence when its registration runs out (3 s here).
    const std::string none = R"({"type":"presence","ids":[]})";
    EXPECT_EQ(presenceBecomes(*c, {"111111111"}, none), none);
    EXPECT_EQ(nodes->redis->command({"GET", "nevlor:route:111111111"}), "(nil)");

    b->send(R"({"type":"x","to":"333333333"})");
    EXPECT_EQ(c->receive(), R"({"type":"x","to":"333333333","from":"222222222"})");
    c->send(R"({"type":"x","to":"222222222"})");
    EXPECT_EQ(b->receive(), R"({"type":"x","to":"222222222","from":"333333333"})");
    // A client of the dead node reconnects to another one and is reachable again.
    auto again = greet(2, "111111111");
    b->send(R"({"type":"x","to":"111111111"})");
    EXPECT_EQ(again->receive(), R"({"type":"x","to":"111111111","from":"222222222"})");

    EXPECT_EQ(nodes->node(0).stop(), 128 + SIGKILL);
    EXPECT_EQ(nodes->node(1).stop(), 0);
    EXPECT_EQ(nodes->node(2).stop(), 0);
}

TEST_F(Cluster, WithoutRedisANodeServesItsOwnAndEverythingComesBack)
{
    auto a1 = greet(0, "111111111");
    auto a2 = greet(0, "111111112");
    auto b = greet(1, "222222222");

    nodes->redis->stop();
    // Local delivery goes on; numbers elsewhere cannot be resolved, so they are offline.
    a1->send(R"({"type":"x","to":"111111112"})");
    EXPECT_EQ(a2->receive(), R"({"type":"x","to":"111111112","from":"111111111"})");
    a1->send(R"({"type":"x","to":"222222222"})");
    EXPECT_EQ(a1->receive(), R"({"type":"offline","id":"222222222"})");
    EXPECT_EQ(presence(*a1, {"222222222", "111111112"}), R"({"type":"presence","ids":["111111112"]})");
    // A new greeting cannot be checked against the bindings: the client is told to come back.
    auto early = nodes->connect(1);
    early->send(R"({"type":"hello","id":"222222223"})");
    const auto closed = early->waitClosed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, 1011u);
    EXPECT_EQ(closed->reason, "bindings unavailable");

    std::this_thread::sleep_for(1500ms); // a few failed attempts to reconnect
    nodes->redis->start();               // empty: every registration has to be made again
    EXPECT_TRUE(reachesAgain(*a1, *b, "222222222"));
    EXPECT_TRUE(reachesAgain(*b, *a2, "111111112"));
    auto late = greetWhenUp(1, "222222223"); // the client that was told to come back
    EXPECT_TRUE(reachesAgain(*a1, *late, "222222223"));
    for (const char* number : {"111111111", "111111112", "222222222", "222222223"})
        EXPECT_NE(nodes->redis->command({"GET", std::string("nevlor:route:") + number}), "(nil)") << number;
    EXPECT_EQ(presence(*a1, {"222222222", "222222223"}), R"({"type":"presence","ids":["222222222","222222223"]})");

    EXPECT_EQ(nodes->stop(), 0);
    for (int node : {0, 1}) {
        const std::string text = log(node);
        EXPECT_EQ(count(text, "redis: lost"), 1u) << text;
        EXPECT_EQ(count(text, "redis: cannot reach"), 0u) << text;
        EXPECT_EQ(count(text, "redis: connected"), 2u) << text;
    }
}

TEST_F(Cluster, ARedisThatStopsAnsweringGivesOfflineAndNeverALateDelivery)
{
    auto a = greet(0, "111111111");
    auto b = greet(1, "222222222");
    nodes->redis->pause(); // connections stay open, nothing answers
    a->send(R"({"type":"x","to":"222222222","n":"while paused"})");
    EXPECT_EQ(a->receive(), R"({"type":"offline","id":"222222222"})"); // Redis is still paused here
    nodes->redis->resume();
    EXPECT_TRUE(reachesAgain(*a, *b, "222222222")); // the first frame b ever gets is a probe
    EXPECT_EQ(nodes->stop(), 0);
}

TEST_F(Cluster, EveryLiveNumberStaysRegisteredAndNoneThatLeftComesBack)
{
    // Enough numbers on one node that each refresh round goes out in several slices; half of them leave one by
    // one while the rounds go on, so that some leave after a round has taken them and before their slice.
    std::vector<std::unique_ptr<WsClient>> kept, leaving;
    std::vector<std::string> keptNumbers, leftNumbers;
    for (int i = 0; i < 80; ++i) {
        const std::string number = std::to_string(500000000 + i);
        (i % 2 ? leaving : kept).push_back(greet(0, number));
        (i % 2 ? leftNumbers : keptNumbers).push_back(number);
    }
    // A refresh shows as the remaining time of a route going up again: once every number has left, wait for
    // two refreshes of each kept one.
    std::map<std::string, std::pair<long long, int>> seen; // last PTTL, refreshes seen
    auto refreshedTwice = [&] {
        bool all = leaving.empty();
        for (const auto& number : keptNumbers) {
            const long long remaining = std::stoll(nodes->redis->command({"PTTL", "nevlor:route:" + number}));
            auto& [last, refreshes] = seen.try_emplace(number, remaining, 0).first->second;
            if (remaining > last + 100 && leaving.empty())
                ++refreshes;
            last = remaining;
            EXPECT_GT(remaining, 0) << number << " expired while its connection lives";
            all = all && refreshes >= 2;
        }
        return all;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!refreshedTwice() && std::chrono::steady_clock::now() < deadline) {
        if (!leaving.empty())
            leaving.pop_back();
        std::this_thread::sleep_for(20ms); // between polls
    }
    for (const auto& number : keptNumbers)
        EXPECT_GE(seen[number].second, 2) << number;
    for (const auto& number : leftNumbers)
        EXPECT_EQ(nodes->redis->command({"GET", "nevlor:route:" + number}), "(nil)") << number;
    EXPECT_EQ(nodes->stop(), 0);
}

TEST_F(Cluster, MessagesOnANodeChannelThatAreNotOursAreDroppedAndCounted)
{
    auto a = greet(0, "111111111");
    auto b = greet(1, "222222222");
    const std::string channel = channelOf("222222222");
    const std::string route = nodes->redis->command({"GET", "nevlor:route:222222222"});
    const std::string node = route.substr(0, route.find(':'));
    const std::vector<std::string> junk = {
        "hello",
        "",
        R"(nevlor1 m 222222222)",
        R"(nevlor1 m 22222222 {"type":"x"})",
        R"(nevlor1 m 22222222a {"type":"x"})",
        R"(nevlor1 m 222222222 not json)",
        R"(nevlor1 m 222222222 ["type","x"])",
        R"(nevlor1 m 222222222 {"type":"x")",
        R"(nevlor2 m 222222222 {"type":"x"})",
        "nevlor1 m 222222222 {\"pad\":\"" + std::string(70'000, 'p') + "\"}",
        R"(nevlor1 t 222222222 someoneelse:1)",
        "nevlor1 t 222222222 " + node + ":zz",
        R"(nevlor1 x 222222222 {"type":"x"})",
    };
    for (const auto& message : junk)
        EXPECT_EQ(nodes->redis->command({"PUBLISH", channel, message}), "1");
    a->send(R"({"type":"x","to":"222222222","n":"real"})");
    EXPECT_EQ(b->receive(), R"({"type":"x","to":"222222222","n":"real","from":"111111111"})");
    EXPECT_EQ(presence(*a, {"222222222"}), R"({"type":"presence","ids":["222222222"]})"); // b was not closed

    // The count is logged at most every 10 s, so a report may come before the last junk arrived: wait for the total.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (log(1).find("(13 in all)") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms); // between polls
    EXPECT_NE(log(1).find("(13 in all)"), std::string::npos) << log(1);
    EXPECT_EQ(nodes->stop(), 0);
}

TEST(ClusterSetup, AWrongPasswordGreetsNobodyAndNoPasswordIsLogged)
{
    RedisServer redis({.password = "right-password-31"});
    const auto dir = redis.folder();
    std::ofstream(dir / "wrong") << "wrong-password-47\n";
    const auto logFile = dir / "node.log";
    SignalServer node({"--threads", "1", "--redis", redis.url(), "--redis-password-file", (dir / "wrong").string()},
                      logFile.string());
    // Without Redis the node cannot know which numbers are bound to keys, so it greets nobody.
    WsClient a(node.host(), node.port());
    a.send(R"({"type":"hello","id":"111111111"})");
    const auto closed = a.waitClosed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, 1011u);
    // Several refused attempts, as Redis's own log of refused logins counts them ("count N reason auth ..."
    // for each entry): the node logs the first one only.
    const auto refusedLogins = [&redis] {
        std::istringstream log(redis.command({"ACL", "LOG"}));
        int refused = 0;
        for (std::string word, count; log >> word;)
            if (word == "count" && log >> count)
                refused += std::atoi(count.c_str());
        return refused;
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (refusedLogins() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms); // between polls
    ASSERT_GE(refusedLogins(), 3);
    EXPECT_EQ(node.stop(), 0);
    const std::string text = readFile(logFile);
    EXPECT_EQ(count(text, "redis: cannot reach"), 1u) << text;
    EXPECT_NE(text.find("AUTH refused"), std::string::npos) << text;
    EXPECT_EQ(text.find("wrong-password"), std::string::npos) << text;
    EXPECT_EQ(text.find("right-password"), std::string::npos) << text;
}

TEST(ClusterSetup, BadRedisOptionsAreRefusedWithAReason)
{
    struct Case {
        std::string arguments;
        const char* says;
    };
    for (const Case& c :
         {Case{"--redis http://127.0.0.1:6379", "redis://"},
          Case{"--redis redis://:hunter2@127.0.0.1:6379", "password-file"},
          Case{"--redis redis://127.0.0.1:99999", "port"}, Case{"--redis redis:///x", "host"},
          Case{"--redis unix://relative.sock", "absolute"}, Case{"--redis redis://127.0.0.1/x", "database"},
          Case{"--redis redis://127.0.0.1 --redis-password-file /nonexistent/file", "cannot read"},
          Case{"--redis redis://127.0.0.1 --redis-ttl 0", "redis-ttl"},
          Case{"--redis-password-file /etc/hostname", "go with --redis"},
          Case{"--redis redis://127.0.0.1 --bindings /tmp/bindings.db", "do not go together"}}) {
        const std::string command = SignalServer::binary() + " --listen 127.0.0.1:0 " + c.arguments + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char chunk[4096];
        while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
            output.append(chunk, n);
        const int status = ::pclose(pipe);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << c.arguments << ": " << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << c.arguments << ": " << output;
        EXPECT_EQ(output.find("hunter2"), std::string::npos) << output;
    }
}

} // namespace
} // namespace nevlor::test
