// The UI thread's queue for an in-process Messenger, run by the test itself: deliveries wait in it
// until the test drains it, so a test sees exactly what is delivered and when.
#pragma once

#include "channel/messenger.h"

#include <deque>
#include <functional>
#include <utility>

namespace nevlor::test {

struct TaskQueue {
    std::deque<std::function<void()>> tasks;

    Messenger::Post post()
    {
        return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    }
    // Runs what is queued, and what that queues in turn, until nothing is left.
    void drain()
    {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
};

} // namespace nevlor::test
