// The session's pieces that need no connection: the own number, its display form, the frame handler,
// and how messages change the state. Frames go straight to the handler; what the session would send is
// dropped because it has no connection.
#include "app/session/session.h"
#include "app/session/session_steps.h"
#include "tests/app/session/harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nevlor;
using namespace std::chrono_literals;

namespace {

// Sets or unsets an environment variable for the scope of a test.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<QByteArray> value)
        : _name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            _old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvVar()
    {
        if (_old)
            qputenv(_name, *_old);
        else
            qunsetenv(_name);
    }

private:
    const char* _name;
    std::optional<QByteArray> _old;
};

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

bool isFreshNumber(const QString& id)
{
    bool ok = false;
    const qulonglong value = id.toULongLong(&ok);
    return ok && id.size() == 9 && value >= 100000000 && value <= 999999999;
}

QString frame(const Json& message) { return QString::fromStdString(message.dump()); }

// A "request" frame from `from` padded with `padding` in "name" to exactly `length` UTF-16 code units.
QString requestFrameOfLength(qsizetype length, const QString& padding = QStringLiteral("x"))
{
    const QString head = QStringLiteral(R"({"type":"request","from":"200000002","name":")");
    const QString tail = QStringLiteral(R"("})");
    QString name;
    while (head.size() + name.size() + tail.size() + padding.size() <= length)
        name += padding;
    while (head.size() + name.size() + tail.size() < length)
        name += u'x';
    return head + name + tail;
}

} // namespace

// --- Own number ---

TEST(OwnNumber, CreatedOnceThenKept)
{
    QTemporaryDir home;
    EnvVar homeVar("HOME", home.path().toUtf8());
    const QString first = loadMyId();
    EXPECT_TRUE(isFreshNumber(first)) << first.toStdString();
    EXPECT_EQ(readFile(home.filePath(".nevlor_id")), first); // the nine digits and nothing else
    EXPECT_EQ(loadMyId(), first);
}

TEST(OwnNumber, FileContentTable)
{
    struct Case {
        QByteArray content;
        std::optional<QString> kept; // absent: replaced by a fresh number
    };
    const Case cases[] = {
        {" 123456789\n", QStringLiteral("123456789")},
        {"\t987654321\r\n", QStringLiteral("987654321")},
        {"012345678", QStringLiteral("012345678")}, // a stored number may begin with 0
        {"12345678", std::nullopt},
        {"1234567890", std::nullopt},
        {"", std::nullopt},
        {"12345678a", std::nullopt},
        {"123 456 789", std::nullopt},
        {"\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7\xd9\xa8\xd9\xa9",
         std::nullopt}, // Arabic-Indic digits
        {"\xff\xfe\x00", std::nullopt},
    };
    for (const Case& c : cases) {
        QTemporaryDir home;
        EnvVar homeVar("HOME", home.path().toUtf8());
        const QString path = home.filePath(".nevlor_id");
        writeFile(path, c.content);
        const QString id = loadMyId();
        if (c.kept) {
            EXPECT_EQ(id, *c.kept) << c.content.toStdString();
            EXPECT_EQ(readFile(path).toUtf8(), c.content) << "a good file is not rewritten";
        } else {
            EXPECT_TRUE(isFreshNumber(id)) << c.content.toStdString() << " gave " << id.toStdString();
            EXPECT_EQ(readFile(path), id);
        }
    }
}

TEST(OwnNumber, HomeFolderFallbacks)
{
    QTemporaryDir profile;
    {
        EnvVar homeVar("HOME", std::nullopt);
        EnvVar profileVar("USERPROFILE", profile.path().toUtf8());
        EXPECT_EQ(myIdPath(), profile.path() + "/.nevlor_id");
        const QString id = loadMyId();
        EXPECT_EQ(readFile(profile.filePath(".nevlor_id")), id);
    }
    {
        EnvVar homeVar("HOME", std::nullopt);
        EnvVar profileVar("USERPROFILE", std::nullopt);
        EXPECT_EQ(myIdPath(), "./.nevlor_id");
    }
}

