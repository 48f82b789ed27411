// The ICE servers a session takes from the signalling server: the checks of the outside list, the message that
// carries it, and what a peer connection is given, in which order.
#include "app/session/ice_servers.h"
#include "app/session/media/session_media.h"
#include "app/session/session.h"
#include "rtc/configuration.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <optional>
#include <string>

using namespace nevlor;
using Json = nlohmann::ordered_json;

namespace {

// Sets or unsets an environment variable for the scope of a test.
class EnvVar {
public:
    EnvVar(const char* name, const char* value)
        : _name(name)
    {
        if (const char* old = std::getenv(name))
            _old = old;
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvVar()
    {
        if (_old)
            qputenv(_name, _old->c_str());
        else
            qunsetenv(_name);
    }

private:
    const char* _name;
    std::optional<std::string> _old;
};

const Json turnEntry = {{"urls", {"turn:relay.example:3478?transport=udp"}}, {"username", "1:2"}, {"credential", "c"}};

struct Case {
    const char* what;
    Json servers;
    Json expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class Clean : public ::testing::TestWithParam<Case> {};

TEST_P(Clean, KeepsTheUsableServersOnly) { EXPECT_EQ(cleanIceServers(GetParam().servers), GetParam().expected); }

Json many(std::size_t count, const Json& entry)
{
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(entry);
    return list;
}

Json manyUrls(std::size_t count)
{
    Json urls = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        urls.push_back("stun:s" + std::to_string(i) + ".example");
    return urls;
}

INSTANTIATE_TEST_SUITE_P(
    IceServers, Clean,
    ::testing::Values(
        Case{"an object", Json{{"urls", "stun:a.example"}}, Json::array()},
        Case{"a text", "stun:a.example", Json::array()}, Case{"null", nullptr, Json::array()},
        Case{"a number", 3, Json::array()},
        Case{"entries that are not objects", Json{1, "stun:a.example", nullptr, Json::array(), turnEntry},
             Json{turnEntry}},
        Case{"one text as urls", Json{{{"urls", "stun:a.example"}}}, Json{{{"urls", {"stun:a.example"}}}}},
        Case{"schemes other than stun, turn, turns",
             Json{{{"urls", {"http://a.example", "stun", "STUN:a.example", "turnx:a.example", "stun:b.example"}}}},
             Json{{{"urls", {"stun:b.example"}}}}},
        Case{"URLs that are not printable texts",
             Json{{{"urls", {7, nullptr, "stun:a b.example", "stun:a\u0001.example", "stun:\u00e1.example",
                             std::string("stun:") + std::string(600, 'a'), "stun:ok.example"}}}},
             Json{{{"urls", {"stun:ok.example"}}}}},
        Case{"TURN without credentials keeps the entry's STUN URL",
             Json{{{"urls", {"turn:a.example", "stun:a.example"}}}}, Json{{{"urls", {"stun:a.example"}}}}},
        Case{"credentials that are not texts",
             Json{{{"urls", {"turn:a.example"}}, {"username", 12}, {"credential", "c"}},
                  {{"urls", {"turns:a.example"}}, {"username", "u"}, {"credential", Json{{"k", 1}}}},
                  {{"urls", {"turn:a.example"}}, {"username", "u"}, {"credential", nullptr}},
                  {{"urls", {"turn:a.example"}}, {"username", ""}, {"credential", "c"}}},
             Json::array()},
        Case{"an entry without urls, or with urls that are not a list", Json{{{"username", "u"}}, {{"urls", 5}}},
             Json::array()},
        Case{"more than 8 servers: the ninth is not read", many(9, turnEntry), many(8, turnEntry)},
        Case{"bad entries count among the 8", [] {
                 Json list = many(8, 1);
                 list.push_back(turnEntry);
                 return list;
             }(),
             Json::array()},
        Case{"more than 8 URLs in one entry", Json{{{"urls", manyUrls(10)}}}, Json{{{"urls", manyUrls(8)}}}}),
    [](const auto& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

TEST(IceServersMessage, FromTheServerTheyAreTakenFromAPeerNot)
{
    Session session(QStringLiteral("111111111"));
    handleSignalFrame(QStringLiteral(R"({"type":"ice-servers","servers":[{"urls":"stun:a.example"},7]})"), session);
    EXPECT_EQ(session.iceServers, (Json{{{"urls", {"stun:a.example"}}}}));
    // A relayed message carries the sender's number: a peer cannot hand out servers.
    handleSignalFrame(
        QStringLiteral(
            R"({"type":"ice-servers","from":"222222222","servers":[{"urls":"turn:evil.example","username":"u","credential":"c"}]})"),
        session);
    EXPECT_EQ(session.iceServers, (Json{{{"urls", {"stun:a.example"}}}}));
    // A message whose servers are not a list leaves none: the computer's own settings apply again.
    handleSignalFrame(QStringLiteral(R"({"type":"ice-servers","servers":{"urls":"stun:a.example"}})"), session);
    EXPECT_EQ(session.iceServers, Json::array());
}

TEST(IceServersMessage, TheServersOnesReplaceTheSettingsAndThePolicyStays)
{
    EnvVar stun("NEVLOR_STUN", "stun:own.example:3478");
    EnvVar turn("NEVLOR_TURN", "turn:own.example:3478");
    EnvVar user("NEVLOR_TURN_USER", "me");
    EnvVar password("NEVLOR_TURN_PASSWORD", "secret");
    EnvVar policy("NEVLOR_ICE_TRANSPORT_POLICY", "relay");
    Session session(QStringLiteral("111111111"));

    // None from the server: this computer's settings.
    rtc::Configuration own = peerConfiguration(session);
    ASSERT_EQ(own.iceServers.size(), 2u);
    EXPECT_EQ(own.iceServers[0].urls, std::vector<std::string>{"stun:own.example:3478"});
    EXPECT_EQ(own.iceServers[1].urls, std::vector<std::string>{"turn:own.example:3478"});
    EXPECT_EQ(own.iceServers[1].username, "me");
    EXPECT_EQ(own.iceServers[1].credential, "secret");
    EXPECT_EQ(own.iceTransportPolicy, rtc::IceTransportPolicy::relay);

    handleSignalFrame(
        QStringLiteral(
            R"({"type":"ice-servers","servers":[{"urls":["turn:r.example?transport=tcp","stun:r.example"],"username":"9:1","credential":"x"}]})"),
        session);
    rtc::Configuration handed = peerConfiguration(session);
    ASSERT_EQ(handed.iceServers.size(), 1u);
    EXPECT_EQ(handed.iceServers[0].urls, (std::vector<std::string>{"turn:r.example?transport=tcp", "stun:r.example"}));
    EXPECT_EQ(handed.iceServers[0].username, "9:1");
    EXPECT_EQ(handed.iceServers[0].credential, "x");
    EXPECT_EQ(handed.iceTransportPolicy, rtc::IceTransportPolicy::relay);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
