// The "nevlor/input" channel of the Windows host: each call becomes one Windows input event.
// The app's sanitiser has already checked ranges and keys; this side reads the members it needs
// with a fixed fallback for each, and never fails a call whose argument is a map.
#pragma once

#include "channel/channel_arguments.h"
#include "channel/method_channel.h"

#include <windows.h>

#include <functional>
#include <string>

namespace nevlor {

inline constexpr const char* InputChannelName = "nevlor/input";

void RegisterInputChannel(BinaryMessenger& messenger);
void UnregisterInputChannel();

MethodReply HandleInputCall(const MethodCall& call);
void InjectKey(const ChannelMap& map);
void InjectMouse(const std::string& method, const ChannelMap& map);

// Where the built records go: the system's SendInput unless replaced (tests record them here).
using SendInputFunction = std::function<UINT(UINT count, INPUT* inputs, int size)>;
void SetSendInput(SendInputFunction send); // empty: the system's

} // namespace nevlor
