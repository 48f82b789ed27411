// The PROXY protocol header (versions 1 and 2) that a TCP load balancer puts before a client's bytes, so that
// the server learns the client's address instead of the balancer's. With --proxy-protocol every connection
// must start with one; the bytes after it are the client's own (TLS or the HTTP upgrade).
//
//   v1: "PROXY TCP4 SRC DST SPORT DPORT\r\n", "PROXY TCP6 ...", or "PROXY UNKNOWN ...\r\n"; at most 107 bytes
//   v2: the 12-byte signature \r\n\r\n\0\r\nQUIT\n, version and command, family, a 16-bit length, then the
//       addresses (and TLVs, skipped)
//
// A LOCAL command (the balancer's own health check), "UNKNOWN" or a family other than TCP over IPv4 or IPv6
// carries no client address: the connection keeps the one it came from.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace nevlor::signal {

struct ProxyHeader {
    enum class State {
        more,    // the bytes so far are a header's beginning: read `need` more (exactly; never past the header)
        invalid, // not a PROXY header, or a broken one
        done,    // the header is the first `length` bytes
    };
    State state = State::more;
    std::size_t need = 0;
    std::size_t length = 0;
    std::optional<boost::asio::ip::address> source; // the client's address, when the header names one

    // Reads the header at the start of `bytes`, which hold nothing beyond it (read them as `need` says,
    // starting with `first`).
    static ProxyHeader parse(std::string_view bytes);
    // The first read: fewer bytes than the shortest header of either version.
    static constexpr std::size_t first = 15;
    static constexpr std::size_t longestV1 = 107;
    static constexpr std::size_t longestV2 = 16 + 2048;
};

} // namespace nevlor::signal
