#include "app/onboarding/system/system_info.h"
#include "ui_test.h"

#include <gtest/gtest.h>

namespace nevlor {
namespace {

using test::ScriptedHost;

// Runs `task` to completion on the event loop; true when it finished without an error.
template <typename T>
bool run(QCoro::Task<T> task)
{
    bool done = false, failed = false;
    [](QCoro::Task<T> task, bool& done, bool& failed) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const ChannelError&) {
            failed = true;
        }
        done = true;
    }(std::move(task), done, failed);
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
    return !failed;
}

class SystemInfoTest : public testing::Test {
protected:
    ScriptedHost host;
    SystemInfo system{host.appSide()};
    int notified = 0;
    void SetUp() override
    {
        QObject::connect(&system, &SystemInfo::changed, [this] { ++notified; });
    }
};

struct Reply {
    const char* name;
    ChannelValue reply;
    SystemStatus status;
};

class StatusReply : public testing::TestWithParam<Reply> {};

TEST_P(StatusReply, readsOnlyBooleanTrueAsTrue)
{
    const Reply& r = GetParam();
    EXPECT_EQ(SystemInfo::statusFromReply(r.reply.asMap()), r.status);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, StatusReply,
    testing::Values(
        Reply{"noOs", ChannelMap{}, {false, true, true, false, false}},
        Reply{"windows", ScriptedHost::windows(true, true), {false, true, true, true, true}},
        Reply{"linux", ChannelMap{{"os", "linux"}, {"installed", true}}, {false, true, true, true, false, Os::linuxOs}},
        Reply{"linuxElevated",
              ChannelMap{{"os", "linux"}, {"installed", false}, {"elevated", true}},
              {false, true, true, false, true, Os::linuxOs}},
        Reply{"linuxWayland",
              ChannelMap{{"os", "linux"}, {"session", "wayland"}},
              {false, true, true, false, false, Os::linuxOs, true}},
        Reply{"linuxX11",
              ChannelMap{{"os", "linux"}, {"session", "x11"}},
              {false, true, true, false, false, Os::linuxOs}},
        Reply{"waylandOnlyOnLinux",
              ChannelMap{{"os", "windows"}, {"session", "wayland"}},
              {false, true, true, false, false, Os::windows}},
        // An unknown system is today's default, Windows, and nothing else changes.
        Reply{"unknownOs", ChannelMap{{"os", "haiku"}, {"installed", true}}, {false, true, true, true, false}},
        Reply{"osInOtherCase", ChannelMap{{"os", "Linux"}}, {false, true, true, false, false}},
        Reply{"osNotText", ChannelMap{{"os", 7}, {"screen", false}}, {false, true, true, false, false}},
        Reply{"macosGranted", ScriptedHost::macos(true, true), {true, true, true, false, false, Os::macos}},
        Reply{"macosScreenNumber",
              ChannelMap{{"os", "macos"}, {"screen", 1}, {"accessibility", true}},
              {true, false, true, false, false, Os::macos}},
        Reply{"macosScreenText",
              ChannelMap{{"os", "macos"}, {"screen", "true"}},
              {true, false, false, false, false, Os::macos}},
        Reply{"macosIgnoresWindowsFacts",
              ChannelMap{{"os", "macos"}, {"installed", true}, {"elevated", true}},
              {true, false, false, false, false, Os::macos}},
        Reply{"windowsInstalledNull",
              ChannelMap{{"os", "windows"}, {"installed", nullptr}},
              {false, true, true, false, false}}),
    [](const testing::TestParamInfo<Reply>& info) { return std::string(info.param.name); });

TEST_F(SystemInfoTest, firstMapReplyNotifiesEvenWhenAllFlagsAreFalse)
{
    host.onValue("status", ScriptedHost::macos(false, false));
    ASSERT_TRUE(run(system.refresh()));
    ASSERT_TRUE(system.status);
    EXPECT_EQ(*system.status, (SystemStatus{true, false, false, false, false, Os::macos}));
    EXPECT_EQ(notified, 1);
}

TEST_F(SystemInfoTest, windowsFactsAloneReplaceTheStatusWithoutNotifying)
{
    host.onValue("status", ScriptedHost::windows(false, false));
    ASSERT_TRUE(run(system.refresh()));
    host.onValue("status", ScriptedHost::windows(true, true));
    ASSERT_TRUE(run(system.refresh()));
    EXPECT_TRUE(system.status->installed);
    EXPECT_TRUE(system.status->elevated);
    EXPECT_EQ(notified, 1);
}

