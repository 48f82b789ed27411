#include "server/source_limits.h"

#include <cstdio>

namespace nevlor::signal {

Source Source::of(const boost::asio::ip::address& address)
{
    if (address.is_v6()) {
        const auto v6 = address.to_v6();
        if (v6.is_v4_mapped())
            return of(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
        const auto bytes = v6.to_bytes();
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < 8; ++i)
            bits = bits << 8 | bytes[i];
        return {true, bits};
    }
    return {false, address.to_v4().to_uint()};
}

std::string Source::text() const
{
    if (!v6)
        return boost::asio::ip::address_v4(static_cast<std::uint32_t>(bits)).to_string();
    boost::asio::ip::address_v6::bytes_type bytes{};
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

} // namespace nevlor::signal