TEST(OwnNumber, UnwritableHomeStillGivesANumber)
{
    QTemporaryDir home;
    const QString missing = home.filePath("no/such/folder");
    EnvVar homeVar("HOME", missing.toUtf8());
    EXPECT_TRUE(isFreshNumber(loadMyId()));
    EXPECT_FALSE(QFile::exists(missing + "/.nevlor_id"));
}

TEST(OwnNumber, DrawsAreSpreadOverTheRange)
{
    // A handful of draws: all in range, not all alike (a generator stuck on one value would pass the range check).
    QSet<QString> seen;
    for (int i = 0; i < 8; ++i) {
        QTemporaryDir home;
        EnvVar homeVar("HOME", home.path().toUtf8());
        const QString id = loadMyId();
        ASSERT_TRUE(isFreshNumber(id));
        seen.insert(id);
    }
    EXPECT_GT(seen.size(), 1);
}

// --- Numbers ---

// Each 32-bit draw maps onto one number; draws in the incomplete last stretch of the 32-bit range
// (from 3,600,000,000 on) are drawn again, so every number has exactly four draws that give it.
TEST(Numbers, TheOwnNumberIsDrawnUniformly)
{
    struct Case {
        std::vector<quint32> draws;
        quint32 number;
        size_t used;
    } cases[] = {
        {{0u}, 100000000u, 1},
        {{899999999u}, 999999999u, 1},
        {{900000000u}, 100000000u, 1},
        {{3599999999u}, 999999999u, 1},
        {{3600000000u, 5u}, 100000005u, 2},
        {{4294967295u, 3600000001u, 123456789u}, 223456789u, 3},
    };
    for (const Case& c : cases) {
        size_t used = 0;
        const quint32 number = _drawNumber([&] { return c.draws.at(used++); });
        EXPECT_EQ(number, c.number) << c.draws.front();
        EXPECT_EQ(used, c.used) << c.draws.front();
    }
}

TEST(Numbers, DisplayForm)
{
    const std::pair<const char*, const char*> cases[] = {
        {"123456789", "123 456 789"}, {"12345", "123 45"}, {"", ""}, {"123", "123"}, {"1234", "123 4"}, {"12", "12"},
        {"123456", "123 456"},
    };
    for (const auto& [digits, shown] : cases)
        EXPECT_EQ(fmtId(digits), shown) << digits;
}

TEST(Numbers, PatternIsNineAsciiDigitsExactly)
{
    const std::pair<QString, bool> cases[] = {
        {"123456789", true},
        {"000000000", true},
        {"12345678", false},
        {"1234567890", false},
        {"123456789\n", false}, // "$" alone would let the line break through
        {"\n123456789", false},
        {" 123456789", false},
        {QString::fromUtf8("\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94\xef\xbc\x95\xef\xbc\x96\xef\xbc\x97\xef"
                           "\xbc\x98\xef\xbc\x99"),
         false}, // full-width digits
        {"", false},
    };
    for (const auto& [text, matches] : cases)
        EXPECT_EQ(_idRe().match(text).hasMatch(), matches) << text.toStdString();
}

TEST(Numbers, SignalUrlComesFromTheEnvironmentElseTheBuildSetting)
{
    {
        EnvVar url("NEVLOR_SIGNAL", QByteArray("ws://127.0.0.1:1/elsewhere"));
        EXPECT_EQ(signalUrl(), "ws://127.0.0.1:1/elsewhere");
    }
    {
        EnvVar url("NEVLOR_SIGNAL", std::nullopt);
        EXPECT_EQ(signalUrl(), NEVLOR_DEFAULT_SIGNAL);
    }
}

// --- Frames ---

class Frames : public ::testing::Test {
protected:
    Frames()
    {
        QObject::connect(&session, &Session::changed, [this] { ++changes; });
    }
    Session session{"100000001"};
    int changes = 0;
};

