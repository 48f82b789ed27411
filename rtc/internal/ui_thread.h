// Handing work from GStreamer's threads to the UI thread.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "rtc/operation.h"

namespace nevlor::rtc::internal {

// Queues `work` on the UI thread's event loop. GStreamer calls back on its own threads (webrtcbin's
// "pc" thread, streaming threads); nothing of the app runs there.
inline void postToUi(std::function<void()> work)
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

inline std::int64_t steadyNowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <class T>
std::shared_ptr<detail::OperationState<T>> newOperation()
{
    return std::make_shared<detail::OperationState<T>>();
}

// Completes an operation from any thread: the result travels through the UI queue.
template <class T>
void completeLater(const std::shared_ptr<detail::OperationState<T>>& state, Result<T> result)
{
    postToUi([state, result = std::move(result)]() mutable { state->complete(std::move(result)); });
}

} // namespace nevlor::rtc::internal
