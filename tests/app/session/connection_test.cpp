// The signalling connection against a scripted server on 127.0.0.1: the greeting, the presence query,
// reconnection every 3 s (in virtual time), losing the connection mid-session, and frames that a real
// server would not relay.
#include "app/session/session.h"
#include "tests/app/session/harness.h"

#include <gtest/gtest.h>

using namespace nevlor;
using namespace std::chrono_literals;

namespace {

class Connection : public ::testing::Test {
protected:
    Connection()
    {
        Clock::install(&clock);
        qputenv("NEVLOR_SIGNAL", server.url().toUtf8());
        auto steps = std::make_unique<test::FakeMedia>();
        media = steps.get();
        session = std::make_unique<Session>("100000001", std::move(steps));
        QObject::connect(session.get(), &Session::changed, [this] { phases.push_back(session->phase); });
    }
    ~Connection() override
    {
        session.reset();
        Clock::install(nullptr);
        qunsetenv("NEVLOR_SIGNAL");
    }

    void startAndWaitReady()
    {
        session->start();
        ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::ready; }));
    }

    // What the latest connection received, without the test's markers, as compact JSON texts.
    std::vector<std::string> sent() const
    {
        std::vector<std::string> out;
        for (const Json& message : server.received())
            if (message.value("type", Json()) != "mark")
                out.push_back(message.dump());
        return out;
    }

    int count(Phase phase) const { return static_cast<int>(std::count(phases.begin(), phases.end(), phase)); }

    VirtualClock clock;
    test::ScriptedServer server;
    test::FakeMedia* media = nullptr;
    std::unique_ptr<Session> session;
    std::vector<Phase> phases;
};

const std::string hello = R"({"type":"hello","id":"100000001"})";
// With nothing watched, the query that follows the hello asks for the own number.
const std::string ownQuery = R"({"type":"presence","ids":["100000001"]})";

} // namespace

TEST_F(Connection, GreetsThenAsksPresenceThenIsReady)
{
    session->watch({"200000002", "300000003", "200000002", "12345"});
    startAndWaitReady();
    server.settle(*session);
    const std::vector<std::string> expected = {hello, R"({"type":"presence","ids":["200000002","300000003"]})"};
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(phases.back(), Phase::ready);
}

TEST_F(Connection, WithNothingWatchedTheQueryAfterTheHelloAsksForTheOwnNumber)
{
    startAndWaitReady();
    server.settle(*session);
    const std::vector<std::string> expected = {hello, ownQuery};
    EXPECT_EQ(sent(), expected);
}

TEST_F(Connection, ServerThatNeverAnswersTheQueryLeavesTheSessionConnecting)
{
    server.greetsAtOnce = false;
    session->start();
    ASSERT_TRUE(test::waitFor([&] { return server.received().size() >= 2; }));
    server.settle(*session);
    EXPECT_EQ(session->phase, Phase::connecting);
    server.sendText(R"({"type":"presence","ids":[]})"); // any answer: the server greeted the hello
    ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::ready; }));
}

TEST_F(Connection, UnreachableServerIsRetriedEveryThreeSeconds)
{
    server.goDown();
    session->watch({"200000002"});
    session->start();
    ASSERT_TRUE(test::waitFor([&] { return count(Phase::serverDown) == 1; }));
    EXPECT_EQ(session->phase, Phase::serverDown);

    clock.advance(2999ms); // not yet: the retry waits its full 3 s
    clock.advance(1ms);
    ASSERT_TRUE(test::waitFor([&] { return count(Phase::serverDown) == 2; }));
    clock.advance(3s);
    ASSERT_TRUE(test::waitFor([&] { return count(Phase::serverDown) == 3; }));

    server.comeBack();
    clock.advance(3s);
    ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::ready; }));
    server.settle(*session);
    const std::vector<std::string> expected = {hello, R"({"type":"presence","ids":["200000002"]})"};
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(Connection, LostConnectionEmptiesOnlineAndReconnectsAfterThreeSeconds)
{
    session->watch({"200000002"});
    startAndWaitReady();
    server.sendText(R"({"type":"presence","ids":["200000002"]})");
    ASSERT_TRUE(test::waitFor([&] { return !session->online.isEmpty(); }));

    phases.clear();
    server.dropConnections();
    ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::serverDown; }));
    EXPECT_TRUE(session->online.isEmpty());
    // Online emptied (a notification of its own), the hang-up's ready, then serverDown.
    const std::vector<Phase> expected = {Phase::ready, Phase::ready, Phase::serverDown};
    EXPECT_EQ(phases, expected);
    EXPECT_TRUE(session->link().socket()) << "the last connection is kept, closed";

    clock.advance(3s);
    ASSERT_TRUE(test::waitFor([&] { return server.connections() == 2 && session->phase == Phase::ready; }));
    server.settle(*session);
    const std::vector<std::string> again = {hello, R"({"type":"presence","ids":["200000002"]})"};
    EXPECT_EQ(sent(), again);
}

