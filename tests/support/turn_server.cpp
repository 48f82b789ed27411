#include "tests/support/turn_server.h"
#include "tests/support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace nevlor::test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* binaryPath = "/usr/bin/turnserver";

// A port that is free for TCP and UDP on `address` right now.
int freePort(const std::string& address)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
        const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
        socklen_t length = sizeof where;
        if (::bind(tcp, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            ::getsockname(tcp, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
            ::close(tcp);
            continue;
        }
        const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        const bool udpFree = ::bind(udp, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
        ::close(udp);
        ::close(tcp);
        if (udpFree)
            return ntohs(where.sin_port);
    }
    throw std::runtime_error("no free port for the TURN server");
}

bool accepts(const TurnServer::Options& options, int port)
{
    const std::string& address = options.listenAddress;
    if (!options.wrapper.empty()) {
        // Asked from inside the server's network namespace.
        std::string command;
        for (const auto& word : options.wrapper)
            command += word + " ";
        command += "bash -c 'exec 3<>/dev/tcp/" + address + "/" + std::to_string(port) + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    ::close(s);
    return ok;
}

std::string randomText(std::size_t length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out += alphabet[device() % (sizeof alphabet - 1)];
    return out;
}

} // namespace

bool TurnServer::available() { return ::access(binaryPath, X_OK) == 0; }

TurnServer::TurnServer()
    : TurnServer(Options{})
{}

TurnServer::TurnServer(Options options)
    : _options(std::move(options))
{
    if (!available())
        throw std::runtime_error(std::string(binaryPath) + " is not installed (Debian's coturn)");
    _dir = (std::filesystem::temp_directory_path() / ("nevlor-turn-" + randomText(10))).string();
    std::filesystem::create_directories(_dir);
    _secret = randomText(24);
    std::ofstream(secretFile()) << _secret << "\n";
    // Inside a network namespace of its own the standard port is free.
    _port = _options.wrapper.empty() ? freePort(_options.listenAddress) : 3478;
    std::random_device device;
    const int minPort = 40000 + int(device() % 20000);
    const std::string config = _dir + "/turnserver.conf";
    {
        std::ofstream out(config);
        out << "listening-ip=" << _options.listenAddress << "\n"
            << "listening-port=" << _port << "\n"
            << "relay-ip=" << _options.relayAddress << "\n"
            << "min-port=" << minPort << "\nmax-port=" << minPort + 200 << "\n"
            << "use-auth-secret\nstatic-auth-secret=" << _secret << "\n"
            << "realm=nevlor.test\nfingerprint\nno-tls\nno-dtls\nno-cli\nno-software-attribute\n"
            << "relay-threads=1\nno-stdout-log\nsimple-log\n"
            << "log-file=" << _dir << "/turn.log\npidfile=" << _dir << "/turn.pid\n"
            << "userdb=" << _dir << "/turndb\n"
            << (_options.allowLoopbackPeers ? "allow-loopback-peers\n" : "");
    }
    // Through setpriv, which asks the kernel to send it SIGTERM when the test process ends (by a crash too).
    std::vector<std::string> arguments = {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--"};
    arguments.insert(arguments.end(), _options.wrapper.begin(), _options.wrapper.end());
    arguments.insert(arguments.end(), {binaryPath, "-c", config});
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::filesystem::remove_all(_dir);
        throw std::runtime_error(std::string("cannot start turnserver: ") + std::strerror(spawned));
    }
    _pid = pid;
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (!accepts(_options, _port)) {
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid || Clock::now() > deadline) {
            _pid = ::waitpid(_pid, &status, WNOHANG) == 0 ? _pid : -1;
            stop();
            throw std::runtime_error("turnserver did not start listening on port " + std::to_string(_port));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // between polls
    }
}

TurnServer::~TurnServer()
{
    stop();
    if (!_dir.empty())
        std::filesystem::remove_all(_dir);
}

std::string TurnServer::url(const std::string& transport) const
{
    return "turn:" + _options.listenAddress + ":" + std::to_string(_port) + "?transport=" + transport;
}

std::string TurnServer::username(const std::string& name) const
{
    const auto expiry =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
        3600;
    return std::to_string(expiry) + ":" + name;
}

std::string TurnServer::credential(const std::string& username) const
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), _secret.data(), int(_secret.size()), reinterpret_cast<const unsigned char*>(username.data()),
         username.size(), digest, &length);
    std::string out(4 * ((length + 2) / 3), '\0');
    out.resize(std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, int(length))));
    return out;
}

void TurnServer::stop()
{
    if (_pid <= 0)
        return;
    endChild(_pid, std::chrono::seconds(5));
    _pid = -1;
}

} // namespace nevlor::test
