// The access handshake against the real nevlor-signal on 127.0.0.1: the state machine as a table of
// (phase, event) -> (phase, messages sent), driven with a raw peer that plays the other side; then whole
// accesses between two sessions in one process, and presence. Media steps carry no media (FakeMedia);
// the 60 s timers run in virtual time.
#include "app/session/session.h"
#include "tests/app/session/harness.h"
#include "tests/support/signal_server.h"

#include <gtest/gtest.h>

using namespace nevlor;
using namespace std::chrono_literals;

namespace {

const QString myNumber = QStringLiteral("100000001");
const QString peerNumber = QStringLiteral("200000002");
const QString strangerNumber = QStringLiteral("300000003");
const QString nobodyNumber = QStringLiteral("900000009"); // never connected

// One server, one clock and the session under test; raw peers join as the test needs them.
class RealServer : public ::testing::Test {
protected:
    RealServer()
    {
        Clock::install(&clock);
        qputenv("NEVLOR_SIGNAL", QByteArray::fromStdString(server.url()));
    }
    ~RealServer() override
    {
        sessions.clear();
        Clock::install(nullptr);
        qunsetenv("NEVLOR_SIGNAL");
    }

    Session& newSession(const QString& number, test::FakeMedia** media = nullptr)
    {
        auto steps = std::make_unique<test::FakeMedia>();
        if (media)
            *media = steps.get();
        sessions.push_back(std::make_unique<Session>(number, std::move(steps)));
        Session& session = *sessions.back();
        session.start();
        EXPECT_TRUE(test::waitFor([&] { return session.phase == Phase::ready; })) << "not connected";
        waitUntilServerKnows(number);
        return session;
    }

    // "ready" means the greeting has left; the server may take it later than a message that another
    // connection sends next. Ask the server until it reports the number as connected.
    void waitUntilServerKnows(const QString& number)
    {
        test::RawPeer probe(url(), QStringLiteral("999999999"));
        size_t asked = 0;
        const bool known = test::waitFor([&] {
            for (const auto& answer : probe.received) {
                if (answer.value("type", "") == "presence" && answer.contains("ids") &&
                    answer["ids"] == Json::array({number.toStdString()}))
                    return true;
            }
            if (probe.received.size() == asked) { // one query at a time
                probe.send(Json{{"type", "presence"}, {"ids", Json::array({number.toStdString()})}});
                ++asked;
            }
            return false;
        });
        EXPECT_TRUE(known) << number.toStdString() << " never showed as connected";
    }

    // A raw helper asks `sharedSide` for access and the shared side accepts: it shares, and its offer
    // is on the way.
    void acceptRawHelper(Session& sharedSide, test::RawPeer& helper)
    {
        test::settle(sharedSide, helper);
        helper.sendTo(peerNumber, Json{{"type", "request"}, {"name", "helper"}, {"mac", false}});
        ASSERT_TRUE(test::waitFor([&] { return sharedSide.phase == Phase::requested; }));
        sharedSide.accept();
        ASSERT_TRUE(test::waitFor([&] { return sharedSide.phase == Phase::sharing; }));
    }

    QString url() const { return QString::fromStdString(server.url()); }

    test::SignalServer server;
    VirtualClock clock;
    std::vector<std::unique_ptr<Session>> sessions;
};

// --- The state machine ---

enum class From {
    ready,
    waiting,
    requested,
    sharing,
    viewing,
    declinedByPeer,
    declinedByMe,
    captureFailed,
    peerOffline,
    invalidNumber,
};

enum class Event {
    requestPeer,   // requestAccess("200 000 002")
    requestOwn,    // requestAccess with our own number
    requestTwelve, // twelve digits
    accept,
    acceptNoCapture, // accept, and the screen cannot be captured
    acceptBroken,    // accept, and a later step of the connection fails
    reject,
    hangUp,
    peerRequest,
    peerOffer,
    peerAnswer,
    peerReject,
    peerBye,
    strangerRequest,
    strangerOffer,
    strangerReject,
    strangerBye,
    sixtySeconds,
};

struct Row {
    From from;
    Event event;
    Phase to;
    std::vector<std::string> toPeer;     // the types that the peer received, in order
    std::vector<std::string> toStranger; // the same for a third number
};

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << "from " << int(row.from) << " event " << int(row.event);
}