TEST_F(Frames, LengthLimitCountsUtf16CodeUnits)
{
    const QString atLimit = requestFrameOfLength(65536);
    ASSERT_EQ(atLimit.size(), 65536);
    handleSignalFrame(atLimit, session);
    EXPECT_EQ(session.phase, Phase::requested);
    EXPECT_EQ(session.incomingId, "200000002");

    Session other("100000001");
    const QString overLimit = requestFrameOfLength(65537);
    ASSERT_EQ(overLimit.size(), 65537);
    handleSignalFrame(overLimit, other);
    EXPECT_EQ(other.phase, Phase::connecting);
    EXPECT_FALSE(other.incomingId);

    // Characters outside the BMP count twice: 65,536 code units of them is more than 65,536 bytes, and fits.
    Session wide("100000001");
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    const QString wideFrame = requestFrameOfLength(65536, emoji);
    ASSERT_EQ(wideFrame.size(), 65536);
    ASSERT_GT(wideFrame.toUtf8().size(), 65536);
    handleSignalFrame(wideFrame, wide);
    EXPECT_EQ(wide.phase, Phase::requested);
}

TEST_F(Frames, WhatIsNotAJsonObjectChangesNothing)
{
    const char* frames[] = {
        R"([{"type":"request","from":"200000002"}])",
        "42",
        "2.0",
        R"("request")",
        "null",
        "true",
        R"({"type":"request","from":"200000002")",
        R"({"type":"request","from":"200000002"}})",
        R"({"type":"request","from":"200000002"} {"type":"request"})",
        "",
        "   ",
        R"({"type":"request","from":"\ud800"})",
        "{\"type\":\"request\",\"from\":\"200000002\",\"name\":\"a\x01\"}",
        R"({"type":"request","from":"200000002","n":1e99999})",
    };
    for (const char* text : frames)
        handleSignalFrame(QString::fromUtf8(text), session);
    EXPECT_EQ(session.phase, Phase::connecting);
    EXPECT_EQ(changes, 0);
}

TEST_F(Frames, MessagesThatAreIgnored)
{
    const Json messages[] = {
        {{"type", "request"}},                          // no "from"
        {{"type", "request"}, {"from", 200000002}},     // not a string
        {{"type", "request"}, {"from", "20000000"}},    // eight digits
        {{"type", "request"}, {"from", "2000000021"}},  // ten digits
        {{"type", "request"}, {"from", "200000002\n"}}, // trailing line break
        {{"type", "request"}, {"from", nullptr}},
        {{"from", "200000002"}},                      // no "type"
        {{"type", 7}, {"from", "200000002"}},         // "type" not a string
        {{"type", "REQUEST"}, {"from", "200000002"}}, // unknown type
        {{"type", "hello"}, {"from", "200000002"}, {"id", "1"}},
        {{"type", "presence"}, {"from", "200000002"}, {"ids", {"200000002"}}}, // presence from a peer
        {{"type", "offline"}, {"id", "200000002"}},                            // not waiting
        {{"type", "offer"}, {"from", "200000002"}, {"sdp", "v=0"}},
        {{"type", "answer"}, {"from", "200000002"}, {"sdp", "v=0"}},
        {{"type", "reject"}, {"from", "200000002"}},
        {{"type", "bye"}, {"from", "200000002"}},
    };
    session.watch({"200000002"});
    changes = 0;
    for (const Json& message : messages)
        handleSignalFrame(frame(message), session);
    EXPECT_EQ(session.phase, Phase::connecting);
    EXPECT_TRUE(session.online.isEmpty());
    EXPECT_FALSE(session.incomingId);
    EXPECT_EQ(changes, 0);
}

