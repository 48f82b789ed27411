#include "app/session/media/monitor_link.h"

#include "app/input/input.h"
#include "app/session/media/clipboard_link.h"

#include <gtest/gtest.h>

namespace nevlor {
namespace {

const std::vector<Monitor> two{{"DP-1", 0, 0, 1920, 1080, false}, {"HDMI-1", 1920, 0, 1280, 1024, true}};

// The two sides of an access, each with what it sent and what it was told.
struct Access {
    std::vector<std::string> toHelper, toShared;
    std::vector<Monitor> shownAreas; // what the shared side was told to capture, in order
    int helperChanges = 0;
    MonitorLink shared{MonitorLink::Role::shared,
                       {[this](const std::string& text) {
                            toHelper.push_back(text);
                            return true;
                        },
                        [this](const Monitor& area) { shownAreas.push_back(area); }, [] {}}};
    MonitorLink helper{MonitorLink::Role::helper,
                       {[this](const std::string& text) {
                            toShared.push_back(text);
                            return true;
                        },
                        nullptr, [this] { ++helperChanges; }}};
    void carry()
    {
        for (const auto& text : std::exchange(toHelper, {}))
            EXPECT_TRUE(helper.receive(text)) << text;
        for (const auto& text : std::exchange(toShared, {}))
            EXPECT_TRUE(shared.receive(text)) << text;
    }
};

TEST(MonitorLink, ThePrimaryIsShownFirstThenTheHelpersChoiceOrAll)
{
    Access access;
    access.shared.setMonitors(two);
    ASSERT_EQ(access.shownAreas.size(), 1u);
    EXPECT_EQ(access.shownAreas.back(), two[1]) << "the primary, though listed second";
    EXPECT_TRUE(access.toHelper.empty()) << "nothing before the channel opens";
    access.shared.opened();
    access.carry();
    EXPECT_EQ(access.helper.monitors(), two);
    EXPECT_EQ(access.helper.shown(), "HDMI-1");

    access.helper.choose("DP-1");
    access.carry(); // the choice, then the list that says it is shown
    access.carry();
    EXPECT_EQ(access.shownAreas.back(), two[0]);
    EXPECT_EQ(access.helper.shown(), "DP-1");

    access.helper.choose(allMonitors);
    access.carry();
    access.carry();
    EXPECT_EQ(access.shownAreas.back(), (Monitor{allMonitors, 0, 0, 3200, 1080, false}));
    EXPECT_EQ(access.helper.shown(), allMonitors);

    access.helper.choose("VGA-9");
    EXPECT_TRUE(access.toShared.empty()) << "the helper offers only what is listed";
    EXPECT_TRUE(access.shared.receive(monitorChoiceMessage("VGA-9"))) << "a monitor message all the same";
    EXPECT_EQ(access.shared.shown(), allMonitors) << "and ignored";
}

TEST(MonitorLink, TheMonitorShownStaysWhileListedAndTheDefaultComesBackWhenItGoes)
{
    Access access;
    access.shared.setMonitors(two);
    access.shared.opened();
    access.carry();
    access.helper.choose("DP-1");
    access.carry();
    access.carry();
    ASSERT_EQ(access.shared.shown(), "DP-1");
    const size_t moves = access.shownAreas.size();

    // Another list with the same monitor where it was: no move, the helper still hears the list.
    std::vector<Monitor> three = two;
    three.push_back({"DP-2", 3200, 0, 800, 600, false});
    access.shared.setMonitors(three);
    EXPECT_EQ(access.shownAreas.size(), moves);
    access.carry();
    EXPECT_EQ(access.helper.monitors().size(), 3u);
    // Its resolution changes: the capture follows.
    three[0].width = 1280;
    access.shared.setMonitors(three);
    EXPECT_EQ(access.shownAreas.back(), three[0]);
    // It goes: the primary again.
    access.shared.setMonitors({three[1], three[2]});
    EXPECT_EQ(access.shownAreas.back(), three[1]);
    EXPECT_EQ(access.shared.shown(), "HDMI-1");
    // None is primary: the first.
    access.shared.setMonitors({three[2]});
    EXPECT_EQ(access.shared.shown(), "DP-2");
}

TEST(MonitorMessages, MalformedOrForeignMessagesAreNotMonitorMessages)
{
    const std::string good = monitorListMessage(two, "DP-1");
    ASSERT_TRUE(parseMonitorMessage(good));
    const std::string longName(65, 'n');
    std::string many = R"({"t":"monitors","shown":"m0","list":[)";
    for (int i = 0; i < 17; ++i)
        many += (i ? "," : "") + std::string(R"({"id":"m)") + std::to_string(i) +
                R"(","x":0,"y":0,"w":10,"h":10,"primary":false})";
    many += "]}";
    const std::string m = R"({"id":"A","x":0,"y":0,"w":10,"h":10,"primary":false})";
    for (const std::string& text : std::vector<std::string>{
             "",
             "not json",
             "[]",
             R"({"t":"monitor"})",
             R"({"t":"monitor","id":""})",
             R"({"t":"monitor","id":7})",
             R"({"t":"monitor","id":")" + longName + R"("})",
             R"({"t":"monitors","list":[],"shown":"all"})",
             R"({"t":"monitors","list":[)" + m + R"(],"shown":"B"})",
             R"({"t":"monitors","list":[)" + m + "," + m + R"(],"shown":"A"})",
             R"({"t":"monitors","list":[{"id":"all","x":0,"y":0,"w":10,"h":10,"primary":false}],"shown":"all"})",
             R"({"t":"monitors","list":[{"id":"A","x":-1,"y":0,"w":10,"h":10,"primary":false}],"shown":"A"})",
             R"({"t":"monitors","list":[{"id":"A","x":0,"y":0,"w":0,"h":10,"primary":false}],"shown":"A"})",
             R"({"t":"monitors","list":[{"id":"A","x":0,"y":0,"w":10.5,"h":10,"primary":false}],"shown":"A"})",
             R"({"t":"monitors","list":[{"id":"A","x":0,"y":0,"w":40000,"h":10,"primary":false}],"shown":"A"})",
             R"({"t":"monitors","list":[{"id":"A","x":0,"y":0,"w":10,"h":10,"primary":1}],"shown":"A"})",
             R"({"t":"monitors","list":[{"id":"A","x":0,"y":0,"w":10,"h":10}],"shown":"A"})",
             many,
             R"({"t":"monitors","list":[)" + m + R"(],"shown":"A","pad":")" + std::string(9000, ' ') + R"("})",
             R"({"t":"clip","id":1,"i":0,"n":1,"d":"x"})",
             R"({"t":"move","x":0.5,"y":0.5})"})
        EXPECT_FALSE(parseMonitorMessage(text)) << text;

    // Unknown members are ignored.
    const auto extra = parseMonitorMessage(
        R"({"t":"monitors","v":2,"list":[{"id":"A","x":0,"y":0,"w":10,"h":10,"primary":true,"hz":60}],"shown":"A"})");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->monitors, (std::vector<Monitor>{{"A", 0, 0, 10, 10, true}}));
}

// An older peer knows neither message: its input and clipboard parsers drop both as unknown kinds. A
// shared side that lists nothing leaves the helper with nothing to choose.
TEST(MonitorMessages, OlderPeersDropThemAndANewHelperOffersNothingWithoutAList)
{
    for (const std::string& text : {monitorListMessage(two, "DP-1"), monitorChoiceMessage("DP-1")}) {
        EXPECT_FALSE(parseInput(std::string_view(text))) << text;
        EXPECT_FALSE(parseClipMessage(text)) << text;
    }
    Access access;
    access.helper.choose("DP-1");
    access.helper.choose(allMonitors);
    EXPECT_TRUE(access.toShared.empty());
    EXPECT_TRUE(access.helper.monitors().empty());
    EXPECT_FALSE(access.helper.receive(R"({"t":"move","x":0.5,"y":0.5})"));
}

} // namespace
} // namespace nevlor