class StateMachine : public RealServer, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        s = &newSession(myNumber, &media);
        peer = std::make_unique<test::RawPeer>(url(), peerNumber);
        stranger = std::make_unique<test::RawPeer>(url(), strangerNumber);
        settleAll();
    }
    void TearDown() override
    {
        peer.reset();
        stranger.reset();
    }

    void settleAll()
    {
        test::settle(*s, *stranger);
        test::settle(*s, *peer);
    }

    void reach(From from)
    {
        switch (from) {
        case From::ready: break;
        case From::waiting: s->requestAccess(peerNumber); break;
        case From::requested:
            peer->sendTo(myNumber, Json{{"type", "request"}, {"name", "helper"}, {"mac", false}});
            break;
        case From::sharing:
            reach(From::requested);
            settleAll();
            s->accept();
            break;
        case From::viewing:
            reach(From::waiting);
            settleAll();
            peer->sendTo(myNumber, Json{{"type", "offer"}, {"sdp", "v=0 offer"}, {"mac", true}, {"name", "shared"}});
            break;
        case From::declinedByPeer:
            reach(From::waiting);
            settleAll();
            peer->sendTo(myNumber, Json{{"type", "reject"}});
            break;
        case From::declinedByMe:
            reach(From::requested);
            settleAll();
            s->reject();
            break;
        case From::captureFailed:
            reach(From::requested);
            settleAll();
            media->shareOutcome = ShareResult::Outcome::captureFailed;
            s->accept();
            break;
        case From::peerOffline:
            s->requestAccess(nobodyNumber); // the server answers "offline" at once
            ASSERT_TRUE(test::waitFor([&] { return s->phase == Phase::peerOffline; }));
            break;
        case From::invalidNumber: s->requestAccess("12"); break;
        }
        settleAll();
    }

    void fire(Event event)
    {
        switch (event) {
        case Event::requestPeer: s->requestAccess("200 000 002"); break;
        case Event::requestOwn: s->requestAccess(myNumber); break;
        case Event::requestTwelve: s->requestAccess("200000002000"); break;
        case Event::accept: s->accept(); break;
        case Event::acceptNoCapture:
            media->shareOutcome = ShareResult::Outcome::captureFailed;
            s->accept();
            break;
        case Event::acceptBroken:
            media->shareOutcome = ShareResult::Outcome::failed;
            s->accept();
            break;
        case Event::reject: s->reject(); break;
        case Event::hangUp: s->hangUp(); break;
        case Event::peerRequest:
            peer->sendTo(myNumber, Json{{"type", "request"}, {"name", "helper"}, {"mac", false}});
            break;
        case Event::peerOffer:
            peer->sendTo(myNumber, Json{{"type", "offer"}, {"sdp", "v=0 offer"}, {"mac", false}, {"name", "x"}});
            break;
        case Event::peerAnswer: peer->sendTo(myNumber, Json{{"type", "answer"}, {"sdp", "v=0 answer"}}); break;
        case Event::peerReject: peer->sendTo(myNumber, Json{{"type", "reject"}}); break;
        case Event::peerBye: peer->sendTo(myNumber, Json{{"type", "bye"}}); break;
        case Event::strangerRequest:
            stranger->sendTo(myNumber, Json{{"type", "request"}, {"name", "other"}, {"mac", false}});
            break;
        case Event::strangerOffer:
            stranger->sendTo(myNumber, Json{{"type", "offer"}, {"sdp", "v=0 offer"}, {"mac", false}});
            break;
        case Event::strangerReject: stranger->sendTo(myNumber, Json{{"type", "reject"}}); break;
        case Event::strangerBye: stranger->sendTo(myNumber, Json{{"type", "bye"}}); break;
        case Event::sixtySeconds: clock.advance(60s); break;
        }
        settleAll();
    }

    Session* s = nullptr;
    test::FakeMedia* media = nullptr;
    std::unique_ptr<test::RawPeer> peer;
    std::unique_ptr<test::RawPeer> stranger;
};

const Phase reached[] = {Phase::ready,       Phase::waiting,        Phase::requested,    Phase::sharing,
                         Phase::viewing,     Phase::declinedByPeer, Phase::declinedByMe, Phase::captureFailed,
                         Phase::peerOffline, Phase::invalidNumber};

TEST_P(StateMachine, Transition)
{
    const Row& row = GetParam();
    reach(row.from);
    ASSERT_EQ(s->phase, reached[int(row.from)]) << "could not reach the starting phase";
    peer->received.clear();
    stranger->received.clear();

    fire(row.event);
    EXPECT_EQ(s->phase, row.to);
    EXPECT_EQ(peer->types(), row.toPeer);
    EXPECT_EQ(stranger->types(), row.toStranger);
    for (const Json& message : peer->received)
        EXPECT_EQ(message.value("from", ""), myNumber.toStdString()) << message.dump();
}

