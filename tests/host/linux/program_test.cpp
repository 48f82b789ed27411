// The host program as a user runs it: a process on a private X server, with the scriptable
// stand-in app beside it. Checks the window, the exit codes and the watchdog's real timer.
#include <gtest/gtest.h>

#include "harness/harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <filesystem>
#include <optional>

namespace nevlor::testing {
namespace {

const std::string hostProgram = NEVLOR_TEST_HOST;

class HostProgramTest : public ::testing::Test {
protected:
    void Start(XServer::Options options = {}, std::map<std::string, std::string> env = {})
    {
        IgnoreXErrors();
        server = std::make_unique<XServer>(options);
        ASSERT_TRUE(server->Ok());
        display = XOpenDisplay(server->Display().c_str());
        ASSERT_TRUE(display);
        for (auto& [key, value] : server->Env())
            env.emplace(key, value);
        host = std::make_unique<Process>(std::vector<std::string>{hostProgram}, env, true);
        ASSERT_TRUE(host->WaitForLine("started")) << host->Output();
    }

    void TearDown() override
    {
        if (HasFailure() && server) {
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            server->Screenshot(ArtifactDir() + "/" + name + ".png");
        }
        host.reset();
        if (display)
            XCloseDisplay(display);
        server.reset();
    }

    std::optional<WindowInfo> Nevlor() { return FindWindowNamed(display, "Nevlor"); }

    // The window's geometry as a test expects it; a field left empty is not compared.
    struct Want {
        std::optional<int> x, y, width, height, frameX, frameY;
    };

    // Waits until the window is viewable with every field of `want`: the window manager may still be
    // placing it after it shows or after its size changed, so a test waits for the value it asserts.
    ::testing::AssertionResult Shows(const Want& want, std::optional<WindowInfo>* seen = nullptr)
    {
        std::optional<WindowInfo> window;
        const auto matches = [](std::optional<int> wanted, int actual) { return !wanted || *wanted == actual; };
        const bool shown = WaitUntil([&] {
            window = Nevlor();
            return window && window->viewable && matches(want.x, window->x) && matches(want.y, window->y) &&
                   matches(want.width, window->width) && matches(want.height, window->height) &&
                   matches(want.frameX, window->frameX) && matches(want.frameY, window->frameY);
        });
        if (seen)
            *seen = window;
        if (shown)
            return ::testing::AssertionSuccess();
        if (!window)
            return ::testing::AssertionFailure() << "no window named Nevlor";
        return ::testing::AssertionFailure() << (window->viewable ? "viewable" : "not viewable") << " at " << window->x
                                             << "," << window->y << " " << window->width << "x" << window->height
                                             << " in a frame at " << window->frameX << "," << window->frameY;
    }

