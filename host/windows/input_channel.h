// The "nevlor/input" channel of the Windows host: each call becomes one Windows input event.
// The calls are read as both hosts read them (host/common/input_call.h).
#pragma once

#include "channel/method_channel.h"
#include "host/common/input_call.h"

#include <windows.h>

#include <functional>
#include <string>

namespace nevlor {

void RegisterInputChannel(BinaryMessenger& messenger);
void UnregisterInputChannel();

MethodReply HandleInputCall(const MethodCall& call);
void InjectKey(const InputEvent& event);
void InjectMouse(const InputEvent& event);

// Where the built records go: the system's SendInput unless replaced (tests record them here).
using SendInputFunction = std::function<UINT(UINT count, INPUT* inputs, int size)>;
void SetSendInput(SendInputFunction send); // empty: the system's

} // namespace nevlor
