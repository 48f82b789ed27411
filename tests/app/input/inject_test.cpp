// inject against a real in-process messenger, with a recording handler on the host's end of "nevlor/input".
#include "app/input/input.h"
#include "tests/support/task_queue.h"

#include <gtest/gtest.h>

using namespace nevlor;

namespace {

using test::TaskQueue;

class Inject : public ::testing::Test {
protected:
    Inject()
    {
        host.setHandler([this](const MethodCall& call) {
            received.push_back(call);
            return failNext-- > 0 ? MethodReply::error("bad_args", "esperava um mapa") : MethodReply::success();
        });
    }
    InputMessage clean(const std::string& text)
    {
        auto message = parseInput(std::string_view(text));
        EXPECT_TRUE(message) << text;
        return message.value_or(InputMessage());
    }

    TaskQueue queue;
    Messenger messenger{queue.post()};
    MethodChannel app{messenger.appSide(), inputChannelName};
    MethodChannel host{messenger.hostSide(), inputChannelName};
    std::vector<MethodCall> received;
    int failNext = 0;
};

TEST_F(Inject, PointerMessagesGoWholeUnderTheirOwnName)
{
    auto task = inject(app, clean(R"({"t":"down","x":0.25,"y":1,"b":"right"})"));
    EXPECT_FALSE(task.isReady()) << "completes only when the host has answered";
    queue.drain();
    EXPECT_TRUE(task.isReady());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "down");
    EXPECT_EQ(received[0].argument,
              ChannelValue(ChannelMap{{"t", "down"}, {"x", 0.25}, {"y", 1.0}, {"b", "right"}, {"n", 1}}));
}

TEST_F(Inject, KeyMessagesCarryTheWindowsCodeAndTheHidUsage)
{
    (void)inject(app, clean(R"({"t":"key","hid":4,"down":true})"));
    (void)inject(app, clean(R"({"t":"key","hid":230,"down":false})"));
    queue.drain();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "key");
    EXPECT_EQ(received[0].argument, ChannelValue(ChannelMap{{"code", 65}, {"down", true}, {"hid", 4}}));
    EXPECT_EQ(received[1].argument, ChannelValue(ChannelMap{{"code", 165}, {"down", false}, {"hid", 230}}));
}

TEST_F(Inject, EveryMessageArrivesInOrderWithoutWaitingForThePreviousOne)
{
    const std::vector<std::string> texts = {
        R"({"t":"move","x":0.5,"y":0.5})",
        R"({"t":"move","x":0.5,"y":0.5})",
        R"({"t":"wheel","x":0.5,"y":0.5,"dx":0,"dy":-120})",
        R"({"t":"key","hid":44,"down":true})",
        R"({"t":"up","x":0.5,"y":0.5,"b":"left","n":2})",
    };
    // The tasks are dropped at once, as the data channel's handler does: the calls are already on their way.
    for (const auto& text : texts)
        (void)inject(app, clean(text));
    queue.drain();
    std::vector<std::string> methods;
    for (const auto& call : received)
        methods.push_back(call.method);
    EXPECT_EQ(methods, (std::vector<std::string>{"move", "move", "wheel", "key", "up"}));
    EXPECT_EQ(received[2].argument.find("dy")->asDouble(), -120.0);
    EXPECT_TRUE(received[2].argument.find("dx")->isDouble());
}

TEST_F(Inject, AFailedCallIsReportedAndLaterMessagesStillGo)
{
    static QStringList warnings;
    warnings.clear();
    auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg)
            warnings.append(text);
    });
    failNext = 1;
    auto failed = inject(app, clean(R"({"t":"move","x":0,"y":0})"));
    auto next = inject(app, clean(R"({"t":"move","x":1,"y":1})"));
    queue.drain();
    qInstallMessageHandler(previous);

    EXPECT_TRUE(failed.isReady());
    EXPECT_TRUE(next.isReady());
    EXPECT_EQ(received.size(), 2u);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("bad_args"))) << warnings[0].toStdString();
}

TEST_F(Inject, NoHostAndKeysWithoutAWindowsCodeSendNothingHarmful)
{
    host.setHandler({});
    auto unanswered = inject(app, clean(R"({"t":"move","x":0,"y":0})"));
    queue.drain();
    EXPECT_TRUE(unanswered.isReady());

    host.setHandler([this](const MethodCall& call) {
        received.push_back(call);
        return MethodReply::success();
    });
    auto unknown = inject(app, InputMessage{{"t", "key"}, {"hid", 50}, {"down", true}});
    EXPECT_TRUE(unknown.isReady());
    queue.drain();
    EXPECT_TRUE(received.empty());
}

} // namespace
