// The routing core of the signalling server: which connection speaks for which number, and what to do
// with each text frame. It knows nothing of sockets; a connection is a `Peer` that can be sent text and
// closed. Everything here runs on the server's one event-loop thread, so nothing is locked.
#pragma once

#include <cstdint>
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
class Peer {
public:
    virtual ~Peer() = default;
    // Queues one text frame for this connection.
    virtual void send(std::string text) = 0;
    // Closes this connection because a newer connection greeted with its number.
    virtual void closeReplaced() = 0;

    // The number this connection greeted with, if any. Only the Relay writes it.
    std::optional<Number> number;
};

class Relay {
public:
    // Handles one complete text frame received from `from`.
    void onText(Peer& from, std::string_view text);
    // Forgets a connection that has closed.
    void onClosed(Peer& peer);

    // The connection that speaks for `number`, or null.
    Peer* find(Number number) const;
    std::size_t boundCount() const { return _bound.size(); }

    // A presence query is answered for at most this many of its first numbers.
    static constexpr std::size_t presenceLimit = 100;

private:
    void bind(Peer& peer, Number number);

    std::unordered_map<Number, Peer*> _bound;
};

} // namespace nevlor::signal
