// Real networks for a test, built with network namespaces and removed again: two private networks, each behind
// a router that translates addresses with nftables, and a "public" network between the routers where the
// servers listen. Addresses come from 198.18.0.0/15 only, names start with "rl" and this process's id.
//
//   host A 198.19.1.2 -- 198.19.1.1 router A 198.18.1.2 -- 198.18.1.1 public 198.18.2.1 -- 198.18.2.2 router B
//   198.19.2.1 -- 198.19.2.2 host B; the servers on the public side listen on 198.18.0.1. The public network's
//   default route leads to "the rest of the internet" (198.18.3.2, a namespace that forwards nothing), so that
//   packets for private addresses vanish there as they do on the internet.
//
// The routers' translation is one of:
//  - independent: every connection of the host leaves with the same public port whatever its destination, and
//    whatever arrives at that port goes to the host (a 1:1 source and destination translation of the address);
//  - perDestination: every new destination gets a new random port, and nothing unasked comes in
//    (masquerade with random ports), so two such hosts meet only through a relay.
// `blockRelay` also drops everything the hosts send to the public server's UDP ports and to `relayPort` over TCP.
#pragma once

#include <string>
#include <vector>

namespace nevlor::e2e {

class NetLab {
public:
    enum class Translation { independent, perDestination };
    struct Options {
        Translation translation = Translation::independent;
        bool blockRelay = false;
        int relayPort = 3478;
    };

    // Why namespaces cannot be made here (not root, no ip or nft), or empty when they can.
    static std::string CannotBuild();

    explicit NetLab(Options options);
    ~NetLab();
    NetLab(const NetLab&) = delete;
    NetLab& operator=(const NetLab&) = delete;

    // False, with the failing command in Error(), when a step of building the networks failed.
    bool Ok() const { return _error.empty(); }
    const std::string& Error() const { return _error; }

    // {"/usr/sbin/ip", "netns", "exec", NAME}: runs a program in one of the namespaces.
    std::vector<std::string> InPublic() const { return Exec(_prefix + "pub"); }
    std::vector<std::string> InHostA() const { return Exec(_prefix + "ha"); }
    std::vector<std::string> InHostB() const { return Exec(_prefix + "hb"); }

    static constexpr const char* publicServer = "198.18.0.1";
    static constexpr const char* hostA = "198.19.1.2";
    static constexpr const char* hostB = "198.19.2.2";

private:
    static std::vector<std::string> Exec(const std::string& name) { return {"/usr/sbin/ip", "netns", "exec", name}; }
    bool Run(const std::string& command);

    std::string _prefix;
    std::vector<std::string> _namespaces;
    std::string _error;
};

} // namespace nevlor::e2e
