// The routing core of the signalling server: which connection speaks for which number, and what to do
// with each text frame. It knows nothing of sockets; a connection is a `Peer` that can be sent text and
// closed. Connections live on several event loops (one per core); the table of numbers is shared by all
// of them under one mutex, and everything else about a connection stays on its own loop.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nevlor::signal {

// A computer's number, nine ASCII digits, kept as its value (it always fits 32 bits).
using Number = std::uint32_t;

// Parses exactly nine ASCII digits; anything else gives nothing.
std::optional<Number> parseNumber(std::string_view text);
// The nine-digit text of a number, with leading zeros.
std::string formatNumber(Number number);

// One connection, as the relay sees it.
class Peer : public std::enable_shared_from_this<Peer> {
public:
    virtual ~Peer() = default;
    // Queues one text frame for this connection. Called on the connection's own loop only.
    virtual void send(std::string text) = 0;
    // Hands one text frame to this connection from any loop.
    virtual void deliver(std::string text) = 0;
    // Closes this connection, from any loop, because a newer connection greeted with `number`; nothing
    // happens if it has greeted with another number since.
    virtual void closeReplaced(Number number) = 0;

    // The number this connection greeted with, if any. Only the Relay writes it, on the connection's loop.
    std::optional<Number> number;
};

class Relay {
public:
    // Handles one complete text frame received from `from`, on `from`'s loop.
    void onText(Peer& from, std::string_view text);
    // Forgets a connection that has closed, on its loop.
    void onClosed(Peer& peer);

    bool connected(Number number) const;
    std::size_t boundCount() const;

    // A presence query is answered for at most this many of its first numbers.
    static constexpr std::size_t presenceLimit = 100;

private:
    struct Entry {
        Peer* peer; // identity, for comparisons
        std::weak_ptr<Peer> handle;
    };
    void bind(Peer& peer, Number number);
    void unbindLocked(Peer& peer);

    mutable std::mutex _mutex;
    std::unordered_map<Number, Entry> _bound;
};

} // namespace nevlor::signal
