// The server's limits and transports: stalled readers, dead connections, the connection cap, wss, and the
// command line.
#include "server/server.h"
#include "tests/server/command.h"
#include "tests/server/ws_client.h"
#include "tests/support/signal_server.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace nevlor::test {
namespace {

std::unique_ptr<WsClient> greet(SignalServer& server, const std::string& number, ClientOptions options = {})
{
    auto client = std::make_unique<WsClient>(server.host(), server.port(), false, options);
    client->send(R"({"type":"hello","id":")" + number + "\"}");
    if (options.reading) {
        // The answer shows that the server has bound the number.
        client->send(R"({"type":"presence","ids":[]})");
        EXPECT_EQ(client->receive(), R"({"type":"presence","ids":[]})");
    }
    return client;
}

// Asks until the answer is `expected` (the server acts on closes a moment after they happen).
bool presenceBecomes(WsClient& client, const std::string& ids, const std::string& expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        client.send(R"({"type":"presence","ids":)" + ids + "}");
        auto answer = client.receive();
        if (!answer)
            return false;
        if (*answer == expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // between polls
    }
    return false;
}

TEST(Limits, AReaderThatStopsReadingIsClosedInsteadOfGrowingMemory)
{
    SignalServer server({"--threads", "4", "--max-queued-bytes", "262144"});
    auto stalled = greet(server, "222222222", {.reading = false, .receiveBufferBytes = 4096});
    auto sender = greet(server, "111111111");
    ASSERT_TRUE(presenceBecomes(*sender, R"(["222222222"])", R"({"type":"presence","ids":["222222222"]})"));

    const std::string frame = R"({"type":"x","to":"222222222","pad":")" + std::string(60'000, 'p') + "\"}";
    bool offline = false;
    // Far more than the queue and every kernel buffer on the way can hold.
    for (int i = 0; i < 4000 && !offline; ++i) {
        sender->send(frame);
        if (i % 8 == 7) {
            sender->send(R"({"type":"presence","ids":["222222222"]})");
            for (auto answer = sender->receive(); answer; answer = sender->receive()) {
                if (answer->find("\"offline\"") != std::string::npos)
                    offline = true;
                if (answer->find("\"presence\"") != std::string::npos) {
                    offline = offline || *answer == R"({"type":"presence","ids":[]})";
                    break;
                }
            }
        }
    }
    EXPECT_TRUE(offline) << "the stalled reader was never closed";
    stalled->startReading();
    EXPECT_TRUE(stalled->waitClosed());
    EXPECT_EQ(server.stop(), 0);
}

TEST(Limits, PingsCloseADeadConnectionAndSpareALiveOne)
{
    SignalServer server({"--threads", "4", "--ping-timeout", "1"});
    auto live = greet(server, "111111111");
    auto watcher = greet(server, "333333333");
    auto dead = greet(server, "222222222", {.reading = false}); // never answers a ping
    EXPECT_TRUE(
        presenceBecomes(*watcher, R"(["111111111","222222222"])", R"({"type":"presence","ids":["111111111"]})"));
    // The live connection greeted first, so it has already outlived one whole timeout.
    watcher->send(R"({"type":"bye","to":"111111111"})");
    EXPECT_EQ(live->receive(), R"({"type":"bye","to":"111111111","from":"333333333"})");
    EXPECT_EQ(server.stop(), 0);
}

TEST(Limits, AConnectionThatNeverCompletesItsHandshakeIsClosed)
{
    SignalServer server({"--threads", "4", "--handshake-timeout", "0.5"});
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket silent(io);
    silent.connect({boost::asio::ip::make_address(server.host()), static_cast<unsigned short>(server.port())});
    silent.write_some(boost::asio::buffer(std::string("GET / HTTP/1.1\r\n"))); // and never the rest
    // The server's close shows as the end of the stream.
    char byte;
    std::optional<boost::system::error_code> ended;
    silent.async_read_some(boost::asio::buffer(&byte, 1),
                           [&](boost::system::error_code ec, std::size_t) { ended = ec; });
    io.run_for(std::chrono::seconds(30)); // returns as soon as the read has ended
    ASSERT_TRUE(ended) << "the half-open connection was never closed";
    EXPECT_TRUE(*ended == boost::asio::error::eof || *ended == boost::asio::error::connection_reset)
        << ended->message();
    // It counted against nothing: a real client is served afterwards.
    auto a = greet(server, "111111111");
    EXPECT_TRUE(presenceBecomes(*a, R"(["111111111"])", R"({"type":"presence","ids":["111111111"]})"));
    EXPECT_EQ(server.stop(), 0);
}

