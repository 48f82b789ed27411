#include "rtc/stats_report.h"

namespace nevlor::rtc {

std::optional<double> StatsReport::number(const std::string& key) const
{
    auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    if (auto* d = std::get_if<double>(&it->second))
        return *d;
    if (auto* i = std::get_if<std::int64_t>(&it->second))
        return double(*i);
    return std::nullopt;
}

std::optional<std::string> StatsReport::text(const std::string& key) const
{
    auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    if (auto* s = std::get_if<std::string>(&it->second))
        return *s;
    return std::nullopt;
}

std::optional<bool> StatsReport::flag(const std::string& key) const
{
    auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    if (auto* b = std::get_if<bool>(&it->second))
        return *b;
    return std::nullopt;
}

} // namespace nevlor::rtc
