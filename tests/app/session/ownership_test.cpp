// This computer's key and what the session does with it: the key file, the greeting that proves the key to
// the real nevlor-signal, a new number when the server binds the old one to another key (4001), and staying
// off the line when another computer with this number and key took it over (4000). Against a server that
// never challenges (a scripted one, speaking the greeting of servers before keys) and with clients that
// greet without a key (apps before keys) against the real one. Every test has its own home folder.
#include "app/session/own_key.h"
#include "app/session/session.h"
#include "app/session/session_greeting.h"
#include "tests/app/session/harness.h"
#include "tests/support/signal_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nevlor;
using namespace std::chrono_literals;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

unsigned modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// The files kept aside as ".nevlor_key.bad-*".
QStringList keptAside(const QString& home)
{
    return QDir(home).entryList({QStringLiteral(".nevlor_key.bad-*")}, QDir::Files | QDir::Hidden);
}

// Checks an Ed25519 signature with OpenSSL alone.
bool verifies(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                                size_t(publicKey.size()));
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool valid =
        key && context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                         size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                         size_t(message.size())) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return valid;
}

// A P-256 private key in the same PEM form as the app's own.
QByteArray ecKeyPem()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    BIO* bio = BIO_new(BIO_s_mem());
    QByteArray pem;
    if (key && bio && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        pem = QByteArray(data, size);
    }
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

QString frame(const Json& message) { return QString::fromStdString(message.dump()); }

// A temporary home folder in HOME for the test's lifetime.
class Home : public ::testing::Test {
protected:
    Home()
    {
        if (qEnvironmentVariableIsSet("HOME"))
            _oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        Clock::install(&clock);
    }
    ~Home() override
    {
        sessions.clear();
        Clock::install(nullptr);
        if (_oldHome)
            qputenv("HOME", *_oldHome);
        else
            qunsetenv("HOME");
    }

    QString keyPath() const { return home.filePath(QStringLiteral(".nevlor_key")); }
    QString idPath() const { return home.filePath(QStringLiteral(".nevlor_id")); }

    Session& newSession(const QString& number, std::shared_ptr<const OwnKey> key)
    {
        sessions.push_back(std::make_unique<Session>(number, std::make_unique<test::FakeMedia>()));
        Session& session = *sessions.back();
        session.key = std::move(key);
        return session;
    }

    QTemporaryDir home;
    VirtualClock clock;
    std::vector<std::unique_ptr<Session>> sessions;

private:
    std::optional<QByteArray> _oldHome;
};

// --- The key file ---

using KeyFile = Home;

TEST_F(KeyFile, IsMadeAtFirstStartForTheOwnerOnlyAndReadAgainLater)
{
    const Identity first = loadIdentity();
    ASSERT_TRUE(first.key);
    EXPECT_EQ(first.key->publicKey().size(), 32);
    EXPECT_EQ(modeOf(keyPath()), 0600u);
    EXPECT_TRUE(readFile(keyPath()).startsWith("-----BEGIN PRIVATE KEY-----"));
    EXPECT_EQ(QString::fromUtf8(readFile(idPath())), first.number);
    EXPECT_TRUE(_idRe().match(first.number).hasMatch());
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";

    EXPECT_FALSE(first.keyReplaced) << "a first key replaces nothing";
    const Identity second = loadIdentity();
    EXPECT_FALSE(second.keyReplaced);
    EXPECT_EQ(second.number, first.number);
    EXPECT_EQ(second.key->publicKey(), first.key->publicKey());
    EXPECT_TRUE(keptAside(home.path()).isEmpty());
}

TEST_F(KeyFile, AMissingKeyIsMadeAndTheNumberKept)
{
    // An app from before keys left its number; it keeps it and gains a key.
    writeFile(idPath(), "123456789\n");
    const Identity identity = loadIdentity();
    EXPECT_EQ(identity.number, QStringLiteral("123456789"));
    EXPECT_TRUE(identity.key);
    EXPECT_EQ(modeOf(keyPath()), 0600u);
}

