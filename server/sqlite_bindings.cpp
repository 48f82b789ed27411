#include "server/sqlite_bindings.h"

#include "server/log.h"

#include <sqlite3.h>

#include <cstring>
#include <ctime>
#include <stdexcept>

namespace nevlor::signal {

namespace {

// Version of the layout below, kept in the database's user_version.
constexpr int layoutVersion = 1;

constexpr const char* createTable = "CREATE TABLE IF NOT EXISTS bindings ("
                                    " number TEXT PRIMARY KEY NOT NULL CHECK (length(number) = 9),"
                                    " key BLOB NOT NULL CHECK (length(key) = 32),"
                                    " first_seen INTEGER NOT NULL,"
                                    " last_seen INTEGER NOT NULL"
                                    ") WITHOUT ROWID";

constexpr const char* createReports = "CREATE TABLE IF NOT EXISTS reports ("
                                      " reported TEXT NOT NULL CHECK (length(reported) = 9),"
                                      " reporter TEXT NOT NULL CHECK (length(reporter) = 9),"
                                      " proven INTEGER NOT NULL,"
                                      " at INTEGER NOT NULL"
                                      ")";

bool stepDone(sqlite3_stmt* statement)
{
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return rc == SQLITE_DONE;
}

} // namespace

SqliteBindings::SqliteBindings(const std::string& path, Open open)
    : _path(path)
{
    auto failure = [this](const std::string& what) {
        std::string message = "cannot open the bindings database " + _path + ": " + what;
        if (_db && sqlite3_errcode(_db) != SQLITE_OK)
            message += std::string(" (") + sqlite3_errmsg(_db) + ")";
        for (sqlite3_stmt* s :
             {_begin, _commit, _rollback, _select, _insert, _touch, _delete, _addReport, _listReports})
            sqlite3_finalize(s);
        sqlite3_close(_db);
        _db = nullptr;
        return std::runtime_error(message);
    };
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (open == Open::create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &_db, flags, nullptr) != SQLITE_OK)
        throw failure("cannot open the file");
    sqlite3_extended_result_codes(_db, 1);
    // Another process (nevlor-signal --unbind) may hold the write lock for a moment.
    sqlite3_busy_timeout(_db, 5000);
    if (sqlite3_db_readonly(_db, "main") == 1)
        throw failure("the file is read-only");

