// The limits by source address, target number and key, against a real nevlor-signal. The clients' addresses
// come from PROXY protocol headers (--proxy-protocol), as behind a load balancer, so that one machine can
// play many sources; the header itself is tested here too, in both versions and absent.
#include "server/proxy_header.h"
#include "tests/server/identity.h"
#include "tests/server/ws_client.h"
#include "tests/support/signal_server.h"

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nevlor::test {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using signal::ProxyHeader;

std::string v1(const std::string& client)
{
    const bool v6 = client.find(':') != std::string::npos;
    return std::string("PROXY ") + (v6 ? "TCP6 " : "TCP4 ") + client + (v6 ? " ::1 " : " 127.0.0.1 ") +
           "40000 8787\r\n";
}

std::string v2(const std::array<unsigned char, 4>& client)
{
    std::string header("\r\n\r\n\0\r\nQUIT\n", 12);
    header += '\x21'; // version 2, PROXY
    header += '\x11'; // TCP over IPv4
    header += std::string("\0\x0c", 2);
    header.append(reinterpret_cast<const char*>(client.data()), 4);
    header += std::string("\x7f\0\0\x01\x9c\x40\x22\x53", 8);
    return header;
}

class SourceLimits : public ::testing::Test {
protected:
    void start(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), {"--threads", "2", "--proxy-protocol"});
        server = std::make_unique<SignalServer>(arguments);
    }
    std::unique_ptr<WsClient> from(const std::string& header)
    {
        return std::make_unique<WsClient>(server->host(), server->port(), false, ClientOptions{.before = header});
    }
    std::unique_ptr<WsClient> greet(const std::string& header, const std::string& number)
    {
        auto client = from(header);
        client->send(R"({"type":"hello","id":")" + number + "\"}");
        client->send(R"({"type":"presence","ids":[]})");
        EXPECT_EQ(client->receive(), R"({"type":"presence","ids":[]})");
        return client;
    }
    // Asks about 100 numbers, `online` last: whether the answer still names it.
    static bool learns(WsClient& client, std::uint32_t first, const std::string& online)
    {
        Json ids = Json::array();
        for (std::uint32_t i = 0; i < 99; ++i)
            ids.push_back(std::to_string(first + i));
        ids.push_back(online);
        client.send(Json{{"type", "presence"}, {"ids", ids}}.dump());
        const auto answer = client.receive();
        return answer && answer->find(online) != std::string::npos;
    }
    // Sends a request to `to` and a presence query behind it (answered after the request, in order):
    // whether the request was answered "offline" rather than passed on.
    static bool answeredOffline(WsClient& sender, const std::string& to)
    {
        sender.send(R"({"type":"request","to":")" + to + R"(","name":"desk","mac":false})");
        sender.send(R"({"type":"presence","ids":[]})");
        const auto first = sender.receive();
        if (first == R"({"type":"offline","id":")" + to + "\"}") {
            EXPECT_EQ(sender.receive(), R"({"type":"presence","ids":[]})");
            return true;
        }
        EXPECT_EQ(first, R"({"type":"presence","ids":[]})");
        return false;
    }

    std::unique_ptr<SignalServer> server;
};

TEST_F(SourceLimits, ProxyHeadersOfBothVersionsNameTheClientAndOthersAreRefused)
{
    start();
    // Both versions, and the balancer's own LOCAL check, greet and relay as usual.
    auto a = greet(v1("203.0.113.7"), "111111111");
    auto b = greet(v2({198, 51, 100, 9}), "222222222");
    auto c = greet(v1("2001:db8:1:2::7"), "333333333");
    b->send(R"({"type":"bye","to":"111111111"})");
    EXPECT_EQ(a->receive(), R"({"type":"bye","to":"111111111","from":"222222222"})");
    auto local = greet(std::string("\r\n\r\n\0\r\nQUIT\n\x20\0\0\0", 16), "444444444");
    // Without a header, or with a broken one, nothing is greeted: the connection is closed before the upgrade.
    for (const std::string bad : {std::string(), std::string("PROXY TCP4 1.2.3 4.5.6.7 1 2\r\n"),
                                  std::string("PROXY TCP4 203.0.113.7 127.0.0.1 99999 1\r\n")}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(from(bad), boost::system::system_error);
    }
}

