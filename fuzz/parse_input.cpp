// Any text from the peer's data channel: parseInput either rejects it or returns a clean message of
// exactly the documented shape, and both entry points (UTF-8 bytes, QString) agree.
#include "app/input/input.h"
#include "app/input/key_table.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace nevlor;

namespace {

[[noreturn]] void fail(const char* what, const InputMessage& message)
{
    std::fprintf(stderr, "parseInput broke a rule: %s: %s\n", what, message.dump().c_str());
    std::abort();
}

void require(bool ok, const char* what, const InputMessage& message)
{
    if (!ok)
        fail(what, message);
}

bool isUnit(const InputMessage& v) { return v.is_number_float() && v.get<double>() >= 0 && v.get<double>() <= 1; }

void checkShape(const InputMessage& m)
{
    require(m.is_object() && !m.empty() && m.begin().key() == "t" && m["t"].is_string(), "\"t\" first", m);
    const std::string t = m["t"].get<std::string>();
    std::vector<std::string> keys;
    for (const auto& [key, value] : m.items())
        keys.push_back(key);
    if (t == "move") {
        require(keys == std::vector<std::string>{"t", "x", "y"}, "move members", m);
    } else if (t == "down" || t == "up") {
        require(keys == std::vector<std::string>{"t", "x", "y", "b", "n"}, "button members", m);
        const std::string b = m["b"].is_string() ? m["b"].get<std::string>() : "";
        require(b == "left" || b == "right" || b == "middle", "button name", m);
        require(m["n"].is_number_integer() && m["n"].get<int64_t>() >= 1 && m["n"].get<int64_t>() <= 3, "click count",
                m);
    } else if (t == "wheel") {
        require(keys == std::vector<std::string>{"t", "x", "y", "dx", "dy"}, "wheel members", m);
        for (const char* d : {"dx", "dy"})
            require(m[d].is_number_float() && std::abs(m[d].get<double>()) <= 2000, "clamped delta", m);
    } else if (t == "key") {
        require(keys == std::vector<std::string>{"t", "hid", "down"}, "key members", m);
        require(m["hid"].is_number_integer() && hidToMac().contains(m["hid"].get<int>()), "whitelisted usage", m);
        require(hidToWin().contains(m["hid"].get<int>()), "usage with a Windows code", m);
        require(m["down"].is_boolean(), "key state", m);
        return;
    } else {
        fail("unknown kind", m);
    }
    require(isUnit(m["x"]) && isUnit(m["y"]), "position on the picture", m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto clean = parseInput(bytes);
    if (clean) {
        checkShape(*clean);
        require(sanitize(*clean) == clean, "a clean message is clean again", *clean);
    }

    // For valid UTF-8 the QString entry point must see the same text and give the same answer.
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(size));
    if (text.toUtf8() == QByteArrayView(bytes.data(), static_cast<qsizetype>(size))) {
        const auto viaText = parseInput(text);
        if (viaText != clean)
            fail("the two entry points disagree", clean.value_or(viaText.value_or(InputMessage())));
        if (clean && text.size() > maxInputLength)
            fail("a text over the limit was decoded", *clean);
    }
    return 0;
}
