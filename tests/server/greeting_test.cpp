// Number ownership against a real nevlor-signal: hello with a key, the challenge, the proof, the bindings
// that keep a number to its key (in memory and in SQLite across restarts), and the limits on what a
// greeted connection may send.
#include "tests/server/command.h"
#include "tests/server/identity.h"
#include "tests/server/presence.h"
#include "tests/server/ws_client.h"
#include "tests/support/signal_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace nevlor::test {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

const std::string welcome = R"({"type":"welcome"})";
const std::string boundElsewhere = "number bound to another key";

// The nonce of a challenge frame, base64; "" if the frame is not a well-formed challenge.
std::string nonceOf(const std::optional<std::string>& frame)
{
    if (!frame)
        return "";
    const Json message = Json::parse(*frame, nullptr, false);
    if (!message.is_object() || message.size() != 2 || message.value("type", "") != "challenge" ||
        !message["nonce"].is_string())
        return "";
    return message["nonce"].get<std::string>();
}

class Greeting : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (server) {
            EXPECT_EQ(server->stop(), 0) << "the server did not stop cleanly";
        }
        fs::remove_all(dir);
    }

    void startServer(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), {"--threads", "4"});
        server = std::make_unique<SignalServer>(arguments);
    }
    std::unique_ptr<WsClient> connect() { return std::make_unique<WsClient>(server->host(), server->port()); }

    // hello with `identity`'s key, the challenge, the proof: gives the server's answer to the proof.
    std::optional<std::string> prove(WsClient& client, const Identity& identity, const std::string& number)
    {
        client.send(identity.hello(number));
        const std::string nonce = nonceOf(client.receive());
        EXPECT_EQ(unbase64(nonce).size(), 32u) << "no challenge with a 32-byte nonce";
        client.send(identity.proof(number, nonce));
        return client.receive();
    }
    std::unique_ptr<WsClient> greetWithKey(const Identity& identity, const std::string& number)
    {
        auto client = connect();
        EXPECT_EQ(prove(*client, identity, number), welcome);
        return client;
    }
    std::unique_ptr<WsClient> greetPlain(const std::string& number)
    {
        auto client = connect();
        client->send(R"({"type":"hello","id":")" + number + "\"}");
        client->send(R"({"type":"presence","ids":[]})");
        EXPECT_EQ(client->receive(), R"({"type":"presence","ids":[]})");
        return client;
    }
    std::string presence(WsClient& client, const std::string& number)
    {
        client.send(R"({"type":"presence","ids":[")" + number + "\"]}");
        return client.receive().value_or("(nothing)");
    }
    static std::string online(const std::string& number) { return R"({"type":"presence","ids":[")" + number + "\"]}"; }
    static std::string nobody() { return R"({"type":"presence","ids":[]})"; }

    // A bindings file like the server's with `count` bindings of numbers 100000000, 100000007, ... (random keys).
    void writeBindings(int count)
    {
        fs::create_directories(dir);
        SignalServer({"--bindings", database}).stop(); // the server lays the table out
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < count; ++i) {
            const std::string sql = "INSERT INTO bindings VALUES (printf('%09d', " + std::to_string(100000000 + 7 * i) +
                                    "), randomblob(32), 1, 1)";
            ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Overwrites most of the page that holds `number`'s row with junk, as a failing disk would; false if the
    // number is not in the file.
    bool damagePageOf(const std::string& number)
    {
        std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto at = bytes.find(number);
        if (at == std::string::npos)
            return false;
        const std::size_t page = 4096;
        file.seekp(std::streamoff(at / page * page + 200));
        file << std::string(1000, '\x55');
        return bool(file.flush());
    }

    static void expectRefused(WsClient& client)
    {
        const auto closed = client.waitClosed();
        ASSERT_TRUE(closed) << "still open";
        EXPECT_EQ(closed->code, 4001u);
        EXPECT_EQ(closed->reason, boundElsewhere);
    }

    const fs::path dir = fs::temp_directory_path() / ("nevlor-greeting-" + std::to_string(::getpid()));
    const std::string database = (dir / "bindings.db").string();
    std::unique_ptr<SignalServer> server;
};