TEST_F(Connection, TheUrlIsReadAtTheFirstAttemptAndKept)
{
    startAndWaitReady();
    test::ScriptedServer elsewhere;
    qputenv("NEVLOR_SIGNAL", elsewhere.url().toUtf8());
    server.dropConnections();
    ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::serverDown; }));
    clock.advance(3s);
    ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::ready; }));
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(elsewhere.connections(), 0);
}

TEST_F(Connection, LosingTheServerWhileSharingEndsTheSessionWithoutBye)
{
    startAndWaitReady();
    server.sendText(R"({"type":"request","from":"200000002","name":"helper","mac":false})");
    ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::requested; }));
    session->accept();
    ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::sharing; }));
    server.settle(*session);
    ASSERT_EQ(sent().size(), 3u);
    EXPECT_EQ(sent()[2], R"({"type":"offer","to":"200000002","sdp":"v=0 offer of 100000001","mac":false,"name":")" +
                             hostName().toStdString() + R"(","os":"linux"})");

    server.dropConnections();
    ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::serverDown; }));
    EXPECT_FALSE(session->sharing);
    EXPECT_FALSE(session->peerId);
    EXPECT_FALSE(session->pc);
    EXPECT_EQ(media->releases, 1);
    EXPECT_EQ(sent().size(), 3u) << "no bye on the lost connection";
    EXPECT_EQ(phases[phases.size() - 2], Phase::ready);
}

TEST_F(Connection, WhatIsSentWhileDisconnectedIsLost)
{
    startAndWaitReady();
    server.goDown();
    ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::serverDown; }));
    session->requestAccess("200000002"); // asks nothing: without the server the status line says so
    EXPECT_EQ(session->phase, Phase::serverDown);
    EXPECT_FALSE(session->peerId);

    server.comeBack();
    clock.advance(3s);
    ASSERT_TRUE(test::waitFor([&] { return server.connections() == 2 && session->phase == Phase::ready; }));
    server.settle(*session);
    const std::vector<std::string> expected = {hello, ownQuery};
    EXPECT_EQ(sent(), expected) << "nothing queued, nothing resent";
}

TEST_F(Connection, FramesAreLimitedAndBinaryFramesIgnored)
{
    startAndWaitReady();
    const QString request = QStringLiteral(R"({"type":"request","from":"200000002","name":")");
    const auto ofLength = [&](qsizetype length) {
        return request + QString(length - request.size() - 2, u'x') + QStringLiteral("\"}");
    };
    server.sendBinary(QByteArray(R"({"type":"request","from":"200000002"})"));
    server.sendText(ofLength(65537));
    server.sendText(R"([{"type":"request","from":"200000002"}])");
    server.sendText("{broken");
    server.sendText("123456789");
    server.settle(*session);
    EXPECT_EQ(session->phase, Phase::ready);
    EXPECT_FALSE(session->incomingId);

    server.sendText(ofLength(65536));
    ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::requested; }));
    EXPECT_EQ(session->incomingName->size(), 65536 - request.size() - 2);
}

TEST_F(Connection, PresenceIsAskedEveryTwentySecondsAndOnEveryChange)
{
    startAndWaitReady();
    const auto queries = [&] {
        std::vector<std::string> out;
        for (const Json& message : server.received())
            if (message.value("type", Json()) == "presence")
                out.push_back(message["ids"].dump());
        return out;
    };
    session->watch({"200000002", "300000003", "200000002"});
    ASSERT_TRUE(test::waitFor([&] { return queries().size() == 2; }));
    EXPECT_EQ(queries()[0], R"(["100000001"])"); // the one after the hello, with nothing watched yet
    EXPECT_EQ(queries()[1], R"(["200000002","300000003"])");

    server.sendText(R"({"type":"presence","ids":["300000003","999999999",7]})");
    ASSERT_TRUE(test::waitFor([&] { return !session->online.isEmpty(); }));
    EXPECT_EQ(session->online, QSet<QString>({"300000003"}));

    clock.advance(20s);
    ASSERT_TRUE(test::waitFor([&] { return queries().size() == 3; }));
    clock.advance(20s);
    ASSERT_TRUE(test::waitFor([&] { return queries().size() == 4; }));

    session->watch({});
    EXPECT_TRUE(session->online.isEmpty());
    clock.advance(20s); // the timer keeps running, with nothing to ask
    server.settle(*session);
    EXPECT_EQ(queries().size(), 4u);
}
