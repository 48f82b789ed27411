// Any text from the peer's data channel: parseInput either rejects it or returns a clean message of
// exactly the documented shape, and both entry points (UTF-8 bytes, QString) agree. The clipboard and monitor
// messages that travel on the same channel are read from the same bytes: what their parsers take is within
// their bounds and survives being written again, and a text cut into pieces comes back whole.
#include "app/input/input.h"
#include "app/input/key_table.h"
#include "app/session/media/clipboard_link.h"
#include "app/session/media/monitor_link.h"

#include <algorithm>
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

[[noreturn]] void failChannel(const char* what, std::string_view bytes)
{
    std::fprintf(stderr, "a channel message broke a rule: %s: %.*s\n", what, int(std::min<size_t>(bytes.size(), 400)),
                 bytes.data());
    std::abort();
}

void checkClipboard(std::string_view bytes)
{
    if (const auto message = parseClipMessage(bytes); message && message->kind == ClipMessage::Kind::piece) {
        if (bytes.size() > maxClipMessageBytes || message->id < 1 || message->count < 1 || message->index < 0 ||
            message->index >= message->count || message->data.size() > clipPieceLength)
            failChannel("a piece out of bounds", bytes);
    }
    // The input as a text of its own: its pieces parse and join back to it (none for a text over the limit).
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const auto pieces = clipPieces(text, 7);
    if (text.isEmpty() || text.toUtf8().size() > maxClipboardBytes) {
        if (!pieces.empty())
            failChannel("pieces of a text that may not travel", bytes);
        return;
    }
    ClipAssembler assembler;
    std::optional<QString> joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const auto piece = parseClipMessage(pieces[i]);
        if (!piece || joined)
            failChannel("a written piece does not read back", bytes);
        joined = assembler.add(*piece);
    }
    if (joined != text)
        failChannel("the pieces do not join to the text", bytes);
}

void checkMonitors(std::string_view bytes)
{
    const auto message = parseMonitorMessage(bytes);
    if (!message)
        return;
    if (message->kind == MonitorMessage::Kind::choice) {
        if (parseMonitorMessage(monitorChoiceMessage(message->shown)).value_or(MonitorMessage()).shown !=
            message->shown)
            failChannel("a choice does not read back", bytes);
        return;
    }
    const auto& list = message->monitors;
    if (list.empty() || list.size() > maxMonitors)
        failChannel("a list of the wrong length", bytes);
    bool shownListed = message->shown == QLatin1String(allMonitors);
    for (size_t i = 0; i < list.size(); ++i) {
        const Monitor& m = list[i];
        if (m.id.isEmpty() || m.id == QLatin1String(allMonitors) || m.id.toUtf8().size() > maxMonitorNameBytes)
            failChannel("a monitor id out of bounds", bytes);
        for (size_t j = 0; j < i; ++j)
            if (list[j].id == m.id)
                failChannel("a monitor id twice", bytes);
        shownListed = shownListed || m.id == message->shown;
    }
    if (!shownListed || !areaOf(list, message->shown))
        failChannel("the monitor shown is not listed", bytes);
    const auto again = parseMonitorMessage(monitorListMessage(list, message->shown));
    if (!again || again->monitors != list || again->shown != message->shown)
        failChannel("a list does not read back", bytes);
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

    checkClipboard(bytes);
    checkMonitors(bytes);
    return 0;
}
