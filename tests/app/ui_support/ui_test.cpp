/*
 * Drives the Qt event loop for tests and plays the host end of the permissions channel. Messages
 * between the two ends are queued on the application object, so a call and its reply move only
 * while waitUntil() or settle() runs the loop.
 */
#include "ui_test.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace nevlor::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The condition is tested first, so one that already holds succeeds without running any
        // events. The time is checked only between rounds, so a slow event handler can overrun the
        // deadline.
        if (timer.elapsed() > deadline.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() leaves deferred deletions pending, so deleteLater() objects would
        // otherwise stay alive during the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void settle()
{
    // Handling one event may post another; five rounds follow such chains a few steps, and longer
    // ones can remain pending.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void expectAccessibleNames(QWidget* window, const std::string& where)
{
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
            << (where.empty() ? "" : where + ": ") << w->metaObject()->className() << " "
            << w->objectName().toStdString();
    }
}

ScriptedHost::ScriptedHost()
    : _messenger([](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection); })
{
    _channel = std::make_unique<MethodChannel>(_messenger.hostSide(), "nevlor/permissions");
    _channel->setHandler([this](const MethodCall& call) {
        // Recorded before the lookup, so count() includes calls that have no scripted reply.
        calls.push_back(call);
        auto it = _replies.find(call.method);
        if (it == _replies.end())
            return MethodReply::notImplemented();
        return it->second(call.argument);
    });
}

// The handler captures this, so it is removed before the members it uses are destroyed.
ScriptedHost::~ScriptedHost() { _channel->setHandler({}); }

void ScriptedHost::onValue(const std::string& method, ChannelValue value)
{
    on(method, [value](const ChannelValue&) { return MethodReply::success(value); });
}

void ScriptedHost::send(const std::string& method, ChannelValue argument) { _channel->invoke(method, argument); }

int ScriptedHost::count(const std::string& method) const
{
    int n = 0;
    for (const MethodCall& call : calls)
        n += call.method == method;
    return n;
}

ChannelValue ScriptedHost::windows(bool installed, bool elevated)
{
    return ChannelMap{{"os", "windows"}, {"installed", installed}, {"elevated", elevated}};
}

ChannelValue ScriptedHost::macos(bool screen, bool accessibility)
{
    return ChannelMap{{"os", "macos"}, {"screen", screen}, {"accessibility", accessibility}};
}

} // namespace nevlor::test