TEST_F(Greeting, TheFirstProofBindsTheNumberAndTheSameKeyIsWelcomedLater)
{
    startServer();
    Identity key;
    auto first = greetWithKey(key, "111111111");
    auto watcher = greetPlain("222222222");
    EXPECT_EQ(presence(*watcher, "111111111"), online("111111111"));
    watcher->send(R"({"type":"bye","to":"111111111"})");
    EXPECT_EQ(first->receive(), R"({"type":"bye","to":"111111111","from":"222222222"})");
    first.reset();

    auto again = greetWithKey(key, "111111111");
    again->send(R"({"type":"request","to":"222222222","name":"desk"})");
    EXPECT_EQ(watcher->receive(), R"({"type":"request","to":"222222222","name":"desk","from":"111111111"})");
}

TEST_F(Greeting, AnotherKeyAndAPlainHelloAreRefusedForABoundNumber)
{
    startServer();
    Identity owner, other;
    auto ownerConnection = greetWithKey(owner, "111111111");

    auto thief = connect();
    EXPECT_FALSE(prove(*thief, other, "111111111"));
    expectRefused(*thief);

    auto plain = connect();
    plain->send(R"({"type":"hello","id":"111111111"})");
    expectRefused(*plain);

    // The owner kept its number all along.
    auto watcher = greetPlain("222222222");
    watcher->send(R"({"type":"bye","to":"111111111"})");
    EXPECT_EQ(ownerConnection->receive(), R"({"type":"bye","to":"111111111","from":"222222222"})");
}

TEST_F(Greeting, AnUnboundNumberIsGreetedWithoutAKeyAndKeepsFlowingInOrder)
{
    startServer();
    auto a = connect();
    auto b = greetPlain("222222222");
    // No wait between the hello and what follows: the server handles them in order.
    a->send(R"({"type":"hello","id":"111111111"})");
    a->send(R"({"type":"request","to":"222222222","name":"right after hello"})");
    EXPECT_EQ(b->receive(), R"({"type":"request","to":"222222222","name":"right after hello","from":"111111111"})");
    EXPECT_EQ(presence(*a, "222222222"), online("222222222"));
}

TEST_F(Greeting, AProofThatDoesNotVerifyIsRefusedAndBindsNothing)
{
    startServer();
    Identity owner, other;
    struct Case {
        const char* what;
        std::function<std::string(const std::string& nonce)> proof;
    };
    const std::vector<Case> cases = {
        {"signed by another key", [&](const std::string& nonce) { return other.proof("111111111", nonce); }},
        {"for another nonce",
         [&](const std::string&) { return owner.proof("111111111", base64(std::string(32, 'n'))); }},
        {"for another number", [&](const std::string& nonce) { return owner.proof("111111112", nonce); }},
        {"one bit flipped",
         [&](const std::string& nonce) {
             std::string bytes = "nevlor-hello-v1";
             bytes += '\0';
             bytes += "111111111";
             bytes += '\0';
             bytes += unbase64(nonce);
             std::string signature = owner.sign(bytes);
             signature[10] ^= 1;
             return R"({"type":"proof","sig":")" + base64(signature) + "\"}";
         }},
        {"sig not base64", [](const std::string&) { return std::string(R"({"type":"proof","sig":"not base64!"})"); }},
        {"sig of 63 bytes",
         [](const std::string&) { return R"({"type":"proof","sig":")" + base64(std::string(63, 's')) + "\"}"; }},
        {"sig of 65 bytes",
         [](const std::string&) { return R"({"type":"proof","sig":")" + base64(std::string(65, 's')) + "\"}"; }},
        {"no sig", [](const std::string&) { return std::string(R"({"type":"proof"})"); }},
        {"sig a number", [](const std::string&) { return std::string(R"({"type":"proof","sig":7})"); }},
    };
    for (const Case& c : cases) {
        auto client = connect();
        client->send(owner.hello("111111111"));
        const std::string nonce = nonceOf(client->receive());
        ASSERT_FALSE(nonce.empty()) << c.what;
        client->send(c.proof(nonce));
        EXPECT_FALSE(client->receive()) << c.what;
        expectRefused(*client);
    }
    // Nothing was bound: a third key proves the number now.
    Identity third;
    greetWithKey(third, "111111111");
}

