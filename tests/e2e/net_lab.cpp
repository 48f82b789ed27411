#include "net_lab.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace nevlor::e2e {

std::string NetLab::CannotBuild()
{
    if (::geteuid() != 0)
        return "network namespaces need root (this test runs as uid " + std::to_string(::geteuid()) + ")";
    if (::access("/usr/sbin/ip", X_OK) != 0 || ::access("/usr/sbin/nft", X_OK) != 0)
        return "ip (iproute2) or nft (nftables) is not installed";
    const std::string probe = "rl" + std::to_string(::getpid()) + "probe";
    if (std::system(("/usr/sbin/ip netns add " + probe + " 2>/dev/null").c_str()) != 0)
        return "ip netns add fails here (no permission to make network namespaces)";
    const bool nat =
        std::system(("/usr/sbin/ip netns exec " + probe + " /usr/sbin/nft add table ip rlprobe 2>/dev/null").c_str()) ==
        0;
    std::system(("/usr/sbin/ip netns del " + probe).c_str());
    if (!nat)
        return "nftables does not work inside a network namespace here";
    return {};
}

bool NetLab::Run(const std::string& command)
{
    if (!_error.empty())
        return false;
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        _error = command;
        return false;
    }
    return true;
}

NetLab::NetLab(Options options)
    : _prefix("rl" + std::to_string(::getpid() % 100000) + "-")
{
    const std::string ip = "/usr/sbin/ip";
    const auto in = [&](const std::string& name) { return ip + " netns exec " + _prefix + name + " "; };
    for (const char* name : {"pub", "ra", "rb", "ha", "hb", "net"}) {
        if (!Run(ip + " netns add " + _prefix + name))
            return;
        _namespaces.push_back(_prefix + name);
        Run(ip + " -n " + _prefix + name + " link set lo up");
    }
    // Links: veth pairs, one end in each namespace. Interface names stay within 15 characters.
    const std::string tag = "rl" + std::to_string(::getpid() % 100000);
    struct Link {
        const char *a, *b, *name;
    };
    for (const Link& link : {Link{"pub", "ra", "a"}, Link{"pub", "rb", "b"}, Link{"ra", "ha", "c"},
                             Link{"rb", "hb", "d"}, Link{"pub", "net", "e"}}) {
        const std::string left = tag + link.name + "0", right = tag + link.name + "1";
        Run(ip + " link add " + left + " netns " + _prefix + link.a + " type veth peer name " + right + " netns " +
            _prefix + link.b);
        Run(ip + " -n " + _prefix + link.a + " link set " + left + " up");
        Run(ip + " -n " + _prefix + link.b + " link set " + right + " up");
    }
    const auto address = [&](const char* ns, const std::string& device, const char* cidr) {
        Run(ip + " -n " + _prefix + ns + " addr add " + cidr + " dev " + device);
    };
    address("pub", "lo", "198.18.0.1/32");
    address("pub", tag + "a0", "198.18.1.1/24");
    address("pub", tag + "b0", "198.18.2.1/24");
    address("ra", tag + "a1", "198.18.1.2/24");
    address("ra", tag + "c0", "198.19.1.1/24");
    address("rb", tag + "b1", "198.18.2.2/24");
    address("rb", tag + "d0", "198.19.2.1/24");
    address("ha", tag + "c1", "198.19.1.2/24");
    address("hb", tag + "d1", "198.19.2.2/24");
    address("pub", tag + "e0", "198.18.3.1/24");
    address("net", tag + "e1", "198.18.3.2/24");
    // The public network's way to the rest of the internet, where packets for private addresses vanish
    // without an answer. Without it, a send to the other side's private address fails at once in the public
    // namespace, and coturn closes the whole allocation whose relay socket saw that error.
    Run(ip + " -n " + _prefix + "pub route add default via 198.18.3.2");
    Run(ip + " -n " + _prefix + "ra route add default via 198.18.1.1");
    Run(ip + " -n " + _prefix + "rb route add default via 198.18.2.1");
    Run(ip + " -n " + _prefix + "ha route add default via 198.19.1.1");
    Run(ip + " -n " + _prefix + "hb route add default via 198.19.2.1");
    for (const char* ns : {"pub", "ra", "rb"})
        Run(in(ns) + "/usr/sbin/sysctl -qw net.ipv4.ip_forward=1");

    // The routers' address translation and filter.
    struct Router {
        const char* ns;
        std::string wan;
        const char* publicAddress;
        const char* host;
    };
    for (const Router& router :
         {Router{"ra", tag + "a1", "198.18.1.2", hostA}, Router{"rb", tag + "b1", "198.18.2.2", hostB}}) {
        std::string rules = "table ip rlnat {\n";
        if (options.translation == Translation::independent) {
            rules += "  chain post { type nat hook postrouting priority 100; oifname \"" + router.wan + "\" ip saddr " +
                     router.host + " snat to " + router.publicAddress + "; }\n";
            rules += "  chain pre { type nat hook prerouting priority -100; iifname \"" + router.wan + "\" ip daddr " +
                     router.publicAddress + " dnat to " + router.host + "; }\n";
        } else {
            rules += "  chain post { type nat hook postrouting priority 100; oifname \"" + router.wan +
                     "\" masquerade random; }\n";
        }
        rules += "}\n";
        if (options.blockRelay) {
            rules += "table ip rlfilter {\n  chain forward { type filter hook forward priority 0;\n";
            rules += "    ip daddr 198.18.0.1 udp dport 0-65535 drop\n";
            rules += "    ip daddr 198.18.0.1 tcp dport " + std::to_string(options.relayPort) + " drop\n  }\n}\n";
        }
        const std::string file = "/tmp/" + _prefix + router.ns + ".nft";
        std::ofstream(file) << rules;
        Run(in(router.ns) + "/usr/sbin/nft -f " + file);
        std::remove(file.c_str());
    }
}

NetLab::~NetLab()
{
    // Removing a namespace removes its links and rules with it.
    for (const auto& name : _namespaces)
        std::system(("/usr/sbin/ip netns del " + name + " >/dev/null 2>&1").c_str());
}

} // namespace nevlor::e2e
