#include "tests/support/signal_server.h"
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace nevlor::test {

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the server may start slowly under sanitizers on a loaded machine.
constexpr auto startDeadline = std::chrono::seconds(30);
constexpr auto stopDeadline = std::chrono::seconds(10);

// Reads one line from `fd` before `deadline`; gives what was read so far if the pipe closes or time runs out.
std::string readLine(int fd, Clock::time_point deadline, bool& complete)
{
    std::string line;
    complete = false;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return line;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return line;
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return line;
        if (c == '\n') {
            complete = true;
            return line;
        }
        line += c;
    }
}

} // namespace

std::string SignalServer::binary() { return NEVLOR_SIGNAL_BINARY; }

SignalServer::SignalServer(std::vector<std::string> extraArguments, std::string logFile)
    : SignalServer(std::move(extraArguments), std::move(logFile), {}, "127.0.0.1")
{}

SignalServer::SignalServer(std::vector<std::string> extraArguments, std::string logFile,
                           std::vector<std::string> wrapper, std::string host)
    : _host(std::move(host))
{
    for (const auto& argument : extraArguments)
        if (argument == "--tls-cert")
            _secure = true;

    // Through setpriv, which asks the kernel to send the server SIGTERM when the test process ends: a test
    // process that crashes runs no destructor, and a server left running keeps the test's standard error
    // open, so that ctest waits for it.
    std::vector<std::string> arguments = {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--"};
    arguments.insert(arguments.end(), wrapper.begin(), wrapper.end());
    arguments.push_back(binary());
    bool threads = false, listen = false;
    for (const auto& argument : extraArguments) {
        threads = threads || argument == "--threads";
        listen = listen || argument == "--listen";
    }
    if (!listen)
        arguments.insert(arguments.end(), {"--listen", _host + ":0"});
    if (!threads)
        arguments.insert(arguments.end(), {"--threads", "1"});
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (!logFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + binary() + ": " + std::strerror(spawned));
    }
    _pid = pid;
    _stdout = fds[0];

    bool complete = false;
    const std::string line = readLine(_stdout, Clock::now() + startDeadline, complete);
    const std::string prefix = "listening on " + _host + ":";
    if (complete && line.rfind(prefix, 0) == 0)
        _port = std::atoi(line.c_str() + prefix.size());
    if (_port <= 0) {
        stop();
        throw std::runtime_error("nevlor-signal did not report its port (got \"" + line + "\")");
    }
}

SignalServer::~SignalServer() { stop(); }

std::string SignalServer::url() const
{
    return std::string(_secure ? "wss" : "ws") + "://" + _host + ":" + std::to_string(_port);
}

int SignalServer::stop()
{
    if (_pid > 0) {
        _status = endChild(_pid, stopDeadline);
        _pid = -1;
    }
    if (_stdout >= 0) {
        ::close(_stdout);
        _stdout = -1;
    }
    return _status;
}

} // namespace nevlor::test