TEST_F(KeyFile, AKeyOthersMayReadOrWriteIsMadeTheOwnersOnlyAndKept)
{
    const Identity original = loadIdentity();
    for (const unsigned mode : {0644u, 0640u, 0604u, 0620u, 0602u, 0666u, 0777u, 0400u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(QFile::encodeName(keyPath()).constData(), mode), 0);
        const Identity again = loadIdentity();
        EXPECT_EQ(again.number, original.number);
        EXPECT_EQ(again.key->publicKey(), original.key->publicKey());
        EXPECT_FALSE(again.keyReplaced);
        // Only a mode that lets the group or others in is changed.
        EXPECT_EQ(modeOf(keyPath()), (mode & 077) ? 0600u : mode);
        EXPECT_TRUE(keptAside(home.path()).isEmpty());
    }
}

TEST_F(KeyFile, ADamagedKeyIsKeptAsideAndReplacedWithANewNumber)
{
    const Identity original = loadIdentity();
    const QByteArray pem = readFile(keyPath());
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not a key\n")},
        {"cut short", pem.left(pem.size() / 2)},
        {"a key of another kind", ecKeyPem()},
        {"too large", QByteArray(20000, 'A')},
    };
    QString number = original.number;
    QByteArray publicKey = original.key->publicKey();
    int aside = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(keyPath(), c.content);
        const Identity renewed = loadIdentity();
        ASSERT_TRUE(renewed.key);
        EXPECT_TRUE(renewed.keyReplaced) << "the person is told why the number changed";
        EXPECT_NE(renewed.key->publicKey(), publicKey);
        EXPECT_NE(renewed.number, number) << "the old number is bound to the lost key";
        EXPECT_EQ(QString::fromUtf8(readFile(idPath())), renewed.number);
        EXPECT_EQ(modeOf(keyPath()), 0600u);
        EXPECT_EQ(loadIdentity().key->publicKey(), renewed.key->publicKey()) << "the new key is kept";

        const QStringList kept = keptAside(home.path());
        ASSERT_EQ(kept.size(), ++aside);
        const bool keptAsIs = std::any_of(
            kept.begin(), kept.end(), [&](const QString& name) { return readFile(home.filePath(name)) == c.content; });
        EXPECT_TRUE(keptAsIs) << "the damaged file is kept as it was";
        number = renewed.number;
        publicKey = renewed.key->publicKey();
    }
}

// --- Against the real server ---

class RealServer : public Home {
protected:
    RealServer() { qputenv("NEVLOR_SIGNAL", QByteArray::fromStdString(server.url())); }
    ~RealServer() override { qunsetenv("NEVLOR_SIGNAL"); }

    QString url() const { return QString::fromStdString(server.url()); }

    // Whether the server reports `number` as connected, asked from a connection of its own.
    bool connected(const QString& number)
    {
        test::RawPeer probe(url(), QStringLiteral("999999999"));
        probe.send(Json{{"type", "presence"}, {"ids", Json::array({number.toStdString()})}});
        if (!test::waitFor([&] { return !probe.received.empty(); }))
            return false;
        return probe.received.front().value("ids", Json()) == Json::array({number.toStdString()});
    }

    // Asks until the server reports `number` as connected.
    bool becomesConnected(const QString& number)
    {
        return test::waitFor([&] { return connected(number); });
    }

    // Proves `number` with `key` from a raw client, as another computer would; true once welcomed.
    bool proveFrom(test::RawPeer& peer, const QString& number, const OwnKey& key)
    {
        peer.send(helloMessage(number, &key));
        if (!test::waitFor([&] { return !peer.received.empty(); }) || peer.types().front() != "challenge")
            return false;
        peer.send(*proofMessage(peer.received.front(), number, key));
        return test::waitFor([&] { return peer.types().size() >= 2; }) && peer.types()[1] == "welcome";
    }

    test::SignalServer server;
};