using P = Phase;
using E = Event;
INSTANTIATE_TEST_SUITE_P(
    Handshake, StateMachine,
    ::testing::Values(
        // Idle.
        Row{From::ready, E::requestPeer, P::waiting, {"request"}, {}},
        Row{From::ready, E::requestOwn, P::invalidNumber, {}, {}},
        Row{From::ready, E::requestTwelve, P::invalidNumber, {}, {}},
        Row{From::ready, E::peerRequest, P::requested, {}, {}},
        Row{From::ready, E::peerOffer, P::ready, {"bye"}, {}}, // nobody asked: the sharer is told
        Row{From::ready, E::peerReject, P::ready, {}, {}}, Row{From::ready, E::peerBye, P::ready, {}, {}},
        Row{From::ready, E::accept, P::ready, {}, {}}, Row{From::ready, E::reject, P::ready, {}, {}},
        Row{From::ready, E::hangUp, P::ready, {}, {}},
        // Asking.
        Row{From::waiting, E::sixtySeconds, P::declinedByPeer, {}, {}},
        Row{From::waiting, E::peerReject, P::declinedByPeer, {}, {}},
        Row{From::waiting, E::peerOffer, P::viewing, {"answer"}, {}},
        Row{From::waiting, E::peerRequest, P::waiting, {"reject"}, {}}, // both asked at once
        Row{From::waiting, E::requestPeer, P::waiting, {}, {}},         // busy
        Row{From::waiting, E::peerBye, P::waiting, {}, {}}, Row{From::waiting, E::strangerReject, P::waiting, {}, {}},
        Row{From::waiting, E::strangerOffer, P::waiting, {}, {"bye"}},
        Row{From::waiting, E::strangerRequest, P::waiting, {}, {"reject"}},
        Row{From::waiting, E::hangUp, P::ready, {"bye"}, {}},
        // Asked.
        Row{From::requested, E::reject, P::declinedByMe, {"reject"}, {}},
        Row{From::requested, E::sixtySeconds, P::declinedByMe, {"reject"}, {}},
        Row{From::requested, E::peerBye, P::ready, {}, {}}, // the requester withdrew
        Row{From::requested, E::strangerBye, P::requested, {}, {}},
        Row{From::requested, E::accept, P::sharing, {"offer"}, {}},
        Row{From::requested, E::acceptNoCapture, P::captureFailed, {"reject"}, {}},
        Row{From::requested, E::acceptBroken, P::connectionFailed, {"reject"}, {}},
        Row{From::requested, E::peerRequest, P::requested, {"reject"}, {}},
        Row{From::requested, E::strangerRequest, P::requested, {}, {"reject"}},
        Row{From::requested, E::requestPeer, P::requested, {}, {}},
        Row{From::requested, E::peerOffer, P::requested, {"bye"}, {}},
        // Sharing.
        Row{From::sharing, E::hangUp, P::ready, {"bye"}, {}}, Row{From::sharing, E::peerBye, P::ready, {}, {}},
        Row{From::sharing, E::strangerBye, P::sharing, {}, {}}, Row{From::sharing, E::peerAnswer, P::sharing, {}, {}},
        Row{From::sharing, E::peerRequest, P::sharing, {"reject"}, {}},
        Row{From::sharing, E::strangerRequest, P::sharing, {}, {"reject"}},
        Row{From::sharing, E::accept, P::sharing, {}, {}},
        Row{From::sharing, E::sixtySeconds, P::connectionFailed, {}, {}}, // no answer within 20 s
        // Viewing.
        Row{From::viewing, E::hangUp, P::ready, {"bye"}, {}}, Row{From::viewing, E::peerBye, P::ready, {}, {}},
        Row{From::viewing, E::peerOffer, P::viewing, {}, {}}, // a second offer is ignored
        Row{From::viewing, E::peerReject, P::viewing, {}, {}},
        Row{From::viewing, E::strangerRequest, P::viewing, {}, {"reject"}},
        Row{From::viewing, E::sixtySeconds, P::viewing, {}, {}},
        // Resting phases: nothing leaves them by itself; the next request does.
        Row{From::declinedByPeer, E::sixtySeconds, P::declinedByPeer, {}, {}},
        Row{From::declinedByPeer, E::requestPeer, P::waiting, {"request"}, {}},
        Row{From::declinedByMe, E::peerRequest, P::requested, {}, {}},
        Row{From::captureFailed, E::peerRequest, P::requested, {}, {}},
        Row{From::captureFailed, E::sixtySeconds, P::captureFailed, {}, {}},
        Row{From::peerOffline, E::requestPeer, P::waiting, {"request"}, {}},
        Row{From::peerOffline, E::sixtySeconds, P::peerOffline, {}, {}},
        Row{From::invalidNumber, E::requestPeer, P::waiting, {"request"}, {}}));