    // The fixed set-up statements; nothing in them comes from outside.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(_db, "PRAGMA journal_mode=WAL", -1, &statement, nullptr) != SQLITE_OK)
        throw failure("not a SQLite database");
    const bool wal = sqlite3_step(statement) == SQLITE_ROW &&
                     std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal") == 0;
    sqlite3_finalize(statement);
    if (!wal)
        throw failure("cannot switch to WAL mode");
    if (sqlite3_exec(_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw failure("cannot set synchronous=FULL");

    int version = -1;
    if (sqlite3_prepare_v2(_db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    if (version < 0)
        throw failure("cannot read its version");
    if (version > layoutVersion)
        throw failure("written by a newer nevlor-signal (layout " + std::to_string(version) + ")");
    if (sqlite3_exec(_db, createTable, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(_db, createReports, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw failure("cannot create the table");
    if (version < layoutVersion && sqlite3_exec(_db, "PRAGMA user_version=1", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw failure("cannot write its version");

    const std::pair<sqlite3_stmt**, const char*> statements[] = {
        {&_begin, "BEGIN IMMEDIATE"},
        {&_commit, "COMMIT"},
        {&_rollback, "ROLLBACK"},
        {&_select, "SELECT key FROM bindings WHERE number = ?1"},
        {&_insert, "INSERT INTO bindings (number, key, first_seen, last_seen) VALUES (?1, ?2, ?3, ?3)"},
        {&_touch, "UPDATE bindings SET last_seen = ?2 WHERE number = ?1"},
        {&_delete, "DELETE FROM bindings WHERE number = ?1"},
        {&_addReport, "INSERT INTO reports (reported, reporter, proven, at) VALUES (?1, ?2, ?3, ?4)"},
        {&_listReports, "SELECT reported, reporter, proven, at FROM reports ORDER BY rowid"},
    };
    for (const auto& [target, sql] : statements)
        if (sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, target, nullptr) != SQLITE_OK)
            throw failure(std::string("it does not hold the bindings table this server writes"));

    // The whole file is read once: a damaged page found now stops the server instead of hiding a binding.
    std::string verdict;
    if (sqlite3_prepare_v2(_db, "PRAGMA integrity_check(1)", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        verdict = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    else
        verdict = sqlite3_errmsg(_db);
    sqlite3_finalize(statement);
    if (verdict != "ok") {
        const std::string message = "the bindings database " + _path + " is damaged (" + verdict +
                                    "): restore it from a backup; the server does not start without the "
                                    "bindings it was asked to keep";
        failure("");
        throw DamagedBindings(message);
    }

    _worker = std::thread([this] { work(); });
}

SqliteBindings::~SqliteBindings()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _worker.join();
    for (sqlite3_stmt* s : {_begin, _commit, _rollback, _select, _insert, _touch, _delete, _addReport, _listReports})
        sqlite3_finalize(s);
    sqlite3_close(_db);
}

void SqliteBindings::check(Number number, std::function<void(Holder)> done)
{
    Request request{.number = number, .checked = std::move(done)};
    queue(std::move(request));
}

void SqliteBindings::claim(Number number, const PublicKey& key, std::function<void(Claim)> done)
{
    Request request{.number = number, .key = key, .claimed = std::move(done)};
    queue(std::move(request));
}

void SqliteBindings::report(const Report& report, std::function<void(bool)> done)
{
    Request request{.number = report.reported, .report = report, .reported = std::move(done)};
    queue(std::move(request));
}

std::vector<Report> SqliteBindings::reports()
{
    std::lock_guard db(_dbMutex);
    std::vector<Report> out;
    int rc;
    while ((rc = sqlite3_step(_listReports)) == SQLITE_ROW) {
        auto column = [this](int i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_listReports, i));
            return parseNumber(text ? std::string_view(text) : std::string_view());
        };
        const auto reported = column(0);
        const auto reporter = column(1);
        if (reported && reporter)
            out.push_back({*reported, *reporter, sqlite3_column_int(_listReports, 2) != 0,
                           sqlite3_column_int64(_listReports, 3)});
    }
    sqlite3_reset(_listReports);
    if (rc != SQLITE_DONE)
        throw std::runtime_error("cannot read the reports in " + _path + ": " + sqlite3_errmsg(_db));
    return out;
}

void SqliteBindings::queue(Request request)
{
    {
        std::lock_guard lock(_mutex);
        _queue.push_back(std::move(request));
    }
    _wake.notify_one();
}

bool SqliteBindings::unbind(Number number)
{
    std::lock_guard db(_dbMutex);
    const std::string text = formatNumber(number);
    sqlite3_bind_text(_delete, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
    if (!stepDone(_delete))
        throw std::runtime_error("cannot write the bindings database " + _path + ": " + sqlite3_errmsg(_db));
    return sqlite3_changes(_db) > 0;
}

void SqliteBindings::work()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
        if (_queue.empty())
            return; // stopping, and everything answered
        std::deque<Request> batch;
        while (!_queue.empty() && batch.size() < batchLimit) {
            batch.push_back(std::move(_queue.front()));
            _queue.pop_front();
        }
        lock.unlock();
        handle(batch);
        for (auto& request : batch) {
            if (request.reported)
                request.reported(request.stored);
            else if (request.checked)
                request.checked(request.holder.value_or(Holder::failed));
            else
                request.claimed(request.claim.value_or(Claim::failed));
        }
        lock.lock();
    }
}

Bindings::Holder SqliteBindings::findHolder(Number number, PublicKey* key)
{
    const std::string text = formatNumber(number);
    sqlite3_bind_text(_select, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(_select);
    Holder holder = Holder::failed;
    if (rc == SQLITE_DONE && !_damaged) {
        holder = Holder::none;
    } else if (rc == SQLITE_ROW && sqlite3_column_bytes(_select, 0) == int(PublicKey().size())) {
        holder = Holder::someKey;
        if (key)
            std::memcpy(key->data(), sqlite3_column_blob(_select, 0), key->size());
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        damagedBy(rc);
    sqlite3_reset(_select);
    sqlite3_clear_bindings(_select);
    return holder;
}

bool SqliteBindings::damagedBy(int code)
{
    const int primary = code & 0xff;
    if (primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB)
        return false;
    if (!_damaged)
        logLine("bindings %s: the file is damaged (%s): no number counts as free any more, greetings without a "
                "key and new bindings are closed with 1011 until the server restarts with a sound file",
                _path.c_str(), sqlite3_errstr(code));
    _damaged = true;
    return true;
}

void SqliteBindings::fail(const char* what)
{
    damagedBy(sqlite3_extended_errcode(_db));
    logLine("bindings %s: %s: %s", _path.c_str(), what, sqlite3_errmsg(_db));
}

// Runs one batch in one transaction. A step that fails rolls the whole batch back and leaves every answer
// unset, which tells its caller "failed": nothing is answered that is not on disk.
void SqliteBindings::handle(std::deque<Request>& batch)
{
    std::lock_guard db(_dbMutex);
    if (!stepDone(_begin))
        return fail("cannot begin a transaction");
    const auto now = static_cast<sqlite3_int64>(std::time(nullptr));
    bool ok = true;
    for (auto& request : batch) {
        if (request.report) {
            const std::string reported = formatNumber(request.report->reported);
            const std::string reporter = formatNumber(request.report->reporter);
            sqlite3_bind_text(_addReport, 1, reported.data(), int(reported.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(_addReport, 2, reporter.data(), int(reporter.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(_addReport, 3, request.report->proven ? 1 : 0);
            sqlite3_bind_int64(_addReport, 4, request.report->at);
            ok = request.stored = stepDone(_addReport);
        } else if (!request.key) {
            request.holder = findHolder(request.number, nullptr);
            ok = request.holder != Holder::failed;
        } else {
            PublicKey stored{};
            const std::string text = formatNumber(request.number);
            switch (findHolder(request.number, &stored)) {
            case Holder::none:
                sqlite3_bind_text(_insert, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
                sqlite3_bind_blob(_insert, 2, request.key->data(), int(request.key->size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(_insert, 3, now);
                ok = stepDone(_insert);
                request.claim = Claim::bound;
                break;
            case Holder::someKey:
                if (stored != *request.key) {
                    request.claim = Claim::refused;
                    break;
                }
                sqlite3_bind_text(_touch, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(_touch, 2, now);
                ok = stepDone(_touch);
                request.claim = Claim::known;
                break;
            case Holder::failed: ok = false; break;
            }
        }
        if (!ok)
            break;
    }
    if (ok && stepDone(_commit))
        return;
    fail(ok ? "cannot commit" : "cannot read or write a binding");
    stepDone(_rollback);
    for (auto& request : batch) {
        request.holder.reset();
        request.claim.reset();
        request.stored = false;
    }
}

} // namespace nevlor::signal
