#include "server/bindings.h"

#include <ctime>

namespace nevlor::signal {

std::string formatReport(const Report& report)
{
    const std::time_t at = static_cast<std::time_t>(report.at);
    std::tm utc{};
    gmtime_r(&at, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(when) + " " + formatNumber(report.reported) + " reported by " + formatNumber(report.reporter) +
           (report.proven ? " (key)" : " (no key)");
}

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

void MemoryBindings::report(const Report& report, std::function<void(bool)> done)
{
    {
        std::lock_guard lock(_mutex);
        if (_reports.size() == reportLimit)
            _reports.pop_front();
        _reports.push_back(report);
    }
    done(true);
}

std::vector<Report> MemoryBindings::reports()
{
    std::lock_guard lock(_mutex);
    return {_reports.begin(), _reports.end()};
}

} // namespace nevlor::signal
