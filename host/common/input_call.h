// The "nevlor/input" calls as both hosts read them: the method names, each member with its
// fallback, and the replies.
//
// The app's sanitiser has already checked ranges and keys, so a host reads each member it needs
// with a fixed fallback and answers success to every call whose argument is a map, whatever the
// members hold. An argument that is not a map gets "bad_args"; another method name gets
// not-implemented. Each host keeps only the injection of the event on its platform.
#pragma once

#include "channel/method_codec.h"

#include <cstdint>
#include <optional>

namespace nevlor {

inline constexpr const char* InputChannelName = "nevlor/input";

struct InputEvent {
    enum class Kind { key, move, down, up, wheel };
    enum class Button { left, right, middle };

    Kind kind = Kind::move;
    // key: the Windows virtual-key code ("code", its low 16 bits) and whether it goes down ("down").
    uint16_t keyCode = 0;
    bool keyDown = false;
    // key: the USB HID usage of the key ("hid", low 16 bits; 0 when the app did not send it), for a
    // host whose keys are physical codes of their own (Wayland's evdev codes).
    uint16_t hidUsage = 0;
    // move, down, up, wheel: the position as absolute input, 0..65535 across the screen, from "x"
    // and "y" (0..1) times 65535, truncated. down and up move there before the button changes;
    // the wheel does not move the pointer.
    int32_t x = 0;
    int32_t y = 0;
    // move, down, up: the area of the screen, in pixels, that x and y span: "left", "top", "width" and
    // "height", which the app names for the monitor the helper sees. Absent (a width or height not above
    // 0): the primary monitor.
    struct Area {
        int32_t left = 0, top = 0, width = 0, height = 0;
    };
    std::optional<Area> area;
    // down, up: "b" of "right" or "middle"; anything else is the left button.
    Button button = Button::left;
    // wheel: the turn in 1/120 notches where the pointer is, positive away from the user: "dy" of
    // 50 pixels down is one notch towards the user (-120). Read for every pointer call, used by
    // the wheel only.
    int32_t wheel = 0;
};

struct InputCallReading {
    std::optional<InputEvent> event; // what to inject; none for a refused call
    MethodReply reply;               // the answer to the call
};

InputCallReading ReadInputCall(const MethodCall& call);

} // namespace nevlor