// --- Messages, members and fields ---

TEST_F(RealServer, MessagesAreWrittenWithTheirMembersInOrder)
{
    Session& s = newSession(myNumber);
    test::RawPeer peer(url(), peerNumber);
    test::settle(s, peer);
    const auto keys = [](const Json& message) {
        std::vector<std::string> out;
        for (auto it = message.begin(); it != message.end(); ++it)
            if (it.key() != "from")
                out.push_back(it.key());
        return out;
    };

    s.requestAccess(peerNumber);
    peer.sendTo(myNumber, Json{{"type", "reject"}});
    peer.sendTo(myNumber, Json{{"type", "request"}, {"name", "helper"}});
    test::settle(s, peer);
    s.reject();
    test::settle(s, peer);
    s.requestAccess(peerNumber);
    s.hangUp();
    test::settle(s, peer);

    ASSERT_EQ(peer.received.size(), 4u);
    const Json& request = peer.received[0];
    EXPECT_EQ(keys(request), (std::vector<std::string>{"type", "to", "name", "mac", "os"}));
    EXPECT_EQ(request["to"], peerNumber.toStdString());
    EXPECT_EQ(request["name"], hostName().toStdString());
    EXPECT_EQ(request["mac"], false);
    EXPECT_EQ(request["os"], "linux");
    EXPECT_EQ(request["from"], myNumber.toStdString()) << "the server names the sender";
    EXPECT_EQ(keys(peer.received[1]), (std::vector<std::string>{"type", "to"}));
    EXPECT_EQ(peer.received[1]["type"], "reject");
    EXPECT_EQ(peer.received[2]["type"], "request");
    EXPECT_EQ(keys(peer.received[3]), (std::vector<std::string>{"type", "to"}));
    EXPECT_EQ(peer.received[3]["type"], "bye");
}

TEST_F(RealServer, ARequestBelongsToTheConnectionThatSentItWhateverItsFromSays)
{
    Session& s = newSession(myNumber);
    test::RawPeer peer(url(), peerNumber);
    test::settle(s, peer);
    peer.sendTo(myNumber, Json{{"type", "request"}, {"from", "999999999"}, {"name", 42}, {"mac", "true"}});
    test::settle(s, peer);
    ASSERT_EQ(s.phase, Phase::requested);
    EXPECT_EQ(s.incomingId, peerNumber);
    EXPECT_FALSE(s.incomingName) << "a name that is not a string counts as absent";
    EXPECT_FALSE(s.peerMac) << "only the JSON value true counts";
}

TEST_F(RealServer, IceFromThePeerGoesToTheMediaStepsAndFromOthersNot)
{
    test::FakeMedia* media = nullptr;
    Session& s = newSession(myNumber, &media);
    test::RawPeer peer(url(), peerNumber);
    test::RawPeer stranger(url(), strangerNumber);
    test::settle(s, peer);
    test::settle(s, stranger);
    const Json ice{{"type", "ice"},
                   {"candidate", "candidate:1 1 udp 1 127.0.0.1 9 typ host"},
                   {"sdpMid", "0"},
                   {"sdpMLineIndex", 0}};
    peer.sendTo(myNumber, ice); // no peer yet: ignored
    test::settle(s, peer);
    s.requestAccess(peerNumber);
    peer.sendTo(myNumber, ice); // a helper may get candidates before the offer
    stranger.sendTo(myNumber, ice);
    test::settle(s, stranger);
    test::settle(s, peer);
    ASSERT_EQ(media->ice.size(), 1u);
    EXPECT_EQ(media->ice[0]["candidate"], ice["candidate"]);
    EXPECT_EQ(media->ice[0]["from"], peerNumber.toStdString());
}

// --- Two sessions ---

