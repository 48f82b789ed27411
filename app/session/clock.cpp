#include "clock.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace nevlor {

namespace {

class QtTimer final : public Timer {
public:
    QtTimer(std::chrono::milliseconds interval, bool repeat, std::function<void()> fire)
    {
        _timer.setSingleShot(!repeat);
        _timer.setInterval(interval);
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
        _timer.start();
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
};

class RealClock final : public Clock {
public:
    std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        return std::make_unique<QtTimer>(delay, false, std::move(fire));
    }
    std::unique_ptr<Timer> periodic(std::chrono::milliseconds period, std::function<void()> fire) override
    {
        return std::make_unique<QtTimer>(period, true, std::move(fire));
    }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    int64_t monotonicMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

Clock* installed = nullptr;

} // namespace

Clock& Clock::instance()
{
    static RealClock real;
    return installed ? *installed : real;
}

void Clock::install(Clock* clock) { installed = clock; }

void cancel(std::unique_ptr<Timer>& timer)
{
    if (timer) {
        timer->stop();
        timer.reset();
    }
}

struct VirtualClock::Entry {
    int64_t due;
    int64_t period; // 0 for a one-shot timer
    uint64_t order; // ties fire in the order the timers were started
    std::function<void()> fire;
    bool active = true;
};

class VirtualClock::VirtualTimer final : public Timer {
public:
    explicit VirtualTimer(std::shared_ptr<Entry> entry)
        : _entry(std::move(entry))
    {}
    ~VirtualTimer() override { stop(); }
    void stop() override { _entry->active = false; }
    bool isActive() const override { return _entry->active; }

private:
    std::shared_ptr<Entry> _entry;
};

VirtualClock::VirtualClock(QDateTime start)
    : _start(std::move(start))
    , _entries(std::make_shared<std::vector<std::shared_ptr<Entry>>>())
{}

VirtualClock::~VirtualClock() = default;

static uint64_t nextOrder = 0;

std::unique_ptr<Timer> VirtualClock::singleShot(std::chrono::milliseconds delay, std::function<void()> fire)
{
    auto entry = std::make_shared<Entry>(Entry{_nowMs + delay.count(), 0, nextOrder++, std::move(fire)});
    _entries->push_back(entry);
    return std::make_unique<VirtualTimer>(entry);
}

std::unique_ptr<Timer> VirtualClock::periodic(std::chrono::milliseconds period, std::function<void()> fire)
{
    const int64_t step = std::max<int64_t>(1, period.count());
    auto entry = std::make_shared<Entry>(Entry{_nowMs + step, step, nextOrder++, std::move(fire)});
    _entries->push_back(entry);
    return std::make_unique<VirtualTimer>(entry);
}

QDateTime VirtualClock::now() const { return _start.addMSecs(_nowMs); }

void VirtualClock::advance(std::chrono::milliseconds by)
{
    const int64_t end = _nowMs + by.count();
    for (;;) {
        auto& entries = *_entries;
        std::erase_if(entries, [](const auto& e) { return !e->active; });
        auto next = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a->due != b->due ? a->due < b->due : a->order < b->order;
        });
        if (next == entries.end() || (*next)->due > end)
            break;
        auto entry = *next; // keep it alive while it fires: the callback may stop or drop its timer
        _nowMs = entry->due;
        if (entry->period > 0)
            entry->due += entry->period;
        else
            entry->active = false;
        entry->fire();
    }
    _nowMs = end;
}

int VirtualClock::pendingTimers() const
{
    return static_cast<int>(std::count_if(_entries->begin(), _entries->end(), [](const auto& e) { return e->active; }));
}

} // namespace nevlor
