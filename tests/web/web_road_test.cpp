// The web helper page in a real browser against the real app's shared side on Xvfb (and once on a
// headless Wayland desktop), through a real nevlor-signal --web on loopback: the page is driven with the
// keyboard and the pointer as a user would, the app with xdotool (or the compositor's remote control),
// and both are checked by what their users see.
#include <gtest/gtest.h>

#include "browser.h"
#include "tests/e2e/road.h"
#include "tests/server/ws_client.h"
#include "tests/support/signal_server.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>

namespace nevlor::web {
namespace {

using e2e::Digits;
using e2e::Side;
using e2e::WelcomedStore;
using testing::WaitUntil;

constexpr char sharedNumber[] = "222222222";

long long EpochMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class WebRoad : public ::testing::Test {
protected:
    enum class Desktop { x11, wayland };
    void Start(Browser::Options options = {}, bool withShared = true, int sharedWidth = 640,
               Desktop desktop = Desktop::x11)
    {
        server = std::make_unique<test::SignalServer>(std::vector<std::string>{"--web"});
        if (withShared) {
            shared = std::make_unique<Side>(Side::Options{.label = "shared",
                                                          .number = sharedNumber,
                                                          .width = sharedWidth,
                                                          .store = WelcomedStore(),
                                                          .wayland = desktop == Desktop::wayland},
                                            server->url());
            ASSERT_TRUE(shared->Ok());
            shared->ReachHome();
            ASSERT_TRUE(shared->WaitForText("status", "Ready")) << shared->App().Output();
        }
        options.url = "http://127.0.0.1:" + std::to_string(server->port()) + "/";
        browser = std::make_unique<Browser>(options);
        ASSERT_TRUE(browser->Ok()) << browser->Error() << "\n" << browser->Output();
        ASSERT_TRUE(
            browser->WaitText("#status", options.locale == "pt-BR" ? "Pronto para conectar" : "Ready to connect"))
            << browser->Output();
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            if (browser)
                browser->Screenshot(testing::ArtifactDir() + "/" + name + "-browser.png");
            if (shared)
                shared->SaveArtifacts(name);
            if (browser)
                std::fprintf(stderr, "browser log:\n%s\n", browser->Output().c_str());
        }
        browser.reset();
        probe.reset();
        shared.reset();
        server.reset();
    }

    // With the keyboard only: the number field has the focus when the page opens; Tab goes to the name.
    void Ask(const std::string& number)
    {
        // The browser moves the focus to the number field once the page has run its script.
        ASSERT_TRUE(WaitUntil([&] { return browser->Eval("document.activeElement.id") == "peer-id"; }))
            << browser->Eval("document.activeElement.id");
        browser->Type(number);
        browser->Press("Tab");
        browser->Type("Web helper");
        browser->Press("Enter");
    }

    // Accepts with the keyboard (Tab to Accept, Space); returns when the key went out.
    void Accept()
    {
        ASSERT_TRUE(shared->WaitFor("request-accept")) << shared->App().Output();
        ASSERT_NO_FATAL_FAILURE(shared->FocusRequest());
        shared->Key("Tab");
        ASSERT_TRUE(WaitUntil([&] { return shared->Find("request-accept") && shared->Find("request-accept")->focus; }));
        acceptedAt = EpochMs();
        shared->Key("space");
    }

    // Where a point of the shared screen shows on the page (page pixels), from the letterboxed picture.
    std::pair<double, double> OnPage(int sharedX, int sharedY)
    {
        const Json box = browser->Do({{"op", "box"}, {"selector", "#remote-video-area"}});
        const double vw = browser->Eval("document.querySelector('video').videoWidth").get<double>();
        const double vh = browser->Eval("document.querySelector('video').videoHeight").get<double>();
        const double w = box["width"], h = box["height"];
        const double s = std::min(w / vw, h / vh);
        const double left = box["x"].get<double>() + (w - vw * s) / 2, top = box["y"].get<double>() + (h - vh * s) / 2;
        return {left + (sharedX + 0.5) * s, top + (sharedY + 0.5) * s};
    }

