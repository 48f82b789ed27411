// Helpers of the UI tests: the app's Qt objects on the offscreen platform, widgets found by
// their keys, waits that poll for a condition, and a scripted host on "nevlor/permissions".
#pragma once

#include "channel/method_channel.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace nevlor::test {

// Runs the event loop until `condition` holds or a generous deadline passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(10));
// Delivers every posted event, deferred deletions included.
void settle();

// Fails for each control that Tab reaches in `window` (visible, taking focus) and that has no
// accessible name; `where` names the screen in the message.
void expectAccessibleNames(QWidget* window, const std::string& where = {});

// The widget with objectName `key` below `root` (any depth), or null. A visible one comes first:
// a screen that was replaced stays hidden until its deferred deletion.
template <typename T = QWidget>
T* find(QWidget* root, const QString& key)
{
    if (root->objectName() == key)
        if (auto* self = qobject_cast<T*>(root))
            return self;
    const QList<T*> all = root->findChildren<T*>(key);
    for (T* w : all)
        if (w->isVisibleTo(root))
            return w;
    return all.isEmpty() ? nullptr : all.first();
}

// A visible widget with that key anywhere in the app (top-level dialogs included), or null.
template <typename T = QWidget>
T* findVisible(const QString& key)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (T* w : top->findChildren<T*>(key))
            if (w->isVisible())
                return w;
        if (top->objectName() == key)
            if (auto* self = qobject_cast<T*>(top))
                return self;
    }
    return nullptr;
}

// The host end of "nevlor/permissions" with a reply per method, recording every call.
class ScriptedHost {
public:
    using Reply = std::function<MethodReply(const ChannelValue& argument)>;
    ScriptedHost();
    ~ScriptedHost();

    BinaryMessenger& appSide() { return _messenger.appSide(); }
    void on(const std::string& method, Reply reply) { _replies[method] = std::move(reply); }
    void onValue(const std::string& method, ChannelValue value);
    // Calls the app: "stripLost" and the like.
    void send(const std::string& method, ChannelValue argument = {});

    std::vector<MethodCall> calls;
    int count(const std::string& method) const;

    // A "status" reply of a Windows host and of a macOS host.
    static ChannelValue windows(bool installed = true, bool elevated = false);
    static ChannelValue macos(bool screen, bool accessibility);

private:
    Messenger _messenger;
    std::unique_ptr<MethodChannel> _channel;
    std::map<std::string, Reply> _replies;
};

} // namespace nevlor::test
