// Which number belongs to which key. A number that a computer has proved with its Ed25519 key stays bound to
// that key for good (support can remove a binding with --unbind); a number never proved is bound to no key.
// The greeting asks this table; it lives in memory, in SQLite (--bindings FILE) or in Redis when several
// nodes share it. The reports that users make against numbers (the app's Report) are kept beside it, for the
// operator to read with --reports.
//
// Answers may take time (a disk write, a network round trip), so they come through a callback: `done` is
// called exactly once, on any thread, possibly before the call returns. The caller moves the answer to its
// own thread itself. An implementation's destructor returns once every answer has been given; none comes
// after it.
#pragma once

#include "server/number.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace nevlor::signal {

// A raw Ed25519 public key.
using PublicKey = std::array<unsigned char, 32>;

// One user's report of a number: who was reported, by which connection's number, and when. Nothing of the
// screen or of the access is in it.
struct Report {
    Number reported;
    Number reporter;
    bool proven = false; // the reporter's connection proved its number with a key
    std::int64_t at = 0; // Unix seconds, the server's clock
};

// One line of --reports: "2027-01-04T13:05:09Z 123456789 reported by 987654321 (key)" ("no key" when the
// reporter's number was not proven).
std::string formatReport(const Report& report);

class Bindings {
public:
    enum class Holder {
        none,    // no key holds the number
        someKey, // a key holds it
        failed,  // the table could not be read
    };
    enum class Claim {
        bound,   // the number was free and is now bound to the key
        known,   // the number was already bound to this key
        refused, // the number is bound to another key
        failed,  // the table could not be read or written; nothing is known
        // The number is free, but a connection without a key on another node speaks for it now: nothing was
        // bound (only the bindings in Redis see other nodes).
        heldWithoutKey,
    };

    virtual ~Bindings() = default;

    // Whether a key holds `number`.
    virtual void check(Number number, std::function<void(Holder)> done) = 0;
    // Binds `number` to `key` if no key holds it yet, in one atomic step, and notes that the key was seen
    // now. The answer comes only once the change is stored as durably as the table keeps anything.
    virtual void claim(Number number, const PublicKey& key, std::function<void(Claim)> done) = 0;
    // Removes the binding of `number`; false if there was none. Synchronous; throws std::runtime_error when
    // the table cannot be written.
    virtual bool unbind(Number number) = 0;
    // Whether greetings can be answered now (false: a damaged file, Redis out of reach). From any thread.
    virtual bool healthy() const { return true; }

    // Stores a report; `done(true)` once it is kept as durably as the table keeps anything, `done(false)`
    // when it cannot be stored. Called like `check`'s answer: once, on any thread.
    virtual void report(const Report& report, std::function<void(bool stored)> done) = 0;
    // Every report kept, oldest first. Synchronous; throws std::runtime_error when they cannot be read.
    virtual std::vector<Report> reports() = 0;
};

// The table in this process's memory only: lost when the server stops. Answers at once.
class MemoryBindings final : public Bindings {
public:
    void check(Number number, std::function<void(Holder)> done) override;
    void claim(Number number, const PublicKey& key, std::function<void(Claim)> done) override;
    bool unbind(Number number) override;
    void report(const Report& report, std::function<void(bool)> done) override;
    std::vector<Report> reports() override;

    // Reports kept in memory at most; the oldest go first.
    static constexpr std::size_t reportLimit = 10'000;

private:
    std::mutex _mutex;
    std::unordered_map<Number, PublicKey> _keys;
    std::deque<Report> _reports;
};

} // namespace nevlor::signal