TEST_F(Greeting, MalformedGreetingsAreDroppedAndBindNothing)
{
    startServer();
    Identity key;
    const std::string keyText = key.publicKey();
    const std::vector<std::string> frames = {
        R"({"type":"hello","id":"111111111","key":"not base64!"})",
        R"({"type":"hello","id":"111111111","key":")" + base64(std::string(31, 'k')) + "\"}",
        R"({"type":"hello","id":"111111111","key":")" + base64(std::string(33, 'k')) + "\"}",
        R"({"type":"hello","id":"111111111","key":")" + keyText.substr(0, 43) + "\"}",
        R"({"type":"hello","id":"111111111","key":" )" + keyText + "\"}",
        R"({"type":"hello","id":"111111111","key":")" + keyText.substr(0, 42) + "B=\"}", // unused bits set
        R"({"type":"hello","id":"111111111","key":7})",
        R"({"type":"hello","id":"111111111","key":null})",
        R"({"type":"hello","id":"11111111","key":")" + keyText + "\"}",
        R"({"type":"proof","sig":")" + base64(std::string(64, 's')) + "\"}", // no challenge pending
        R"({"type":"challenge","nonce":"x"})",
        R"({"type":"welcome"})",
    };
    auto client = connect();
    for (const auto& frame : frames)
        client->send(frame);
    // Nothing came back, nothing greeted: a presence query is dropped like any message before a greeting.
    client->send(R"({"type":"presence","ids":[]})");
    EXPECT_FALSE(client->receive(std::chrono::milliseconds(300)));
    // The same connection still greets properly.
    EXPECT_EQ(prove(*client, key, "111111111"), welcome);
    EXPECT_EQ(presence(*client, "111111111"), online("111111111"));
}

TEST_F(Greeting, OneChallengeAtATimeAndOneProofPerChallenge)
{
    startServer();
    Identity key, other;
    auto b = greetPlain("222222222");
    auto client = connect();
    client->send(key.hello("111111111"));
    const std::string nonce = nonceOf(client->receive());
    // A second hello while the challenge waits is dropped: no new challenge, and the first one still holds.
    client->send(other.hello("111111111"));
    client->send(R"({"type":"hello","id":"111111111"})");
    // Messages before the proof are dropped.
    client->send(R"({"type":"request","to":"222222222","name":"before the proof"})");
    client->send(R"({"type":"presence","ids":["222222222"]})");
    client->send(key.proof("111111111", nonce));
    EXPECT_EQ(client->receive(), welcome);
    // The same proof again answers nothing: its challenge is used up.
    client->send(key.proof("111111111", nonce));
    client->send(R"({"type":"request","to":"222222222","name":"after"})");
    EXPECT_EQ(b->receive(), R"({"type":"request","to":"222222222","name":"after","from":"111111111"})");
    EXPECT_EQ(presence(*client, "222222222"), online("222222222"));
}

TEST_F(Greeting, ANewerConnectionWithTheSameKeyTakesOverWith4000)
{
    startServer();
    Identity key;
    auto older = greetWithKey(key, "111111111");
    auto newer = greetWithKey(key, "111111111");
    const auto closed = older->waitClosed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, 4000u);
    auto b = greetPlain("222222222");
    b->send(R"({"type":"bye","to":"111111111"})");
    EXPECT_EQ(newer->receive(), R"({"type":"bye","to":"111111111","from":"222222222"})");
}

