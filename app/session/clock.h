// The one source of time for the session and the screens. The app runs on the real clock; a test
// installs a VirtualClock and moves time forward by hand, so 60 s timeouts run in no time.
#pragma once

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace nevlor {

// A started timer. Destroying it, or calling stop(), cancels it.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Stops and drops a timer field; the timer object goes away after the current callback returns.
void cancel(std::unique_ptr<Timer>& timer);

class Clock {
public:
    virtual ~Clock() = default;

    // Runs `fire` once after `delay`, on the UI thread.
    virtual std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    // Runs `fire` every `period` until stopped.
    virtual std::unique_ptr<Timer> periodic(std::chrono::milliseconds period, std::function<void()> fire) = 0;
    // Local wall-clock time.
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds, for rates and intervals.
    virtual int64_t monotonicMs() const = 0;

    // The app's clock: the real one, unless a test installed another.
    static Clock& instance();
    // Installs `clock` (not owned) for everything created afterwards; nullptr restores the real clock.
    static void install(Clock* clock);
};

// Time that moves only when the test says so. Due timers fire in order of their due time.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 3, 7), QTime(14, 7)));
    ~VirtualClock() override;

    std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, std::function<void()> fire) override;
    std::unique_ptr<Timer> periodic(std::chrono::milliseconds period, std::function<void()> fire) override;
    QDateTime now() const override;
    int64_t monotonicMs() const override { return _nowMs; }

    // Moves time forward, firing every timer that falls due on the way, each at its own time.
    void advance(std::chrono::milliseconds by);
    // Timers waiting to fire.
    int pendingTimers() const;

private:
    struct Entry;
    class VirtualTimer;
    int64_t _nowMs = 0;
    QDateTime _start;
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> _entries;
};

} // namespace nevlor
