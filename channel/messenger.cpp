#include "messenger.h"

namespace nevlor {

struct Messenger::State {
    Post post;
    bool alive = true; // cleared when the Messenger goes, so late deliveries are dropped
};

class Messenger::End final : public BinaryMessenger {
public:
    explicit End(std::shared_ptr<State> state)
        : _state(std::move(state))
    {}
    void connect(End* peer) { _peer = peer; }

    void send(const std::string& channel, Bytes message, BinaryReply reply) override
    {
        std::weak_ptr<State> state = _state;
        End* peer = _peer;
        _state->post([state, peer, channel, message = std::move(message), reply = std::move(reply)]() mutable {
            auto live = state.lock();
            if (!live || !live->alive)
                return;
            peer->deliver(channel, message, std::move(reply));
        });
    }

    void setMessageHandler(const std::string& channel, BinaryHandler handler) override
    {
        if (handler)
            _handlers[channel] = std::move(handler);
        else
            _handlers.erase(channel);
    }

private:
    // Runs on the UI thread. The reply travels back through the queue too.
    void deliver(const std::string& channel, const Bytes& message, BinaryReply reply)
    {
        std::weak_ptr<State> state = _state;
        // Shared by every copy of the answer, so a handler that answers twice is heard once.
        auto pending = std::make_shared<BinaryReply>(std::move(reply));
        auto answer = [state, pending](std::optional<Bytes> bytes) {
            auto live = state.lock();
            if (!live || !live->alive || !*pending)
                return;
            live->post([state, reply = std::move(*pending), bytes = std::move(bytes)]() mutable {
                auto again = state.lock();
                if (again && again->alive)
                    reply(std::move(bytes));
            });
            *pending = nullptr;
        };
        auto it = _handlers.find(channel);
        if (it == _handlers.end()) {
            answer(std::nullopt);
            return;
        }
        auto handler = it->second; // the handler may replace itself while it runs
        handler(message, std::move(answer));
    }

    std::shared_ptr<State> _state;
    End* _peer = nullptr;
    std::map<std::string, BinaryHandler> _handlers;
};

Messenger::Messenger(Post post)
    : _state(std::make_shared<State>(State{std::move(post)}))
    , _app(std::make_unique<End>(_state))
    , _host(std::make_unique<End>(_state))
{
    _app->connect(_host.get());
    _host->connect(_app.get());
}

Messenger::~Messenger() { _state->alive = false; }

BinaryMessenger& Messenger::appSide() { return *_app; }
BinaryMessenger& Messenger::hostSide() { return *_host; }

} // namespace nevlor