TEST_F(Greeting, ALiveKeylessConnectionKeepsItsNumberAgainstAProof)
{
    fs::create_directories(dir);
    startServer({"--bindings", database});
    Identity stranger;
    auto plain = greetPlain("111111111");
    auto prover = connect();
    EXPECT_FALSE(prove(*prover, stranger, "111111111"));
    const auto closed = prover->waitClosed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, 4002u);
    EXPECT_EQ(closed->reason, "number in use by a connection without a key");
    // The keyless user still speaks for the number, and nothing was bound: it comes back without a key.
    auto b = greetPlain("222222222");
    b->send(R"({"type":"bye","to":"111111111"})");
    EXPECT_EQ(plain->receive(), R"({"type":"bye","to":"111111111","from":"222222222"})");
    plain.reset();
    auto back = greetPlain("111111111");
    b->send(R"({"type":"bye","to":"111111111"})");
    EXPECT_EQ(back->receive(), R"({"type":"bye","to":"111111111","from":"222222222"})");
}

// The same computer moves from an app without keys to one with keys, whichever way the two connections
// cross: the keyed app gets the number once the old app's connection has gone.
TEST_F(Greeting, AnUpgradeToKeysKeepsTheNumberWhicheverConnectionGoesFirst)
{
    startServer();
    Identity upgraded;
    for (const bool oldGoesFirst : {true, false}) {
        SCOPED_TRACE(oldGoesFirst ? "the old app closes first" : "the new app comes first");
        const std::string number = oldGoesFirst ? "111111111" : "333333333";
        auto old = greetPlain(number);
        if (!oldGoesFirst) {
            auto early = connect();
            EXPECT_FALSE(prove(*early, upgraded, number));
            const auto closed = early->waitClosed();
            ASSERT_TRUE(closed);
            EXPECT_EQ(closed->code, 4002u); // the app tries again later, as after any close
        }
        old.reset();
        auto watcher = greetPlain("222222222");
        EXPECT_EQ(presenceBecomes(*watcher, Json::array({number}), nobody()), nobody());
        auto keyed = greetWithKey(upgraded, number);
        watcher->send(R"({"type":"bye","to":")" + number + "\"}");
        EXPECT_EQ(keyed->receive(), R"({"type":"bye","to":")" + number + R"(","from":"222222222"})");
        // From now on the number is the key's: the old app cannot have it back.
        auto oldAgain = connect();
        oldAgain->send(R"({"type":"hello","id":")" + number + "\"}");
        expectRefused(*oldAgain);
    }
}

TEST_F(Greeting, BindingsSurviveARestartAndUnbindFreesANumber)
{
    fs::create_directories(dir);
    Identity owner, other;
    startServer({"--bindings", database});
    greetWithKey(owner, "111111111");
    greetWithKey(other, "222222222");
    EXPECT_EQ(server->stop(), 0);
    EXPECT_TRUE(fs::exists(database));

    startServer({"--bindings", database});
    auto thief = connect();
    EXPECT_FALSE(prove(*thief, other, "111111111"));
    expectRefused(*thief);
    greetWithKey(owner, "111111111");
    EXPECT_EQ(server->stop(), 0);

    // Support removes the binding of a computer that lost its key; the server may be running meanwhile.
    startServer({"--bindings", database});
    const auto [status, output] = runToEnd("--unbind 111111111 --bindings " + database);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("111111111"), std::string::npos) << output;
    const auto [again, againOutput] = runToEnd("--unbind 111111111 --bindings " + database);
    EXPECT_EQ(again, 1) << againOutput;
    greetWithKey(other, "111111111");
    // The other binding was left alone.
    auto thief2 = connect();
    EXPECT_FALSE(prove(*thief2, owner, "222222222"));
    expectRefused(*thief2);
}