TEST_F(RealServer, TheKeyIsProvedAndThePresenceAskedAgainOnWelcome)
{
    const Identity identity = loadIdentity();
    Session& session = newSession(identity.number, identity.key);
    session.watch({QStringLiteral("200000002")});
    test::RawPeer watchedPeer(url(), QStringLiteral("200000002"));
    session.start();
    // The query sent with the hello is dropped before the proof; only the one after the welcome is answered.
    ASSERT_TRUE(test::waitFor([&] { return session.online.contains(QStringLiteral("200000002")); }));
    ASSERT_TRUE(becomesConnected(identity.number));

    // The number is bound now: the same key is welcomed again, a plain hello (an app before keys) is not.
    test::RawPeer again(url(), QString());
    EXPECT_TRUE(proveFrom(again, identity.number, *identity.key));
    test::RawPeer plain(url(), identity.number);
    ASSERT_TRUE(test::waitFor([&] { return plain.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(static_cast<int>(plain.socket.closeCode()), 4001);
    EXPECT_EQ(plain.socket.closeReason(), QStringLiteral("number bound to another key"));
}

TEST_F(RealServer, TheAppIsReadyOnlyOnceWelcomedAndARequestMadeBeforeReachesThePeer)
{
    test::RawPeer helped(url(), QStringLiteral("200000002"));
    ASSERT_TRUE(becomesConnected(helped.id));
    const Identity identity = loadIdentity();
    Session& session = newSession(identity.number, identity.key);
    // The user asks the moment the connection opens: the hello is out and the challenge cannot have been read
    // yet (it comes through this same event loop), so the server would drop a request sent now. Asking from the
    // `changed` signal makes that moment certain however fast the greeting completes on loopback.
    std::vector<Phase> phases;
    bool asked = false;
    QObject::connect(&session, &Session::changed, [&] {
        phases.push_back(session.phase);
        if (!asked && session.link().socket() && session.link().socket()->state() == QAbstractSocket::ConnectedState) {
            asked = true;
            EXPECT_EQ(session.phase, Phase::connecting);
            session.requestAccess(helped.id);
        }
    });
    session.start();
    ASSERT_TRUE(test::waitFor([&] {
        const auto types = helped.types();
        return std::find(types.begin(), types.end(), "request") != types.end();
    })) << "the request was dropped before the proof";
    // Never ready in between: the welcome finds the request waiting and sends it.
    const std::vector<Phase> expectedPhases = {Phase::connecting, Phase::waiting};
    EXPECT_EQ(phases, expectedPhases);
    EXPECT_EQ(session.phase, Phase::waiting);

    // Without a request, the phase goes from connecting to ready, once.
    Session& later = newSession(identity.number, identity.key); // takes the number over, same key
    std::vector<Phase> laterPhases;
    QObject::connect(&later, &Session::changed, [&] { laterPhases.push_back(later.phase); });
    later.start();
    ASSERT_TRUE(test::waitFor([&] { return later.phase == Phase::ready; }));
    ASSERT_TRUE(becomesConnected(identity.number));
    const std::vector<Phase> expected = {Phase::connecting, Phase::ready};
    EXPECT_EQ(laterPhases, expected);
}

TEST_F(RealServer, AnAppWithoutAKeyIsGreetedOnAnUnboundNumber)
{
    // A session without a key sends the greeting of apps before keys, {"type":"hello","id":N}.
    Session& older = newSession(QStringLiteral("300000003"), nullptr);
    older.start();
    ASSERT_TRUE(test::waitFor([&] { return older.phase == Phase::ready; }));
    ASSERT_TRUE(becomesConnected(older.myId));
    test::RawPeer helper(url(), QStringLiteral("400000004"));
    helper.sendTo(older.myId, Json{{"type", "request"}, {"name", "helper"}});
    ASSERT_TRUE(test::waitFor([&] { return older.phase == Phase::requested; }));
    EXPECT_EQ(older.incomingId, QStringLiteral("400000004"));
}

TEST_F(RealServer, ANumberBoundToAnotherKeyIsGivenUpForANewOne)
{
    writeFile(home.filePath(QStringLiteral(".nevlor.json")), R"({"contacts":[{"id":"200000002"}]})");
    const Identity identity = loadIdentity();
    // Another computer proved this number first.
    test::RawPeer other(url(), QString());
    const auto otherKey = OwnKey::generate();
    ASSERT_TRUE(proveFrom(other, identity.number, *otherKey));

    Session& session = newSession(identity.number, identity.key);
    session.start();
    ASSERT_TRUE(test::waitFor([&] { return session.myId != identity.number; })) << "kept the refused number";
    EXPECT_EQ(session.notice, SignalNotice::numberChanged);
    EXPECT_TRUE(_idRe().match(session.myId).hasMatch());
    EXPECT_EQ(QString::fromUtf8(readFile(idPath())), session.myId) << "the new number is kept";
    EXPECT_EQ(loadIdentity().key->publicKey(), identity.key->publicKey()) << "and so is the key";
    EXPECT_EQ(readFile(home.filePath(QStringLiteral(".nevlor.json"))), R"({"contacts":[{"id":"200000002"}]})");

    clock.advance(3s);
    ASSERT_TRUE(becomesConnected(session.myId));
    EXPECT_EQ(session.phase, Phase::ready);
    EXPECT_EQ(session.notice, SignalNotice::numberChanged) << "the status line still says why";
    EXPECT_EQ(other.socket.state(), QAbstractSocket::ConnectedState) << "the owner keeps its number";

    // The news goes with the next thing that happens on the line.
    session.requestAccess(QStringLiteral("900000009"));
    EXPECT_EQ(session.notice, SignalNotice::none);
}

TEST_F(RealServer, ADamagedKeyGivesANewNumberThatTheServerWelcomes)
{
    const Identity first = loadIdentity();
    {
        Session& session = newSession(first.number, first.key);
        session.start();
        ASSERT_TRUE(becomesConnected(first.number)); // bound to the first key now
        sessions.clear();
    }
    writeFile(keyPath(), "damaged");
    const Identity second = loadIdentity();
    ASSERT_NE(second.number, first.number);
    Session& session = newSession(second.number, second.key);
    session.start();
    ASSERT_TRUE(becomesConnected(second.number));
    EXPECT_EQ(session.myId, second.number);
    EXPECT_EQ(session.notice, SignalNotice::none);
}

TEST_F(RealServer, TakenOverByAnotherComputerItWaitsForTheUserOrTenMinutes)
{
    const Identity identity = loadIdentity();
    Session& first = newSession(identity.number, identity.key);
    first.start();
    ASSERT_TRUE(becomesConnected(identity.number));

    // A second computer with a copy of the same profile: the same number and key.
    Session& second = newSession(identity.number, identity.key);
    second.start();
    ASSERT_TRUE(test::waitFor([&] { return first.notice == SignalNotice::inUseElsewhere; }));
    EXPECT_EQ(first.phase, Phase::serverDown);
    EXPECT_EQ(first.myId, identity.number) << "the number is not given up";
    ASSERT_TRUE(test::waitFor([&] { return second.phase == Phase::ready; }));

    // No fight: neither the 3 s retry nor anything short of ten minutes brings it back.
    clock.advance(3s);
    clock.advance(9min + 50s);
    ASSERT_TRUE(becomesConnected(identity.number));
    EXPECT_EQ(first.phase, Phase::serverDown);
    EXPECT_EQ(second.notice, SignalNotice::none);
    EXPECT_EQ(second.link().socket()->state(), QAbstractSocket::ConnectedState);

    // The button: this one takes the number back, and the other one now waits.
    first.reconnect();
    EXPECT_EQ(first.notice, SignalNotice::none);
    ASSERT_TRUE(test::waitFor([&] { return second.notice == SignalNotice::inUseElsewhere; }));
    ASSERT_TRUE(test::waitFor([&] { return first.phase == Phase::ready; }));

    // Ten minutes later the other one tries again on its own, and takes over.
    clock.advance(10min);
    ASSERT_TRUE(test::waitFor([&] { return first.notice == SignalNotice::inUseElsewhere; }));
    ASSERT_TRUE(test::waitFor([&] { return second.phase == Phase::ready; }));
    EXPECT_EQ(second.notice, SignalNotice::none);
}

// --- A server from before keys: it ignores "key" and never challenges ---

class OlderServer : public Home {
protected:
    OlderServer() { qputenv("NEVLOR_SIGNAL", server.url().toUtf8()); }
    ~OlderServer() override { qunsetenv("NEVLOR_SIGNAL"); }

    std::vector<Json> proofs() const
    {
        std::vector<Json> out;
        for (const Json& message : server.received())
            if (message.value("type", "") == "proof")
                out.push_back(message);
        return out;
    }

    test::ScriptedServer server;
};

TEST_F(OlderServer, TheAppWorksAsBeforeWithTheKeyInItsHello)
{
    const Identity identity = loadIdentity();
    Session& session = newSession(identity.number, identity.key);
    session.watch({QStringLiteral("200000002")});
    session.start();
    ASSERT_TRUE(test::waitFor([&] { return session.phase == Phase::ready; }));
    server.settle(session);
    ASSERT_GE(server.received().size(), 2u);
    const Json& hello = server.received()[0];
    EXPECT_EQ(hello.dump(), R"({"type":"hello","id":")" + identity.number.toStdString() + R"(","key":")" +
                                identity.key->publicKey().toBase64().toStdString() + R"("})");
    EXPECT_EQ(hello["key"].get<std::string>().size(), 44u);
    EXPECT_EQ(server.received()[1].dump(), R"({"type":"presence","ids":["200000002"]})");

    // Without a challenge nothing waits: requests come and go as before.
    server.sendText(R"({"type":"request","from":"200000002","name":"helper"})");
    ASSERT_TRUE(test::waitFor([&] { return session.phase == Phase::requested; }));
    EXPECT_TRUE(proofs().empty());
}

TEST_F(OlderServer, WithNothingWatchedTheAnswerForTheOwnNumberMakesItReady)
{
    const Identity identity = loadIdentity();
    Session& session = newSession(identity.number, identity.key);
    session.start();
    ASSERT_TRUE(test::waitFor([&] { return session.phase == Phase::ready; }));
    server.settle(session);
    ASSERT_GE(server.received().size(), 2u);
    EXPECT_EQ(server.received()[1].dump(), R"({"type":"presence","ids":[")" + identity.number.toStdString() + R"("]})");
    EXPECT_TRUE(session.online.isEmpty()) << "the own number is not a contact";
    session.requestAccess(QStringLiteral("200000002"));
    server.settle(session);
    EXPECT_EQ(server.received().back().value("type", ""), "mark");
    EXPECT_EQ(server.received()[server.received().size() - 2].value("type", ""), "request") << "sent at once";
}

// A server that challenges the hello, takes the proof and never welcomes: the app stays connecting, holds a
// request back, and its timers still run.
TEST_F(OlderServer, ChallengedAndNeverWelcomedItStaysConnecting)
{
    server.greetsAtOnce = false;
    const Identity identity = loadIdentity();
    Session& session = newSession(identity.number, identity.key);
    session.watch({QStringLiteral("200000002")});
    session.start();
    ASSERT_TRUE(test::waitFor([&] { return server.received().size() >= 2; }));
    const QByteArray nonce(32, '\x5a');
    server.sendText(frame(Json{{"type", "challenge"}, {"nonce", nonce.toBase64().toStdString()}}));
    ASSERT_TRUE(test::waitFor([&] { return !proofs().empty(); }));
    server.settle(session);
    EXPECT_EQ(session.phase, Phase::connecting);

    session.requestAccess(QStringLiteral("200000002"));
    EXPECT_EQ(session.phase, Phase::waiting);
    // The link stays checked: a quiet server is pinged, and one that answers is kept.
    clock.advance(20s);
    ASSERT_TRUE(session.link().awaitingPong());
    ASSERT_TRUE(test::waitFor([&] { return !session.link().awaitingPong(); }));
    EXPECT_EQ(session.phase, Phase::waiting);
    // The unanswered request ends after its 60 s, and is not sent afterwards.
    clock.advance(40s);
    EXPECT_EQ(session.phase, Phase::declinedByPeer);
    const auto requests = [&] {
        return std::count_if(server.received().begin(), server.received().end(),
                             [](const Json& m) { return m.value("type", "") == "request"; });
    };
    server.sendText(R"({"type":"welcome"})");
    server.settle(session);
    EXPECT_EQ(requests(), 0);
    // Welcomed at last: the next request goes out at once.
    session.requestAccess(QStringLiteral("200000002"));
    server.settle(session);
    EXPECT_EQ(requests(), 1);

    // A loss and a new connection start the wait again.
    server.dropConnections();
    ASSERT_TRUE(test::waitFor([&] { return session.phase == Phase::serverDown; }));
    clock.advance(3s);
    ASSERT_TRUE(test::waitFor([&] { return server.connections() == 2 && server.received().size() >= 2; }));
    server.settle(session);
    EXPECT_EQ(session.phase, Phase::connecting);
}

TEST_F(OlderServer, OnlyAWellFormedChallengeToOurHelloIsSignedByteForByte)
{
    const Identity identity = loadIdentity();
    Session& session = newSession(identity.number, identity.key);
    session.watch({QStringLiteral("200000002")});
    session.start();
    ASSERT_TRUE(test::waitFor([&] { return session.phase == Phase::ready; }));

    const QByteArray nonce = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"
                                                 "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const std::string good = nonce.toBase64().toStdString();
    const Json badChallenges[] = {
        {{"type", "challenge"}},
        {{"type", "challenge"}, {"nonce", 42}},
        {{"type", "challenge"}, {"nonce", "not base64!"}},
        {{"type", "challenge"}, {"nonce", nonce.left(31).toBase64().toStdString()}},
        {{"type", "challenge"}, {"nonce", (nonce + 'x').toBase64().toStdString()}},
        {{"type", "challenge"}, {"nonce", good}, {"from", "200000002"}}, // a peer's, relayed
    };
    for (const Json& challenge : badChallenges)
        server.sendText(frame(challenge));
    server.settle(session);
    EXPECT_TRUE(proofs().empty());

    server.sendText(frame(Json{{"type", "challenge"}, {"nonce", good}}));
    ASSERT_TRUE(test::waitFor([&] { return !proofs().empty(); }));
    const Json proof = proofs().front();
    ASSERT_EQ(proof.size(), 2u);
    const QByteArray signature = QByteArray::fromBase64(QByteArray::fromStdString(proof["sig"].get<std::string>()));
    EXPECT_EQ(signature.size(), 64);
    // Written out here once more, byte for byte: the context, a zero, the nine digits, a zero, the nonce.
    const QByteArray expected = QByteArray("nevlor-hello-v1") + '\0' + identity.number.toLatin1() + '\0' + nonce;
    ASSERT_EQ(expected.size(), 58);
    EXPECT_TRUE(verifies(identity.key->publicKey(), expected, signature));

    // One proof per connection; a welcome asks for the presence again, a second one does not.
    server.sendText(frame(Json{{"type", "challenge"}, {"nonce", good}}));
    const auto queries = [&] {
        return std::count_if(server.received().begin(), server.received().end(),
                             [](const Json& m) { return m.value("type", "") == "presence"; });
    };
    const auto before = queries();
    server.sendText(R"({"type":"welcome"})");
    server.sendText(R"({"type":"welcome"})");
    server.settle(session);
    EXPECT_EQ(proofs().size(), 1u);
    EXPECT_EQ(queries(), before + 1);
    EXPECT_EQ(session.phase, Phase::ready);
}

} // namespace