TEST_F(RealServer, AWholeAccessBetweenTwoSessions)
{
    test::FakeMedia* helperMedia = nullptr;
    test::FakeMedia* sharedMedia = nullptr;
    Session& helper = newSession(myNumber, &helperMedia);
    Session& shared = newSession(peerNumber, &sharedMedia);

    helper.requestAccess(fmtId(peerNumber));
    ASSERT_TRUE(test::waitFor([&] { return shared.phase == Phase::requested; }));
    EXPECT_EQ(helper.phase, Phase::waiting);
    EXPECT_EQ(shared.incomingId, myNumber);
    EXPECT_EQ(shared.incomingName, hostName());

    shared.accept();
    ASSERT_TRUE(test::waitFor([&] { return helper.phase == Phase::viewing && shared.sas.has_value(); }));
    EXPECT_EQ(shared.phase, Phase::sharing);
    EXPECT_TRUE(helper.viewing);
    EXPECT_TRUE(shared.sharing);
    EXPECT_EQ(helper.peerId, peerNumber);
    EXPECT_EQ(shared.peerId, myNumber);
    EXPECT_EQ(helper.peerName, hostName());
    EXPECT_EQ(shared.peerName, hostName());
    EXPECT_EQ(shared.localSdp, "v=0 offer of " + peerNumber);
    ASSERT_TRUE(helper.sas);
    EXPECT_EQ(helper.sas, shared.sas) << "both sides derive the code from the same two descriptions";

    helper.sendInput(Json{{"t", "move"}, {"x", 0.5}, {"y", 0.5}});
    shared.sendInput(Json{{"t", "move"}}); // the shared side sends no input
    EXPECT_EQ(helperMedia->inputs.size(), 1u);
    EXPECT_TRUE(sharedMedia->inputs.empty());

    helper.hangUp();
    ASSERT_TRUE(test::waitFor([&] { return shared.phase == Phase::ready && !shared.sharing; }));
    EXPECT_EQ(helper.phase, Phase::ready);
    EXPECT_FALSE(helper.viewing || helper.sas || helper.peerId || shared.sas || shared.peerId);
    EXPECT_EQ(helperMedia->releases, 1);
    EXPECT_EQ(sharedMedia->releases, 1);
    helper.sendInput(Json{{"t", "move"}});
    EXPECT_EQ(helperMedia->inputs.size(), 1u) << "no input after the end";
}

TEST_F(RealServer, AReportedRequestIsStoredByTheServerAndTheRequesterHearsOnlyTheDecline)
{
    Session& helper = newSession(myNumber);
    Session& shared = newSession(peerNumber);
    helper.requestAccess(fmtId(peerNumber));
    ASSERT_TRUE(test::waitFor([&] { return shared.phase == Phase::requested; }));
    // What the request dialog's Report does on the session's side: decline, then report.
    shared.reject();
    shared.report(myNumber);
    ASSERT_TRUE(test::waitFor([&] { return shared.reported == myNumber; })) << "the server never said it stored it";
    EXPECT_EQ(shared.phase, Phase::declinedByMe);
    ASSERT_TRUE(test::waitFor([&] { return helper.phase == Phase::declinedByPeer; }));
    // A new request or access forgets it.
    helper.requestAccess(fmtId(peerNumber));
    ASSERT_TRUE(test::waitFor([&] { return shared.phase == Phase::requested; }));
    EXPECT_FALSE(shared.reported);
}

// The peer's "bye" over the data channel (the server may be away) ends the access as the peer's own End: the
// line says who ended, and nothing goes back.
TEST_F(RealServer, AByeOverTheDataChannelEndsTheAccessAsThePeersEnd)
{
    Session& shared = newSession(peerNumber);
    test::RawPeer helper(url(), myNumber);
    ASSERT_NO_FATAL_FAILURE(acceptRawHelper(shared, helper));
    ASSERT_TRUE(test::waitFor([&] { return helper.types() == std::vector<std::string>{"offer"}; }));
    shared.peerSaidBye();
    EXPECT_EQ(shared.phase, Phase::ready);
    EXPECT_EQ(shared.ended, AccessEnd::peer);
    EXPECT_FALSE(shared.sharing || shared.pc || shared.peerId);
    test::settle(shared, helper);
    EXPECT_EQ(helper.types(), std::vector<std::string>{"offer"}) << "no bye back to the one that said it";
}

TEST_F(RealServer, TwoSessionsThatAskEachOtherAtOnceBothEndDeclined)
{
    Session& a = newSession(myNumber);
    Session& b = newSession(peerNumber);
    a.requestAccess(peerNumber);
    b.requestAccess(myNumber);
    ASSERT_TRUE(test::waitFor([&] { return a.phase == Phase::declinedByPeer && b.phase == Phase::declinedByPeer; }));
    EXPECT_FALSE(a.incomingId || b.incomingId);
}

