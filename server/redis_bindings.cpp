#include "server/redis_bindings.h"

#include "server/greeting.h"
#include "server/log.h"

#include <ctime>
#include <future>
#include <stdexcept>
#include <thread>

namespace nevlor::signal {

namespace {

// Binds the number to the key if no key holds it, else notes the time if it is the same key.
// KEYS[1] the binding; ARGV[1] the key (base64), ARGV[2] now in Unix seconds.
constexpr const char* claimScript = R"(
local held = redis.call('HGET', KEYS[1], 'key')
if not held then
  redis.call('HSET', KEYS[1], 'key', ARGV[1], 'first_seen', ARGV[2], 'last_seen', ARGV[2])
  return 'bound'
end
if held == ARGV[1] then
  redis.call('HSET', KEYS[1], 'last_seen', ARGV[2])
  return 'known'
end
return 'refused')";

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
    _link.command({"EVAL", claimScript, "1", bindingKey(number), encodeBase64(key.data(), key.size()),
                   std::to_string(std::time(nullptr))},
                  [this, done = std::move(done)](redisReply* reply) {
                      const std::string_view answer = text(reply);
                      Claim claim = Claim::failed;
                      if (answer == "bound")
                          claim = Claim::bound;
                      else if (answer == "known")
                          claim = Claim::known;
                      else if (answer == "refused")
                          claim = Claim::refused;
                      reportError(reply);
                      done(claim);
                      finished();
                  });
}

bool RedisBindings::unbind(Number number)
{
    struct Answer {
        bool reached = false;
        long long removed = 0;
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
        _link.command({"DEL", bindingKey(number)}, [&promise](redisReply* reply) {
            Answer answer;
            answer.reached = reply != nullptr;
            if (reply && reply->type == REDIS_REPLY_INTEGER)
                answer.removed = reply->integer;
            else if (reply)
                answer.error = reply->type == REDIS_REPLY_ERROR ? std::string(reply->str, reply->len) : "odd reply";
            promise.set_value(std::move(answer));
        });
        const Answer answer = future.get();
        if (!answer.error.empty())
            throw std::runtime_error("Redis refused to remove the binding: " + answer.error);
        if (answer.reached)
            return answer.removed > 0;
    }
    throw std::runtime_error("cannot remove the binding: Redis cannot be reached");
}

} // namespace nevlor::signal