    // Where the shared screen's pointer is.
    std::pair<int, int> SharedPointer()
    {
        Window root, child;
        int x = -1, y = -1, wx, wy;
        unsigned int mask;
        XQueryPointer(shared->Display(), DefaultRootWindow(shared->Display()), &root, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }

    void WholeRoad();
    void MonitorRoad(Browser::Options options);

    std::unique_ptr<test::SignalServer> server;
    std::unique_ptr<Side> shared;
    std::unique_ptr<Browser> browser;
    std::unique_ptr<testing::Process> probe;
    long long acceptedAt = 0;
};

// The whole road: request, accept, picture, pointer, keys, code, End.
void WebRoad::WholeRoad()
{
    probe = shared->StartOnDisplay({e2e::ProbeProgram(), "window", "60", "150", "240", "160"});
    ASSERT_TRUE(probe->WaitForLine("ready"));
    std::optional<testing::WindowInfo> target;
    ASSERT_TRUE(
        WaitUntil([&] { return (target = testing::FindWindowNamed(shared->Display(), "probe")) && target->viewable; }));

    // 1. The request, the dialog on the app, accepted by keyboard.
    ASSERT_NO_FATAL_FAILURE(Ask(sharedNumber));
    ASSERT_TRUE(browser->WaitText("#status", "Waiting for the other person to accept"));
    ASSERT_TRUE(shared->WaitForText("request-headline", "Web helper")) << shared->App().Output();
    ASSERT_NO_FATAL_FAILURE(Accept());

    // 2. The picture, at the shared screen's size, shows the probe where the shared screen has it.
    ASSERT_TRUE(browser->WaitFor("document.querySelector('video').videoWidth > 0", 30s)) << browser->Output();
    EXPECT_EQ(browser->Eval("document.querySelector('video').videoWidth"), 640);
    EXPECT_EQ(browser->Eval("document.querySelector('video').videoHeight"), 360);
    EXPECT_TRUE(browser->WaitText("#remote-title", "You are on "));
    const Json firstFrame =
        browser->Eval("performance.timeOrigin + performance.getEntriesByName('nevlor-first-frame')[0].startTime");
    ASSERT_TRUE(firstFrame.is_number());
    std::printf("web: from Accept on the app to the first picture in %s: %lld ms\n", browser->Version().c_str(),
                static_cast<long long>(firstFrame.get<double>()) - acceptedAt);
    const int expectX = target->x + target->width / 2, expectY = target->y + target->height / 2;
    const std::string pixel = "(() => { const v = document.querySelector('video'); const c = "
                              "document.createElement('canvas'); c.width = v.videoWidth; c.height = v.videoHeight; "
                              "const g = c.getContext('2d'); g.drawImage(v, 0, 0); return Array.from(g.getImageData(" +
                              std::to_string(expectX) + ", " + std::to_string(expectY) + ", 1, 1).data); })()";
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Json rgba = browser->Eval(pixel);
            return rgba.is_array() && rgba[0] > 180 && rgba[1] < 90 && rgba[2] > 180;
        },
        20s))
        << "the probe's magenta is not in the picture: " << browser->Eval(pixel).dump();

    // 3. A pointer move and a click land on the probe on the shared display.
    const auto [px, py] = OnPage(expectX, expectY);
    browser->Mouse("move", px, py);
    EXPECT_TRUE(WaitUntil([&] {
        auto [x, y] = SharedPointer();
        return std::abs(x - expectX) <= 3 && std::abs(y - expectY) <= 3;
    })) << "pointer at "
        << SharedPointer().first << "," << SharedPointer().second << ", expected " << expectX << "," << expectY;
    browser->Mouse("down", px, py);
    browser->Mouse("up", px, py);
    const auto click = e2e::ProbeClick(*probe);
    ASSERT_TRUE(click) << probe->Output();
    EXPECT_LE(std::abs(click->first - expectX), 3);
    EXPECT_LE(std::abs(click->second - expectY), 3);

    // 4. Typed text arrives, capital letter included (Shift is a key of its own).
    browser->Press("Shift+KeyH");
    browser->Type("i there");
    ASSERT_TRUE(WaitUntil([&] { return probe->CountLines("key ") >= 8; })) << probe->Output();
    EXPECT_EQ(e2e::ProbeTyped(*probe), "Hi there");

    // 5. The code is the same on both screens; the statistics line counts frames of the shared size.
    ASSERT_TRUE(browser->WaitText("#sas-code", "Code "));
    auto sharedCode = shared->WaitFor("sas");
    ASSERT_TRUE(sharedCode);
    EXPECT_EQ(Digits(browser->Text("#sas-code")).size(), 6u);
    EXPECT_EQ(Digits(browser->Text("#sas-code")), Digits(Side::Shown(*sharedCode)).substr(0, 6));
    EXPECT_TRUE(browser->WaitText("#stats", "640x360")) << browser->Text("#stats");
    EXPECT_TRUE(browser->WaitText("#stats", " fps · "));
    browser->Screenshot(testing::ArtifactDir() + "/web-remote-view-" + browser->Version() + ".png");

    // 6. The way out of the keyboard (Control, Alt and Shift together) reaches End; Enter ends for both, and
    // each side says who ended.
    browser->Press("Control+Alt+Shift");
    ASSERT_EQ(browser->Eval("document.activeElement.id"), "remote-end");
    browser->Press("Enter");
    EXPECT_TRUE(browser->WaitText("#status", "You ended the access from this computer."));
    EXPECT_TRUE(shared->WaitForText("status", "The other person ended the access.", 20s)) << shared->App().Output();
    EXPECT_EQ(browser->Eval("document.getElementById('home').hidden"), false);
    EXPECT_EQ(browser->Eval("document.activeElement.id"), "peer-id");
    EXPECT_TRUE(shared->WaitFor("home", 20s)) << shared->App().Output();
}

