#include "system_info.h"

#include <QDebug>
#include <QGuiApplication>

namespace nevlor {

namespace {

bool isTrue(const ChannelMap& map, const char* key)
{
    auto it = map.find(key);
    return it != map.end() && it->second.isBool() && it->second.asBool();
}

std::string describeReply(const std::string& method, const MethodReply& reply)
{
    switch (reply.kind) {
    case MethodReply::Kind::error:
        return method + ": " + reply.errorCode + (reply.errorMessage.empty() ? "" : " " + reply.errorMessage);
    case MethodReply::Kind::notImplemented: return method + ": not implemented";
    case MethodReply::Kind::noHandler: return method + ": no handler";
    case MethodReply::Kind::success: break;
    }
    return method;
}

} // namespace

const char* permissionName(Permission permission)
{
    return permission == Permission::screen ? "screen" : "accessibility";
}

ChannelError::ChannelError(std::string method, const MethodReply& reply)
    : std::runtime_error(describeReply(method, reply))
    , _method(std::move(method))
    , _code(reply.errorCode)
{}

SystemInfo::SystemInfo(BinaryMessenger& messenger, QObject* parent)
    : QObject(parent)
    , _channel(messenger, "nevlor/permissions")
{
    _channel.setHandler([this](const MethodCall& call) {
        if (call.method == "stripLost" && onStripLost)
            onStripLost();
        return MethodReply::success();
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { didChangeAppLifecycleState(state); });
    }
}

SystemInfo::~SystemInfo() { _channel.setHandler({}); }

QCoro::Task<MethodReply> SystemInfo::_call(std::string method, ChannelValue argument)
{
    MethodReply reply = co_await _channel.call(method, std::move(argument));
    if (!reply.ok())
        throw ChannelError(method, reply);
    co_return reply;
}

SystemStatus SystemInfo::statusFromReply(const ChannelMap& reply)
{
    auto entry = reply.find("os");
    const std::optional<Os> os =
        entry != reply.end() && entry->second.isString() ? osFromName(entry->second.asString()) : std::nullopt;
    if (os == Os::macos)
        return {true, isTrue(reply, "screen"), isTrue(reply, "accessibility"), false, false, Os::macos};
    const auto session = reply.find("session");
    const bool wayland = os == Os::linuxOs && session != reply.end() && session->second.isString() &&
                         session->second.asString() == "wayland";
    return {false,  true, true, isTrue(reply, "installed"), isTrue(reply, "elevated"), os.value_or(Os::windows),
            wayland};
}

QCoro::Task<void> SystemInfo::refresh()
{
    const MethodReply reply = co_await _call("status");
    // A null reply (or anything that is not a map) changes nothing.
    if (!reply.value.isMap())
        co_return;
    const std::optional<SystemStatus> previous = status;
    status = statusFromReply(reply.value.asMap());
    if (!previous || previous->screen != status->screen || previous->accessibility != status->accessibility ||
        previous->wayland != status->wayland)
        Q_EMIT changed();
}

QCoro::Task<void> SystemInfo::strip(bool on) { co_await _call("strip", on); }

QCoro::Task<void> SystemInfo::attention() { co_await _call("attention"); }

QCoro::Task<void> SystemInfo::closeGuide() { co_await _call("closeGuide"); }

QCoro::Task<void> SystemInfo::relaunch() { co_await _call("relaunch"); }

QCoro::Task<bool> SystemInfo::screenGranted()
{
    const MethodReply reply = co_await _call("screenGranted");
    co_return reply.value.isBool() && reply.value.asBool();
}

QCoro::Task<void> SystemInfo::openSettings(Permission permission, QString hint, QString title)
{
    opened.insert(permission);
    Q_EMIT changed();
    // Built outside the co_await expression: g++ 12 mis-compiles string literals in braced
    // initialisers there.
    ChannelMap argument;
    argument["what"] = std::string(permissionName(permission));
    argument["title"] = title.toStdString();
    argument["hint"] = hint.toStdString();
    co_await _call("open", std::move(argument));
}

void SystemInfo::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        detach(refresh(), "status");
}

namespace {

QCoro::Task<void> awaitAndLog(QCoro::Task<void> task, std::string what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qWarning().noquote() << QString::fromStdString(what) << "failed:" << error.what();
    }
}

} // namespace

void detach(QCoro::Task<void> task, const char* what) { awaitAndLog(std::move(task), what); }

} // namespace nevlor
