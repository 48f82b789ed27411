// The configuration file (--config): its options take effect, the command line wins over it, and a bad
// line is named before the server listens.
#include "tests/server/command.h"
#include "tests/server/ws_client.h"
#include "tests/support/signal_server.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace nevlor::test {
namespace {

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        _dir = std::filesystem::temp_directory_path() / ("nevlor-signal-config-" + std::to_string(::getpid()));
        std::filesystem::create_directories(_dir);
    }
    void TearDown() override { std::filesystem::remove_all(_dir); }

    std::string write(const std::string& text)
    {
        const auto path = _dir / "nevlor-signal.conf";
        std::ofstream(path) << text;
        return path.string();
    }

    std::filesystem::path _dir;
};

std::unique_ptr<WsClient> greet(SignalServer& server, const std::string& number)
{
    auto client = std::make_unique<WsClient>(server.host(), server.port());
    client->send(R"({"type":"hello","id":")" + number + "\"}");
    client->send(R"({"type":"presence","ids":[]})");
    EXPECT_EQ(client->receive(), R"({"type":"presence","ids":[]})");
    return client;
}

TEST_F(ConfigFile, ItsOptionsApplyAndTheCommandLineWins)
{
    // The test's own --listen 127.0.0.1:0 wins over the file's port; the connection cap comes from the file.
    const std::string config = write("# a test server\n"
                                     "\n"
                                     "listen = 127.0.0.1:1\n"
                                     "  max-connections =  1  \n"
                                     "ping-timeout = 30\n");
    {
        SignalServer server({"--config", config});
        auto a = greet(server, "111111111");
        EXPECT_THROW(WsClient(server.host(), server.port()), boost::system::system_error);
        EXPECT_EQ(server.stop(), 0);
    }
    {
        SignalServer server({"--config", config, "--max-connections", "2"});
        auto a = greet(server, "111111111");
        auto b = greet(server, "222222222");
        EXPECT_THROW(WsClient(server.host(), server.port()), boost::system::system_error);
        EXPECT_EQ(server.stop(), 0);
    }
}

TEST_F(ConfigFile, ABadLineIsNamedAndTheServerStopsBeforeListening)
{
    struct Case {
        const char* text;
        const char* arguments; // besides --config FILE
        int line;
        const char* says;
    };
    const Case cases[] = {
        {"listen = 127.0.0.1:0\nbogus = 1\n", "", 2, "unknown option \"bogus\""},
        {"threads = many\n", "--listen 127.0.0.1:0", 1, "'many'"},
        {"# eight loops\nthreads = 0\n", "--listen 127.0.0.1:0", 2, "--threads wants a number"},
        {"ping-timeout = 5\nping-timeout = 6\n", "--listen 127.0.0.1:0", 2, "already set on line 1"},
        {"listen 127.0.0.1:0\n", "", 1, "expected \"name = value\""},
        {"listen = nowhere:1\n", "", 1, "is not an IP address"},
        {"listen = 127.0.0.1:0\nmax-connections =\n", "", 2, "has no value"},
        {"config = other.conf\n", "--listen 127.0.0.1:0", 1, "command line only"},
        {"unbind = 123456789\n", "--listen 127.0.0.1:0", 1, "command line only"},
        {"listen = 127.0.0.1:0\nredis = redis://127.0.0.1:1\nredis-ttl = 99\n", "", 3, "--redis-ttl wants"},
        {"listen = 127.0.0.1:0\ntls-cert = /nonexistent/cert.pem\ntls-key = /nonexistent/key.pem\n", "", 2,
         "cannot read /nonexistent/cert.pem"},
        {"listen = 127.0.0.1:0\ntls-key = /nonexistent/key.pem\n", "", 2, "go together"},
        {"listen = 127.0.0.1:0\nturn-ttl = 0\n", "", 2, "--turn-ttl wants"},
        {"listen = 127.0.0.1:0\nstun = http://stun.example.org\n", "", 2, "--stun \"http://stun.example.org\""},
        {"listen = 127.0.0.1:0\nturn = turn:turn.example.org\nturn-secret-file = /nonexistent/secret\n", "", 3,
         "cannot read the TURN secret file /nonexistent/secret"},
        // The shipped file run by hand, outside the service's state directory.
        {"listen = 127.0.0.1:0\nbindings = /nonexistent/state/bindings.db\n", "", 2,
         "the folder /nonexistent/state does not exist"},
    };
    for (const Case& c : cases) {
        const std::string config = write(c.text);
        const auto [status, output] = runToEnd("--config " + config + " " + c.arguments);
        EXPECT_EQ(status, 2) << c.text << output;
        EXPECT_NE(output.find(config + ":" + std::to_string(c.line) + ": "), std::string::npos) << c.text << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << c.text << output;
        EXPECT_EQ(output.find("listening on"), std::string::npos) << c.text << output;
    }
}

TEST_F(ConfigFile, ATlsFileWithoutACertificateIsNamedWithItsLine)
{
    const auto cert = _dir / "cert.pem";
    const auto key = _dir / "key.pem";
    std::ofstream(cert) << "not a certificate\n";
    std::ofstream(key) << "not a key\n";
    const std::string config =
        write("listen = 127.0.0.1:0\ntls-cert = " + cert.string() + "\ntls-key = " + key.string() + "\n");
    const auto [status, output] = runToEnd("--config " + config);
    EXPECT_EQ(status, 2) << output;
    EXPECT_NE(output.find(config + ":2: cannot load the certificate " + cert.string()), std::string::npos) << output;
    EXPECT_EQ(output.find("listening on"), std::string::npos) << output;
}

TEST_F(ConfigFile, AMissingFileIsAClearStartError)
{
    const auto [status, output] = runToEnd("--config " + (_dir / "none.conf").string());
    EXPECT_EQ(status, 2);
    EXPECT_NE(output.find("none.conf: cannot read the configuration file"), std::string::npos) << output;
}

TEST_F(ConfigFile, TheInstalledFileStartsTheServer)
{
    // The service's state directory stands in the temporary folder here.
    SignalServer server({"--config", NEVLOR_SHIPPED_CONFIG, "--bindings", (_dir / "bindings.db").string()});
    auto a = greet(server, "111111111");
    EXPECT_EQ(server.stop(), 0);
}

TEST(Version, IsPrintedAndTheServerDoesNotStart)
{
    const auto [status, output] = runToEnd("--version --listen 127.0.0.1:0");
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.rfind("nevlor-signal ", 0), 0u) << output;
    EXPECT_EQ(output.find("listening on"), std::string::npos) << output;
}

// The manual page that the server's package ships documents every option that --help shows.
TEST(ManualPage, NamesEveryOption)
{
    const auto [status, help] = runToEnd("--help");
    ASSERT_EQ(status, 0);
    std::ifstream in(NEVLOR_MANUAL_PAGE);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(page.empty());
    std::istringstream lines(help);
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find_first_not_of(' ');
        if (start == std::string::npos || line.compare(start, 2, "--") != 0)
            continue;
        std::string name = line.substr(start, line.find(' ', start) - start);
        // roff writes each '-' of an option as "\-".
        std::string roff;
        for (char c : name)
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(roff), std::string::npos) << name << " is not in " << NEVLOR_MANUAL_PAGE;
        ++options;
    }
    EXPECT_GT(options, 5) << help;
}

} // namespace
} // namespace nevlor::test