    std::unique_ptr<XServer> server;
    Display* display = nullptr;
    std::unique_ptr<Process> host;
};

TEST_F(HostProgramTest, HiddenUntilTheFirstFrameAndEndsWithZeroWhenClosed)
{
    Start({.width = 1400, .height = 800});
    auto before = Nevlor();
    EXPECT_TRUE(!before || !before->viewable) << "the window shows before the app's first frame";
    host->WriteLine("frame");
    std::optional<WindowInfo> shown;
    ASSERT_TRUE(Shows({.width = 1280, .height = 720, .frameX = 10, .frameY = 10}, &shown));
    CloseWindow(display, shown->id);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Output();
}

TEST_F(HostProgramTest, WindowScalesWithTheScreen)
{
    Start({.width = 2000, .height = 1200, .dpi = 144});
    host->WriteLine("frame");
    EXPECT_TRUE(Shows({.width = 1920, .height = 1080, .frameX = 15, .frameY = 15}));
    host->WriteLine("call nevlor/permissions strip true");
    ASSERT_TRUE(host->WaitForLine("reply strip success"));
    // The bar: its size and its place at the top, in the middle, once the window manager has moved it.
    EXPECT_TRUE(Shows({.x = (2000 - 960) / 2, .y = 0, .width = 960, .height = 126}));
}

TEST_F(HostProgramTest, CoveredBarTellsTheAppThenEndsTheProcess)
{
    Start();
    host->WriteLine("frame");
    host->WriteLine("call nevlor/permissions strip true");
    ASSERT_TRUE(host->WaitForLine("reply strip success"));
    // Where the cover goes: the bar once placed, across the top of the screen.
    std::optional<WindowInfo> bar;
    ASSERT_TRUE(Shows({.x = 0, .y = 0, .width = 640, .height = 84}, &bar));

    // A window of the test's own over the bar's left half, raised again whenever it is overlapped.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = VisibilityChangeMask;
    Window cover =
        XCreateWindow(display, DefaultRootWindow(display), bar->x, bar->y, bar->width / 2, bar->height, 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    auto keepOnTop = [&] {
        XEvent event;
        while (XPending(display)) {
            XNextEvent(display, &event);
            if (event.type == VisibilityNotify && event.xvisibility.state != VisibilityUnobscured)
                XRaiseWindow(display, cover);
        }
        XFlush(display);
    };
    ASSERT_TRUE(WaitUntil([&] {
        keepOnTop();
        return host->CountLines("stripLost") > 0;
    }));
    std::optional<int> code;
    ASSERT_TRUE(WaitUntil([&] {
        keepOnTop();
        return !host->Running();
    }));
    EXPECT_EQ(host->WaitForExit(), 1);
    EXPECT_EQ(host->CountLines("stripLost"), 1);
}

TEST_F(HostProgramTest, TurningTheBarOffStopsTheWatchdog)
{
    Start();
    host->WriteLine("frame");
    host->WriteLine("call nevlor/permissions strip true");
    host->WriteLine("call nevlor/permissions strip false");
    ASSERT_TRUE(host->WaitForLine("reply strip success"));
    std::optional<WindowInfo> window;
    ASSERT_TRUE(WaitUntil([&] {
        window = Nevlor();
        return window && window->viewable && window->width == 1280;
    }));
    // A window over the whole screen: with the mode off, nothing watches.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    Window cover = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 640, 360, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    // Well past nine ticks of 500 ms, the process still runs and heard nothing.
    host->WriteLine("call nevlor/permissions status");
    ASSERT_TRUE(host->WaitForLine("reply status"));
    EXPECT_FALSE(WaitUntil([&] { return !host->Running(); }, 6s));
    EXPECT_EQ(host->CountLines("stripLost"), 0);
}

TEST(HostProgramExit, FailuresEndWithOne)
{
    XServer server;
    ASSERT_TRUE(server.Ok());
    TempDir alone;
    std::filesystem::copy_file(hostProgram, alone.Path() + "/nevlor");
    std::filesystem::permissions(alone.Path() + "/nevlor", std::filesystem::perms::owner_all);
    struct Case {
        const char* what;
        std::string program;
        std::map<std::string, std::string> env;
        const char* message;
    } cases[] = {
        {"no app library", alone.Path() + "/nevlor", server.Env(), "cannot load the app"},
        {"no display", hostProgram, {{"DISPLAY", ""}}, "cannot open the X display"},
        {"the app fails",
         hostProgram,
         {{"DISPLAY", server.Display()}, {"NEVLOR_TEST_APP_FAIL", "3"}},
         "the app did not start"},
    };
    for (auto& c : cases) {
        Process host({c.program}, c.env);
        EXPECT_EQ(host.WaitForExit(), 1) << c.what << "\n" << host.Output();
        EXPECT_NE(host.Output().find(c.message), std::string::npos) << c.what << "\n" << host.Output();
    }
}

TEST(HostProgramExtensions, MissingXTestOrRandrIsNamedAndNothingCrashes)
{
    struct Case {
        const char* extension;
        const char* message;
    } cases[] = {{"XTEST", "no XTEST extension"}, {"RANDR", "no RANDR"}};
    for (const auto& c : cases) {
        XServer server({.extraArgs = {"-extension", c.extension}});
        ASSERT_TRUE(server.Ok());
        Process host({hostProgram}, server.Env(), true);
        ASSERT_TRUE(host.WaitForLine("started")) << host.Output();
        EXPECT_NE(host.Output().find(c.message), std::string::npos) << host.Output();
        host.WriteLine("frame");
        host.WriteLine(R"(call nevlor/input move {"x": 0.5, "y": 0.5})");
        host.WriteLine(R"(call nevlor/input down {"x": 0.5, "y": 0.5, "b": "left"})");
        host.WriteLine(R"(call nevlor/input key {"code": 65, "down": true})");
        host.WriteLine(R"(call nevlor/input wheel {"dy": 100})");
        host.WriteLine("call nevlor/permissions status");
        EXPECT_TRUE(host.WaitForLine("reply status success")) << host.Output();
        EXPECT_EQ(host.CountLines("reply "), 5) << host.Output();
        EXPECT_EQ(host.CountLines("reply move success"), 1);
        EXPECT_TRUE(host.Running());
    }
}

} // namespace
} // namespace nevlor::testing