TEST(ProxyHeader, ReadsExactlyTheHeaderInThePiecesItAsksFor)
{
    struct Case {
        std::string bytes;
        const char* source; // nullptr: done without an address; "" : invalid
    };
    for (const Case& c :
         {Case{v1("203.0.113.7"), "203.0.113.7"}, Case{v1("2001:db8::1"), "2001:db8::1"},
          Case{"PROXY UNKNOWN\r\n", nullptr}, Case{"PROXY UNKNOWN 1 2 3 4\r\n", nullptr},
          Case{v2({10, 0, 0, 1}), "10.0.0.1"}, Case{"GET / HTTP/1.1\r\n\r\n", ""},
          Case{"PROXY TCP4 10.0.0.1 10.0.0.2 1 2\n", ""}, Case{"PROXY TCP6 10.0.0.1 10.0.0.2 1 2\r\n", ""},
          Case{"PROXY " + std::string(200, 'x'), ""}}) {
        SCOPED_TRACE(c.bytes);
        std::size_t have = std::min(c.bytes.size(), ProxyHeader::first);
        ProxyHeader header;
        while ((header = ProxyHeader::parse(std::string_view(c.bytes).substr(0, have))).state ==
                   ProxyHeader::State::more &&
               have + header.need <= c.bytes.size())
            have += header.need;
        if (c.source && !*c.source) {
            EXPECT_NE(header.state, ProxyHeader::State::done);
            continue;
        }
        ASSERT_EQ(header.state, ProxyHeader::State::done);
        EXPECT_EQ(header.length, c.bytes.size());
        EXPECT_EQ(header.source ? header.source->to_string() : std::string(), c.source ? c.source : "");
    }
}

// A scan of presence learns about at most the burst and the refill: per connection, and per source across
// many connections, while another source is still answered in full.
TEST_F(SourceLimits, PresenceScansLearnNoMoreThanTheLimitPerConnectionAndPerSource)
{
    start({"--presence-per-connection", "1000", "--presence-per-source", "3000"});
    auto online = greet(v1("192.0.2.1"), "999999999");
    const auto began = Clock::now();
    auto scanner = greet(v1("203.0.113.7"), "111111111");
    int learned = 0, missed = 0;
    for (std::uint32_t i = 0; i < 20; ++i)
        (learns(*scanner, 100000000 + 100 * i, "999999999") ? learned : missed)++;
    // 500 numbers at once and 50 a second: 5 whole queries, and one more for every 2 s the loop took.
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    EXPECT_GE(learned, 5);
    EXPECT_LE(learned, 5 + 1 + int(seconds / 2));
    EXPECT_GT(missed, 0);

    // More connections from the same source share its 1500 at once (and 150 a second).
    std::vector<std::unique_ptr<WsClient>> more;
    int together = 0;
    const auto again = Clock::now();
    for (int c = 0; c < 8; ++c) {
        more.push_back(greet(v1("203.0.113.7"), std::to_string(200000000 + c)));
        for (std::uint32_t i = 0; i < 5; ++i)
            together += learns(*more.back(), 300000000 + 1000 * c + 100 * i, "999999999");
    }
    const double later = std::chrono::duration<double>(Clock::now() - again).count() + seconds;
    EXPECT_LE(learned + together, 15 + 2 + int(later * 1.5));
    // A user elsewhere is not slowed down by the scan.
    auto elsewhere = greet(v1("198.51.100.20"), "555555555");
    EXPECT_TRUE(learns(*elsewhere, 400000000, "999999999"));
}

