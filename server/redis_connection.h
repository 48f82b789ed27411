// One connection to Redis on an Asio event loop, over TCP, TLS or a unix socket. hiredis frames the commands
// and parses the replies (its protocol writer and reader); Asio does the I/O, so the three transports share
// one code path and nothing blocks the loop. Commands issued while a write is in flight leave together in the
// next write, so a busy node pipelines without trying.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <hiredis/hiredis.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nevlor::signal {

// Where Redis is, from the URL given to --redis.
struct RedisAddress {
    enum class Kind { tcp, tls, unix } kind = Kind::tcp;
    std::string host; // tcp and tls
    std::uint16_t port = 6379;
    std::string path; // unix
    std::string user; // an ACL user name; empty for the default user
    int database = 0;
    std::string text; // the URL, fit for the log (it never holds a password)
};

// Parses redis://[USER@]HOST[:PORT][/DB], rediss://... (TLS) and unix:///PATH[?db=DB]. Throws
// std::invalid_argument with a reason; a password in the URL is refused (it belongs in a file, not in the
// process list), and the message never repeats it.
RedisAddress parseRedisUrl(const std::string& url);

// The text of a string, status or error reply; empty for any other reply and for none.
std::string_view replyText(const redisReply* reply);

struct RedisReplyFree {
    void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using RedisReplyPointer = std::unique_ptr<redisReply, RedisReplyFree>;

class RedisConnection : public std::enable_shared_from_this<RedisConnection> {
public:
    using Executor = boost::asio::io_context::executor_type;
    using Clock = std::chrono::steady_clock;
    // Gets the reply (an error reply too), or nullptr when the connection ended before it came.
    using Callback = std::function<void(redisReply*)>;

    // `tls` is used for rediss:// only and must outlive the connection.
    RedisConnection(boost::asio::io_context& io, RedisAddress address, boost::asio::ssl::context* tls);
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    // Connects, authenticates when `password` is not empty and selects the database; `done` gets an empty
    // text on success, else why it failed. After success a later failure is reported through onLost.
    void connect(const std::string& password, std::function<void(std::string error)> done);

    // Sends one command; `done` (which may be empty) gets its reply.
    void command(const std::vector<std::string_view>& arguments, Callback done);
    // Sends one command whose replies come to onPush, as SUBSCRIBE's do.
    void send(const std::vector<std::string_view>& arguments);

    // Replies that no command waits for: the messages of a subscribed connection.
    std::function<void(redisReply*)> onPush;
    // The connection ended after connect() succeeded; called once, with the reason.
    std::function<void(const std::string& reason)> onLost;

    // How long the oldest unanswered command has waited (zero when none waits).
    Clock::duration oldestWait(Clock::time_point now) const;
    std::size_t waiting() const { return _callbacks.size(); }

    // Ends the connection; every waiting callback gets nullptr. onLost is not called.
    void close();

private:
    using Tcp = boost::asio::basic_stream_socket<boost::asio::ip::tcp, Executor>;
    using Unix = boost::asio::basic_stream_socket<boost::asio::local::stream_protocol, Executor>;
    using Tls = boost::asio::ssl::stream<Tcp>;

    struct Waiting {
        Callback done;
        Clock::time_point since;
    };

    template <class F>
    void withStream(F&& f);
    void connected(const std::string& password, std::function<void(std::string)> done);
    void append(const std::vector<std::string_view>& arguments);
    void writeNext();
    void readNext();
    void fail(const std::string& reason);

    boost::asio::io_context& _io;
    RedisAddress _address;
    boost::asio::ssl::context* _tlsContext;
    std::optional<Tcp> _tcp;
    std::optional<Unix> _unix;
    std::optional<Tls> _tls;
    redisReader* _reader;
    std::deque<Waiting> _callbacks;
    std::string _out;     // commands waiting for the next write
    std::string _writing; // the write in flight
    std::vector<char> _in = std::vector<char>(64 * 1024);
    std::string _failure; // why the connection ended
    bool _open = false;   // connect() succeeded and nothing failed since
    bool _ended = false;
};

} // namespace nevlor::signal
