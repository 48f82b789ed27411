// nevlor-signal: the signalling server that Nevlor installations meet through.
#include "server/config_file.h"
#include "server/redis_bindings.h"
#include "server/redis_link.h"
#include "server/redis_number_space.h"
#include "server/server.h"
#include "server/sqlite_bindings.h"
#include "server/tls_context.h"

#include <boost/program_options.hpp>

#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

namespace asio = boost::asio;
namespace po = boost::program_options;
using nevlor::signal::BadValue;
using nevlor::signal::Bindings;
using nevlor::signal::NumberSpaceOptions;
using nevlor::signal::OptionOrigins;
using nevlor::signal::RedisLink;
using nevlor::signal::RedisNumberSpace;
using nevlor::signal::RedisOptions;
using nevlor::signal::Server;
using nevlor::signal::ServerOptions;

namespace {

// The exit status of --unbind: removed, nothing to remove, or it could not be done (2 stays a refused option).
// --reports exits with 0 once listed, or with 3 when they cannot be read.
constexpr int unbindDone = 0;
constexpr int unbindNotBound = 1;
constexpr int unbindFailed = 3;

// "HOST:PORT", "[v6]:PORT" or ":PORT"; throws BadValue on anything else.
asio::ip::tcp::endpoint parseListen(const std::string& text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        throw BadValue("listen", "--listen wants HOST:PORT, got \"" + text + "\"");
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty())
        host = "0.0.0.0";
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(port, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (port.empty() || used != port.size() || value > 65535)
        throw BadValue("listen", "--listen: \"" + port + "\" is not a port number");
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec)
        throw BadValue("listen", "--listen: \"" + host + "\" is not an IP address");
    return {address, static_cast<unsigned short>(value)};
}

// Lifts the open-file limit to what the system allows and returns it.
std::size_t raiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

// The password file's first line; throws std::invalid_argument (naming the file, never its content).
std::string readPassword(const std::string& path)
{
    std::ifstream file(path);
    std::string password;
    if (!file || !std::getline(file, password))
        throw BadValue("redis-password-file", "--redis-password-file: cannot read " + path);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty())
        throw BadValue("redis-password-file", "--redis-password-file: " + path + " starts with an empty line");
    return password;
}

} // namespace

