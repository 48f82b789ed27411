#include "server/number.h"

namespace nevlor::signal {

std::optional<Number> parseNumber(std::string_view text)
{
    if (text.size() != 9)
        return std::nullopt;
    Number value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + Number(c - '0');
    }
    return value;
}

std::string formatNumber(Number number)
{
    std::string out(9, '0');
    for (int i = 8; i >= 0 && number; --i, number /= 10)
        out[std::size_t(i)] = char('0' + number % 10);
    return out;
}

} // namespace nevlor::signal