// The same page against a Wayland desktop: the system's dialog comes after the app's (answered here
// through the compositor's remote control); picture, click and keys reach a Wayland client.
TEST_F(WebRoad, AHelperInChromiumSeesAndControlsAWaylandDesktop)
{
    ASSERT_NO_FATAL_FAILURE(Start({}, true, 640, Desktop::wayland));
    const testing::PortalDialog dialog{640, 360};
    const auto screen = [&] { return shared->Remote().Screenshot(dialog.width, dialog.height); };
    ASSERT_NO_FATAL_FAILURE(Ask(sharedNumber));
    ASSERT_TRUE(shared->WaitForText("request-headline", "Web helper")) << shared->App().Output();
    // Tab to Accept, Space, on the compositor's keyboard.
    ASSERT_TRUE(WaitUntil([&] { return shared->Find("request-decline") && shared->Find("request-decline")->focus; }));
    shared->Remote().Key(15);
    ASSERT_TRUE(WaitUntil([&] { return shared->Find("request-accept") && shared->Find("request-accept")->focus; }));
    shared->Remote().Key(57);
    ASSERT_TRUE(WaitUntil([&] { return dialog.ShownIn(screen()); }, 30s)) << "no system dialog";
    // Nothing is shared before the system's answer.
    EXPECT_EQ(browser->Eval("!!(document.querySelector('video') && document.querySelector('video').videoWidth)"),
              false);
    ASSERT_TRUE(shared->Remote().ClickUntil(dialog.InteractionX(), dialog.InteractionY(),
                                            [&] { return dialog.InteractionOnIn(screen()); }));
    ASSERT_TRUE(
        shared->Remote().ClickUntil(dialog.ShareX(), dialog.ShareY(), [&] { return !dialog.ShownIn(screen()); }));

    ASSERT_TRUE(browser->WaitFor("document.querySelector('video').videoWidth > 0", 30s)) << browser->Output();
    EXPECT_EQ(browser->Eval("document.querySelector('video').videoWidth"), 640);
    EXPECT_EQ(browser->Eval("document.querySelector('video').videoHeight"), 360);
    probe = shared->StartOnDisplay({e2e::WaylandProbeProgram(), "60", "150", "240", "160"});
    ASSERT_TRUE(probe->WaitForLine("ready", 30s)) << probe->Output();
    const int expectX = 180, expectY = 230;
    // The probe's magenta, sharp enough at its middle and its corners to click on.
    const auto magentaAt = [&](int x, int y) {
        const Json rgba = browser->Eval(
            "(() => { const v = document.querySelector('video'); const c = document.createElement('canvas'); "
            "c.width = v.videoWidth; c.height = v.videoHeight; const g = c.getContext('2d'); g.drawImage(v, 0, 0); "
            "return Array.from(g.getImageData(" +
            std::to_string(x) + ", " + std::to_string(y) + ", 1, 1).data); })()");
        return rgba.is_array() && rgba[0] > 180 && rgba[1] < 90 && rgba[2] > 180;
    };
    EXPECT_TRUE(
        WaitUntil([&] { return magentaAt(expectX, expectY) && magentaAt(64, 154) && magentaAt(295, 305); }, 20s))
        << "the probe is not in the picture";

    const auto [px, py] = OnPage(expectX, expectY);
    browser->Mouse("move", px, py);
    browser->Mouse("down", px, py);
    browser->Mouse("up", px, py);
    const auto click = e2e::ProbeClick(*probe);
    ASSERT_TRUE(click) << probe->Output();
    EXPECT_LE(std::abs(click->first - expectX), 3) << click->first;
    EXPECT_LE(std::abs(click->second - expectY), 3) << click->second;
    browser->Press("Shift+KeyH");
    browser->Type("i there");
    ASSERT_TRUE(WaitUntil([&] { return probe->CountLines("key ") >= 8; })) << probe->Output();
    EXPECT_EQ(e2e::ProbeTyped(*probe), "Hi there");

    ASSERT_TRUE(browser->WaitText("#sas-code", "Code "));
    auto sharedCode = shared->WaitFor("sas");
    ASSERT_TRUE(sharedCode);
    EXPECT_EQ(Digits(browser->Text("#sas-code")), Digits(Side::Shown(*sharedCode)).substr(0, 6));
    browser->Press("Control+Alt+Shift");
    ASSERT_EQ(browser->Eval("document.activeElement.id"), "remote-end");
    browser->Press("Enter");
    EXPECT_TRUE(browser->WaitText("#status", "You ended the access from this computer."));
    EXPECT_TRUE(shared->WaitForText("status", "The other person ended the access.", 20s)) << shared->App().Output();
}