int main(int argc, char** argv)
{
    ServerOptions options;
    std::string listen = "127.0.0.1:8787";
    std::string metrics;
    double pingTimeout = 60;
    double handshakeTimeout = 10;
    // Counts and sizes are read signed so that "-1" is refused instead of wrapping around.
    long long maxConnections = 0;
    long long threads = 0;
    long long maxQueuedBytes = static_cast<long long>(options.maxQueuedBytes);
    std::string bindingsFile;
    std::string unbind;
    std::string turnSecretFile;
    long long turnTtl = 12 * 60 * 60;
    RedisOptions redis;
    NumberSpaceOptions numberSpace;
    std::string redisPasswordFile;
    double redisTtl = 20;

    po::options_description described("nevlor-signal: relays signalling messages between connected Nevlor "
                                      "installations and answers presence queries.\n\nOptions");
    std::string config;
    described.add_options()("help", "show this text and exit")("version", "show the version and exit")(
        "config", po::value(&config)->value_name("FILE"),
        "read options from FILE: one \"name = value\" per line, names as below without \"--\", '#' starts a "
        "comment line; options on the command line win")(
        "listen", po::value(&listen)->value_name("HOST:PORT"),
        "address to listen on (default 127.0.0.1:8787; port 0 picks a free port). The bound address is "
        "printed on standard output as \"listening on HOST:PORT\".")(
        "tls-cert", po::value(&options.tlsCert)->value_name("FILE"),
        "PEM certificate chain; with --tls-key the server speaks wss:// instead of ws://")(
        "tls-key", po::value(&options.tlsKey)->value_name("FILE"), "PEM private key of the certificate")(
        "max-connections", po::value(&maxConnections)->value_name("N"),
        "refuse connections beyond N, 1 to 16777216 (default: the open-file limit less a margin)")(
        "ping-timeout", po::value(&pingTimeout)->value_name("SECONDS"),
        "close a connection that sends nothing, not even a pong, for this long; a ping goes out halfway, "
        "0.1 to 86400 (default 60)")(
        "handshake-timeout", po::value(&handshakeTimeout)->value_name("SECONDS"),
        "close a connection whose TLS or WebSocket handshake, or closing handshake, takes longer, 0.1 to 3600 "
        "(default 10)")(
        "threads", po::value(&threads)->value_name("N"),
        "event loops, each on its own thread, 1 to 1024 (default: one per core this process may use, after "
        "its CPU affinity and its cgroup's CPU quota)")(
        "max-queued-bytes", po::value(&maxQueuedBytes)->value_name("BYTES"),
        "close a connection that lets more than this wait to be sent to it, 65536 to 1073741824 (default "
        "1048576)")(
        "redis", po::value(&redis.url)->value_name("URL"),
        "share one number space with every node that names the same Redis: redis://HOST[:PORT][/DB], "
        "rediss://... (TLS) or unix:///PATH[?db=DB]. Without it this node serves its own connections alone.")(
        "redis-password-file", po::value(&redisPasswordFile)->value_name("FILE"),
        "the Redis password (AUTH), first line of FILE; never logged. A user name goes in the URL: "
        "redis://USER@HOST")("redis-ca", po::value(&redis.caFile)->value_name("FILE"),
                             "rediss://: trust the CA certificates in this PEM file instead of the system's")(
        "redis-ttl", po::value(&redisTtl)->value_name("SECONDS"),
        "how long Redis keeps a number of a node that stopped refreshing it, e.g. because it died "
        "(1 to 30, default 20); live numbers are refreshed every third of it")(
        "metrics", po::value(&metrics)->value_name("HOST:PORT"),
        "serve Prometheus text at http://HOST:PORT/metrics and a health answer at /healthz (200 while the "
        "node greets, 503 while it cannot) on an address of its own (port 0 picks a free port; the address is "
        "logged)")(
        "proxy-protocol", po::bool_switch(&options.proxyProtocol),
        "every connection starts with a PROXY protocol header (v1 or v2) from a TCP load balancer, which names "
        "the client's address for the limits and the log; connections without one are closed. Only behind "
        "such a balancer: anyone who can connect directly could claim any address")(
        "presence-per-source", po::value(&options.limits.presencePerSource)->value_name("N"),
        "numbers that the connections from one address (IPv4, or IPv6 /64) may ask about in presence queries "
        "in any 10 s; the answer leaves out the rest (default 10000; 0: no limit)")(
        "presence-per-connection", po::value(&options.limits.presencePerConnection)->value_name("N"),
        "the same for one connection (default 1000; the app asks about at most 100 every 20 s)")(
        "requests-per-source", po::value(&options.limits.requestsPerSource)->value_name("N"),
        "requests from one address in any minute; more are answered \"offline\" (default 30; 0: no limit)")(
        "requests-per-target", po::value(&options.limits.requestsPerTarget)->value_name("N"),
        "requests to one number from everyone together in any minute (default 6; 0: no limit)")(
        "bindings-per-key", po::value(&options.limits.bindingsPerKey)->value_name("N"),
        "new numbers one key may bind: N at once and N more every hour (default 3; 0: no limit)")(
        "bindings-per-source", po::value(&options.limits.bindingsPerSource)->value_name("N"),
        "new numbers that may be bound from one address: N at once and N more every hour (default 10; 0: no "
        "limit)")("reports-per-reporter", po::value(&options.limits.reportsPerReporter)->value_name("N"),
                  "reports stored from one number: N at once and N more every day; more are dropped (default 5; "
                  "0: no limit)")(
        "reports-per-source", po::value(&options.limits.reportsPerSource)->value_name("N"),
        "reports stored from one address: N at once and N more every day (default 20; 0: no limit)")(
        "reports", po::bool_switch(),
        "list the reports that users made of numbers, oldest first, one per line, and exit; they are kept with "
        "the bindings: in the --bindings file, or in Redis with --redis URL")(
        "web", po::bool_switch(&options.web),
        "also serve the web helper page on the same address: open http://HOST:PORT/ (https:// with TLS) in a "
        "browser to help from it")(
        "web-root", po::value(&options.webRoot)->value_name("DIR"),
        "serve the page's files from DIR instead of the built-in ones, read at every request (for work on the "
        "page; implies --web)")(
        "bindings", po::value(&bindingsFile)->value_name("FILE"),
        "keep the bindings of numbers to keys in this SQLite database (created if missing); without it they "
        "are kept in memory and lost when the server stops. With --redis they are kept in Redis instead")(
        "unbind", po::value(&unbind)->value_name("NUMBER"),
        "remove the binding of NUMBER from the --bindings database (or from Redis with --redis) and exit (for a "
        "computer that lost its key)")(
        "stun", po::value(&options.iceServers.stun)->value_name("URL")->composing(),
        "a STUN server (stun:HOST[:PORT]) handed to every client after its hello; repeatable")(
        "turn", po::value(&options.iceServers.turn)->value_name("URL")->composing(),
        "a TURN server (turn:HOST[:PORT][?transport=udp|tcp] or turns:HOST[:PORT]) handed to every client "
        "after its hello, with credentials of its own; repeatable; needs --turn-secret-file")(
        "turn-secret-file", po::value(&turnSecretFile)->value_name("FILE"),
        "file holding the secret shared with the TURN servers (coturn's static-auth-secret); the server "
        "derives time-limited credentials from it and never logs it")(
        "turn-ttl", po::value(&turnTtl)->value_name("SECONDS"),
        "how long the TURN credentials handed out stay valid (default 43200, 12 hours)");

    po::variables_map values;
    OptionOrigins origins;
    try {
        po::store(po::command_line_parser(argc, argv).options(described).run(), values);
        if (values.count("config"))
            nevlor::signal::storeConfigFile(values["config"].as<std::string>(), described, values, origins);
        po::notify(values);
        if (values.count("help")) {
            std::cout << described
                      << "\nConnection events are logged to standard error; message contents "
                         "never are. SIGINT or SIGTERM stops the server; SIGHUP loads the TLS certificate and key "
                         "again for new connections.\n";
            return 0;
        }
        if (values.count("version")) {
            std::cout << "nevlor-signal " << NEVLOR_VERSION << "\n";
            return 0;
        }
        if (values.count("unbind") && bindingsFile.empty() && redis.url.empty())
            throw std::invalid_argument("--unbind needs --bindings FILE, or --redis URL for bindings kept in Redis");
        if (values["reports"].as<bool>() && bindingsFile.empty() && redis.url.empty())
            throw std::invalid_argument("--reports needs --bindings FILE, or --redis URL for reports kept in Redis");
        if (values["reports"].as<bool>() && values.count("unbind"))
            throw std::invalid_argument("--reports and --unbind do not go together");
        // Nodes of one number space must all see one table; a file of one node's own would let each node bind
        // the same number to another key.
        // A new database is made in a folder that is there: outside systemd (which makes the packaged
        // service's state directory) the folder may be missing, and that is what to say.
        if (!bindingsFile.empty() && redis.url.empty() && !values.count("unbind")) {
            const std::filesystem::path folder = std::filesystem::absolute(bindingsFile).parent_path();
            std::error_code error;
            if (!std::filesystem::is_directory(folder, error))
                throw BadValue("bindings", "--bindings: the folder " + folder.string() +
                                               " does not exist (the packaged service gets it from systemd as its "
                                               "state directory; to run the server by hand, make it, writable by "
                                               "the user the server runs as, or name another file)");
        }
        if (!bindingsFile.empty() && !redis.url.empty())
            throw BadValue("bindings", "--bindings and --redis do not go together: with --redis the number "
                                       "bindings live in Redis, where every node checks them");
        if (values.count("unbind") && !nevlor::signal::parseNumber(unbind))
            throw std::invalid_argument("--unbind wants a number of nine digits, got \"" + unbind + "\"");
        options.listen = parseListen(listen);
        if (values.count("metrics"))
            try {
                options.metrics = parseListen(metrics);
            } catch (const BadValue& e) {
                throw BadValue("metrics", "--metrics wants HOST:PORT, got \"" + metrics + "\"");
            }
        if (values.count("threads") && (threads < 1 || threads > 1024))
            throw BadValue("threads", "--threads wants a number from 1 to 1024");
        options.threads = values.count("threads") ? std::size_t(threads) : nevlor::signal::usableCores();
        // The bounds keep the milliseconds and every sum of them far from overflowing.
        if (!(pingTimeout >= 0.1 && pingTimeout <= 86'400))
            throw BadValue("ping-timeout", "--ping-timeout wants 0.1 to 86400 seconds");
        options.pingTimeout = std::chrono::milliseconds(static_cast<long long>(std::ceil(pingTimeout * 1000)));
        if (!(handshakeTimeout >= 0.1 && handshakeTimeout <= 3'600))
            throw BadValue("handshake-timeout", "--handshake-timeout wants 0.1 to 3600 seconds");
        options.handshakeTimeout =
            std::chrono::milliseconds(static_cast<long long>(std::ceil(handshakeTimeout * 1000)));
        // Below one whole frame a single message would close its receiver.
        if (maxQueuedBytes < 65'536 || maxQueuedBytes > (1LL << 30))
            throw BadValue("max-queued-bytes", "--max-queued-bytes wants 65536 to 1073741824 bytes");
        options.maxQueuedBytes = std::size_t(maxQueuedBytes);
        for (const auto& [name, value] : {std::pair{"presence-per-source", options.limits.presencePerSource},
                                          std::pair{"presence-per-connection", options.limits.presencePerConnection},
                                          std::pair{"requests-per-source", options.limits.requestsPerSource},
                                          std::pair{"requests-per-target", options.limits.requestsPerTarget},
                                          std::pair{"bindings-per-key", options.limits.bindingsPerKey},
                                          std::pair{"bindings-per-source", options.limits.bindingsPerSource},
                                          std::pair{"reports-per-reporter", options.limits.reportsPerReporter},
                                          std::pair{"reports-per-source", options.limits.reportsPerSource}})
            if (!(value >= 0 && value <= 1e9))
                throw BadValue(name, std::string("--") + name + " wants a number from 0 (no limit) to 1000000000");
        if (values.count("max-connections") && (maxConnections < 1 || maxConnections > (1LL << 24)))
            throw BadValue("max-connections", "--max-connections wants a number from 1 to 16777216");
        if (redis.url.empty() && (!redisPasswordFile.empty() || !redis.caFile.empty()))
            throw std::invalid_argument("--redis-password-file and --redis-ca go with --redis");
        if (!redis.url.empty()) {
            try {
                nevlor::signal::parseRedisUrl(redis.url);
            } catch (const std::invalid_argument& e) {
                throw BadValue("redis", e.what());
            }
        }
        if (!(redisTtl >= 1 && redisTtl <= 30))
            throw BadValue("redis-ttl", "--redis-ttl wants 1 to 30 seconds");
        numberSpace.ttl = std::chrono::milliseconds(static_cast<long long>(redisTtl * 1000));
        if (!redisPasswordFile.empty())
            redis.password = readPassword(redisPasswordFile);
        if (turnTtl <= 0 || turnTtl > 365LL * 24 * 60 * 60)
            throw BadValue("turn-ttl", "--turn-ttl wants a number of seconds from 1 to 31536000");
        options.iceServers.ttl = std::chrono::seconds(turnTtl);
        if (!turnSecretFile.empty())
            try {
                options.iceServers.secret = nevlor::signal::readTurnSecret(turnSecretFile);
            } catch (const std::exception& e) {
                throw BadValue("turn-secret-file", e.what());
            }
        try {
            nevlor::signal::IceServers check(options.iceServers); // refuses bad URLs before the server starts
        } catch (const std::invalid_argument& e) {
            throw BadValue(std::string_view(e.what()).starts_with("--stun") ? "stun" : "turn", e.what());
        }
        // The certificate is loaded later, with the server; a file that cannot be read is named here, with
        // the configuration line that gave it.
        if (values.count("tls-cert") != values.count("tls-key"))
            throw BadValue(values.count("tls-cert") ? "tls-cert" : "tls-key", "--tls-cert and --tls-key go together");
        for (const auto* file : {"tls-cert", "tls-key"})
            if (values.count(file) && !std::ifstream(values[file].as<std::string>()))
                throw BadValue(file, std::string("--") + file + ": cannot read " + values[file].as<std::string>() +
                                         ": " + std::strerror(errno));
        // Files that are there but hold no usable certificate or key are named with their line too (the server
        // loads them again when it starts).
        if (values.count("tls-cert"))
            try {
                nevlor::signal::TlsContext check(values["tls-cert"].as<std::string>(),
                                                 values["tls-key"].as<std::string>());
            } catch (const std::runtime_error& e) {
                const std::string_view reason = e.what();
                const bool key =
                    reason.starts_with("cannot load the private key") || reason.starts_with("the private key");
                throw BadValue(key ? "tls-key" : "tls-cert", e.what());
            }
    } catch (const BadValue& e) {
        std::cerr << "nevlor-signal: " << origins.prefix(e.option()) << e.what() << "\nTry nevlor-signal --help.\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "nevlor-signal: " << e.what() << "\nTry nevlor-signal --help.\n";
        return 2;
    }

    // Declared first: the server's last connections still report through it, and the bindings ask through it.
    std::optional<RedisLink> link;
    std::optional<RedisNumberSpace> space;
    std::unique_ptr<Bindings> bindings;
    nevlor::signal::RedisBindings* redisBindings = nullptr; // the same object, while it is Redis's
    // Both only ever read or change a database that is there: a mistyped path is an error, not a new file.
    const bool reportsOnly = values["reports"].as<bool>();
    const bool oneShot = values.count("unbind") || reportsOnly;
    try {
        if (!redis.url.empty()) {
            link.emplace(redis);
            auto inRedis = std::make_unique<nevlor::signal::RedisBindings>(*link);
            redisBindings = inRedis.get();
            bindings = std::move(inRedis);
        } else if (!bindingsFile.empty()) {
            using Open = nevlor::signal::SqliteBindings::Open;
            bindings =
                std::make_unique<nevlor::signal::SqliteBindings>(bindingsFile, oneShot ? Open::existing : Open::create);
        }
        if (reportsOnly) {
            if (link)
                link->start();
            for (const auto& report : bindings->reports())
                std::cout << nevlor::signal::formatReport(report) << "\n";
            std::cout.flush();
            bindings.reset();
            if (link)
                link->stop(std::chrono::seconds(2));
            return unbindDone;
        }
        if (values.count("unbind")) {
            if (link)
                link->start();
            const bool removed = bindings->unbind(*nevlor::signal::parseNumber(unbind));
            std::cout << unbind << (removed ? " is bound to no key now\n" : " was bound to no key\n");
            bindings.reset();
            if (link)
                link->stop(std::chrono::seconds(2));
            return removed ? unbindDone : unbindNotBound;
        }
    } catch (const nevlor::signal::DamagedBindings& e) {
        std::cerr << "nevlor-signal: " << origins.prefix("bindings") << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "nevlor-signal: " << origins.prefix(redis.url.empty() ? "bindings" : "redis") << e.what() << "\n";
        if (link)
            link->stop(std::chrono::milliseconds(0));
        return oneShot ? unbindFailed : 1;
    }

    const std::size_t files = raiseFileLimit();
    const std::size_t margin = 64;
    options.maxConnections =
        maxConnections ? std::size_t(maxConnections) : (files > 2 * margin ? files - margin : files / 2);

    try {
        Server server(options, std::move(bindings));
        const auto bound = server.localEndpoint();
        const auto address = bound.address();
        std::printf("listening on %s:%u\n",
                    address.is_v6() ? ("[" + address.to_string() + "]").c_str() : address.to_string().c_str(),
                    unsigned(bound.port()));
        std::fflush(stdout);
        std::fprintf(stderr, "nevlor-signal: %s on %s:%u, %zu event loops, at most %zu connections\n",
                     server.secure() ? "wss" : "ws", address.to_string().c_str(), unsigned(bound.port()),
                     options.threads, options.maxConnections);
        if (server.web())
            std::fprintf(stderr, "nevlor-signal: web helper page on %s://%s:%u/%s\n",
                         server.secure() ? "https" : "http",
                         address.is_v6() ? ("[" + address.to_string() + "]").c_str() : address.to_string().c_str(),
                         unsigned(bound.port()), options.webRoot.empty() ? "" : (" from " + options.webRoot).c_str());
        if (options.metrics) {
            const auto where = server.metricsEndpoint();
            std::fprintf(stderr, "nevlor-signal: metrics on %s:%u (/metrics, /healthz)\n",
                         where.address().is_v6() ? ("[" + where.address().to_string() + "]").c_str()
                                                 : where.address().to_string().c_str(),
                         unsigned(where.port()));
        }
        if (link) {
            server.setExtraMetrics([&link] {
                const double trip = link->roundTrip();
                return std::string("# HELP nevlor_signal_redis_up 1 while this node has Redis.\n"
                                   "# TYPE nevlor_signal_redis_up gauge\n"
                                   "nevlor_signal_redis_up ") +
                       (link->up() ? "1" : "0") +
                       "\n# HELP nevlor_signal_redis_round_trip_seconds The latest keep-alive PING's round trip.\n"
                       "# TYPE nevlor_signal_redis_round_trip_seconds gauge\n"
                       "nevlor_signal_redis_round_trip_seconds " +
                       (trip < 0 ? std::string("NaN") : std::to_string(trip)) + "\n";
            });
            space.emplace(*link, server.relay(), numberSpace);
            redisBindings->setNode(space->node());
            server.relay().setCluster(&*space);
            link->start();
        }
        if (link)
            std::fprintf(stderr, "nevlor-signal: number bindings in Redis, shared by every node\n");
        else if (bindingsFile.empty())
            std::fprintf(stderr, "nevlor-signal: number bindings in memory only: they are lost when the server stops "
                                 "(--bindings FILE keeps them)\n");
        else
            std::fprintf(stderr, "nevlor-signal: number bindings in %s\n", bindingsFile.c_str());
        if (!options.iceServers.stun.empty() || !options.iceServers.turn.empty())
            std::fprintf(stderr, "nevlor-signal: hands out %zu STUN and %zu TURN URLs, TURN credentials valid %llds\n",
                         options.iceServers.stun.size(), options.iceServers.turn.size(),
                         static_cast<long long>(options.iceServers.ttl.count()));
        server.run();
        if (link) {
            // The closed connections' numbers leave Redis now instead of when their TTL runs out.
            link->stop(std::chrono::seconds(2));
            server.relay().setCluster(nullptr);
        }
    } catch (const std::exception& e) {
        std::cerr << "nevlor-signal: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
