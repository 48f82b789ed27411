// The PROXY protocol header a load balancer sends before the client's bytes, fed the way the server reads
// it: in the pieces the parser asks for. Nothing crashes or trips a sanitizer, the parser never asks for a
// byte past the header or past the longest header, and a header it accepts parses the same when given whole.
#include "server/proxy_header.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using nevlor::signal::ProxyHeader;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "PROXY header rule broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t have = std::min(size, ProxyHeader::first);
    for (;;) {
        const ProxyHeader header = ProxyHeader::parse(input.substr(0, have));
        if (header.state == ProxyHeader::State::invalid)
            return 0;
        if (header.state == ProxyHeader::State::done) {
            if (header.length != have)
                fail("a header that is not all the bytes read");
            const ProxyHeader again = ProxyHeader::parse(input.substr(0, header.length));
            if (again.state != ProxyHeader::State::done || again.source != header.source)
                fail("the same header parses differently");
            return 0;
        }
        if (header.need == 0)
            fail("more bytes asked for, but none");
        if (have + header.need > std::max(ProxyHeader::longestV1, ProxyHeader::longestV2))
            fail("asks past the longest header");
        if (have + header.need > size)
            return 0; // the input ends here: the connection would wait, then time out
        have += header.need;
    }
}