TEST_F(WebRoad, AHelperInChromiumSeesAndControlsTheSharedScreen)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    WholeRoad();
}

TEST_F(WebRoad, AHelperInFirefoxSeesAndControlsTheSharedScreen)
{
    ASSERT_NO_FATAL_FAILURE(Start({.browser = "firefox"}));
    WholeRoad();
}

// Clipboard text between the page and the app, both ways, where the browser lets the page use the clipboard:
// the page's text copied before the access never travels.
TEST_F(WebRoad, ClipboardTextTravelsBetweenThePageAndTheApp)
{
    ASSERT_NO_FATAL_FAILURE(Start({.permissions = {"clipboard-read", "clipboard-write"}}));
    ASSERT_EQ(browser->Eval("navigator.clipboard.writeText('copied before the access').then(() => true)"), true);
    ASSERT_NO_FATAL_FAILURE(Ask(sharedNumber));
    ASSERT_NO_FATAL_FAILURE(Accept());
    ASSERT_TRUE(browser->WaitFor("document.querySelector('video').videoWidth > 0", 30s)) << browser->Output();

    const std::string fromApp = "ação ✓ from the app";
    ASSERT_NO_FATAL_FAILURE(shared->Copy(fromApp));
    EXPECT_TRUE(browser->WaitFor("navigator.clipboard.readText().then((t) => t === '" + fromApp + "')"))
        << browser->Output();

    // The helper copies elsewhere and comes back to the page: the page reads the clipboard as it gets the focus.
    const std::string fromPage = "from the page 😀";
    ASSERT_EQ(browser->Eval("navigator.clipboard.writeText('" + fromPage +
                            "').then(() => { window.dispatchEvent(new Event('focus')); return true; })"),
              true);
    EXPECT_TRUE(WaitUntil([&] { return shared->Pasted() == fromPage; })) << shared->App().Output();
    EXPECT_EQ(shared->LogLines("clipboard: received"),
              std::vector<std::string>{"clipboard: received " + std::to_string(fromPage.size()) + " bytes"});
}