TEST(Limits, ConnectionsBeyondTheCapAreRefused)
{
    SignalServer server({"--threads", "4", "--max-connections", "2"});
    auto a = greet(server, "111111111");
    auto b = greet(server, "222222222");
    ASSERT_TRUE(presenceBecomes(*a, R"(["222222222"])", R"({"type":"presence","ids":["222222222"]})"));
    EXPECT_THROW(WsClient(server.host(), server.port()), boost::system::system_error);
    b.reset();
    // Once one is gone there is room again.
    std::unique_ptr<WsClient> c;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!c && std::chrono::steady_clock::now() < deadline) {
        try {
            c = greet(server, "333333333");
        } catch (const boost::system::system_error&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // between polls
        }
    }
    ASSERT_TRUE(c);
    EXPECT_TRUE(presenceBecomes(*a, R"(["333333333"])", R"({"type":"presence","ids":["333333333"]})"));
    EXPECT_EQ(server.stop(), 0);
}

class SecureServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = std::filesystem::temp_directory_path() / ("nevlor-signal-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                                    "-days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                    (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() +
                                    " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

    static inline std::filesystem::path dir;
};

TEST_F(SecureServer, RelaysOverWss)
{
    SignalServer server(
        {"--threads", "4", "--tls-cert", (dir / "cert.pem").string(), "--tls-key", (dir / "key.pem").string()});
    EXPECT_EQ(server.url().rfind("wss://127.0.0.1:", 0), 0u);
    const ClientOptions trusting{.caFile = (dir / "cert.pem").string()};
    WsClient a(server.host(), server.port(), true, trusting);
    WsClient b(server.host(), server.port(), true, trusting);
    a.send(R"({"type":"hello","id":"111111111"})");
    a.send(R"({"type":"presence","ids":[]})");
    EXPECT_EQ(a.receive(), R"({"type":"presence","ids":[]})"); // a is bound now
    b.send(R"({"type":"hello","id":"222222222"})");
    b.send(R"({"type":"presence","ids":["111111111"]})");
    EXPECT_EQ(b.receive(), R"({"type":"presence","ids":["111111111"]})");
    a.send(R"({"type":"request","to":"222222222","name":"desk-1","mac":false})");
    EXPECT_EQ(b.receive(), R"({"type":"request","to":"222222222","name":"desk-1","mac":false,"from":"111111111"})");

    // A plain ws client gets nowhere, and the server goes on serving the others.
    EXPECT_THROW(WsClient(server.host(), server.port()), boost::system::system_error);
    b.send(R"({"type":"bye","to":"111111111"})");
    EXPECT_EQ(a.receive(), R"({"type":"bye","to":"111111111","from":"222222222"})");
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(SecureServer, AMissingKeyIsAClearStartError)
{
    EXPECT_THROW(SignalServer({"--tls-cert", (dir / "cert.pem").string(), "--tls-key", (dir / "none.pem").string()}),
                 std::runtime_error);
}

TEST(CommandLine, HelpNamesEveryOption)
{
    const auto [status, output] = runToEnd("--help");
    EXPECT_EQ(status, 0);
    for (const char* option : {"--listen", "--tls-cert", "--tls-key", "--max-connections", "--threads",
                               "--ping-timeout", "--bindings", "--unbind", "--help"})
        EXPECT_NE(output.find(option), std::string::npos) << option;
}

TEST(CommandLine, BadArgumentsAreRefusedWithAReason)
{
    struct Case {
        const char* arguments;
        const char* says;
    };
    for (const Case& c :
         {Case{"--listen 127.0.0.1", "HOST:PORT"}, Case{"--listen 127.0.0.1:70000", "port"},
          Case{"--listen nowhere:1", "IP address"}, Case{"--ping-timeout 0", "ping-timeout"},
          Case{"--threads 0", "threads"}, Case{"--tls-cert x.pem", "together"}, Case{"--bogus", "bogus"},
          Case{"--unbind 123456789", "--bindings FILE"}, Case{"--unbind 12345 --bindings x.db", "nine digits"}}) {
        const auto [status, output] = runToEnd(c.arguments);
        EXPECT_NE(status, 0) << c.arguments;
        EXPECT_NE(output.find(c.says), std::string::npos) << c.arguments << ": " << output;
    }
}

// Every number option has a sane range; a value outside it (overflowing, wrapping around when read as
// unsigned, or closing every connection) is refused with exit status 2 and the option's name.
TEST(CommandLine, NumberOptionsOutsideTheirRangeAreRefused)
{
    for (const char* arguments :
         {"--ping-timeout 1e16", "--ping-timeout 0.01", "--ping-timeout nan", "--handshake-timeout 1e16",
          "--handshake-timeout -1", "--max-queued-bytes -1", "--max-queued-bytes 0", "--max-queued-bytes 1000",
          "--max-queued-bytes 99999999999", "--max-connections -1", "--max-connections 0", "--threads -1",
          "--threads 5000", "--turn-ttl -1", "--redis redis://127.0.0.1:1 --redis-ttl 1e16"}) {
        const auto [status, output] = runToEnd(arguments);
        EXPECT_EQ(status, 2) << arguments << ": " << output;
        const std::string option = std::string(arguments).substr(std::string(arguments).rfind("--"));
        EXPECT_NE(output.find(option.substr(0, option.find(' '))), std::string::npos) << arguments << ": " << output;
        EXPECT_EQ(output.find("listening on"), std::string::npos) << arguments << ": " << output;
    }
}

// Without --threads there is one event loop per core this process may use: its CPU affinity counts.
TEST(CommandLine, TheDefaultLoopsFollowTheCpuAffinity)
{
    std::size_t cores = 0;
    std::thread([&cores] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        cores = signal::usableCores();
    }).join();
    EXPECT_EQ(cores, 1u);
}

// --unbind answers 0 when it removed a binding, 1 when there was none, 3 when it could not be done, and
// never creates a database.
TEST(CommandLine, UnbindNeverCreatesAFileAndSaysHowItEnded)
{
    const auto dir = std::filesystem::temp_directory_path() / ("nevlor-unbind-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto mistyped = dir / "bindngs.db";
    const auto [status, output] = runToEnd("--unbind 123456789 --bindings " + mistyped.string());
    EXPECT_EQ(status, 3) << output;
    EXPECT_NE(output.find(mistyped.string()), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(mistyped));
    const auto database = dir / "bindings.db";
    SignalServer({"--bindings", database.string()}).stop();
    const auto [notBound, notBoundOutput] = runToEnd("--unbind 123456789 --bindings " + database.string());
    EXPECT_EQ(notBound, 1) << notBoundOutput;
    std::filesystem::remove_all(dir);
}

TEST(Logging, ConnectionEventsAreLoggedAndContentsNever)
{
    // The server's standard error goes to a file for this one.
    const auto log = std::filesystem::temp_directory_path() / ("nevlor-signal-log-" + std::to_string(::getpid()));
    FILE* saved = ::fdopen(::dup(STDERR_FILENO), "w");
    FILE* file = std::fopen(log.c_str(), "w");
    ::dup2(::fileno(file), STDERR_FILENO);
    {
        SignalServer server;
        ::dup2(::fileno(saved), STDERR_FILENO);
        auto a = greet(server, "111111111");
        auto b = greet(server, "222222222");
        a->send(R"({"type":"request","to":"222222222","name":"secret-desk","mac":false})");
        ASSERT_TRUE(b->receive());
        a.reset();
        ASSERT_TRUE(presenceBecomes(*b, R"(["111111111"])", R"({"type":"presence","ids":[]})"));
        EXPECT_EQ(server.stop(), 0);
    }
    std::fclose(file);
    std::fclose(saved);
    std::string text;
    if (FILE* in = std::fopen(log.c_str(), "r")) {
        std::array<char, 4096> chunk;
        while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in))
            text.append(chunk.data(), n);
        std::fclose(in);
    }
    std::filesystem::remove(log);
    EXPECT_NE(text.find("open from 127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find("closed"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret-desk"), std::string::npos) << text;
    EXPECT_EQ(text.find("request"), std::string::npos) << text;
}

} // namespace
} // namespace nevlor::test
