#include "server/redis_bindings.h"

#include "server/greeting.h"
#include "server/log.h"

#include <ctime>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace nevlor::signal {

namespace {

// Binds the number to the key if no key holds it, else notes the time if it is the same key. A free number whose
// route names a keyless registration of another node stays free (server/redis_route.h): its live user keeps it.
// KEYS[1] the binding, KEYS[2] the number's route; ARGV[1] the key (base64), ARGV[2] now in Unix seconds,
// ARGV[3] the claiming node's id ("": no number space, no route to look at).
constexpr const char* claimScript = R"(
local held = redis.call('HGET', KEYS[1], 'key')
if not held then
  if ARGV[3] ~= '' then
    local route = redis.call('GET', KEYS[2])
    local node, registration = string.match(route or '', '^([^:]+):(%x+)$')
    if node and node ~= ARGV[3] and #registration == 16 and tonumber(string.sub(registration, 1, 1), 16) >= 8 then
      return 'keyless'
    end
  end
  redis.call('HSET', KEYS[1], 'key', ARGV[1], 'first_seen', ARGV[2], 'last_seen', ARGV[2])
  return 'bound'
end
if held == ARGV[1] then
  redis.call('HSET', KEYS[1], 'last_seen', ARGV[2])
  return 'known'
end
return 'refused')";

// Appends a report and keeps the list's newest ARGV[2] entries. KEYS[1] the list; ARGV[1] the entry.
constexpr const char* reportScript = R"(
local length = redis.call('RPUSH', KEYS[1], ARGV[1])
redis.call('LTRIM', KEYS[1], -tonumber(ARGV[2]), -1)
return length)";

std::string_view text(const redisReply* reply)
{
    return reply && (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS)
               ? std::string_view(reply->str, reply->len)
               : std::string_view();
}

// Says once why Redis refused a bindings command (a key of another type, a script error), not per greeting.
void reportError(const redisReply* reply)
{
    static std::once_flag reported;
    if (reply && reply->type == REDIS_REPLY_ERROR)
        std::call_once(reported, [reply] {
            logLine("redis: the bindings cannot be read: %.*s (greetings are closed with 1011 meanwhile)",
                    int(reply->len), reply->str);
        });
}

} // namespace

RedisBindings::RedisBindings(RedisLink& link)
    : _link(link)
{}

RedisBindings::~RedisBindings()
{
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [this] { return _pending == 0; });
}

std::string RedisBindings::bindingKey(Number number) { return "nevlor:binding:" + formatNumber(number); }

void RedisBindings::started()
{
    std::lock_guard lock(_mutex);
    ++_pending;
}

void RedisBindings::finished()
{
    std::lock_guard lock(_mutex);
    if (--_pending == 0)
        _idle.notify_all();
}

void RedisBindings::check(Number number, std::function<void(Holder)> done)
{
    started();
    _link.command({"HEXISTS", bindingKey(number), "key"}, [this, done = std::move(done)](redisReply* reply) {
        Holder holder = Holder::failed;
        if (reply && reply->type == REDIS_REPLY_INTEGER)
            holder = reply->integer == 1 ? Holder::someKey : Holder::none;
        reportError(reply);
        done(holder);
        finished();
    });
}

void RedisBindings::claim(Number number, const PublicKey& key, std::function<void(Claim)> done)
{
    started();
    _link.command({"EVAL", claimScript, "2", bindingKey(number), routeKey(number), encodeBase64(key.data(), key.size()),
                   std::to_string(std::time(nullptr)), node()},
                  [this, done = std::move(done)](redisReply* reply) {
                      const std::string_view answer = text(reply);
                      Claim claim = Claim::failed;
                      if (answer == "bound")
                          claim = Claim::bound;
                      else if (answer == "known")
                          claim = Claim::known;
                      else if (answer == "refused")
                          claim = Claim::refused;
                      else if (answer == "keyless")
                          claim = Claim::heldWithoutKey;
                      reportError(reply);
                      done(claim);
                      finished();
                  });
}

void RedisBindings::askAndWait(std::vector<std::string> arguments, const std::function<void(const redisReply&)>& read,
                               const std::string& what)
{
    struct Answer {
        bool reached = false;
        std::string error;
    };
    const auto deadline = std::chrono::steady_clock::now() + unbindTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!_link.up()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the link is still connecting
            continue;
        }
        std::promise<Answer> promise;
        auto future = promise.get_future();
        _link.command(arguments, [&promise, &read](redisReply* reply) {
            Answer answer;
            answer.reached = reply != nullptr;
            if (reply && reply->type == REDIS_REPLY_ERROR)
                answer.error = std::string(reply->str, reply->len);
            else if (reply)
                read(*reply);
            promise.set_value(std::move(answer));
        });
        const Answer answer = future.get();
        if (!answer.error.empty())
            throw std::runtime_error("Redis refused to " + what + ": " + answer.error);
        if (answer.reached)
            return;
    }
    throw std::runtime_error("cannot " + what + ": Redis cannot be reached");
}

bool RedisBindings::unbind(Number number)
{
    long long removed = 0;
    askAndWait(
        {"DEL", bindingKey(number)},
        [&removed](const redisReply& reply) {
            if (reply.type == REDIS_REPLY_INTEGER)
                removed = reply.integer;
        },
        "remove the binding");
    return removed > 0;
}

void RedisBindings::report(const Report& report, std::function<void(bool)> done)
{
    // One list entry per report, "REPORTED REPORTER PROVEN AT"; the list keeps the newest `reportLimit`.
    const std::string entry = formatNumber(report.reported) + " " + formatNumber(report.reporter) + " " +
                              (report.proven ? "1" : "0") + " " + std::to_string(report.at);
    started();
    _link.command({"EVAL", reportScript, "1", std::string(reportsKey), entry, std::to_string(reportLimit)},
                  [this, done = std::move(done)](redisReply* reply) {
                      reportError(reply);
                      done(reply && reply->type == REDIS_REPLY_INTEGER);
                      finished();
                  });
}

std::vector<Report> RedisBindings::reports()
{
    std::vector<Report> out;
    askAndWait(
        {"LRANGE", std::string(reportsKey), "0", "-1"},
        [&out](const redisReply& reply) {
            if (reply.type != REDIS_REPLY_ARRAY)
                return;
            for (std::size_t i = 0; i < reply.elements; ++i) {
                const redisReply* element = reply.element[i];
                if (!element || element->type != REDIS_REPLY_STRING)
                    continue;
                std::istringstream fields(std::string(element->str, element->len));
                std::string reported, reporter;
                int proven = 0;
                long long at = 0;
                if (!(fields >> reported >> reporter >> proven >> at))
                    continue;
                const auto a = parseNumber(reported);
                const auto b = parseNumber(reporter);
                if (a && b)
                    out.push_back({*a, *b, proven != 0, at});
            }
        },
        "read the reports");
    return out;
}

} // namespace nevlor::signal
