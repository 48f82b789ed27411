// The access road to a Wayland desktop: the shared side runs in a headless GNOME session (its
// own bus, PipeWire and portals) and the helper on an X display. The system's own dialog comes
// after the app's and is answered by the test through the compositor's remote control; the
// picture, a click and typed text reach a Wayland client of the test's own.
#include <gtest/gtest.h>

#include "road.h"
#include "tests/support/signal_server.h"

#include <algorithm>
#include <cstdlib>

namespace nevlor::e2e {
namespace {

constexpr char helperNumber[] = "111111111";
constexpr char sharedNumber[] = "222222222";
// evdev keys for the shared side's keyboard.
constexpr int tabKey = 15, spaceKey = 57;

class WaylandRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<test::SignalServer>();
        helper = std::make_unique<Side>(
            Side::Options{
                .label = "helper", .number = helperNumber, .width = 1366, .height = 768, .store = WelcomedStore()},
            server->url());
        shared = std::make_unique<Side>(
            Side::Options{.label = "shared", .number = sharedNumber, .store = WelcomedStore(), .wayland = true},
            server->url());
        ASSERT_TRUE(helper->Ok() && shared->Ok());
        ASSERT_TRUE(helper->WaitForText("status", "Ready")) << helper->App().Output();
        ASSERT_TRUE(shared->WaitForText("status", "Ready")) << shared->App().Output();
        ASSERT_TRUE(helper->WaitFor("peer-id"));
    }

    void TearDown() override
    {
        if (HasFailure()) {
            const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            helper->SaveArtifacts(name);
            shared->SaveArtifacts(name);
            std::fprintf(stderr, "e2e: screenshots and logs in %s\n", testing::ArtifactDir().c_str());
        }
        probe.reset();
        helper.reset();
        shared.reset();
        server.reset();
    }

    std::vector<unsigned char> SharedScreen() { return shared->Remote().Screenshot(dialog.width, dialog.height); }

    // The helper asks; the shared side accepts the app's dialog with the keyboard (Tab to Accept,
    // Space); then the system's dialog shows.
    void AskAndAccept()
    {
        helper->Type(sharedNumber);
        helper->Key("Return");
        ASSERT_TRUE(shared->WaitFor("request-accept")) << shared->App().Output();
        ASSERT_TRUE(WaitUntil([&] {
            auto decline = shared->Find("request-decline");
            return decline && decline->focus;
        })) << "the request dialog's Decline button does not get the keyboard";
        shared->Remote().Key(tabKey);
        ASSERT_TRUE(WaitUntil([&] {
            auto accept = shared->Find("request-accept");
            return accept && accept->focus;
        }));
        shared->Remote().Key(spaceKey);
        ASSERT_TRUE(WaitUntil([&] { return dialog.ShownIn(SharedScreen()); }, 30s)) << "no system dialog\n"
                                                                                    << shared->App().Output();
        // Nothing is shared before the system's answer.
        EXPECT_FALSE(helper->Find("remote-video"));
    }

    // Remote interaction on, then Share: the helper's view opens.
    void Share()
    {
        ASSERT_TRUE(shared->Remote().ClickUntil(dialog.InteractionX(), dialog.InteractionY(),
                                                [&] { return dialog.InteractionOnIn(SharedScreen()); }));
        ASSERT_TRUE(shared->Remote().ClickUntil(dialog.ShareX(), dialog.ShareY(), [&] {
            return helper->Find("remote-video").has_value();
        })) << shared->App().Output();
    }

    void ExpectBothHome()
    {
        EXPECT_TRUE(helper->WaitFor("home", 20s)) << helper->App().Output();
        EXPECT_TRUE(shared->WaitFor("home", 20s)) << shared->App().Output();
    }

    testing::PortalDialog dialog{640, 360};
    std::unique_ptr<test::SignalServer> server;
    std::unique_ptr<Side> helper;
    std::unique_ptr<Side> shared;
    std::unique_ptr<testing::Process> probe;
};

