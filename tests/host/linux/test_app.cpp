// A stand-in for the app library that the host tests load: it fills the view with a label and
// obeys one command per line on standard input, printing what it hears on standard output.
//   frame                              call the host's first-frame callback
//   platform                           prints "platform <Qt's platform name>"
//   call <channel> <method> [json]     call a host channel; prints "reply <method> <reply>"
// It prints "started" once running, "stripLost" when the host sends it, and
// "input <method> <argument>" for each call that the host makes on "nevlor/input". With
// NEVLOR_TEST_APP_FAIL set, nevlorAppStart fails with that code.
#include "app/app_entry.h"
#include "channel/method_channel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using nevlor::ChannelValue;

ChannelValue FromJson(const nlohmann::json& json)
{
    switch (json.type()) {
    case nlohmann::json::value_t::boolean: return json.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return json.get<int64_t>();
    case nlohmann::json::value_t::number_float: return json.get<double>();
    case nlohmann::json::value_t::string: return json.get<std::string>();
    case nlohmann::json::value_t::array: {
        nevlor::ChannelList list;
        for (const auto& item : json)
            list.push_back(FromJson(item));
        return list;
    }
    case nlohmann::json::value_t::object: {
        nevlor::ChannelMap map;
        for (auto it = json.begin(); it != json.end(); ++it)
            map[it.key()] = FromJson(it.value());
        return map;
    }
    default: return {};
    }
}

std::string Describe(const nevlor::MethodReply& reply)
{
    switch (reply.kind) {
    case nevlor::MethodReply::Kind::success: return "success " + nevlor::describe(reply.value);
    case nevlor::MethodReply::Kind::error: return "error " + reply.errorCode + " " + reply.errorMessage;
    case nevlor::MethodReply::Kind::notImplemented: return "notImplemented";
    case nevlor::MethodReply::Kind::noHandler: return "noHandler";
    }
    return "?";
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class TestApp {
public:
    explicit TestApp(nevlor::AppEngine* engine)
        : _engine(engine)
        , _permissions(*engine->messenger, "nevlor/permissions")
        , _input(*engine->messenger, "nevlor/input")
        , _stdin(STDIN_FILENO, QSocketNotifier::Read)
    {
        auto* layout = new QVBoxLayout(engine->view);
        layout->addWidget(new QLabel("test app", engine->view));
        _permissions.setHandler([](const nevlor::MethodCall& call) {
            Say(call.method);
            return nevlor::MethodReply::success();
        });
        _input.setHandler([](const nevlor::MethodCall& call) {
            Say("input " + call.method + " " + nevlor::describe(call.argument));
            return nevlor::MethodReply::success();
        });
        QObject::connect(&_stdin, &QSocketNotifier::activated, [this] { ReadInput(); });
    }

private:
    void ReadInput()
    {
        char buffer[4096];
        ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            _stdin.setEnabled(false);
            return;
        }
        _pending.append(buffer, static_cast<size_t>(count));
        for (size_t end; (end = _pending.find('\n')) != std::string::npos;) {
            std::string line = _pending.substr(0, end);
            _pending.erase(0, end + 1);
            Run(line);
        }
    }

    void Run(const std::string& line)
    {
        std::istringstream words(line);
        std::string command, channel, method;
        words >> command;
        if (command == "frame") {
            _engine->firstFrame();
            return;
        }
        if (command == "platform") {
            Say("platform " + QGuiApplication::platformName().toStdString());
            return;
        }
        if (command != "call")
            return;
        words >> channel >> method;
        std::string rest;
        std::getline(words, rest);
        ChannelValue argument;
        if (rest.find_first_not_of(' ') != std::string::npos)
            argument = FromJson(nlohmann::json::parse(rest, nullptr, false));
        nevlor::MethodChannel& target = channel == "nevlor/input" ? _input : _permissions;
        target.invoke(method, argument,
                      [method](nevlor::MethodReply reply) { Say("reply " + method + " " + Describe(reply)); });
    }

    nevlor::AppEngine* _engine;
    nevlor::MethodChannel _permissions;
    nevlor::MethodChannel _input;
    QSocketNotifier _stdin;
    std::string _pending;
};

} // namespace

extern "C" __attribute__((visibility("default"))) int nevlorAppStart(nevlor::AppEngine* engine, int, char**)
{
    if (const char* fail = std::getenv("NEVLOR_TEST_APP_FAIL"))
        return std::atoi(fail);
    static std::unique_ptr<TestApp> app;
    app = std::make_unique<TestApp>(engine);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { app.reset(); });
    Say("started");
    return 0;
}
