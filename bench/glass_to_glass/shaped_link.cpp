#include "shaped_link.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace nevlor::bench {
namespace {

std::string bytesPerSecond(int kbps) { return std::to_string(std::max(1, kbps) * 1000 / 8); }

// Waits for a file that a daemon makes once it is ready (its socket or its pid file).
bool waitForFile(const std::string& path)
{
    for (int i = 0; i < 200; ++i) {
        if (::access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

bool ShapedLink::run(const std::string& command)
{
    if (!_error.empty())
        return false;
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        _error = command;
        return false;
    }
    return true;
}

ShapedLink::ShapedLink(int kbps, int rttMs, int queueMs)
    : _prefix("g2g" + std::to_string(::getpid() % 100000))
    , _queueMs(queueMs)
{
    if (::geteuid() != 0) {
        _error = "a shaped link needs root (network namespaces and taps)";
        return;
    }
    const std::string ip = "/usr/sbin/ip";
    const std::string dir = "/tmp/" + _prefix;
    if (!run("mkdir -p " + dir))
        return;
    for (const char* side : {"a", "b"}) {
        const std::string ns = _prefix + side, tap = _prefix + "t" + side;
        if (!run(ip + " netns add " + ns))
            return;
        _namespaces.push_back(ns);
        run(ip + " -n " + ns + " link set lo up");
        // The switch makes its tap inside the namespace it runs in.
        const std::string pid = dir + "/switch-" + side + ".pid";
        if (!run(ip + " netns exec " + ns + " vde_switch -s " + dir + "/" + side + ".sw -t " + tap + " -d -p " + pid))
            return;
        _pidFiles.push_back(pid);
        if (!waitForFile(pid)) {
            _error = "vde_switch did not start";
            return;
        }
        run(ip + " -n " + ns + " addr add " + (side[0] == 'a' ? addressA : addressB) + std::string("/24 dev ") + tap);
        run(ip + " -n " + ns + " link set " + tap + " up");
    }
    const std::string pid = dir + "/wirefilter.pid";
    const int bytes = std::max(3000, kbps * 1000 / 8 * queueMs / 1000);
    run("wirefilter -v " + dir + "/a.sw:" + dir + "/b.sw -d " + std::to_string(rttMs / 2) + " -b " +
        bytesPerSecond(kbps) + " -c " + std::to_string(bytes) + " -M " + dir + "/wirefilter.mgmt --daemon -p " + pid);
    _pidFiles.push_back(pid);
    if (_error.empty() && !waitForFile(dir + "/wirefilter.mgmt"))
        _error = "wirefilter did not start";
}

ShapedLink::~ShapedLink()
{
    for (const std::string& file : _pidFiles) {
        std::ifstream in(file);
        int pid = 0;
        if (in >> pid && pid > 0)
            ::kill(pid, SIGTERM);
    }
    for (const std::string& ns : _namespaces)
        std::system(("/usr/sbin/ip netns del " + ns + " >/dev/null 2>&1").c_str());
    std::system(("rm -rf /tmp/" + _prefix).c_str());
}

bool ShapedLink::setKbps(int kbps)
{
    const int bytes = std::max(3000, kbps * 1000 / 8 * _queueMs / 1000);
    return console({"bandwidth " + bytesPerSecond(kbps), "chanbufsize " + std::to_string(bytes)});
}

bool ShapedLink::setLoss(double percent, int burst)
{
    char loss[32];
    std::snprintf(loss, sizeof loss, "loss %.2f", std::clamp(percent, 0.0, 100.0));
    return console({loss, "lostburst " + std::to_string(std::max(0, burst))});
}

bool ShapedLink::console(const std::vector<std::string>& commands)
{
    const std::string path = "/tmp/" + _prefix + "/wirefilter.mgmt";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The console takes one command per read: each is sent once the one before is answered with a
    // line "1000 Success" (after a greeting that ends in the same prompt).
    std::string replies;
    std::size_t successes = 0;
    auto count = [&] {
        std::size_t found = 0;
        for (auto at = replies.find("1000 Success"); at != std::string::npos; at = replies.find("1000 Success", at + 1))
            ++found;
        return found;
    };
    for (std::size_t sent = 0; ok && sent < commands.size(); ++sent) {
        const std::string line = commands[sent] + "\n";
        ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
        for (int i = 0; ok && i < 100 && successes <= sent; ++i) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 20) > 0) {
                char buffer[512];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                replies.append(buffer, std::size_t(n));
            }
            successes = count();
        }
        ok = ok && successes > sent;
    }
    ::close(fd);
    return ok && successes >= commands.size();
}

} // namespace nevlor::bench
