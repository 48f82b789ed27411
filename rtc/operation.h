// The outcome of an asynchronous WebRTC operation, delivered on the UI thread.
//
// Every asynchronous call of the rtc layer returns an Operation<T>. A caller either awaits it from a
// coroutine (`auto offer = co_await pc->createOffer();`) or hands it a callback with `then`. The
// result always arrives through the UI thread's event queue, never inside the call that started it,
// and exactly once: an operation that the library abandons (a connection closed meanwhile) completes
// with an error.
#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace nevlor::rtc {

template <class T>
class Result {
public:
    static Result success(T value) { return Result(std::move(value), {}); }
    static Result failure(std::string message) { return Result(std::nullopt, std::move(message)); }

    bool ok() const { return _value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *_value; }
    T&& value() && { return std::move(*_value); }
    const std::string& error() const { return _error; }

private:
    Result(std::optional<T> value, std::string error)
        : _value(std::move(value))
        , _error(std::move(error))
    {}
    std::optional<T> _value;
    std::string _error;
};

template <>
class Result<void> {
public:
    static Result success() { return Result({}); }
    static Result failure(std::string message) { return Result(message.empty() ? "failed" : std::move(message)); }

    bool ok() const { return _error.empty(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return _error; }

private:
    explicit Result(std::string error)
        : _error(std::move(error))
    {}
    std::string _error;
};

namespace detail {
// Shared between the operation's handle and whoever completes it. Touched on the UI thread only.
template <class T>
struct OperationState {
    std::optional<Result<T>> result;
    std::function<void(Result<T>)> continuation;

    // The first completion wins; later ones (a late library reply after a close) are ignored.
    void complete(Result<T> outcome)
    {
        if (result)
            return;
        result.emplace(std::move(outcome));
        if (auto next = std::move(continuation))
            next(*result);
    }
};
} // namespace detail

template <class T>
class Operation {
public:
    using State = detail::OperationState<T>;
    explicit Operation(std::shared_ptr<State> state)
        : _state(std::move(state))
    {}

    // Calls `done` with the result on the UI thread (at once if it is already there).
    void then(std::function<void(Result<T>)> done) const
    {
        if (_state->result)
            done(*_state->result);
        else
            _state->continuation = std::move(done);
    }

    bool await_ready() const noexcept { return _state->result.has_value(); }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        _state->continuation = [waiting](const Result<T>&) { waiting.resume(); };
    }
    Result<T> await_resume() const { return *_state->result; }

private:
    std::shared_ptr<State> _state;
};

} // namespace nevlor::rtc