// Two RandR monitors on a shared screen of 1280x360 (A the left 704 pixels, B the right 576): the page lists
// both, shows B when asked, and the pointer lands on B.
void WebRoad::MonitorRoad(Browser::Options options)
{
    ASSERT_NO_FATAL_FAILURE(Start(options, true, 1280));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"xrandr", "--setmonitor", "A", "704/180x360/90+0+0", "screen"},
          std::vector<std::string>{"xrandr", "--setmonitor", "B", "576/150x360/90+704+0", "none"}}) {
        const auto code = shared->StartOnDisplay(arguments)->WaitForExit(20s);
        ASSERT_TRUE(code && *code == 0) << "xrandr failed";
    }
    ASSERT_NO_FATAL_FAILURE(Ask(sharedNumber));
    ASSERT_NO_FATAL_FAILURE(Accept());
    ASSERT_TRUE(browser->WaitFor("document.querySelector('video').videoWidth === 704", 30s)) << browser->Output();
    ASSERT_TRUE(browser->WaitFor("!document.getElementById('remote-monitors').hidden"));
    EXPECT_EQ(browser->Eval("document.getElementById('remote-monitor-B').getAttribute('aria-label')"),
              "Show monitor B");
    EXPECT_EQ(browser->Eval("document.getElementById('remote-monitor-A').getAttribute('aria-pressed')"), "true");
    EXPECT_EQ(browser->Text("#remote-monitor-all"), "All");

    const Json box = browser->Do({{"op", "box"}, {"selector", "#remote-monitor-B"}});
    const double bx = box["x"].get<double>() + box["width"].get<double>() / 2;
    const double by = box["y"].get<double>() + box["height"].get<double>() / 2;
    browser->Mouse("move", bx, by);
    browser->Mouse("down", bx, by);
    browser->Mouse("up", bx, by);
    ASSERT_TRUE(browser->WaitFor("document.querySelector('video').videoWidth === 576", 20s)) << browser->Output();
    EXPECT_TRUE(
        browser->WaitFor("document.getElementById('remote-monitor-B').getAttribute('aria-pressed') === 'true'"));

    const auto [px, py] = OnPage(144, 180);
    browser->Mouse("move", px, py);
    EXPECT_TRUE(WaitUntil([&] {
        const auto [x, y] = SharedPointer();
        return std::abs(x - (704 + 144)) <= 3 && std::abs(y - 180) <= 3;
    })) << SharedPointer().first
        << "," << SharedPointer().second;
}

TEST_F(WebRoad, AHelperInChromiumChoosesAMonitorAndThePointerLandsOnIt) { MonitorRoad({}); }

TEST_F(WebRoad, AHelperInFirefoxChoosesAMonitorAndThePointerLandsOnIt) { MonitorRoad({.browser = "firefox"}); }

