// Liveness of the signalling link, in virtual time: a server that takes the TCP connection but never answers
// the WebSocket handshake, and a server that goes silent after the greeting (a stopped process), both end in
// serverDown within the limits, and the session reconnects once the server answers again.
#include "app/session/session.h"
#include "tests/app/session/harness.h"
#include "tests/support/signal_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <signal.h>

using namespace nevlor;
using namespace std::chrono_literals;

namespace {

class Liveness : public ::testing::Test {
protected:
    Liveness() { Clock::install(&clock); }
    ~Liveness() override
    {
        session.reset();
        Clock::install(nullptr);
        qunsetenv("NEVLOR_SIGNAL");
    }

    void startSession(const QString& url)
    {
        qputenv("NEVLOR_SIGNAL", url.toUtf8());
        session = std::make_unique<Session>("100000001", std::make_unique<test::FakeMedia>());
        QObject::connect(session.get(), &Session::changed, [this] { phases.push_back(session->phase); });
        session->start();
    }

    int count(Phase phase) const { return static_cast<int>(std::count(phases.begin(), phases.end(), phase)); }

    // Lets queued events run (what the session posted to itself), without waiting for anything from outside.
    static void turnTheLoop() { QCoreApplication::processEvents(); }

    VirtualClock clock;
    std::unique_ptr<Session> session;
    std::vector<Phase> phases;
};

TEST_F(Liveness, AServerThatNeverAnswersTheUpgradeFailsTheAttemptAfterTenSeconds)
{
    test::ScriptedServer server;
    server.stopAnswering();
    startSession(server.url());
    turnTheLoop();
    clock.advance(9999ms);
    EXPECT_EQ(session->phase, Phase::connecting);
    clock.advance(1ms);
    EXPECT_EQ(session->phase, Phase::serverDown);

    // The next attempt, 3 s later, waits its own 10 s.
    clock.advance(3s);
    turnTheLoop();
    clock.advance(9999ms);
    EXPECT_EQ(count(Phase::serverDown), 1);
    clock.advance(1ms);
    EXPECT_EQ(count(Phase::serverDown), 2);

    server.answerAgain();
    clock.advance(3s);
    ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::ready; }));
    server.settle(*session);
    ASSERT_FALSE(server.received().empty());
    EXPECT_EQ(server.received().front().dump(), R"({"type":"hello","id":"100000001"})");
}

TEST_F(Liveness, AServerThatFallsSilentIsPingedAfterTwentySecondsAndGivenUpTenSecondsLater)
{
    test::SignalServer server;
    startSession(QString::fromStdString(server.url()));
    ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::ready; }));
    turnTheLoop();

    // A live server answers every ping: quiet periods change nothing.
    for (int i = 0; i < 3; ++i) {
        clock.advance(20s);
        ASSERT_TRUE(session->link().awaitingPong()) << "round " << i;
        ASSERT_TRUE(test::waitFor([&] { return !session->link().awaitingPong(); })) << "round " << i;
        clock.advance(10s);
        ASSERT_EQ(session->phase, Phase::ready) << "round " << i;
    }

    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    clock.advance(20s); // quiet: the ping goes out
    turnTheLoop();
    clock.advance(9999ms);
    EXPECT_EQ(session->phase, Phase::ready);
    clock.advance(1ms);
    EXPECT_EQ(session->phase, Phase::serverDown);

    // Attempts meanwhile reach the stopped process's queue and time out.
    clock.advance(3s);
    turnTheLoop();
    clock.advance(10s);
    EXPECT_EQ(count(Phase::serverDown), 2);

    ASSERT_EQ(::kill(server.pid(), SIGCONT), 0);
    clock.advance(3s);
    ASSERT_TRUE(test::waitFor([&] { return session->phase == Phase::ready; }));
}

} // namespace
