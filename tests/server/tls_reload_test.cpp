// SIGHUP loads the TLS certificate again: new connections get the renewed one, open connections go on,
// and a broken renewal keeps the current certificate.
#include "tests/server/ws_client.h"
#include "tests/support/signal_server.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace nevlor::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A self-signed certificate for 127.0.0.1 and its key, in `dir` as NAME.pem and NAME.key.
void makeCertificate(const fs::path& dir, const std::string& name)
{
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                "-subj /CN=" +
                                name + " -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                (dir / (name + ".key")).string() + " -out " + (dir / (name + ".pem")).string() +
                                " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Whether a wss client that trusts only `ca` completes its handshake.
bool connectsTrusting(const SignalServer& server, const fs::path& ca)
{
    try {
        WsClient client(server.host(), server.port(), true, {.caFile = ca.string()});
        return true;
    } catch (const boost::system::system_error&) {
        return false;
    }
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TlsReload : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("nevlor-signal-reload-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        for (const char* name : {"first", "second", "third"})
            makeCertificate(dir, name);
        fs::copy_file(dir / "first.pem", dir / "cert.pem");
        fs::copy_file(dir / "first.key", dir / "key.pem");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Starts the server with its standard error in a file, to wait for what it says about a reload.
    std::unique_ptr<SignalServer> start()
    {
        FILE* saved = ::fdopen(::dup(STDERR_FILENO), "w");
        FILE* log = std::fopen((dir / "server.log").c_str(), "w");
        ::dup2(::fileno(log), STDERR_FILENO);
        std::unique_ptr<SignalServer> server;
        try {
            server = std::make_unique<SignalServer>(std::vector<std::string>{
                "--threads", "2", "--tls-cert", (dir / "cert.pem").string(), "--tls-key", (dir / "key.pem").string()});
        } catch (...) {}
        ::dup2(::fileno(saved), STDERR_FILENO);
        std::fclose(log);
        std::fclose(saved);
        return server;
    }

    // Waits until the server's log holds `text` `count` times.
    bool logSays(const std::string& text, int count)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            const std::string log = readAll(dir / "server.log");
            int seen = 0;
            for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
                ++seen;
            if (seen >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // between polls
        }
        return false;
    }

    void renew(const std::string& name)
    {
        fs::copy_file(dir / (name + ".pem"), dir / "cert.pem", fs::copy_options::overwrite_existing);
        fs::copy_file(dir / (name + ".key"), dir / "key.pem", fs::copy_options::overwrite_existing);
    }

    fs::path dir;
};

TEST_F(TlsReload, NewConnectionsGetTheRenewedCertificateAndOpenOnesGoOn)
{
    auto server = start();
    ASSERT_TRUE(server);
    WsClient open(server->host(), server->port(), true, {.caFile = (dir / "first.pem").string()});
    open.send(R"({"type":"hello","id":"111111111"})");
    open.send(R"({"type":"presence","ids":[]})");
    ASSERT_EQ(open.receive(), R"({"type":"presence","ids":[]})");

    renew("second");
    ::kill(server->pid(), SIGHUP);
    ASSERT_TRUE(logSays("reloaded the TLS certificate", 1));
    EXPECT_TRUE(connectsTrusting(*server, dir / "second.pem"));
    EXPECT_FALSE(connectsTrusting(*server, dir / "first.pem"));

    // The connection made before the reload still relays, both ways.
    WsClient renewed(server->host(), server->port(), true, {.caFile = (dir / "second.pem").string()});
    renewed.send(R"({"type":"hello","id":"222222222"})");
    renewed.send(R"({"type":"request","to":"111111111","name":"desk","mac":false})");
    EXPECT_EQ(open.receive(), R"({"type":"request","to":"111111111","name":"desk","mac":false,"from":"222222222"})");
    open.send(R"({"type":"reject","to":"222222222"})");
    EXPECT_EQ(renewed.receive(), R"({"type":"reject","to":"222222222","from":"111111111"})");
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(TlsReload, ABrokenRenewalKeepsTheCurrentCertificate)
{
    auto server = start();
    ASSERT_TRUE(server);
    // A key of another certificate, then a certificate file cut short: both are refused.
    fs::copy_file(dir / "third.key", dir / "key.pem", fs::copy_options::overwrite_existing);
    ::kill(server->pid(), SIGHUP);
    ASSERT_TRUE(logSays("kept the current TLS certificate", 1));
    EXPECT_TRUE(connectsTrusting(*server, dir / "first.pem"));

    fs::copy_file(dir / "first.key", dir / "key.pem", fs::copy_options::overwrite_existing);
    const std::string certificate = readAll(dir / "third.pem");
    std::ofstream(dir / "cert.pem") << certificate.substr(0, certificate.size() / 2);
    ::kill(server->pid(), SIGHUP);
    ASSERT_TRUE(logSays("kept the current TLS certificate", 2));
    EXPECT_TRUE(connectsTrusting(*server, dir / "first.pem"));

    // A good renewal after them still takes.
    renew("third");
    ::kill(server->pid(), SIGHUP);
    ASSERT_TRUE(logSays("reloaded the TLS certificate", 1));
    EXPECT_TRUE(connectsTrusting(*server, dir / "third.pem"));
    EXPECT_EQ(server->stop(), 0);
}

TEST(PlainServer, SighupDoesNotStopIt)
{
    SignalServer server;
    ::kill(server.pid(), SIGHUP);
    WsClient client(server.host(), server.port());
    client.send(R"({"type":"hello","id":"111111111"})");
    client.send(R"({"type":"presence","ids":["111111111"]})");
    EXPECT_EQ(client.receive(), R"({"type":"presence","ids":["111111111"]})");
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
} // namespace nevlor::test
