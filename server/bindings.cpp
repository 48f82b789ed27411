#include "server/bindings.h"

namespace nevlor::signal {

void MemoryBindings::check(Number number, std::function<void(Holder)> done)
{
    bool held;
    {
        std::lock_guard lock(_mutex);
        held = _keys.count(number) != 0;
    }
    done(held ? Holder::someKey : Holder::none);
}

void MemoryBindings::claim(Number number, const PublicKey& key, std::function<void(Claim)> done)
{
    Claim answer;
    {
        std::lock_guard lock(_mutex);
        auto [it, inserted] = _keys.try_emplace(number, key);
        answer = inserted ? Claim::bound : it->second == key ? Claim::known : Claim::refused;
    }
    done(answer);
}

bool MemoryBindings::unbind(Number number)
{
    std::lock_guard lock(_mutex);
    return _keys.erase(number) != 0;
}

} // namespace nevlor::signal
