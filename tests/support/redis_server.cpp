#include "tests/support/redis_server.h"

#include <hiredis/hiredis.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace nevlor::test {

namespace {

using Clock = std::chrono::steady_clock;

// A loopback port that was free a moment ago.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string("no free port: ") + std::strerror(errno));
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string replyText(const redisReply* reply)
{
    switch (reply->type) {
    case REDIS_REPLY_INTEGER: return std::to_string(reply->integer);
    case REDIS_REPLY_NIL: return "(nil)";
    case REDIS_REPLY_ERROR: return "(error) " + std::string(reply->str, reply->len);
    case REDIS_REPLY_ARRAY: {
        std::string out;
        for (std::size_t i = 0; i < reply->elements; ++i)
            out += (i ? " " : "") + replyText(reply->element[i]);
        return out;
    }
    default: return std::string(reply->str, reply->len);
    }
}

} // namespace

RedisServer::RedisServer(Options options)
    : _options(std::move(options))
{
    char pattern[] = "/tmp/nevlor-redis-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    _dir = pattern;
    if (!_options.password.empty())
        std::ofstream(_dir / "password") << _options.password << "\n";
    if (_options.tls) {
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            (_dir / "key.pem").string() + " -out " + caFile() + " 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("openssl could not make a certificate");
    }
    // A port free a moment ago may be taken by another test before redis-server binds it: then it exits at once,
    // and new ports are tried. (A restart later keeps the ports it got.)
    for (int attempt = 1;; ++attempt) {
        _port = freePort();
        if (_options.tls)
            _tlsPort = freePort();
        try {
            start();
            return;
        } catch (const std::runtime_error&) {
            if (attempt == 5)
                throw;
        }
    }
}

RedisServer::~RedisServer()
{
    resume();
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(_dir, ignored);
}

std::string RedisServer::url() const { return "redis://127.0.0.1:" + std::to_string(_port); }
std::string RedisServer::unixUrl() const { return "unix://" + (_dir / "redis.sock").string(); }
std::string RedisServer::tlsUrl() const { return "rediss://127.0.0.1:" + std::to_string(_tlsPort); }

void RedisServer::start()
{
    if (_pid > 0)
        return;
    // Through setpriv, which asks the kernel to send it SIGTERM when the test process ends (by a crash too).
    std::vector<std::string> arguments{"setpriv",
                                       "--pdeathsig",
                                       "TERM",
                                       "--",
                                       "redis-server",
                                       "--port",
                                       std::to_string(_port),
                                       "--bind",
                                       "127.0.0.1",
                                       "--save",
                                       "",
                                       "--appendonly",
                                       _options.persistent ? "yes" : "no",
                                       "--appendfsync",
                                       "always",
                                       "--dir",
                                       _dir.string(),
                                       "--unixsocket",
                                       (_dir / "redis.sock").string(),
                                       "--unixsocketperm",
                                       "700",
                                       "--loglevel",
                                       "warning"};
    if (!_options.password.empty())
        arguments.insert(arguments.end(), {"--requirepass", _options.password});
    if (_options.tls)
        arguments.insert(arguments.end(),
                         {"--tls-port", std::to_string(_tlsPort), "--tls-cert-file", caFile(), "--tls-key-file",
                          (_dir / "key.pem").string(), "--tls-ca-cert-file", caFile(), "--tls-auth-clients", "no"});
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Its start-up banner and warnings go to a file in its folder, not into the test's output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string logFile = (_dir / "redis.log").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "setpriv", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error(std::string("cannot start redis-server: ") + std::strerror(failed));
    _pid = pid;

    // Ready once it answers (a refused AUTH counts: it is up).
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        redisContext* context = redisConnect("127.0.0.1", _port);
        const bool up = context && !context->err;
        redisFree(context);
        if (up)
            return;
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            throw std::runtime_error("redis-server exited at start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // between connection attempts
    }
    stop();
    throw std::runtime_error("redis-server did not start listening");
}

void RedisServer::stop()
{
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGKILL); // nothing to save: the data may go
    int status = 0;
    ::waitpid(_pid, &status, 0);
    _pid = -1;
}

void RedisServer::pause()
{
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGSTOP);
    // The signal takes effect when the process next runs, which on a busy machine may be after a command has
    // already reached it: wait until the kernel says it is stopped.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T')
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // between looks
    }
}

void RedisServer::resume()
{
    if (_pid > 0)
        ::kill(_pid, SIGCONT);
}

std::string RedisServer::command(const std::vector<std::string>& arguments)
{
    redisContext* context = redisConnect("127.0.0.1", _port);
    if (!context || context->err) {
        redisFree(context);
        return "(error) cannot connect";
    }
    auto run = [context](const std::vector<std::string>& words) {
        std::vector<const char*> pointers;
        std::vector<std::size_t> lengths;
        for (const auto& word : words) {
            pointers.push_back(word.data());
            lengths.push_back(word.size());
        }
        auto* reply =
            static_cast<redisReply*>(redisCommandArgv(context, int(words.size()), pointers.data(), lengths.data()));
        std::string text = reply ? replyText(reply) : "(error) no reply";
        freeReplyObject(reply);
        return text;
    };
    if (!_options.password.empty())
        run({"AUTH", _options.password});
    const std::string text = run(arguments);
    redisFree(context);
    return text;
}

} // namespace nevlor::test