TEST_F(RealServer, ARequestNobodyAnswersEndsOnBothSidesAfterSixtySeconds)
{
    Session& helper = newSession(myNumber);
    Session& shared = newSession(peerNumber);
    helper.requestAccess(peerNumber);
    ASSERT_TRUE(test::waitFor([&] { return shared.phase == Phase::requested; }));
    clock.advance(59s);
    EXPECT_EQ(helper.phase, Phase::waiting);
    EXPECT_EQ(shared.phase, Phase::requested);
    clock.advance(1s);
    EXPECT_EQ(helper.phase, Phase::declinedByPeer);
    EXPECT_EQ(shared.phase, Phase::declinedByMe);
    // The shared side's "reject" reaches a helper that no longer waits.
    test::RawPeer witness(url(), strangerNumber);
    test::settle(helper, witness);
    test::settle(shared, witness);
    EXPECT_EQ(helper.phase, Phase::declinedByPeer);
    EXPECT_FALSE(helper.peerId);
}

TEST_F(RealServer, HangingUpWhileTheCaptureIsPendingSendsNoOffer)
{
    test::FakeMedia* media = nullptr;
    Session& shared = newSession(peerNumber, &media);
    test::Gate capture;
    media->shareGate = &capture;
    test::RawPeer helper(url(), myNumber);
    test::settle(shared, helper);
    helper.sendTo(peerNumber, Json{{"type", "request"}, {"name", "helper"}});
    test::settle(shared, helper);
    shared.accept();
    EXPECT_TRUE(shared.sharing);
    EXPECT_EQ(shared.phase, Phase::requested) << "no notification before the offer";
    shared.hangUp();
    capture.open();
    test::settle(shared, helper);
    EXPECT_EQ(helper.types(), std::vector<std::string>{"bye"});
    EXPECT_EQ(shared.phase, Phase::ready);
    EXPECT_FALSE(shared.sharing || shared.pc);
}

TEST_F(RealServer, AnOfferThatCannotBeAnsweredEndsTheViewAndTellsTheSharedSide)
{
    test::FakeMedia* media = nullptr;
    Session& helper = newSession(myNumber, &media);
    media->answerWorks = false;
    test::RawPeer shared(url(), peerNumber);
    test::settle(helper, shared);
    helper.requestAccess(peerNumber);
    shared.sendTo(myNumber, Json{{"type", "offer"}, {"sdp", "v=0"}, {"mac", true}});
    test::settle(helper, shared);
    EXPECT_EQ(shared.types(), (std::vector<std::string>{"request", "bye"}));
    EXPECT_EQ(helper.phase, Phase::connectionFailed);
    EXPECT_FALSE(helper.viewing);
    EXPECT_TRUE(helper.peerMac) << "taken from the offer";
}

// --- Ends that would leave one side alone ---

TEST_F(RealServer, AnOfferAfterTheHelperGaveUpIsAnsweredWithBye)
{
    Session& helper = newSession(myNumber);
    test::RawPeer shared(url(), peerNumber);
    test::settle(helper, shared);
    helper.requestAccess(peerNumber);
    clock.advance(60s); // the helper's wait runs out
    ASSERT_EQ(helper.phase, Phase::declinedByPeer);
    shared.sendTo(myNumber, Json{{"type", "offer"}, {"sdp", "v=0 late offer"}, {"mac", false}});
    test::settle(helper, shared);
    EXPECT_EQ(shared.types(), (std::vector<std::string>{"request", "bye"}));
    EXPECT_EQ(helper.phase, Phase::declinedByPeer);
    EXPECT_FALSE(helper.viewing);

    // The same after the helper ended its wait by hand: its "bye" first, then one for the late offer.
    helper.requestAccess(peerNumber);
    helper.hangUp();
    shared.sendTo(myNumber, Json{{"type", "offer"}, {"sdp", "v=0 late offer"}, {"mac", false}});
    test::settle(helper, shared);
    EXPECT_EQ(shared.types(), (std::vector<std::string>{"request", "bye", "request", "bye", "bye"}));
    EXPECT_EQ(helper.phase, Phase::ready);
}

