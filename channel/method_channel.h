// A named channel of method calls over a BinaryMessenger, encoded with the standard method codec.
//
//   MethodChannel channel(messenger, "nevlor/input");
//   channel.setHandler([](const MethodCall& call) { return MethodReply::success(); });
//   MethodReply reply = co_await channel.call("Mouse", args);   // from any C++20 coroutine
//
// A handler returns its reply, so every call is answered exactly once. `call` completes with
// success, error, notImplemented, or noHandler when the other end has no handler.
#pragma once

#include "messenger.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <string>

namespace nevlor {

class MethodChannel {
public:
    using Handler = std::function<MethodReply(const MethodCall& call)>;
    using Done = std::function<void(MethodReply reply)>;

    MethodChannel(BinaryMessenger& messenger, std::string name);
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const std::string& name() const { return _name; }

    // An empty handler removes it; calls then get noHandler.
    void setHandler(Handler handler);

    // Callback form: `done` runs on the UI thread with the reply (it may be empty).
    void invoke(const std::string& method, const ChannelValue& argument, Done done = {});

    class Awaitable;
    // Coroutine form: co_await gives the MethodReply.
    Awaitable call(std::string method, ChannelValue argument = {});

private:
    BinaryMessenger& _messenger;
    std::string _name;
};

class MethodChannel::Awaitable {
public:
    Awaitable(MethodChannel& channel, std::string method, ChannelValue argument);
    ~Awaitable();
    Awaitable(Awaitable&&) = default;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter);
    MethodReply await_resume();

private:
    struct State {
        MethodReply reply;
        std::coroutine_handle<> waiter;
        bool abandoned = false; // the awaiting coroutine was destroyed before the reply came
    };
    MethodChannel* _channel;
    std::string _method;
    ChannelValue _argument;
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace nevlor
