#include "host/common/input_call.h"

#include "channel/channel_arguments.h"

namespace nevlor {

InputCallReading ReadInputCall(const MethodCall& call)
{
    if (!call.argument.isMap())
        return {std::nullopt, MethodReply::error("bad_args", "esperava um mapa")};
    const ChannelMap& map = call.argument.asMap();
    InputEvent event;
    if (call.method == "key") {
        event.kind = InputEvent::Kind::key;
        event.keyDown = ArgBool(map, "down");
        event.keyCode = static_cast<uint16_t>(static_cast<uint32_t>(TruncateToInt32(ArgNumber(map, "code"))) & 0xFFFFu);
        event.hidUsage = static_cast<uint16_t>(static_cast<uint32_t>(TruncateToInt32(ArgNumber(map, "hid"))) & 0xFFFFu);
    } else if (call.method == "move" || call.method == "down" || call.method == "up" || call.method == "wheel") {
        event.kind = call.method == "move"   ? InputEvent::Kind::move
                     : call.method == "down" ? InputEvent::Kind::down
                     : call.method == "up"   ? InputEvent::Kind::up
                                             : InputEvent::Kind::wheel;
        event.x = TruncateToInt32(ArgNumber(map, "x") * 65535.0);
        event.y = TruncateToInt32(ArgNumber(map, "y") * 65535.0);
        const InputEvent::Area area{TruncateToInt32(ArgNumber(map, "left")), TruncateToInt32(ArgNumber(map, "top")),
                                    TruncateToInt32(ArgNumber(map, "width")),
                                    TruncateToInt32(ArgNumber(map, "height"))};
        if (area.width > 0 && area.height > 0)
            event.area = area;
        const std::string button = ArgString(map, "b");
        event.button = button == "right"    ? InputEvent::Button::right
                       : button == "middle" ? InputEvent::Button::middle
                                            : InputEvent::Button::left;
        event.wheel = TruncateToInt32(-ArgNumber(map, "dy") * 120.0 / 50.0);
    } else {
        return {std::nullopt, MethodReply::notImplemented()};
    }
    return {event, MethodReply::success()};
}

} // namespace nevlor