TEST_F(RealServer, TheSharedSideStopsWhenNoAnswerComesWithinTwentySeconds)
{
    test::FakeMedia* media = nullptr;
    Session& sharedSide = newSession(peerNumber, &media);
    test::RawPeer helper(url(), myNumber);
    ASSERT_NO_FATAL_FAILURE(acceptRawHelper(sharedSide, helper));
    clock.advance(19999ms);
    EXPECT_EQ(sharedSide.phase, Phase::sharing);
    clock.advance(1ms);
    EXPECT_EQ(sharedSide.phase, Phase::connectionFailed);
    EXPECT_FALSE(sharedSide.sharing);
    EXPECT_EQ(media->releases, 1);
    test::settle(sharedSide, helper);
    EXPECT_EQ(helper.types(), std::vector<std::string>{"offer"}) << "ended as a failed connection: no bye";
}

TEST_F(RealServer, ARejectWhileTheAnswerIsPendingEndsTheSessionCleanly)
{
    test::FakeMedia* media = nullptr;
    Session& helper = newSession(myNumber, &media);
    test::Gate gate;
    media->answerGate = &gate;
    test::RawPeer shared(url(), peerNumber);
    test::settle(helper, shared);
    helper.requestAccess(peerNumber);
    shared.sendTo(myNumber, Json{{"type", "offer"}, {"sdp", "v=0"}, {"mac", false}});
    ASSERT_TRUE(test::waitFor([&] { return helper.viewing; }));
    shared.sendTo(myNumber, Json{{"type", "reject"}});
    ASSERT_TRUE(test::waitFor([&] { return helper.phase == Phase::declinedByPeer; }));
    EXPECT_FALSE(helper.viewing);
    EXPECT_FALSE(helper.pc);
    EXPECT_FALSE(helper.peerId);
    gate.open(); // the answer step resumes into a session that has gone
    test::settle(helper, shared);
    EXPECT_EQ(helper.phase, Phase::declinedByPeer);
    EXPECT_FALSE(helper.viewing);
    EXPECT_EQ(shared.types(), std::vector<std::string>{"request"}) << "no answer went out";
}

TEST_F(RealServer, ASecondIdenticalAnswerIsIgnored)
{
    test::FakeMedia* media = nullptr;
    Session& sharedSide = newSession(peerNumber, &media);
    test::RawPeer helper(url(), myNumber);
    ASSERT_NO_FATAL_FAILURE(acceptRawHelper(sharedSide, helper));
    const Json answer{{"type", "answer"}, {"sdp", "v=0 answer"}};
    helper.sendTo(peerNumber, answer);
    helper.sendTo(peerNumber, answer);
    test::settle(sharedSide, helper);
    EXPECT_EQ(sharedSide.phase, Phase::sharing);
    EXPECT_TRUE(sharedSide.sharing);
    EXPECT_TRUE(sharedSide.sas);
    EXPECT_EQ(media->releases, 0);
    clock.advance(60s); // the answer came: no limit ends the share
    EXPECT_EQ(sharedSide.phase, Phase::sharing);
}

// --- Presence ---

TEST_F(RealServer, PresenceFollowsWhoIsConnected)
{
    Session& s = newSession(myNumber);
    auto peer = std::make_unique<test::RawPeer>(url(), peerNumber);
    test::settle(s, *peer);

    s.watch({peerNumber, nobodyNumber, peerNumber, "12345"});
    ASSERT_TRUE(test::waitFor([&] { return s.online == QSet<QString>({peerNumber}); }));

    test::RawPeer later(url(), strangerNumber);
    test::settle(s, later);
    s.watch({peerNumber, strangerNumber});
    ASSERT_TRUE(test::waitFor([&] { return s.online == QSet<QString>({peerNumber, strangerNumber}); }));

    peer.reset(); // disconnects; a later periodic query tells, once the server has seen it go
    ASSERT_TRUE(test::waitFor([&] {
        clock.advance(20s);
        return s.online == QSet<QString>({strangerNumber});
    }));

    s.watch({});
    EXPECT_TRUE(s.online.isEmpty());
}