TEST_F(Frames, RequestMembersOfTheWrongTypeCountAsAbsent)
{
    struct Case {
        std::optional<Json> name; // absent: the member is left out
        std::optional<Json> mac;
        std::optional<QString> incomingName;
        bool peerMac;
        std::optional<Json> os = std::nullopt; // absent: left out
        std::optional<Os> peerOs = std::nullopt;
    };
    const Case cases[] = {
        {"Ana's PC", true, QStringLiteral("Ana's PC"), true},
        {42, "true", std::nullopt, false},
        {Json::object(), 1, std::nullopt, false},
        {Json::array({"x"}), false, std::nullopt, false},
        {nullptr, nullptr, std::nullopt, false},
        {std::nullopt, std::nullopt, std::nullopt, false},
        {"", true, QString(), true}, // kept as received; the screens clean names
        // "os" names the system when it is one of the three names; anything else is ignored.
        {"desk", false, QStringLiteral("desk"), false, "linux", Os::linuxOs},
        {"desk", true, QStringLiteral("desk"), true, "macos", Os::macos},
        {"desk", false, QStringLiteral("desk"), false, "windows", Os::windows},
        {"desk", false, QStringLiteral("desk"), false, "Linux"},
        {"desk", false, QStringLiteral("desk"), false, "plan9"},
        {"desk", false, QStringLiteral("desk"), false, 3},
        {"desk", false, QStringLiteral("desk"), false, nullptr},
        {"desk", false, QStringLiteral("desk"), false, Json::array({"linux"})},
    };
    for (const Case& c : cases) {
        Session s("100000001");
        Json message{{"type", "request"}, {"from", "200000002"}};
        if (c.name)
            message["name"] = *c.name;
        if (c.mac)
            message["mac"] = *c.mac;
        if (c.os)
            message["os"] = *c.os;
        handleSignalFrame(frame(message), s);
        EXPECT_EQ(s.phase, Phase::requested);
        EXPECT_EQ(s.incomingName, c.incomingName) << message.dump();
        EXPECT_EQ(s.peerMac, c.peerMac) << message.dump();
        EXPECT_EQ(s.peerOs, c.peerOs) << message.dump();
    }
}

// The helper learns the shared side's system from its offer; an older peer sends only "mac".
TEST(Handshake, TheOffersOsNamesTheSharedSystem)
{
    const std::pair<std::optional<Json>, std::optional<Os>> cases[] = {
        {"linux", Os::linuxOs}, {"windows", Os::windows}, {std::nullopt, std::nullopt},
        {"beos", std::nullopt}, {false, std::nullopt},
    };
    for (const auto& [os, expected] : cases) {
        Session s("100000001");
        s.requestAccess("200000002");
        Json offer{{"type", "offer"}, {"from", "200000002"}, {"sdp", "v=0"}, {"mac", false}, {"name", "desk"}};
        if (os)
            offer["os"] = *os;
        handleSignalFrame(frame(offer), s);
        EXPECT_EQ(s.peerOs, expected) << offer.dump();
    }
}

// --- Handshake without a connection (nothing can be sent, the state still moves) ---

TEST(Handshake, RequestAccessNormalisesTheNumber)
{
    const std::pair<QString, Phase> cases[] = {
        {"200 000 002", Phase::waiting},
        {"200-000-002", Phase::waiting},
        {" 200.000.002 ", Phase::waiting},
        {"200000002000", Phase::invalidNumber}, // twelve digits
        {"20000000", Phase::invalidNumber},
        {"100 000 001", Phase::invalidNumber}, // our own number
        {"", Phase::invalidNumber},
        {QString::fromUtf8("\xd9\xa2\xd9\xa0\xd9\xa0\xd9\xa0\xd9\xa0\xd9\xa0\xd9\xa0\xd9\xa0\xd9\xa2"),
         Phase::invalidNumber}, // other scripts' digits are not digits here
    };
    for (const auto& [typed, expected] : cases) {
        Session s("100000001");
        s.requestAccess(typed);
        EXPECT_EQ(s.phase, expected) << typed.toStdString();
        if (expected == Phase::waiting)
            EXPECT_EQ(s.peerId, "200000002");
        else
            EXPECT_FALSE(s.peerId);
    }
}

TEST(Handshake, HangUpWhileIdleStillNotifies)
{
    Session s("100000001");
    int changes = 0;
    QObject::connect(&s, &Session::changed, [&] { ++changes; });
    s.hangUp();
    EXPECT_EQ(s.phase, Phase::ready);
    EXPECT_EQ(changes, 1);
    s.reject(); // no pending request: nothing at all
    EXPECT_EQ(s.phase, Phase::ready);
    EXPECT_EQ(changes, 1);
}