// The signalling server dies in the middle of an access and comes back on its port: the page keeps the
// picture and says that the server is being reconnected, greets again with the same number, and End still ends
// the access on both sides.
TEST_F(WebRoad, TheAccessOutlivesARestartOfTheServer)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string pageNumber = Digits(browser->Text("#my-id"));
    ASSERT_NO_FATAL_FAILURE(Ask(sharedNumber));
    ASSERT_NO_FATAL_FAILURE(Accept());
    ASSERT_TRUE(browser->WaitText("#stats", " fps · ", 30s)) << browser->Output();

    const int port = server->port();
    const auto killed = std::chrono::steady_clock::now();
    ::kill(server->pid(), SIGKILL);
    server->stop();
    const std::string relinking = "Reconnecting to the Nevlor server";
    ASSERT_TRUE(browser->WaitText("#stats", relinking)) << browser->Output();
    ASSERT_TRUE(shared->WaitForText("strip-safety", relinking)) << shared->App().Output();
    EXPECT_EQ(browser->Eval("document.getElementById('remote').hidden"), false);
    std::fprintf(stderr, "web: server killed: both sides relinking after %.2f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count());

    const auto restarted = std::chrono::steady_clock::now();
    server = std::make_unique<test::SignalServer>(
        std::vector<std::string>{"--web", "--listen", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(browser->WaitText("#stats", " fps · ", 30s)) << browser->Output();
    ASSERT_TRUE(WaitUntil([&] {
        auto line = shared->Find("strip-safety");
        return line && Side::Shown(*line).find(relinking) == std::string::npos;
    })) << shared->App().Output();
    std::fprintf(stderr, "web: server back: both greeted again %.2f s after its restart\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count());
    EXPECT_EQ(Digits(browser->Text("#my-id")), pageNumber);

    browser->Press("Control+Alt+Shift");
    ASSERT_EQ(browser->Eval("document.activeElement.id"), "remote-end");
    browser->Press("Enter");
    EXPECT_TRUE(browser->WaitText("#status", "You ended the access from this computer."));
    EXPECT_TRUE(shared->WaitForText("status", "The other person ended the access.", 20s)) << shared->App().Output();
}

TEST_F(WebRoad, ADeclinedRequestSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Ask(sharedNumber));
    ASSERT_TRUE(shared->WaitFor("request-decline")) << shared->App().Output();
    ASSERT_NO_FATAL_FAILURE(shared->FocusRequest());
    shared->Key("Return"); // the focused Decline button
    EXPECT_TRUE(browser->WaitText("#status", "The other person declined or did not answer."));
    EXPECT_TRUE(shared->WaitForText("status", "The request was declined."));
}

TEST_F(WebRoad, AnUnansweredRequestEndsAfterSixtySeconds)
{
    ASSERT_NO_FATAL_FAILURE(Start({.clock = true}));
    ASSERT_NO_FATAL_FAILURE(Ask(sharedNumber));
    ASSERT_TRUE(shared->WaitFor("request-countdown")) << shared->App().Output();
    browser->Do({{"op", "fastForward"}, {"ms", 59000}});
    EXPECT_EQ(browser->Text("#status"), "Waiting for the other person to accept…");
    browser->Do({{"op", "fastForward"}, {"ms", 1500}});
    EXPECT_TRUE(browser->WaitText("#status", "The other person declined or did not answer."));
}

// No app needed: an offline number, a bad one, and the page in Portuguese with its language switch.
TEST_F(WebRoad, OfflineAndInvalidNumbersInBothLanguages)
{
    ASSERT_NO_FATAL_FAILURE(Start({.locale = "pt-BR"}, false));
    EXPECT_EQ(browser->Text("#access-title"), "Acessar outro computador");
    EXPECT_EQ(browser->Eval("document.documentElement.lang"), "pt-BR");
    ASSERT_NO_FATAL_FAILURE(Ask("333 333 333"));
    EXPECT_TRUE(browser->WaitText("#status", "Esse número não está online. Peça para a pessoa abrir o Nevlor."));

    // The language switch, with the keyboard: focus it, pick English.
    browser->Do({{"op", "focus"}, {"selector", "#language"}});
    browser->Do({{"op", "eval"},
                 {"expression", "(() => { const s = document.getElementById('language'); s.value = 'en'; "
                                "s.dispatchEvent(new Event('change')); })()"}});
    EXPECT_EQ(browser->Text("#status"), "That number is not online. Ask the person to open Nevlor.");
    EXPECT_EQ(browser->Text("#connect"), "Connect");

    browser->Do({{"op", "fill"}, {"selector", "#peer-id"}, {"text", "12345"}});
    browser->Do({{"op", "focus"}, {"selector", "#peer-id"}});
    browser->Press("Enter");
    EXPECT_TRUE(browser->WaitText("#status", "Check the number: it has 9 digits and can't be this computer's own."));
    EXPECT_EQ(browser->Eval("document.getElementById('peer-id').getAttribute('aria-invalid')"), "true");
    // Its own number is refused the same way.
    const std::string own = Digits(browser->Text("#my-id"));
    ASSERT_EQ(own.size(), 9u);
    browser->Do({{"op", "fill"}, {"selector", "#peer-id"}, {"text", "333333333"}});
    browser->Press("Enter");
    EXPECT_TRUE(browser->WaitText("#status", "That number is not online."));
    browser->Do({{"op", "fill"}, {"selector", "#peer-id"}, {"text", own}});
    browser->Press("Enter");
    EXPECT_TRUE(browser->WaitText("#status", "Check the number"));
}

// A fake shared side on the signalling server feeds the page malformed and misaddressed messages: none of
// them changes what the page shows, a request to the page is declined, and the real answer still counts.
TEST_F(WebRoad, MessagesThatDoNotFitAreIgnored)
{
    ASSERT_NO_FATAL_FAILURE(Start({}, false));
    test::WsClient peer(server->host(), server->port());
    peer.send(R"({"type":"hello","id":"222222222"})");
    peer.send(R"({"type":"presence","ids":[]})");
    ASSERT_EQ(peer.receive(), R"({"type":"presence","ids":[]})");
    ASSERT_NO_FATAL_FAILURE(Ask(sharedNumber));
    const auto request = peer.receive();
    ASSERT_TRUE(request);
    const Json asked = Json::parse(*request);
    EXPECT_EQ(asked["type"], "request");
    EXPECT_EQ(asked["name"], "Web helper");
    EXPECT_EQ(asked["mac"], false);
    const std::string page = asked["from"];

    const auto to = [&](const std::string& members) { return R"({"to":")" + page + "\"," + members + "}"; };
    peer.send("\x01\x02", true); // binary
    peer.send("[1,2]");
    peer.send(R"("reject")");
    peer.send(R"({"type":"offline","id":"333333333"})");   // another number
    peer.send(to(R"("type":"offer","sdp":5,"name":"x")")); // sdp not a string
    peer.send(to(R"("type":"ice","candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host","sdpMLineIndex":1.5)"));
    peer.send(to(R"("type":"bye")"));
    peer.send(to(R"("type":"unknown","name":"<img src=x onerror=alert(1)>")"));
    peer.send(to(R"("type":"request","name":"<b>me</b>","mac":true)"));
    // The page declines a request: it only helps.
    const auto declined = peer.receive();
    ASSERT_TRUE(declined);
    EXPECT_EQ(Json::parse(*declined), Json::parse(R"({"type":"reject","to":"222222222","from":")" + page + "\"}"));
    EXPECT_EQ(browser->Text("#status"), "Waiting for the other person to accept…");
    EXPECT_EQ(browser->Eval("document.querySelectorAll('img').length"), 1); // only the page's own icon

    // A reject from a number the page did not ask does nothing; the asked one's reject ends the wait.
    test::WsClient other(server->host(), server->port());
    other.send(R"({"type":"hello","id":"444444444"})");
    other.send(R"({"type":"reject","to":")" + page + "\"}");
    other.send(R"({"type":"presence","ids":[]})");
    ASSERT_TRUE(other.receive());
    EXPECT_EQ(browser->Text("#status"), "Waiting for the other person to accept…");
    peer.send(to(R"("type":"reject")"));
    EXPECT_TRUE(browser->WaitText("#status", "The other person declined or did not answer."));
}

} // namespace
} // namespace nevlor::web