// The server going away does not end an access that is up: the picture needs no server. The session
// reconnects as always, greets again with the same number, and the access ends only when someone ends it.
TEST_F(RealServer, LosingTheRealServerWhileViewingKeepsTheAccessAndGreetsAgain)
{
    test::FakeMedia* media = nullptr;
    Session& s = newSession(myNumber, &media);
    test::RawPeer peer(url(), peerNumber);
    test::settle(s, peer);
    s.watch({peerNumber});
    ASSERT_TRUE(test::waitFor([&] { return !s.online.isEmpty(); }));
    s.requestAccess(peerNumber);
    peer.sendTo(myNumber, Json{{"type", "offer"}, {"sdp", "v=0"}});
    ASSERT_TRUE(test::waitFor([&] { return s.phase == Phase::viewing; }));

    const int port = server.port();
    EXPECT_EQ(server.stop(), 0);
    ASSERT_TRUE(test::waitFor([&] { return s.relinking; }));
    EXPECT_EQ(s.phase, Phase::viewing);
    EXPECT_TRUE(s.viewing);
    EXPECT_TRUE(s.online.isEmpty());
    EXPECT_EQ(media->releases, 0) << "the peer connection is kept";
    clock.advance(3s); // the port is closed now: the retry fails and schedules the next one
    ASSERT_TRUE(test::waitFor([&] { return clock.pendingTimers() >= 2 && !s.link().socket()->isValid(); }));
    EXPECT_EQ(s.phase, Phase::viewing);
    EXPECT_TRUE(s.relinking);

    test::SignalServer again({"--listen", "127.0.0.1:" + std::to_string(port)});
    clock.advance(3s);
    ASSERT_TRUE(test::waitFor([&] { return !s.relinking; })) << "greeted again";
    EXPECT_EQ(s.phase, Phase::viewing);
    EXPECT_EQ(s.myId, myNumber);
    EXPECT_EQ(media->releases, 0);
    test::RawPeer back(QString::fromStdString(again.url()), peerNumber);
    test::settle(s, back);
    s.hangUp();
    EXPECT_EQ(s.phase, Phase::ready);
    EXPECT_EQ(media->releases, 1);
    ASSERT_TRUE(test::waitFor([&] { return back.types().size() >= 1 && back.types().back() == "bye"; }))
        << "End still tells the peer through the server";
}

// The server tells the survivor at once when the other party's connection closes; a party that said it only
// makes its link again is given the time to do so.
TEST_F(RealServer, TheOtherPartyClosingEndsTheAccessAtOnceUnlessItIsRelinking)
{
    for (const bool relinking : {false, true}) {
        SCOPED_TRACE(relinking ? "relinking" : "gone");
        Session& s = newSession(relinking ? QStringLiteral("100000003") : myNumber);
        auto peer = std::make_unique<test::RawPeer>(url(), peerNumber);
        test::RawPeer witness(url(), QStringLiteral("300000003"));
        test::settle(s, *peer);
        s.requestAccess(peerNumber);
        peer->sendTo(s.myId, Json{{"type", "offer"}, {"sdp", "v=0"}});
        ASSERT_TRUE(test::waitFor([&] { return s.phase == Phase::viewing; }));
        ASSERT_TRUE(test::waitFor([&] { return peer->types().size() >= 1 && peer->types().back() == "answer"; }));
        if (relinking)
            s.peerRelinking();
        peer.reset();
        if (!relinking) {
            ASSERT_TRUE(test::waitFor([&] { return s.phase == Phase::connectionFailed; }));
            EXPECT_EQ(s.ended, AccessEnd::connection);
            continue;
        }
        // Once the server has forgotten the number, "gone" has gone out before the witness's marker.
        size_t asked = 0;
        ASSERT_TRUE(test::waitFor([&] {
            if (!witness.received.empty() && witness.received.back().value("type", "") == "presence" &&
                witness.received.back()["ids"].empty())
                return true;
            if (witness.received.size() == asked) { // one query at a time
                witness.send(Json{{"type", "presence"}, {"ids", Json::array({peerNumber.toStdString()})}});
                ++asked;
            }
            return false;
        }));
        test::settle(s, witness);
        EXPECT_EQ(s.phase, Phase::viewing) << "a relinking peer keeps its access";
        s.hangUp();
    }
}

// An access that ends while the server is away leaves the session where the link is: not ready.
TEST_F(RealServer, AnAccessEndedWhileTheServerIsAwaySaysTheServerIsDown)
{
    test::FakeMedia* media = nullptr;
    Session& s = newSession(myNumber, &media);
    test::RawPeer peer(url(), peerNumber);
    test::settle(s, peer);
    s.requestAccess(peerNumber);
    peer.sendTo(myNumber, Json{{"type", "offer"}, {"sdp", "v=0"}});
    ASSERT_TRUE(test::waitFor([&] { return s.phase == Phase::viewing; }));
    EXPECT_EQ(server.stop(), 0);
    ASSERT_TRUE(test::waitFor([&] { return s.relinking; }));

    s.hangUp();
    EXPECT_EQ(s.phase, Phase::serverDown);
    EXPECT_FALSE(s.relinking);
    EXPECT_FALSE(s.viewing);
    EXPECT_EQ(media->releases, 1);
}

} // namespace