// Requests flooding one number from many connections reach it only a few times a minute; the senders hear
// "offline", as for a number nobody speaks for. One source is limited across its connections too.
TEST_F(SourceLimits, RequestsAreLimitedPerTargetAndPerSource)
{
    start({"--requests-per-target", "6", "--requests-per-source", "30"});
    auto target = greet(v1("192.0.2.1"), "999999999");
    const auto began = Clock::now();
    int through = 0;
    for (int i = 0; i < 20; ++i) {
        // Each from a source of its own: only the target's limit applies.
        auto sender = greet(v1("198.51.100." + std::to_string(i + 1)), std::to_string(100000000 + i));
        through += !answeredOffline(*sender, "999999999");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    EXPECT_GE(through, 6);
    EXPECT_LE(through, 6 + 1 + int(seconds / 10)); // 6 at once, one more every 10 s
    for (int i = 0; i < through; ++i) {
        const auto frame = target->receive();
        ASSERT_TRUE(frame);
        EXPECT_NE(frame->find(R"("type":"request")"), std::string::npos) << *frame;
    }

    // One source with many connections, each asking another number once: its burst of 30 goes through.
    std::vector<std::unique_ptr<WsClient>> targets;
    for (int i = 0; i < 40; ++i)
        targets.push_back(greet(v1("192.0.2.100"), std::to_string(500000000 + i)));
    int fromOne = 0;
    const auto second = Clock::now();
    for (int i = 0; i < 40; ++i) {
        auto sender = greet(v1("203.0.113.50"), std::to_string(600000000 + i));
        fromOne += !answeredOffline(*sender, std::to_string(500000000 + i));
    }
    const double more = std::chrono::duration<double>(Clock::now() - second).count();
    EXPECT_GE(fromOne, 30);
    EXPECT_LE(fromOne, 30 + 1 + int(more / 2)); // 30 at once, one more every 2 s
}

// One key binds at most a few new numbers, one source at most a few more; a number already bound to the key
// is welcomed whatever the limits say.
TEST_F(SourceLimits, NewBindingsAreLimitedPerKeyAndPerSource)
{
    start({"--bindings-per-key", "3", "--bindings-per-source", "10"});
    auto proves = [this](const std::string& header, const Identity& key, const std::string& number) {
        auto client = from(header);
        client->send(key.hello(number));
        const auto challenge = client->receive();
        const Json message = Json::parse(challenge.value_or("{}"));
        client->send(key.proof(number, message.value("nonce", "")));
        const auto answer = client->receive(std::chrono::seconds(5));
        if (answer == R"({"type":"welcome"})")
            return 0u;
        const auto closed = client->waitClosed();
        return closed ? closed->code : 1u;
    };
    Identity one;
    std::vector<unsigned> answers;
    for (int i = 0; i < 6; ++i)
        answers.push_back(proves(v1("203.0.113.7"), one, std::to_string(100000000 + i)));
    EXPECT_EQ(answers, (std::vector<unsigned>{0, 0, 0, 4003, 4003, 4003}));
    // The key's own numbers are still its own.
    EXPECT_EQ(proves(v1("203.0.113.7"), one, "100000000"), 0u);

    // Many keys from one source: ten new bindings, then 4003; another source binds as before.
    int bound = 0;
    for (int i = 0; i < 20; ++i) {
        Identity fresh;
        bound += proves(v1("198.51.100.7"), fresh, std::to_string(200000000 + i)) == 0u;
    }
    EXPECT_EQ(bound, 10);
    Identity elsewhere;
    EXPECT_EQ(proves(v1("192.0.2.44"), elsewhere, "300000000"), 0u);
}

// GET `target` from 127.0.0.1:`port`: the status and the body.
std::pair<int, std::string> get(int port, const std::string& target)
{
    namespace http = boost::beast::http;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, "127.0.0.1");
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return {int(response.result_int()), response.body()};
}

// The metrics port, from the server's log line "metrics on 127.0.0.1:PORT"; waits for it up to 30 s.
int metricsPort(const std::filesystem::path& log)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (const auto at = text.find("metrics on 127.0.0.1:"); at != std::string::npos)
            return std::atoi(text.c_str() + at + std::strlen("metrics on 127.0.0.1:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // between reads of the log
    }
    return 0;
}

