// The ICE servers that nevlor-signal hands out: URL checks, TURN credentials, the "ice-servers" message after a
// valid hello against a real server, and a secret that never reaches the log.
#include "server/ice_servers.h"
#include "tests/server/command.h"
#include "tests/server/ws_client.h"
#include "tests/support/signal_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace nevlor::test {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using signal::checkIceUrl;

TEST(IceUrls, UsableAndRefusedUrls)
{
    struct Case {
        const char* url;
        bool turn;
        bool usable;
    };
    for (const Case& c : {
             Case{"stun:stun.example.net", false, true},
             Case{"stun:198.18.0.1:3478", false, true},
             Case{"stun:[2001:db8::1]:3478", false, true},
             Case{"turn:198.18.0.1:3478?transport=udp", true, true},
             Case{"turn:relay.example.net?transport=tcp", true, true},
             Case{"turn:relay.example.net", true, true},
             Case{"turns:relay.example.net:5349", true, true},
             Case{"turns:relay.example.net:443?transport=tcp", true, true},
             Case{"turns:relay.example.net?transport=udp", true, false},
             Case{"turn:relay.example.net?transport=sctp", true, false},
             Case{"stun:stun.example.net?transport=udp", false, false},
             Case{"turn:relay.example.net", false, false},
             Case{"stun:stun.example.net", true, false},
             Case{"http://relay.example.net", true, false},
             Case{"turn:", true, false},
             Case{"turn:relay.example.net:0", true, false},
             Case{"turn:relay.example.net:65536", true, false},
             Case{"turn:relay.example.net:34x", true, false},
             Case{"turn:relay\"example.net", true, false},
             Case{"turn:user@relay.example.net", true, false},
             Case{"stun:[2001:db8::1", false, false},
         })
        EXPECT_EQ(checkIceUrl(c.url, c.turn).empty(), c.usable) << c.url << ": " << checkIceUrl(c.url, c.turn);
}

TEST(TurnCredentials, AreBase64OfHmacSha1OverTheUsername)
{
    // Computed independently (Python's hmac and base64 modules).
    EXPECT_EQ(signal::turnCredential("north-wind-42", "1700000000:123456789"), "HIa04HBkwuagCY/IlzqT7L80OP0=");
}

TEST(TurnCredentials, TheMessageNamesTheNumberAndTheExpiry)
{
    signal::IceServers servers({.stun = {"stun:198.18.0.1:3478"},
                                .turn = {"turn:198.18.0.1:3478?transport=udp", "turn:198.18.0.1:3478?transport=tcp"},
                                .secret = "north-wind-42",
                                .ttl = std::chrono::seconds(600)});
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    const Json message = Json::parse(servers.message(123456789, now));
    EXPECT_EQ(message.dump(), Json::parse(R"({"type":"ice-servers","servers":[
        {"urls":["stun:198.18.0.1:3478"]},
        {"urls":["turn:198.18.0.1:3478?transport=udp","turn:198.18.0.1:3478?transport=tcp"],
         "username":"1700000600:123456789","credential":")" +
                                          signal::turnCredential("north-wind-42", "1700000600:123456789") + R"("}]})")
                                  .dump());
    // A number with leading zeros keeps them.
    EXPECT_EQ(Json::parse(servers.message(1234, now))["servers"][1]["username"], "1700000600:000001234");
}

TEST(TurnCredentials, TurnWithoutASecretIsRefused)
{
    EXPECT_THROW(signal::IceServers({.turn = {"turn:198.18.0.1"}}), std::invalid_argument);
    EXPECT_THROW(signal::IceServers({.stun = {"turn:198.18.0.1"}}), std::invalid_argument);
    EXPECT_TRUE(signal::IceServers({}).empty());
    EXPECT_EQ(signal::IceServers({}).message(123456789, std::chrono::system_clock::now()), "");
}

class IceServersFromTheServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("nevlor-ice-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        secretFile = (dir / "turn-secret").string();
        std::ofstream(secretFile) << secret << "\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::unique_ptr<WsClient> connect(SignalServer& server)
    {
        return std::make_unique<WsClient>(server.host(), server.port());
    }

    fs::path dir;
    std::string secretFile;
    const std::string secret = "s3cr3t-shared-with-coturn";
};