TEST_F(Greeting, ADatabaseThatCannotBeOpenedStopsTheServer)
{
    fs::create_directories(dir);
    std::ofstream(dir / "text.db") << "these are not the bindings you are looking for\n";
    for (const fs::path& file : {dir / "missing" / "bindings.db", dir / "text.db", dir})
        EXPECT_THROW(SignalServer({"--bindings", file.string()}), std::runtime_error) << file;
    const auto [status, output] = runToEnd("--bindings " + (dir / "text.db").string());
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("cannot open the bindings database"), std::string::npos) << output;
    EXPECT_EQ(output.find("listening on"), std::string::npos) << output;
}

TEST_F(Greeting, ADamagedDatabaseStopsTheServerAtStartNamingTheFile)
{
    writeBindings(3000);
    ASSERT_TRUE(damagePageOf("100007000"));
    for (const std::string extra : {"", " --unbind 100000007"}) {
        const auto [status, output] = runToEnd("--bindings " + database + extra);
        EXPECT_EQ(status, 2) << output;
        EXPECT_NE(output.find(database + " is damaged"), std::string::npos) << output;
        EXPECT_EQ(output.find("listening on"), std::string::npos) << output;
    }
}

// Damage that comes while the server runs: the binding that cannot be read counts as bound, and no number
// counts as free any more (the damaged page may have held it), so nobody is greeted without a key.
TEST_F(Greeting, ABindingThatCannotBeReadAtRunTimeIsNeverTakenForFree)
{
    writeBindings(3000);
    startServer({"--bindings", database});
    auto before = greetPlain("999999999"); // a free number, greeted while the file is sound
    ASSERT_TRUE(damagePageOf("100007000"));
    {
        // Another writer of the file (as --unbind is) makes the server read its pages again.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version=1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    for (const std::string number : {"100007000", "999999998", "100007000"}) {
        SCOPED_TRACE(number);
        auto client = connect();
        client->send(R"({"type":"hello","id":")" + number + "\"}");
        const auto closed = client->waitClosed();
        ASSERT_TRUE(closed) << "greeted";
        EXPECT_EQ(closed->code, 1011u);
        EXPECT_EQ(closed->reason, "bindings unavailable");
    }
    // Connections greeted before go on.
    EXPECT_EQ(presence(*before, "999999999"), online("999999999"));
}

TEST_F(Greeting, TenRequestsAMinuteAreRelayedAndTheRestAnsweredOffline)
{
    startServer({"--requests-per-target", "0", "--requests-per-source", "0"}); // the connection's own limit alone
    auto a = greetPlain("111111111");
    auto b = greetPlain("222222222");
    for (int i = 0; i < 12; ++i)
        a->send(R"({"type":"request","to":"222222222","name":"r)" + std::to_string(i) + "\"}");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(b->receive(),
                  R"({"type":"request","to":"222222222","name":"r)" + std::to_string(i) + R"(","from":"111111111"})");
    EXPECT_EQ(a->receive(), R"({"type":"offline","id":"222222222"})");
    EXPECT_EQ(a->receive(), R"({"type":"offline","id":"222222222"})");
    // Other messages are not limited, and this limit is the connection's own.
    a->send(R"({"type":"bye","to":"222222222"})");
    EXPECT_EQ(b->receive(), R"({"type":"bye","to":"222222222","from":"111111111"})");
    auto c = greetPlain("333333333");
    c->send(R"({"type":"request","to":"222222222","name":"c"})");
    EXPECT_EQ(b->receive(), R"({"type":"request","to":"222222222","name":"c","from":"333333333"})");
}

// The lines of `nevlor-signal --reports` for the database, each without its time (which comes first).
std::vector<std::string> listedReports(const std::string& arguments, int* status = nullptr)
{
    const auto [exit, output] = runToEnd("--reports " + arguments);
    if (status)
        *status = exit;
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = output.substr(at, end - at);
        const auto space = line.find(' ');
        lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return lines;
}

