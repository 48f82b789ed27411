// One client process of the signalling load benchmark (driven by bench/signal_load/run.py).
//
// It opens idle connections and relay pairs to a signalling server, spreading them over several source
// addresses, greets each with its own number, then obeys commands on standard input. With --receivers the
// second end of every pair connects to that server instead (another node of the same number space), so that
// every message crosses from one node to the other.
//   run RATE SECONDS   each pair's first end sends to the second, RATE messages per second in all;
//                      prints "result SENT RECEIVED CLOSED MAX_NS US:COUNT..." (latency histogram in µs)
//   quit
#include <utility> // before Asio: its 1.74 headers use std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Stats {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t closed = 0;
    std::uint64_t late = 0; // arrived after their own run had ended
    std::int64_t maxNs = 0;
    std::vector<std::uint64_t> histogram = std::vector<std::uint64_t>(1'000'001); // µs; last: a second or more
    std::vector<bool> seen;
    int run = 0;
    void record(int messageRun, std::uint64_t sequence, std::int64_t ns)
    {
        if (messageRun != run || sequence >= seen.size() || seen[sequence]) {
            ++late;
            return;
        }
        seen[sequence] = true;
        ++received;
        maxNs = std::max(maxNs, ns);
        histogram[std::size_t(std::clamp<std::int64_t>(ns / 1000, 0, 1'000'000))]++;
    }
};

std::string numberText(std::uint32_t n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%09u", n);
    return text;
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(asio::io_context& io, Stats& stats)
        : _ws(io)
        , _stats(stats)
    {}

    void open(const tcp::endpoint& server, const asio::ip::address& source, std::uint32_t number,
              std::function<void(bool)> done)
    {
        _number = number;
        auto& socket = _ws.next_layer();
        beast::error_code ec;
        socket.open(tcp::v4(), ec);
        if (!ec)
            socket.bind({source, 0}, ec);
        if (ec)
            return done(false);
        socket.async_connect(server, [self = shared_from_this(), server, done](beast::error_code ec) {
            if (ec)
                return done(false);
            self->_ws.next_layer().set_option(tcp::no_delay(true));
            self->_ws.async_handshake(server.address().to_string() + ":" + std::to_string(server.port()), "/",
                                      [self, done](beast::error_code ec) {
                                          if (ec)
                                              return done(false);
                                          self->send(R"({"type":"hello","id":")" + numberText(self->_number) + "\"}");
                                          self->read();
                                          done(true);
                                      });
        });
    }

    void send(std::string text)
    {
        _out.push_back(std::move(text));
        if (_out.size() == 1)
            write();
    }

    std::uint32_t number() const { return _number; }
    std::function<void()> onMessage; // warm-up hook

private:
    void write()
    {
        _ws.async_write(asio::buffer(_out.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec)
                return;
            self->_out.pop_front();
            if (!self->_out.empty())
                self->write();
        });
    }

    void read()
    {
        _ws.async_read(_in, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                ++self->_stats.closed;
                return;
            }
            const auto now = Clock::now().time_since_epoch().count();
            const std::string_view text(static_cast<const char*>(self->_in.cdata().data()), self->_in.size());
            // {"type":"load","to":"…","r":RUN,"s":SEQUENCE,"t":SENT_AT,"from":"…"}
            auto member = [&](const char* key) -> std::int64_t {
                const auto at = text.find(key);
                std::int64_t value = -1;
                if (at != std::string_view::npos)
                    std::from_chars(text.data() + at + std::strlen(key), text.data() + text.size(), value);
                return value;
            };
            if (const auto sentAt = member("\"t\":"); sentAt > 0)
                self->_stats.record(int(member("\"r\":")), std::uint64_t(member("\"s\":")), now - sentAt);
            self->_in.consume(self->_in.size());
            if (self->onMessage)
                self->onMessage();
            self->read();
        });
    }

    websocket::stream<tcp::socket> _ws;
    beast::flat_buffer _in;
    std::deque<std::string> _out;
    std::uint32_t _number = 0;
    Stats& _stats;
};

tcp::endpoint parseEndpoint(const std::string& value)
{
    const auto colon = value.rfind(':');
    return {asio::ip::make_address(value.substr(0, colon)),
            static_cast<unsigned short>(std::stoi(value.substr(colon + 1)))};
}

struct Args {
    tcp::endpoint server;
    std::optional<tcp::endpoint> receivers; // the second ends of the pairs, if not on `server`
    std::vector<asio::ip::address> sources;
    int idle = 0;
    int pairs = 0;
    std::uint32_t base = 100'000'000;
    int inFlight = 256; // connection attempts at once
};

Args parse(int argc, char** argv)
{
    Args args;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--server") {
            args.server = parseEndpoint(value);
        } else if (key == "--receivers") {
            args.receivers = parseEndpoint(value);
        } else if (key == "--sources") {
            std::size_t from = 0;
            while (from <= value.size()) {
                const auto comma = std::min(value.find(',', from), value.size());
                args.sources.push_back(asio::ip::make_address(value.substr(from, comma - from)));
                from = comma + 1;
            }
        } else if (key == "--idle") {
            args.idle = std::stoi(value);
        } else if (key == "--pairs") {
            args.pairs = std::stoi(value);
        } else if (key == "--base") {
            args.base = std::uint32_t(std::stoul(value));
        }
    }
    if (args.sources.empty())
        args.sources.push_back(asio::ip::make_address("127.0.0.1"));
    return args;
}

} // namespace