TEST_F(IceServersFromTheServer, EveryValidHelloGetsServersWithItsOwnCredentials)
{
    SignalServer server({"--stun", "stun:127.0.0.1:3478", "--turn", "turn:127.0.0.1:3478?transport=udp", "--turn",
                         "turns:127.0.0.1:5349", "--turn-secret-file", secretFile, "--turn-ttl", "3600"});
    auto client = connect(server);
    // Not greeted yet, and a hello with a bad number: nothing comes.
    client->send(R"({"type":"hello","id":"12345"})");
    client->send(R"({"type":"presence","ids":[]})");
    client->send(R"({"type":"hello","id":"111111111"})");
    const auto before = std::chrono::system_clock::now();
    const auto text = client->receive();
    ASSERT_TRUE(text);
    const Json message = Json::parse(*text);
    ASSERT_EQ(message["type"], "ice-servers");
    ASSERT_EQ(message["servers"].size(), 2u);
    EXPECT_EQ(message["servers"][0].dump(), R"({"urls":["stun:127.0.0.1:3478"]})");
    const Json& turn = message["servers"][1];
    EXPECT_EQ(turn["urls"].dump(), R"(["turn:127.0.0.1:3478?transport=udp","turns:127.0.0.1:5349"])");
    const std::string username = turn["username"];
    ASSERT_EQ(username.size(), 10u + 1 + 9) << username;
    EXPECT_EQ(username.substr(11), "111111111");
    const long long expiry = std::stoll(username.substr(0, 10));
    const long long nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    EXPECT_GE(expiry, nowSeconds + 3600 - 5);
    EXPECT_LE(expiry, nowSeconds + 3600 + 60);
    EXPECT_EQ(turn["credential"], signal::turnCredential(secret, username));

    // The presence query sent before the hello was ignored; the next answer is the next query's.
    client->send(R"({"type":"presence","ids":["111111111"]})");
    EXPECT_EQ(client->receive(), R"({"type":"presence","ids":["111111111"]})");

    // A second hello with another number gets credentials for that number.
    client->send(R"({"type":"hello","id":"222222222"})");
    const Json again = Json::parse(client->receive().value_or("null"));
    EXPECT_EQ(std::string(again["servers"][1]["username"]).substr(11), "222222222");
}

TEST_F(IceServersFromTheServer, AServerWithoutIceServersSendsNothingAfterHello)
{
    SignalServer server;
    auto client = connect(server);
    client->send(R"({"type":"hello","id":"111111111"})");
    client->send(R"({"type":"presence","ids":["111111111"]})");
    EXPECT_EQ(client->receive(), R"({"type":"presence","ids":["111111111"]})");
}

TEST_F(IceServersFromTheServer, StunAloneNeedsNoSecret)
{
    SignalServer server({"--stun", "stun:127.0.0.1:3478", "--stun", "stun:127.0.0.2:3478"});
    auto client = connect(server);
    client->send(R"({"type":"hello","id":"111111111"})");
    EXPECT_EQ(client->receive(),
              R"({"type":"ice-servers","servers":[{"urls":["stun:127.0.0.1:3478","stun:127.0.0.2:3478"]}]})");
}

TEST_F(IceServersFromTheServer, BadOptionsAreRefusedWithAReasonAndNeverShowTheSecret)
{
    const std::string empty = (dir / "empty").string();
    std::ofstream(empty) << "\n";
    struct Case {
        std::string arguments;
        const char* says;
    };
    for (const Case& c : {
             Case{"--turn turn:127.0.0.1:3478", "--turn-secret-file"},
             Case{"--stun http://127.0.0.1", "stun:"},
             Case{"--turn turn:127.0.0.1?transport=quic --turn-secret-file " + secretFile, "transport"},
             Case{"--turn turn:127.0.0.1 --turn-secret-file " + (dir / "missing").string(), "cannot read"},
             Case{"--turn turn:127.0.0.1 --turn-secret-file " + empty, "empty"},
             Case{"--turn turn:127.0.0.1 --turn-secret-file " + secretFile + " --turn-ttl 0", "--turn-ttl"},
         }) {
        const auto [status, output] = runToEnd(c.arguments);
        EXPECT_EQ(status, 2) << c.arguments;
        EXPECT_NE(output.find(c.says), std::string::npos) << c.arguments << ": " << output;
        EXPECT_EQ(output.find(secret), std::string::npos) << output;
    }
    const auto [status, help] = runToEnd("--help");
    EXPECT_EQ(status, 0);
    for (const char* option : {"--stun", "--turn ", "--turn-secret-file", "--turn-ttl"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST_F(IceServersFromTheServer, TheSecretIsNeverLogged)
{
    const auto log = dir / "stderr";
    FILE* saved = ::fdopen(::dup(STDERR_FILENO), "w");
    FILE* file = std::fopen(log.c_str(), "w");
    ::dup2(::fileno(file), STDERR_FILENO);
    {
        SignalServer server({"--turn", "turn:127.0.0.1:3478", "--turn-secret-file", secretFile});
        ::dup2(::fileno(saved), STDERR_FILENO);
        auto client = connect(server);
        client->send(R"({"type":"hello","id":"111111111"})");
        ASSERT_TRUE(client->receive());
        client.reset();
        EXPECT_EQ(server.stop(), 0);
    }
    std::fclose(file);
    std::fclose(saved);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("TURN"), std::string::npos) << text;
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

} // namespace
} // namespace nevlor::test
