// Byte messages on named channels between the app and its host program, in both directions.
//
// `BinaryMessenger` is one end: it sends to the other end and holds this end's handlers.
// `Messenger` is the in-process pair of ends. Every message and every reply is delivered
// asynchronously through the `Post` function (the UI thread's queue), so delivery is in the
// order sent and never re-enters the sender.
#pragma once

#include "method_codec.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nevlor {

// The reply to a message: the bytes, or nullopt when no handler was registered for the channel.
using BinaryReply = std::function<void(std::optional<Bytes>)>;
using BinaryHandler = std::function<void(const Bytes& message, BinaryReply reply)>;

class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    virtual void send(const std::string& channel, Bytes message, BinaryReply reply) = 0;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const std::string& channel, BinaryHandler handler) = 0;
};

class Messenger {
public:
    // Runs a function later on the UI thread, in the order posted.
    using Post = std::function<void(std::function<void()>)>;

    explicit Messenger(Post post);
    ~Messenger();
    Messenger(const Messenger&) = delete;
    Messenger& operator=(const Messenger&) = delete;

    BinaryMessenger& appSide();
    BinaryMessenger& hostSide();

private:
    struct State;
    class End;
    std::shared_ptr<State> _state;
    std::unique_ptr<End> _app;
    std::unique_ptr<End> _host;
};

} // namespace nevlor