TEST_F(WaylandRoad, TheWholeRoadThroughTheSystemsPortal)
{
    ASSERT_NO_FATAL_FAILURE(AskAndAccept());
    ASSERT_NO_FATAL_FAILURE(Share());
    auto video = helper->WaitFor("remote-video", 20s);
    ASSERT_TRUE(video) << helper->App().Output();

    // A Wayland client of the test's own, full screen: its magenta rectangle shows on the helper.
    const Rect target{60, 150, 240, 160};
    probe = shared->StartOnDisplay({WaylandProbeProgram(), std::to_string(target.x), std::to_string(target.y),
                                    std::to_string(target.width), std::to_string(target.height)});
    ASSERT_TRUE(probe->WaitForLine("ready", 30s)) << probe->Output();
    // The rectangle counts as seen once it shows where the shared screen has it, in the picture fitted
    // to the view: the compositor animates a window that appears (it grows into place), and the
    // helper may still show one of those frames, or a blurred one the encoder has not yet refined.
    std::optional<Rect> seen;
    const auto inPlace = [&](const Rect& r, const Rect& view) {
        const double scale = std::min(view.width / double(dialog.width), view.height / double(dialog.height));
        const double left = view.x + (view.width - dialog.width * scale) / 2,
                     top = view.y + (view.height - dialog.height * scale) / 2;
        const auto near = [](double a, double b) { return std::abs(a - b) <= 5; };
        return near(r.x, left + target.x * scale) && near(r.y, top + target.y * scale) &&
               near(r.x + r.width, left + (target.x + target.width) * scale) &&
               near(r.y + r.height, top + (target.y + target.height) * scale);
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (auto now = helper->Find("remote-video"))
                video = now;
            seen = FindMagenta(helper->Display(), video->rect);
            return seen && inPlace(*seen, video->rect);
        },
        30s))
        << "the helper does not see the shared screen"
        << (seen ? " whole: " + std::to_string(seen->x) + "," + std::to_string(seen->y) + " " +
                       std::to_string(seen->width) + "x" + std::to_string(seen->height)
                 : "");

    // The helper clicks the middle of the rectangle as it sees it: the click lands there.
    helper->Click(seen->centerX(), seen->centerY());
    const auto click = ProbeClick(*probe);
    ASSERT_TRUE(click) << probe->Output();
    const std::string where = "seen at " + std::to_string(seen->x) + "," + std::to_string(seen->y) + " " +
                              std::to_string(seen->width) + "x" + std::to_string(seen->height) + " in the view at " +
                              std::to_string(video->rect.x) + "," + std::to_string(video->rect.y) + " " +
                              std::to_string(video->rect.width) + "x" + std::to_string(video->rect.height);
    EXPECT_LE(std::abs(click->first - target.centerX()), 3) << click->first << ", " << where;
    EXPECT_LE(std::abs(click->second - target.centerY()), 3) << click->second << ", " << where;
    // Typed text arrives whole, its first key too.
    helper->Type("Hi there");
    ASSERT_TRUE(WaitUntil([&] { return probe->CountLines("key ") >= 8; })) << probe->Output();
    EXPECT_EQ(ProbeTyped(*probe), "Hi there") << probe->Output();

    // Both sides show the same six-digit code.
    auto helperCode = helper->WaitFor("sas");
    auto sharedCode = shared->WaitFor("sas");
    ASSERT_TRUE(helperCode && sharedCode);
    EXPECT_EQ(Digits(Side::Shown(*helperCode)).substr(0, 6).size(), 6u) << Side::Shown(*helperCode);
    EXPECT_EQ(Digits(Side::Shown(*helperCode)).substr(0, 6), Digits(Side::Shown(*sharedCode)).substr(0, 6));

    // The helper ends: both return home and the system's capture ends with the access.
    auto end = helper->WaitFor("remote-end");
    ASSERT_TRUE(end);
    helper->Click(*end);
    ExpectBothHome();
    EXPECT_TRUE(WaitUntil([&] { return shared->App().Output().find("nevlor.host.portal") == std::string::npos; }));
}

TEST_F(WaylandRoad, TheSystemDialogDeclinedEndsTheAccessOnBothSides)
{
    ASSERT_NO_FATAL_FAILURE(AskAndAccept());
    ASSERT_TRUE(shared->Remote().ClickUntil(dialog.CancelX(), dialog.CancelY(),
                                            [&] { return !dialog.ShownIn(SharedScreen()); }));
    EXPECT_TRUE(helper->WaitForText("status", "declined", 20s)) << helper->App().Output();
    EXPECT_TRUE(shared->WaitForText("status", "was not shared", 20s)) << shared->App().Output();
    EXPECT_FALSE(helper->Find("remote-video"));
    ExpectBothHome();
}

} // namespace
} // namespace nevlor::e2e