TEST_F(SystemInfoTest, aPermissionChangeNotifies)
{
    host.onValue("status", ScriptedHost::macos(false, true));
    ASSERT_TRUE(run(system.refresh()));
    host.onValue("status", ScriptedHost::macos(true, true));
    ASSERT_TRUE(run(system.refresh()));
    EXPECT_EQ(notified, 2);
}

TEST_F(SystemInfoTest, nullOrJunkReplyChangesNothing)
{
    for (ChannelValue junk : {ChannelValue(), ChannelValue("windows"), ChannelValue(ChannelList{1, 2})}) {
        host.onValue("status", junk);
        ASSERT_TRUE(run(system.refresh()));
        EXPECT_FALSE(system.status);
    }
    EXPECT_EQ(notified, 0);
}

TEST_F(SystemInfoTest, statusErrorFailsAndKeepsTheStatus)
{
    host.onValue("status", ScriptedHost::windows());
    ASSERT_TRUE(run(system.refresh()));
    host.on("status", [](const ChannelValue&) { return MethodReply::error("bad_args", "esperava um mapa"); });
    EXPECT_FALSE(run(system.refresh()));
    EXPECT_TRUE(system.status);
    EXPECT_EQ(notified, 1);
}

TEST_F(SystemInfoTest, screenGrantedNullCountsAsFalse)
{
    bool granted = true;
    host.onValue("screenGranted", {});
    run([](SystemInfo& s, bool& out) -> QCoro::Task<void> { out = co_await s.screenGranted(); }(system, granted));
    EXPECT_FALSE(granted);
    host.onValue("screenGranted", true);
    run([](SystemInfo& s, bool& out) -> QCoro::Task<void> { out = co_await s.screenGranted(); }(system, granted));
    EXPECT_TRUE(granted);
}

TEST_F(SystemInfoTest, openSettingsRecordsThePermissionOnceAndNotifiesEachTime)
{
    host.onValue("open", {});
    ASSERT_TRUE(run(system.openSettings(Permission::screen, "the hint", "the title")));
    ASSERT_TRUE(run(system.openSettings(Permission::screen, "the hint", "the title")));
    EXPECT_EQ(system.opened, std::set<Permission>{Permission::screen});
    EXPECT_EQ(notified, 2);
    ASSERT_EQ(host.count("open"), 2);
    EXPECT_EQ(host.calls.back().argument,
              ChannelValue(ChannelMap{{"what", "screen"}, {"title", "the title"}, {"hint", "the hint"}}));
}

TEST_F(SystemInfoTest, stripFailsWhenTheHostRefusesOrLacksIt)
{
    EXPECT_FALSE(run(system.strip(true))); // not implemented
    host.on("strip", [](const ChannelValue&) { return MethodReply::error("bad_args", "esperava um mapa"); });
    EXPECT_FALSE(run(system.strip(true)));
    host.onValue("strip", {});
    EXPECT_TRUE(run(system.strip(false)));
    EXPECT_EQ(host.calls.back().argument, ChannelValue(false));
}

TEST_F(SystemInfoTest, stripLostCallsTheCallbackOnlyOnceItIsSet)
{
    host.send("stripLost");
    test::settle();
    int lost = 0;
    system.onStripLost = [&] { ++lost; };
    host.send("stripLost");
    host.send("somethingElse");
    host.send("stripLost");
    EXPECT_TRUE(test::waitUntil([&] { return lost == 2; }));
    test::settle();
    EXPECT_EQ(lost, 2);
}

TEST_F(SystemInfoTest, onlyTheResumedStateRefreshes)
{
    host.onValue("status", ScriptedHost::windows());
    for (auto state : {Qt::ApplicationSuspended, Qt::ApplicationHidden, Qt::ApplicationInactive})
        system.didChangeAppLifecycleState(state);
    test::settle();
    EXPECT_EQ(host.count("status"), 0);
    system.didChangeAppLifecycleState(Qt::ApplicationActive);
    EXPECT_TRUE(test::waitUntil([&] { return system.status.has_value(); }));
    EXPECT_EQ(host.count("status"), 1);
}

} // namespace
} // namespace nevlor
