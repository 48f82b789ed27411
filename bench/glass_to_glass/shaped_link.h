// A shaped network path for the benchmark: two network namespaces, each with a VDE switch whose tap
// holds its address (198.18.0.1 and 198.18.0.2), joined by wirefilter, which limits the bandwidth,
// adds the delay and drops what overflows its queue, as a home uplink does. Made by the constructor,
// removed by the destructor; the bandwidth can be changed while it runs.
#pragma once

#include <string>
#include <vector>

namespace nevlor::bench {

class ShapedLink {
public:
    // `kbps` in each direction, `rttMs` the round trip (half of it each way); the queue holds
    // `queueMs` of the bandwidth. Needs root, ip, vde_switch and wirefilter.
    ShapedLink(int kbps, int rttMs, int queueMs = 200);
    ~ShapedLink();
    ShapedLink(const ShapedLink&) = delete;
    ShapedLink& operator=(const ShapedLink&) = delete;

    // Empty when the path is up, else the step that failed.
    const std::string& error() const { return _error; }

    // A prefix that runs a program in one namespace: {"/usr/sbin/ip", "netns", "exec", NAME}.
    std::vector<std::string> inA() const { return {"/usr/sbin/ip", "netns", "exec", _prefix + "a"}; }
    std::vector<std::string> inB() const { return {"/usr/sbin/ip", "netns", "exec", _prefix + "b"}; }
    static constexpr const char* addressA = "198.18.0.1";
    static constexpr const char* addressB = "198.18.0.2";

    // Sets the bandwidth of both directions (wirefilter's management console).
    bool setKbps(int kbps);
    // Random loss of `percent` of the packets in both directions, in bursts of `burst` on average
    // (wirefilter's Gilbert model; 0 for single losses).
    bool setLoss(double percent, int burst = 0);

private:
    bool run(const std::string& command);
    // Sends lines to wirefilter's management console; true once each answered "1000 Success".
    bool console(const std::vector<std::string>& commands);
    std::string _prefix;
    std::string _error;
    std::vector<std::string> _namespaces;
    std::vector<std::string> _pidFiles;
    int _queueMs = 200;
};

} // namespace nevlor::bench
