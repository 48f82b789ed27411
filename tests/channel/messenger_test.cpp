#include "channel/method_channel.h"
#include "tests/support/task_queue.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nevlor;

namespace {

using test::TaskQueue;

// The smallest coroutine type: runs eagerly, keeps nothing.
struct Detached {
    struct promise_type {
        Detached get_return_object() { return {}; }
        std::suspend_never initial_suspend() { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
};

Detached callInto(MethodChannel& channel, std::string method, ChannelValue argument, std::vector<MethodReply>& out)
{
    out.push_back(co_await channel.call(std::move(method), std::move(argument)));
}

} // namespace

TEST(Messenger, DeliversAsynchronouslyInOrderBothWays)
{
    TaskQueue queue;
    Messenger messenger(queue.post());
    MethodChannel app(messenger.appSide(), "nevlor/input");
    MethodChannel host(messenger.hostSide(), "nevlor/input");

    std::vector<int64_t> seenByHost, seenByApp;
    host.setHandler([&](const MethodCall& call) {
        seenByHost.push_back(call.argument.asInt());
        return MethodReply::success(call.argument.asInt() * 10);
    });
    app.setHandler([&](const MethodCall& call) {
        seenByApp.push_back(call.argument.asInt());
        return MethodReply::success();
    });

    std::vector<int64_t> replies;
    for (int i = 0; i < 5; ++i)
        app.invoke("n", i, [&](MethodReply reply) { replies.push_back(reply.value.asInt()); });
    host.invoke("stripLost", 7);
    EXPECT_TRUE(seenByHost.empty()) << "delivery must not happen inside invoke";

    queue.drain();
    EXPECT_EQ(seenByHost, (std::vector<int64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(replies, (std::vector<int64_t>{0, 10, 20, 30, 40}));
    EXPECT_EQ(seenByApp, (std::vector<int64_t>{7}));
}

TEST(MethodChannel, CoroutineCallSeesEveryOutcome)
{
    TaskQueue queue;
    Messenger messenger(queue.post());
    MethodChannel app(messenger.appSide(), "nevlor/permissions");
    MethodChannel host(messenger.hostSide(), "nevlor/permissions");
    MethodChannel nobody(messenger.appSide(), "nevlor/nobody");

    host.setHandler([](const MethodCall& call) {
        if (call.method == "status")
            return MethodReply::success(ChannelMap{{"os", "linux"}});
        if (call.method == "strip" && !call.argument.isBool())
            return MethodReply::error("bad_args", "esperava um booleano");
        return MethodReply::notImplemented();
    });

    std::vector<MethodReply> replies;
    callInto(app, "status", {}, replies);
    callInto(app, "strip", "yes", replies);
    callInto(app, "unknown", {}, replies);
    callInto(nobody, "anything", {}, replies);
    EXPECT_TRUE(replies.empty()) << "the coroutines must stay suspended until the queue runs";
    queue.drain();

    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0].kind, MethodReply::Kind::success);
    EXPECT_EQ(*replies[0].value.find("os"), ChannelValue("linux"));
    EXPECT_EQ(replies[1].kind, MethodReply::Kind::error);
    EXPECT_EQ(replies[1].errorCode, "bad_args");
    EXPECT_EQ(replies[2].kind, MethodReply::Kind::notImplemented);
    EXPECT_EQ(replies[3].kind, MethodReply::Kind::noHandler);
}

TEST(MethodChannel, RawHandlerAnsweringTwiceIsHeardOnce)
{
    TaskQueue queue;
    Messenger messenger(queue.post());
    MethodChannel app(messenger.appSide(), "c");
    messenger.hostSide().setMessageHandler("c", [](const Bytes&, BinaryReply reply) {
        auto copy = reply;
        reply(encodeReply(MethodReply::success(1)));
        copy(encodeReply(MethodReply::success(2)));
    });
    int replies = 0;
    app.invoke("m", {}, [&](MethodReply reply) {
        ++replies;
        EXPECT_EQ(reply.value, ChannelValue(1));
    });
    queue.drain();
    EXPECT_EQ(replies, 1);
}

TEST(MethodChannel, MalformedBytesOnTheWireBecomeErrors)
{
    TaskQueue queue;
    Messenger messenger(queue.post());
    MethodChannel app(messenger.appSide(), "c");
    MethodChannel host(messenger.hostSide(), "c");
    host.setHandler([](const MethodCall&) { return MethodReply::success(); });

    std::optional<Bytes> raw;
    messenger.appSide().send("c", {0xff, 0x00}, [&](std::optional<Bytes> bytes) { raw = std::move(bytes); });
    queue.drain();
    ASSERT_TRUE(raw);
    auto reply = decodeReply(*raw);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply.value->errorCode, "bad_call");

    messenger.hostSide().setMessageHandler("c", [](const Bytes&, BinaryReply reply) { reply(Bytes{0x07}); });
    MethodReply seen;
    app.invoke("m", {}, [&](MethodReply r) { seen = std::move(r); });
    queue.drain();
    EXPECT_EQ(seen.kind, MethodReply::Kind::error);
    EXPECT_EQ(seen.errorCode, "bad_reply");
}
