// The bindings in a SQLite database (--bindings FILE), so that they survive restarts. One table:
//
//   bindings(number TEXT PRIMARY KEY, key BLOB, first_seen INTEGER, last_seen INTEGER)
//   reports(reported TEXT, reporter TEXT, proven INTEGER, at INTEGER)
//
// number: the nine digits; key: the raw 32-byte Ed25519 public key; first_seen and last_seen: Unix seconds of
// the first proof and the latest one. A report: the number reported, the reporter's number, 1 if the reporter
// had proved it with a key, and when (Unix seconds). Servers from before reports leave that table alone. The database runs in WAL mode with synchronous=FULL, so an answer
// given is on disk. Every statement is prepared once, with its values bound as parameters.
//
// One worker thread owns the database connection. Requests queue for it, and it handles whatever has
// queued in one transaction, so that a burst of greetings (every client reconnecting after a restart)
// costs one disk flush per batch instead of one per greeting.
//
// A damaged file fails closed: SQLite's integrity check runs at start and a damaged file is refused
// (DamagedBindings). Damage found later (a page that cannot be read) makes every answer that a number is free
// "failed" from then on, since the page may have held that number's binding: the server greets nobody new
// without a key (1011) until it is restarted with a sound file, while bindings it can still read hold.
#pragma once

#include "server/bindings.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>

struct sqlite3;
struct sqlite3_stmt;

namespace nevlor::signal {

// The database is there but damaged: the server must not start on it.
class DamagedBindings : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SqliteBindings final : public Bindings {
public:
    // Opens or creates the database; throws std::runtime_error, naming the file and the cause, when it
    // cannot be opened, is not such a database, or cannot be written, and DamagedBindings when SQLite's
    // integrity check finds it damaged.
    // `existing` refuses a file that is not there instead of creating it (for --unbind).
    enum class Open { create, existing };
    explicit SqliteBindings(const std::string& path, Open open = Open::create);
    // Answers what is still queued, then closes the database.
    ~SqliteBindings() override;

    void check(Number number, std::function<void(Holder)> done) override;
    void claim(Number number, const PublicKey& key, std::function<void(Claim)> done) override;
    bool unbind(Number number) override;
    bool healthy() const override { return !_damaged; }
    void report(const Report& report, std::function<void(bool)> done) override;
    std::vector<Report> reports() override;

    // Most requests handled in one transaction.
    static constexpr std::size_t batchLimit = 512;

private:
    struct Request {
        Number number{};
        std::optional<PublicKey> key{};        // set for a claim
        std::function<void(Holder)> checked{}; // a check's answer
        std::function<void(Claim)> claimed{};  // a claim's answer
        std::optional<Holder> holder{};        // the answers, once known
        std::optional<Claim> claim{};
        std::optional<Report> report{}; // set for a report, with its answer
        std::function<void(bool)> reported{};
        bool stored = false;
    };
    void queue(Request request);
    void work();
    void handle(std::deque<Request>& batch);
    Holder findHolder(Number number, PublicKey* key);
    void fail(const char* what);
    // Notes damage behind a failed step's result code; true if the code means damage.
    bool damagedBy(int code);

    std::string _path;
    sqlite3* _db = nullptr;
    sqlite3_stmt* _begin = nullptr;
    sqlite3_stmt* _commit = nullptr;
    sqlite3_stmt* _rollback = nullptr;
    sqlite3_stmt* _select = nullptr;
    sqlite3_stmt* _insert = nullptr;
    sqlite3_stmt* _touch = nullptr;
    sqlite3_stmt* _delete = nullptr;
    sqlite3_stmt* _addReport = nullptr;
    sqlite3_stmt* _listReports = nullptr;

    std::mutex _dbMutex; // the connection: the worker's batches and unbind
    std::mutex _mutex;   // the queue
    std::condition_variable _wake;
    std::deque<Request> _queue;
    bool _stopping = false;
    std::thread _worker;
    std::atomic<bool> _damaged{false}; // a page could not be read: "free" can no longer be trusted
};

} // namespace nevlor::signal