// The value of one line of Prometheus text ("name{label} value"), or -1.
double sample(const std::string& text, const std::string& series)
{
    const auto at = text.find("\n" + series + " ");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + series.size() + 2);
}

TEST(Metrics, TheCountersMoveAndHealthFollowsTheBindings)
{
    const auto dir = std::filesystem::temp_directory_path() / ("nevlor-metrics-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto log = dir / "log";
    SignalServer server({"--metrics", "127.0.0.1:0", "--requests-per-target", "1", "--reports-per-reporter", "1"},
                        log.string());
    const int port = metricsPort(log);
    ASSERT_GT(port, 0) << "no metrics address in the log";
    auto [status, text] = get(port, "/metrics");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(sample(text, "nevlor_signal_connections_open"), 0) << text;
    EXPECT_EQ(get(port, "/healthz").first, 200);
    EXPECT_EQ(get(port, "/elsewhere").first, 404);

    WsClient a(server.host(), server.port()), b(server.host(), server.port());
    a.send(R"({"type":"hello","id":"111111111"})");
    b.send(R"({"type":"hello","id":"222222222"})");
    for (WsClient* client : {&a, &b}) {
        client->send(R"({"type":"presence","ids":[]})");
        EXPECT_EQ(client->receive(), R"({"type":"presence","ids":[]})");
    }
    a.send(R"({"type":"request","to":"222222222","name":"desk","mac":false})");
    EXPECT_TRUE(b.receive());
    a.send(R"({"type":"request","to":"222222222","name":"desk","mac":false})"); // over the target's limit
    EXPECT_EQ(a.receive(), R"({"type":"offline","id":"222222222"})");
    b.send(R"({"type":"report","id":"111111111"})");
    EXPECT_EQ(b.receive(), R"({"type":"reported","id":"111111111"})");
    b.send(R"({"type":"report","id":"111111112"})"); // over the reporter's limit
    b.send(R"({"type":"presence","ids":[]})");
    EXPECT_EQ(b.receive(), R"({"type":"presence","ids":[]})");
    std::tie(status, text) = get(port, "/metrics");
    EXPECT_EQ(sample(text, "nevlor_signal_connections_open"), 2) << text;
    EXPECT_EQ(sample(text, R"(nevlor_signal_greetings_total{outcome="keyless"})"), 2) << text;
    EXPECT_EQ(sample(text, R"(nevlor_signal_relayed_total{type="request"})"), 1) << text;
    EXPECT_EQ(sample(text, R"(nevlor_signal_refusals_total{limit="requests_target"})"), 1) << text;
    EXPECT_EQ(sample(text, "nevlor_signal_presence_queries_total"), 3) << text;
    EXPECT_EQ(sample(text, "nevlor_signal_reports_total"), 1) << text;
    EXPECT_EQ(sample(text, R"(nevlor_signal_refusals_total{limit="reports"})"), 1) << text;
    EXPECT_EQ(sample(text, "nevlor_signal_bindings_healthy"), 1) << text;
    EXPECT_EQ(server.stop(), 0);

    // A node that cannot ask its bindings (here: Redis out of reach) greets nobody: 503 for the balancer.
    const auto downLog = dir / "down";
    SignalServer down({"--metrics", "127.0.0.1:0", "--redis", "redis://127.0.0.1:1"}, downLog.string());
    const int downPort = metricsPort(downLog);
    ASSERT_GT(downPort, 0);
    EXPECT_EQ(get(downPort, "/healthz").first, 503);
    std::tie(status, text) = get(downPort, "/metrics");
    EXPECT_EQ(sample(text, "nevlor_signal_redis_up"), 0) << text;
    EXPECT_EQ(sample(text, "nevlor_signal_bindings_healthy"), 0) << text;
    EXPECT_EQ(down.stop(), 0);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace nevlor::test
