#include "server/proxy_header.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <charconv>
#include <string>

namespace nevlor::signal {

namespace {

constexpr std::string_view v1Head = "PROXY ";
constexpr std::string_view v2Signature{"\r\n\r\n\0\r\nQUIT\n", 12};

ProxyHeader more(std::size_t need) { return {ProxyHeader::State::more, need, 0, std::nullopt}; }
ProxyHeader invalid() { return {ProxyHeader::State::invalid, 0, 0, std::nullopt}; }
ProxyHeader done(std::size_t length, std::optional<boost::asio::ip::address> source = std::nullopt)
{
    return {ProxyHeader::State::done, 0, length, source};
}

bool isPort(std::string_view text)
{
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && value <= 65535 &&
           (text.size() == 1 || text.front() != '0');
}

// "TCP4 SRC DST SPORT DPORT" (the line without "PROXY " and CRLF).
ProxyHeader parseV1(std::string_view line, std::size_t length)
{
    if (line.starts_with("UNKNOWN"))
        return done(length);
    std::string_view fields[5];
    for (std::size_t i = 0; i < 5; ++i) {
        const auto space = line.find(' ');
        if ((space == std::string_view::npos) != (i == 4))
            return invalid();
        fields[i] = line.substr(0, space);
        line = i == 4 ? std::string_view() : line.substr(space + 1);
    }
    const bool v4 = fields[0] == "TCP4";
    if (!v4 && fields[0] != "TCP6")
        return invalid();
    boost::system::error_code ec, ec2;
    const auto source = boost::asio::ip::make_address(std::string(fields[1]), ec);
    const auto destination = boost::asio::ip::make_address(std::string(fields[2]), ec2);
    if (ec || ec2 || source.is_v4() != v4 || destination.is_v4() != v4 || !isPort(fields[3]) || !isPort(fields[4]))
        return invalid();
    return done(length, source);
}

ProxyHeader parseV2(std::string_view bytes)
{
    if (bytes.size() < 16)
        return more(16 - bytes.size());
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (byte(12) >> 4 != 2)
        return invalid();
    const unsigned command = byte(12) & 15;
    if (command > 1)
        return invalid();
    const std::size_t body = std::size_t(byte(14)) << 8 | byte(15);
    if (16 + body > ProxyHeader::longestV2)
        return invalid();
    if (bytes.size() < 16 + body)
        return more(16 + body - bytes.size());
    if (command == 0)
        return done(16 + body); // LOCAL: the balancer's own connection
    const unsigned family = byte(13);
    if (family == 0x11) { // TCP over IPv4: source, destination, their ports
        if (body < 12)
            return invalid();
        const boost::asio::ip::address_v4::bytes_type address{byte(16), byte(17), byte(18), byte(19)};
        return done(16 + body, boost::asio::ip::address_v4(address));
    }
    if (family == 0x21) { // TCP over IPv6
        if (body < 36)
            return invalid();
        boost::asio::ip::address_v6::bytes_type address{};
        for (std::size_t i = 0; i < 16; ++i)
            address[i] = byte(16 + i);
        return done(16 + body, boost::asio::ip::address_v6(address));
    }
    return done(16 + body); // UDP, unix sockets or unspecified: no client address to use
}

} // namespace

ProxyHeader ProxyHeader::parse(std::string_view bytes)
{
    if (bytes.size() < first)
        return more(first - bytes.size());
    if (bytes.starts_with(v2Signature))
        return parseV2(bytes);
    if (!bytes.starts_with(v1Head))
        return invalid();
    const auto end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
        if (bytes.size() >= longestV1 || bytes.find('\n') != std::string_view::npos)
            return invalid();
        return more(1); // a v1 line ends where its CRLF is: one byte at a time, so nothing past it is read
    }
    if (end + 2 != bytes.size())
        return invalid();
    return parseV1(bytes.substr(v1Head.size(), end - v1Head.size()), end + 2);
}

} // namespace nevlor::signal
