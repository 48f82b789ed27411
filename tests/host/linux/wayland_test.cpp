// The host program on a Wayland session: a private headless GNOME compositor with its portals
// (tests/support/with-wayland), the stand-in app beside the host, and the system's dialog answered
// by the test through the compositor's own remote control.
#include <gtest/gtest.h>

#include "harness/harness.h"

#include <memory>

namespace nevlor::testing {
namespace {

const std::string hostProgram = NEVLOR_TEST_HOST;
const std::string remoteProgram = NEVLOR_MUTTER_REMOTE;

class WaylandHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_unique<WaylandSession>();
        ASSERT_TRUE(session->Ok()) << session->Output();
        host = std::make_unique<Process>(std::vector<std::string>{hostProgram}, session->Env(), true);
        ASSERT_TRUE(host->WaitForLine("started")) << host->Output();
        host->WriteLine("frame");
    }

    void TearDown() override
    {
        if (HasFailure() && remote) {
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            remote->SavePng(ArtifactDir() + "/" + name + ".png");
        }
        host.reset();
        remote.reset();
        session.reset();
    }

    // Asks the host for a portal session and waits for the system's dialog.
    void BeginAndWaitForTheDialog()
    {
        remote = std::make_unique<CompositorRemote>(remoteProgram, *session);
        ASSERT_TRUE(remote->Ok());
        host->WriteLine("call nevlor/input begin");
        ASSERT_TRUE(host->WaitForLine("reply begin success")) << host->Output();
        ASSERT_TRUE(WaitUntil([&] { return dialog.ShownIn(remote->Screenshot(dialog.width, dialog.height)); }, 30s))
            << host->Output();
    }

    // Remote interaction on, then Share.
    void AcceptTheDialog()
    {
        ASSERT_TRUE(remote->ClickUntil(dialog.InteractionX(), dialog.InteractionY(), [&] {
            return dialog.InteractionOnIn(remote->Screenshot(dialog.width, dialog.height));
        }));
        ASSERT_TRUE(
            remote->ClickUntil(dialog.ShareX(), dialog.ShareY(), [&] { return host->CountLines("input began") > 0; }));
    }

    PortalDialog dialog{640, 360};
    std::unique_ptr<WaylandSession> session;
    std::unique_ptr<Process> host;
    std::unique_ptr<CompositorRemote> remote;
};

TEST_F(WaylandHostTest, RunsOnQtsWaylandPlatformAndTellsTheApp)
{
    host->WriteLine("platform");
    EXPECT_TRUE(host->WaitForLine("platform wayland")) << host->Output();
    host->WriteLine("call nevlor/permissions status");
    const auto status = host->WaitForLine("reply status success");
    ASSERT_TRUE(status) << host->Output();
    EXPECT_NE(status->find(R"("session": "wayland")"), std::string::npos) << *status;
    EXPECT_NE(status->find(R"("os": "linux")"), std::string::npos) << *status;
    // The bar's mode answers as on X11; the process keeps running.
    host->WriteLine("call nevlor/permissions strip true");
    host->WriteLine("call nevlor/permissions strip false");
    EXPECT_TRUE(host->WaitForLine("reply strip success"));
    EXPECT_TRUE(host->Running());
}

TEST_F(WaylandHostTest, TheSystemDialogAcceptedGivesTheMonitorsStream)
{
    BeginAndWaitForTheDialog();
    AcceptTheDialog();
    const auto began = host->WaitForLine("input began");
    ASSERT_TRUE(began) << host->Output();
    EXPECT_NE(began->find(R"("width": 640)"), std::string::npos) << *began;
    EXPECT_NE(began->find(R"("height": 360)"), std::string::npos) << *began;
    EXPECT_NE(began->find(R"("x": 0)"), std::string::npos) << *began;
    EXPECT_EQ(host->Output().find("granted devices"), std::string::npos) << host->Output();
    host->WriteLine(R"(call nevlor/input move {"x": 0.5, "y": 0.5})");
    host->WriteLine("call nevlor/input end");
    EXPECT_TRUE(host->WaitForLine("reply end success")) << host->Output();
    // Ending closes the portal's session: a new access asks again.
    BeginAndWaitForTheDialog();
}

TEST_F(WaylandHostTest, TheSystemDialogCancelledIsToldAsDeclined)
{
    BeginAndWaitForTheDialog();
    ASSERT_TRUE(remote->ClickUntil(dialog.CancelX(), dialog.CancelY(),
                                   [&] { return host->CountLines("input beginFailed") > 0; }));
    const auto failed = host->WaitForLine("input beginFailed");
    ASSERT_TRUE(failed) << host->Output();
    EXPECT_NE(failed->find(R"("reason": "declined")"), std::string::npos) << *failed;
    EXPECT_EQ(host->CountLines("input began "), 0);
}

TEST(WaylandHostStart, AWaylandSessionWithoutItsCompositorIsRefused)
{
    XServer server;
    ASSERT_TRUE(server.Ok());
    // Xwayland would show an X11 client only the other X11 clients.
    Process host({hostProgram},
                 {{"DISPLAY", server.Display()}, {"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(host.WaitForExit(), 1) << host.Output();
    EXPECT_NE(host.Output().find("WAYLAND_DISPLAY is not set"), std::string::npos) << host.Output();
}

TEST(WaylandHostStart, WithoutAPortalTheAccessIsToldMissing)
{
    WaylandSession session;
    ASSERT_TRUE(session.Ok());
    auto env = session.Env();
    TempDir nowhere;
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + nowhere.Path() + "/no-bus";
    Process host({hostProgram}, env, true);
    ASSERT_TRUE(host.WaitForLine("started")) << host.Output();
    host.WriteLine("call nevlor/input begin");
    const auto failed = host.WaitForLine("input beginFailed");
    ASSERT_TRUE(failed) << host.Output();
    EXPECT_NE(failed->find(R"("reason": "missing")"), std::string::npos) << *failed;
}

} // namespace
} // namespace nevlor::testing
