// Input messages of the peer link: one compact JSON object per data-channel text message, helper to shared
// side only. The shared side runs every text through parseInput (size limit, JSON), sanitize (rebuilds a clean
// message from the known members or drops it whole) and inject (hands it to the host on "nevlor/input").
//
//   "move"  x, y                    normalised 0..1 on the shared screen
//   "down"  x, y, b, n              b: "left" | "right" | "middle"; n: click count 1..3 (absent = 1)
//   "up"    as "down"
//   "wheel" x, y, dx, dy            scroll amount in the helper's logical pixels, clamped to -2000..2000
//   "key"   hid, down               hid: USB HID usage of the key table; down: pressed or released
#pragma once

#include "channel/method_channel.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace nevlor {

// A clean input message: exactly the members of its kind, in the order above, "t" first; x, y, dx and dy are
// floating point, hid and n integers.
using InputMessage = nlohmann::ordered_json;

inline constexpr char inputChannelName[] = "nevlor/input";
// Texts longer than this (in UTF-16 code units) are rejected before they are decoded.
inline constexpr int maxInputLength = 512;

// Decodes one text message and sanitises it. None when it is too long, not JSON, or rejected by sanitize.
std::optional<InputMessage> parseInput(const QString& text);
// The same for the UTF-8 bytes as they come off the wire.
std::optional<InputMessage> parseInput(std::string_view utf8);

// A clean message rebuilt from any decoded JSON value, or none.
std::optional<InputMessage> sanitize(const nlohmann::ordered_json& value);

// True for a finite number (integer or not) with 0 <= v <= 1.
bool _unit(const nlohmann::ordered_json& value);
double _clampDelta(double value);

// Hands a clean message to the host: a key message as method "key" with {"code": Windows key code, "down"},
// any other as the method named by "t" with the whole message. The call is sent before inject returns, so
// the host receives messages in the order they were injected; the task completes when the host answered.
// A failed call is reported on the error output and affects nothing else.
QCoro::Task<> inject(MethodChannel& channel, InputMessage message);

} // namespace nevlor