TEST_F(Greeting, AReportIsStoredAnsweredAndListedAndTheReportedHearsNothing)
{
    fs::create_directories(dir);
    Identity reporterKey;
    startServer({"--bindings", database});
    auto reported = greetPlain("111111111");
    auto keyed = greetWithKey(reporterKey, "222222222");
    auto keyless = greetPlain("333333333");
    keyed->send(R"({"type":"report","id":"111111111"})");
    EXPECT_EQ(keyed->receive(), R"({"type":"reported","id":"111111111"})");
    keyless->send(R"({"type":"report","id":"111111111","note":"members beyond are ignored"})");
    EXPECT_EQ(keyless->receive(), R"({"type":"reported","id":"111111111"})");
    // Reports of numbers nobody holds are kept too: the reported app may have gone already.
    keyless->send(R"({"type":"report","id":"444444444"})");
    EXPECT_EQ(keyless->receive(), R"({"type":"reported","id":"444444444"})");
    // Malformed reports and a report of one's own number are dropped; the connection goes on.
    for (const char* bad :
         {R"({"type":"report"})", R"({"type":"report","id":111111111})", R"({"type":"report","id":"12345"})",
          R"({"type":"report","id":"333333333"})", R"({"type":"report","to":"111111111"})"})
        keyless->send(bad);
    keyless->send(R"({"type":"bye","to":"111111111"})");
    // The reported party learns nothing of it: the first thing it gets is the bye sent after the reports.
    EXPECT_EQ(reported->receive(), R"({"type":"bye","to":"111111111","from":"333333333"})");
    EXPECT_EQ(presence(*keyless, "111111111"), online("111111111"));

    // Listed while the server runs, and again after a restart, oldest first.
    const std::vector<std::string> expected{"111111111 reported by 222222222 (key)",
                                            "111111111 reported by 333333333 (no key)",
                                            "444444444 reported by 333333333 (no key)"};
    int status = -1;
    EXPECT_EQ(listedReports("--bindings " + database, &status), expected);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(server->stop(), 0);
    server.reset();
    startServer({"--bindings", database});
    EXPECT_EQ(listedReports("--bindings " + database), expected);
    // A mistyped path fails without creating a file; without a place to read them from the option is refused.
    EXPECT_TRUE(listedReports("--bindings " + (dir / "missing.db").string(), &status).size() > 0);
    EXPECT_EQ(status, 3);
    EXPECT_FALSE(fs::exists(dir / "missing.db"));
    listedReports("", &status);
    EXPECT_EQ(status, 2);
}

TEST_F(Greeting, ReportsAreLimitedPerReporterAndPerSource)
{
    fs::create_directories(dir);
    startServer({"--bindings", database, "--reports-per-reporter", "2", "--reports-per-source", "3"});
    auto first = greetPlain("222222222");
    for (int i = 0; i < 4; ++i)
        first->send(R"({"type":"report","id":"11111111)" + std::to_string(i) + "\"}");
    EXPECT_EQ(first->receive(), R"({"type":"reported","id":"111111110"})");
    EXPECT_EQ(first->receive(), R"({"type":"reported","id":"111111111"})");
    // Another number from the same address has one report left of the address's three.
    auto second = greetPlain("333333333");
    second->send(R"({"type":"report","id":"111111115"})");
    EXPECT_EQ(second->receive(), R"({"type":"reported","id":"111111115"})");
    second->send(R"({"type":"report","id":"111111116"})");
    auto third = greetPlain("444444444");
    third->send(R"({"type":"report","id":"111111117"})");
    // Nothing over a limit was stored (a query behind each report is answered after it); the connections
    // stay open.
    for (WsClient* client : {first.get(), second.get(), third.get()})
        EXPECT_EQ(presence(*client, "333333333"), online("333333333"));
    EXPECT_EQ(listedReports("--bindings " + database),
              (std::vector<std::string>{"111111110 reported by 222222222 (no key)",
                                        "111111111 reported by 222222222 (no key)",
                                        "111111115 reported by 333333333 (no key)"}));
}

} // namespace
} // namespace nevlor::test