int main(int argc, char** argv)
{
    const Args args = parse(argc, argv);
    asio::io_context io(1);
    Stats stats;
    std::vector<std::shared_ptr<Connection>> connections;
    const int total = args.idle + 2 * args.pairs;
    connections.reserve(std::size_t(total));
    for (int i = 0; i < total; ++i)
        connections.push_back(std::make_shared<Connection>(io, stats));

    // Open everything, a bounded number of attempts at a time.
    int next = 0, opened = 0, failed = 0;
    std::function<void()> openNext = [&] {
        if (next >= total)
            return;
        const int i = next++;
        const auto& source = args.sources[std::size_t(i) % args.sources.size()];
        // Pairs are the last 2 * pairs connections, sender first: receivers have odd offsets among them.
        const bool receiver = i >= args.idle && (i - args.idle) % 2 == 1;
        connections[std::size_t(i)]->open(receiver && args.receivers ? *args.receivers : args.server, source,
                                          args.base + std::uint32_t(i), [&](bool ok) {
                                              ok ? ++opened : ++failed;
                                              openNext();
                                          });
    };
    for (int i = 0; i < args.inFlight; ++i)
        openNext();
    while (opened + failed < total && io.run_one() > 0) {}

    // Pairs are the last 2 * pairs connections: the first of each sends to the second.
    auto sender = [&](int pair) { return connections[std::size_t(args.idle + 2 * pair)]; };
    auto receiver = [&](int pair) { return connections[std::size_t(args.idle + 2 * pair + 1)]; };

    // Warm up: one message through each pair proves both ends are greeted (and, across nodes, that the
    // receiver's node has registered it). Pairs that got theirs are not sent to again.
    int warm = 0;
    std::vector<bool> warmed(std::size_t(args.pairs), false);
    for (int p = 0; p < args.pairs; ++p)
        receiver(p)->onMessage = [&warm, &warmed, p] {
            if (!warmed[std::size_t(p)]) {
                warmed[std::size_t(p)] = true;
                ++warm;
            }
        };
    const auto warmDeadline = Clock::now() + std::chrono::seconds(30);
    while (warm < args.pairs && Clock::now() < warmDeadline) {
        for (int p = 0; p < args.pairs; ++p)
            if (!warmed[std::size_t(p)])
                sender(p)->send(R"({"type":"warm","to":")" + numberText(receiver(p)->number()) + "\"}");
        const auto roundEnd = Clock::now() + std::chrono::milliseconds(500);
        while (warm < args.pairs && Clock::now() < roundEnd)
            io.run_one_for(std::chrono::milliseconds(10));
    }
    // Stragglers of the warm-up (a second message to a pair) arrive before the first run starts.
    const auto settle = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < settle)
        io.run_one_for(std::chrono::milliseconds(10));
    for (int p = 0; p < args.pairs; ++p)
        receiver(p)->onMessage = nullptr;
    std::printf("ready %d %d %d\n", opened, failed, warm >= args.pairs ? 1 : 0);
    std::fflush(stdout);

    std::string command;
    while (std::getline(std::cin, command)) {
        if (command.rfind("run ", 0) != 0)
            break;
        double rate = 0, seconds = 0;
        std::sscanf(command.c_str(), "run %lf %lf", &rate, &seconds);
        const int run = stats.run + 1;
        stats = Stats{};
        stats.run = run;
        stats.seen.assign(std::size_t(rate * seconds) + 16, false);
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        asio::steady_timer tick(io);
        int pair = 0;
        std::function<void(beast::error_code)> onTick = [&](beast::error_code ec) {
            if (ec)
                return;
            const auto now = Clock::now();
            const double elapsed = std::chrono::duration<double>(std::min(now, end) - start).count();
            const auto due = static_cast<std::uint64_t>(rate * elapsed);
            while (stats.sent < due && stats.sent < stats.seen.size() && args.pairs > 0) {
                const auto t = Clock::now().time_since_epoch().count();
                sender(pair)->send(R"({"type":"load","to":")" + numberText(receiver(pair)->number()) + R"(","r":)" +
                                   std::to_string(stats.run) + R"(,"s":)" + std::to_string(stats.sent) + R"(,"t":)" +
                                   std::to_string(t) + "}");
                ++stats.sent;
                pair = (pair + 1) % args.pairs;
            }
            if (now < end) {
                tick.expires_after(std::chrono::microseconds(500));
                tick.async_wait(onTick);
            }
        };
        onTick({});
        // Run until the last send, then let the stragglers arrive (at most two seconds).
        const auto drainEnd = end + std::chrono::seconds(2);
        const auto target = static_cast<std::uint64_t>(rate * seconds);
        while (Clock::now() < drainEnd && (Clock::now() < end || stats.sent < target || stats.received < stats.sent))
            io.run_one_for(std::chrono::milliseconds(5));
        tick.cancel();
        io.poll();

        if (std::getenv("SIGNAL_LOAD_DEBUG"))
            for (std::size_t i = 0; i < stats.sent; ++i)
                if (!stats.seen[i])
                    std::fprintf(stderr, "missing %zu of %llu\n", i, (unsigned long long)stats.sent);
        std::string line = "result " + std::to_string(stats.sent) + " " + std::to_string(stats.received) + " " +
                           std::to_string(stats.closed) + " " + std::to_string(stats.maxNs);
        for (std::size_t us = 0; us < stats.histogram.size(); ++us)
            if (stats.histogram[us])
                line += " " + std::to_string(us) + ":" + std::to_string(stats.histogram[us]);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    return 0;
}
