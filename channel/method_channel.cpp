/*
 * Carries method calls as byte messages on one channel name. A message that comes in is decoded,
 * passed to the handler and answered with the encoded reply, while invoke encodes a call and
 * decodes its answer. The coroutine form is built on invoke and shares a small state with the
 * pending callback.
 */
#include "method_channel.h"

namespace nevlor {

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : _messenger(messenger)
    , _name(std::move(name))
{}

MethodChannel::~MethodChannel() { _messenger.setMessageHandler(_name, {}); }

void MethodChannel::setHandler(Handler handler)
{
    if (!handler) {
        _messenger.setMessageHandler(_name, {});
        return;
    }
    _messenger.setMessageHandler(_name, [handler = std::move(handler)](const Bytes& message, BinaryReply reply) {
        auto call = decodeMethodCall(message);
        // A call that cannot be decoded is still answered, so the caller is not left waiting.
        if (!call) {
            reply(encodeReply(MethodReply::error("bad_call", call.error)));
            return;
        }
        reply(encodeReply(handler(*call.value)));
    });
}

void MethodChannel::invoke(const std::string& method, const ChannelValue& argument, Done done)
{
    _messenger.send(_name, encodeMethodCall({method, argument}), [done = std::move(done)](std::optional<Bytes> bytes) {
        if (!done)
            return;
        // No bytes at all means no handler; bytes that are present but empty decode to
        // notImplemented.
        if (!bytes) {
            done(MethodReply::noHandler());
            return;
        }
        auto reply = decodeReply(*bytes);
        done(reply ? std::move(*reply.value) : MethodReply::error("bad_reply", reply.error));
    });
}

MethodChannel::Awaitable MethodChannel::call(std::string method, ChannelValue argument)
{
    return Awaitable(*this, std::move(method), std::move(argument));
}

MethodChannel::Awaitable::Awaitable(MethodChannel& channel, std::string method, ChannelValue argument)
    : _channel(&channel)
    , _method(std::move(method))
    , _argument(std::move(argument))
{}

MethodChannel::Awaitable::~Awaitable()
{
    // An awaitable that was moved from has no state left.
    if (_state)
        _state->abandoned = true;
}

void MethodChannel::Awaitable::await_suspend(std::coroutine_handle<> waiter)
{
    _state->waiter = waiter;
    // Delivery is always posted, so the waiter resumes later on the UI thread, never in here.
    _channel->invoke(_method, _argument, [state = _state](MethodReply reply) {
        if (state->abandoned)
            return;
        // Stored before resuming, because await_resume runs inside resume and moves the reply out.
        state->reply = std::move(reply);
        state->waiter.resume();
    });
}

MethodReply MethodChannel::Awaitable::await_resume() { return std::move(_state->reply); }

} // namespace nevlor