TEST(Handshake, ListenersRunInRegistrationOrderAndSeeTheNewState)
{
    Session s("100000001");
    std::vector<std::pair<int, Phase>> calls;
    for (int i = 0; i < 3; ++i)
        QObject::connect(&s, &Session::changed, [&, i] { calls.push_back({i, s.phase}); });
    SessionSteps::set(s, Phase::ready);
    SessionSteps::set(s, Phase::ready); // also when unchanged
    const std::vector<std::pair<int, Phase>> expected = {{0, Phase::ready}, {1, Phase::ready}, {2, Phase::ready},
                                                         {0, Phase::ready}, {1, Phase::ready}, {2, Phase::ready}};
    EXPECT_EQ(calls, expected);
}

TEST(Handshake, RevokeClearsEverySessionField)
{
    auto media = std::make_unique<test::FakeMedia>();
    test::FakeMedia& fake = *media;
    Session s("100000001", std::move(media));
    s.peerId = "200000002";
    s.peerName = "pc";
    s.incomingId = "300000003";
    s.incomingName = "other";
    s.peerMac = true;
    s.viewing = true;
    s.sharing = true;
    s.sas = "123456";
    s.localSdp = "v=0";
    s.remoteReady = true;
    s.pendingIce.append(IceCandidate{"candidate:1", "0", 0});
    s.pc = test::placeholderConnection();
    s.statsLine = "1 kbit/s";
    s.kbps = 1;
    s.lastBytes = 2;
    s.lastStatsAt = 3;
    const int64_t before = s.generation;
    SessionSteps::revoke(s);
    EXPECT_EQ(s.generation, before + 1);
    EXPECT_FALSE(s.peerId || s.peerName || s.incomingId || s.incomingName || s.sas || s.localSdp || s.pc);
    EXPECT_FALSE(s.viewing || s.sharing || s.remoteReady);
    EXPECT_TRUE(s.pendingIce.isEmpty());
    EXPECT_TRUE(s.statsLine.isEmpty());
    EXPECT_EQ(s.kbps + s.lastBytes + s.lastStatsAt, 0);
    EXPECT_TRUE(s.peerMac) << "the next request or offer sets it again";
    EXPECT_EQ(fake.releases, 1);
}

// --- Presence without a connection ---

TEST(Presence, WatchKeepsDistinctValidNumbersUpToAHundred)
{
    Session s("100000001");
    s.watch({"200000002", "200000002", "12345", "300000003", "30000000a", "300000003 "});
    EXPECT_EQ(s.watched, QStringList({"200000002", "300000003"}));

    QStringList many;
    for (int i = 0; i < 150; ++i)
        many << QString::number(200000000 + i);
    many.prepend("bad");
    s.watch(many);
    ASSERT_EQ(s.watched.size(), 100);
    EXPECT_EQ(s.watched.front(), "200000000");
    EXPECT_EQ(s.watched.back(), "200000099");
}

TEST(Presence, AnswersKeepOnlyWatchedStringsAndNotifyOnlyOnChange)
{
    Session s("100000001");
    s.watch({"200000002", "300000003"});
    int changes = 0;
    QObject::connect(&s, &Session::changed, [&] { ++changes; });

    s.onPresence(Json{"200000002", "999999999", 300000003, nullptr, Json::array({"300000003"})});
    EXPECT_EQ(s.online, QSet<QString>({"200000002"}));
    EXPECT_EQ(changes, 1);
    s.onPresence(Json{"200000002"}); // same set again: no rebuild
    EXPECT_EQ(changes, 1);
    s.onPresence(Json("200000002")); // not a list: ignored
    s.onPresence(Json());
    s.onPresence(Json{{"ids", {"300000003"}}});
    EXPECT_EQ(s.online, QSet<QString>({"200000002"}));
    EXPECT_EQ(changes, 1);
    s.onPresence(Json::array());
    EXPECT_TRUE(s.online.isEmpty());
    EXPECT_EQ(changes, 2);
}

TEST(Presence, RemovingTheLastContactEmptiesOnline)
{
    Session s("100000001");
    s.watch({"200000002"});
    s.onPresence(Json{"200000002"});
    ASSERT_FALSE(s.online.isEmpty());
    s.watch({});
    EXPECT_TRUE(s.watched.isEmpty());
    EXPECT_TRUE(s.online.isEmpty());
}
