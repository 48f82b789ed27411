// The whole access road between two app processes, each on its own X display, over a real
// nevlor-signal and real WebRTC on loopback, driven by keyboard and pointer only.
#include <gtest/gtest.h>

#include "net_lab.h"
#include "road.h"
#include "tests/support/signal_server.h"
#include "tests/support/turn_server.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace nevlor::e2e {
namespace {

constexpr char helperNumber[] = "111111111";
constexpr char sharedNumber[] = "222222222";
// A home folder that has been through the welcome screens already.
class Road : public ::testing::Test {
protected:
    void Start(Side::Options helperOptions, Side::Options sharedOptions)
    {
        if (!server)
            server = std::make_unique<test::SignalServer>();
        helperOptions.label = "helper";
        helperOptions.number = helperNumber;
        sharedOptions.label = "shared";
        sharedOptions.number = sharedNumber;
        // The helper's window (1280x720) fits its screen; the shared screen is small to keep the
        // video cheap.
        helperOptions.width = 1366;
        helperOptions.height = 768;
        helper = std::make_unique<Side>(helperOptions, server->url());
        shared = std::make_unique<Side>(sharedOptions, server->url());
        ASSERT_TRUE(helper->X().Ok() && shared->X().Ok());
        helper->ReachHome();
        shared->ReachHome();
        ASSERT_TRUE(helper->Find("home")) << "the helper does not reach the home screen";
        ASSERT_TRUE(shared->Find("home")) << "the shared side does not reach the home screen";
        ASSERT_TRUE(helper->WaitForText("status", "Ready")) << helper->App().Output();
        ASSERT_TRUE(shared->WaitForText("status", "Ready")) << shared->App().Output();
        ASSERT_TRUE(helper->WaitFor("peer-id"));
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            std::replace(name.begin(), name.end(), '/', '-'); // parameterised names

            if (helper)
                helper->SaveArtifacts(name);
            if (shared)
                shared->SaveArtifacts(name);
            std::fprintf(stderr, "e2e: screenshots and logs in %s\n", testing::ArtifactDir().c_str());
        }
        probe.reset();
        helper.reset();
        shared.reset();
        server.reset();
        turn.reset();
        lab.reset();
    }

    // The helper on one private network and the shared side on another, each behind its router, with the
    // signalling server and coturn on the public network between them; the server hands out coturn's address
    // with credentials of a shared secret (of another secret than coturn's with `refusedCredentials`). Skips when
    // network namespaces cannot be made here.
    void StartAcrossNetworks(NetLab::Options networks, bool refusedCredentials = false)
    {
        if (const std::string reason = NetLab::CannotBuild(); !reason.empty())
            GTEST_SKIP() << "no network namespaces: " << reason;
        if (!test::TurnServer::available())
            GTEST_SKIP() << "coturn's turnserver is not installed";
        lab = std::make_unique<NetLab>(networks);
        ASSERT_TRUE(lab->Ok()) << "building the networks failed at: " << lab->Error();
        turn = std::make_unique<test::TurnServer>(
            test::TurnServer::Options{NetLab::publicServer, NetLab::publicServer, false, lab->InPublic()});
        const std::string stun = std::string("stun:") + NetLab::publicServer + ":" + std::to_string(turn->port());
        std::string secretFile = turn->secretFile();
        if (refusedCredentials) {
            secretFile = scratch.Path() + "/other-secret";
            std::ofstream(secretFile) << "not-the-secret-of-this-turn-server\n";
        }
        server = std::make_unique<test::SignalServer>(
            std::vector<std::string>{"--stun", stun, "--turn", turn->url("udp"), "--turn", turn->url("tcp"),
                                     "--turn-secret-file", secretFile},
            std::string(), lab->InPublic(), NetLab::publicServer);
        ASSERT_NO_FATAL_FAILURE(Start({.store = WelcomedStore(), .wrapper = lab->InHostA(), .iceAddresses = ""},
                                      {.store = WelcomedStore(), .wrapper = lab->InHostB(), .iceAddresses = ""}));
    }

    // The road a user walks once the request is accepted: the picture (a probe window on the shared screen),
    // the pointer and a click on it, typed text, equal codes, and End. `connected` runs while the session is up.
    void WalkTheRoad(const std::function<void()>& connected = {})
    {
        probe = shared->StartOnDisplay({ProbeProgram(), "window", "60", "150", "240", "160"});
        ASSERT_TRUE(probe->WaitForLine("ready"));
        std::optional<testing::WindowInfo> target;
        ASSERT_TRUE(WaitUntil(
            [&] { return (target = testing::FindWindowNamed(shared->Display(), "probe")) && target->viewable; }));

        Ask();                                                                                        // 1
        ASSERT_NO_FATAL_FAILURE(Accept());                                                            // 2
        ASSERT_TRUE(WaitUntil([&] { return shared->IsNoticeBar(); }, 20s)) << shared->App().Output(); // 3
        auto video = helper->WaitFor("remote-video", 20s);
        ASSERT_TRUE(video) << helper->App().Output();
        // The whole probe, in its proportions: a frame that is still being refreshed can show only a slice of it.
        std::optional<Rect> seen;
        const auto wholeProbe = [&](const Rect& r) {
            return r.width > 100 &&
                   std::abs(r.height * target->width - r.width * target->height) <= r.width * target->height / 10;
        };
        ASSERT_TRUE(
            WaitUntil([&] { return (seen = FindMagenta(helper->Display(), video->rect)) && wholeProbe(*seen); }, 30s))
            << "the helper does not see the shared screen"
            << (seen ? " whole: " + std::to_string(seen->width) + "x" + std::to_string(seen->height) : "");

        // 4. The pointer goes to the middle of the probe as the helper sees it, clicks and types.
        const int expectX = target->x + target->width / 2, expectY = target->y + target->height / 2;
        helper->MoveTo(seen->centerX(), seen->centerY());
        auto sharedPointer = [&] {
            Window root, child;
            int x = -1, y = -1, wx, wy;
            unsigned int mask;
            XQueryPointer(shared->Display(), DefaultRootWindow(shared->Display()), &root, &child, &x, &y, &wx, &wy,
                          &mask);
            return std::pair{x, y};
        };
        EXPECT_TRUE(WaitUntil([&] {
            auto [x, y] = sharedPointer();
            return std::abs(x - expectX) <= 6 && std::abs(y - expectY) <= 6;
        })) << "pointer at "
            << sharedPointer().first << "," << sharedPointer().second << ", expected " << expectX << "," << expectY;
        helper->Click(seen->centerX(), seen->centerY());
        const auto click = ProbeClick(*probe);
        ASSERT_TRUE(click) << probe->Output();
        EXPECT_LE(std::abs(click->first - expectX), 6);
        EXPECT_LE(std::abs(click->second - expectY), 6);
        helper->Type("Hi there");
        ASSERT_TRUE(WaitUntil([&] { return probe->CountLines("key ") >= 8; })) << probe->Output();
        EXPECT_EQ(ProbeTyped(*probe), "Hi there");

        // 5. Both sides show the same six-digit code.
        auto helperCode = helper->WaitFor("sas");
        auto sharedCode = shared->WaitFor("sas");
        ASSERT_TRUE(helperCode && sharedCode);
        EXPECT_EQ(Digits(Side::Shown(*helperCode)).substr(0, 6).size(), 6u) << Side::Shown(*helperCode);
        EXPECT_EQ(Digits(Side::Shown(*helperCode)).substr(0, 6), Digits(Side::Shown(*sharedCode)).substr(0, 6));

        if (connected)
            connected();

        // 6. The helper ends; both return home and the helper has a new contact.
        auto end = helper->WaitFor("remote-end");
        ASSERT_TRUE(end);
        helper->Click(*end);
        ExpectBothHome();
        EXPECT_TRUE(WaitUntil([&] { return HelperHasContact(); })) << helper->Store().dump();
    }

    // 1. The helper types the other computer's number in the focused number field and presses Enter.
    void Ask()
    {
        helper->Type(sharedNumber);
        helper->Key("Return");
    }

    // 2. The shared side sees the request and accepts with the keyboard (Tab to Accept, Space).
    void Accept()
    {
        ASSERT_TRUE(shared->WaitFor("request-accept")) << shared->App().Output();
        ASSERT_NO_FATAL_FAILURE(shared->FocusRequest());
        shared->Key("Tab");
        ASSERT_TRUE(WaitUntil([&] {
            auto accept = shared->Find("request-accept");
            return accept && accept->focus;
        }));
        shared->Key("space");
    }

    // Both sides in a session: the shared window is the bar and the helper's view shows video.
    // Asks, accepts and waits for the remote view; with `picture`, also until frames flow.
    void Connect(bool picture = true)
    {
        Ask();
        ASSERT_NO_FATAL_FAILURE(Accept());
        ASSERT_TRUE(WaitUntil([&] { return shared->IsNoticeBar(); }, 20s)) << shared->App().Output();
        ASSERT_TRUE(helper->WaitFor("remote-video", 20s)) << helper->App().Output();
        // The picture flows: the helper's statistics line counts frames.
        if (picture)
            ASSERT_TRUE(helper->WaitForText("stats", " fps", 20s));
    }

    // Both back on the home screen, the shared window no longer a bar.
    void ExpectBothHome()
    {
        EXPECT_TRUE(helper->WaitFor("home", 20s)) << helper->App().Output();
        EXPECT_TRUE(shared->WaitFor("home", 20s)) << shared->App().Output();
        EXPECT_TRUE(WaitUntil(
            [&] {
                auto w = shared->Window();
                return w && w->viewable && w->width == 1280;
            },
            20s));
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

    bool HelperHasContact()
    {
        auto store = helper->Store();
        if (!store.is_object() || !store["contacts"].is_array())
            return false;
        for (const auto& contact : store["contacts"])
            if (contact.value("id", "") == sharedNumber)
                return true;
        return false;
    }

    testing::TempDir scratch;
    std::unique_ptr<NetLab> lab;
    std::unique_ptr<test::TurnServer> turn;
    std::unique_ptr<test::SignalServer> server;
    std::unique_ptr<Side> helper;
    std::unique_ptr<Side> shared;
    std::unique_ptr<testing::Process> probe; // a window of the test's own on the shared display
};

TEST_F(Road, FullAccessRoad)
{
    // Fresh home folders: both pass the welcome screen first.
    ASSERT_NO_FATAL_FAILURE(Start({}, {}));
    WalkTheRoad();
}

// Text copied during the access travels both ways, a long one too while the pointer keeps moving; what was
// copied before the access never leaves the computer.
TEST_F(Road, ClipboardTextTravelsBothWaysDuringTheAccessOnly)
{
    ASSERT_NO_FATAL_FAILURE(Start({.store = WelcomedStore()}, {.store = WelcomedStore()}));
    ASSERT_NO_FATAL_FAILURE(shared->Copy("a password copied before the access"));
    ASSERT_NO_FATAL_FAILURE(Connect());

    const std::string fromShared = "ação ✓ copied during the access 😀";
    ASSERT_NO_FATAL_FAILURE(shared->Copy(fromShared));
    EXPECT_TRUE(WaitUntil([&] { return helper->Pasted() == fromShared; })) << helper->App().Output();
    // The one text the helper received is this one: the earlier copy was never sent.
    EXPECT_EQ(helper->LogLines("clipboard: received"),
              std::vector<std::string>{"clipboard: received " + std::to_string(fromShared.size()) + " bytes"});

    const std::string fromHelper = "sudo systemctl restart printer · Olá";
    ASSERT_NO_FATAL_FAILURE(helper->Copy(fromHelper));
    EXPECT_TRUE(WaitUntil([&] { return shared->Pasted() == fromHelper; })) << shared->App().Output();

    // A text of 1 MiB while the pointer moves: every move reaches the shared screen while the text travels.
    std::string big;
    while (big.size() < (1u << 20) - 64)
        big += "0123456789 abcdefghij ação\n";
    ASSERT_NO_FATAL_FAILURE(helper->Copy(big));
    const auto video = helper->WaitFor("remote-video");
    ASSERT_TRUE(video);
    for (int step = 0; step < 6; ++step) {
        const auto before = SharedPointer();
        const auto started = std::chrono::steady_clock::now();
        helper->MoveTo(video->rect.x + video->rect.width * (2 + step % 3) / 6,
                       video->rect.y + video->rect.height * (2 + step % 2) / 5);
        ASSERT_TRUE(WaitUntil([&] { return SharedPointer() != before; })) << "the pointer waited behind the text";
        std::printf("pointer move %d reached the shared screen after %.1f ms\n", step,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    EXPECT_TRUE(WaitUntil([&] { return shared->Pasted() == big; }, 60s)) << shared->App().Output();

    // The person at the shared screen turns it off on the notice bar: nothing travels either way, until on again.
    const auto toggle = shared->WaitFor("strip-clipboard");
    ASSERT_TRUE(toggle);
    const auto turned = [&](Side& side, const std::string& state) { return side.LogLines("clipboard: " + state); };
    shared->Click(*toggle);
    ASSERT_TRUE(WaitUntil([&] { return turned(*shared, "off").size() == 1 && turned(*helper, "off").size() == 1; }));
    const auto receivedBefore = [&](Side& side) { return side.LogLines("clipboard: received").size(); };
    const size_t sharedGot = receivedBefore(*shared), helperGot = receivedBefore(*helper);
    ASSERT_NO_FATAL_FAILURE(shared->Copy("copied on the shared side while it is off"));
    ASSERT_NO_FATAL_FAILURE(helper->Copy("copied on the helper while it is off"));
    shared->Click(*toggle);
    // The helper said "on" once already, when the access began.
    ASSERT_TRUE(WaitUntil([&] { return turned(*shared, "on").size() == 1 && turned(*helper, "on").size() == 2; }));
    const std::string again = "on again";
    ASSERT_NO_FATAL_FAILURE(helper->Copy(again));
    EXPECT_TRUE(WaitUntil([&] { return shared->Pasted() == again; })) << shared->App().Output();
    // The channel keeps its order: anything sent while it was off would have come before "on again".
    EXPECT_EQ(receivedBefore(*shared), sharedGot + 1);
    EXPECT_EQ(receivedBefore(*helper), helperGot);

    auto end = helper->WaitFor("remote-end");
    ASSERT_TRUE(end);
    helper->Click(*end);
    ExpectBothHome();
}

// Two RandR monitors on the shared screen of 1280x360, A the left 704 pixels (the notice bar's 640 fit on it)
// and B the right 576: the helper sees both listed, shows B, clicks land on B, the bar says which one is seen,
// and the choice is remembered for the contact and shown at once at the next access; B removed during that
// access, the capture goes back to A and the access goes on.
TEST_F(Road, TheHelperChoosesAMonitorAndClicksLandOnIt)
{
    ASSERT_NO_FATAL_FAILURE(
        Start({.store = WelcomedStore()}, {.width = 1280, .height = 360, .store = WelcomedStore()}));
    const auto xrandr = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xrandr");
        const auto code = shared->StartOnDisplay(arguments)->WaitForExit(20s);
        ASSERT_TRUE(code && *code == 0) << "xrandr failed";
    };
    ASSERT_NO_FATAL_FAILURE(xrandr({"--setmonitor", "A", "704/180x360/90+0+0", "screen"}));
    ASSERT_NO_FATAL_FAILURE(xrandr({"--setmonitor", "B", "576/150x360/90+704+0", "none"}));
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_TRUE(helper->WaitForText("stats", "704x360")) << "none is primary: the first, A";
    ASSERT_TRUE(helper->WaitFor("remote-monitor-A"));
    ASSERT_TRUE(helper->WaitFor("remote-monitor-all"));
    auto b = helper->WaitFor("remote-monitor-B");
    ASSERT_TRUE(b);
    EXPECT_EQ(Side::Shown(*b), "B");
    helper->Click(*b);
    EXPECT_TRUE(helper->WaitForText("stats", "576x360")) << helper->App().Output();
    EXPECT_TRUE(shared->WaitForText("strip-connected", "sees monitor B")) << shared->App().Output();
    EXPECT_TRUE(shared->IsNoticeBar()) << "the bar keeps its size";

    // A click a quarter across the picture and half down lands there on B.
    const auto video = helper->WaitFor("remote-video");
    ASSERT_TRUE(video);
    const double scale = std::min(video->rect.width / 576.0, video->rect.height / 360.0);
    const double left = video->rect.x + (video->rect.width - 576 * scale) / 2;
    const double top = video->rect.y + (video->rect.height - 360 * scale) / 2;
    helper->Click(int(std::lround(left + 144 * scale)), int(std::lround(top + 180 * scale)));
    ASSERT_TRUE(WaitUntil([&] {
        const auto [x, y] = SharedPointer();
        return std::abs(x - (704 + 144)) <= 3 && std::abs(y - 180) <= 3;
    })) << SharedPointer().first
        << "," << SharedPointer().second;
    // Remembered for the contact.
    EXPECT_TRUE(WaitUntil([&] {
        for (const auto& contact : helper->Store().value("contacts", nlohmann::json::array()))
            if (contact.value("id", "") == sharedNumber)
                return contact.value("monitor", "") == "B";
        return false;
    })) << helper->Store().dump();

    auto end = helper->WaitFor("remote-end");
    ASSERT_TRUE(end);
    helper->Click(*end);
    ExpectBothHome();

    // The next access to this contact (its Connect) shows B at once.
    const auto again = helper->WaitFor("contact-connect-" + std::string(sharedNumber));
    ASSERT_TRUE(again);
    helper->Click(*again);
    ASSERT_NO_FATAL_FAILURE(Accept());
    ASSERT_TRUE(helper->WaitFor("remote-video", 20s)) << helper->App().Output();
    EXPECT_TRUE(helper->WaitForText("stats", "576x360")) << helper->App().Output();

    // B goes: A again, and the access goes on.
    ASSERT_NO_FATAL_FAILURE(xrandr({"--delmonitor", "B"}));
    EXPECT_TRUE(helper->WaitForText("stats", "704x360")) << helper->App().Output();
    EXPECT_TRUE(WaitUntil([&] { return !helper->Find("remote-monitor-B"); })) << "one monitor: nothing to choose";
    EXPECT_TRUE(helper->Find("remote-video"));
    EXPECT_TRUE(shared->IsNoticeBar());

    end = helper->WaitFor("remote-end");
    ASSERT_TRUE(end);
    helper->Click(*end);
    ExpectBothHome();
}

// Both routers keep one public port per host whatever the destination: the two meet directly, through the
// addresses that the STUN server showed them.
// Every key goes to the other computer, yet the helper can end with the keyboard alone: Control, Alt and
// Shift together give the keyboard back (the line under the bar says so), the focus is on End, Space ends.
TEST_F(Road, TheHelperEndsWithTheKeyboardAlone)
{
    ASSERT_NO_FATAL_FAILURE(Start({.store = WelcomedStore()}, {.store = WelcomedStore()}));
    ASSERT_NO_FATAL_FAILURE(Connect(false));
    ASSERT_TRUE(helper->WaitForText("keys-hint", "Ctrl+Alt+Shift")) << helper->App().Output();
    helper->Key("Tab"); // goes to the other computer: the picture keeps the keyboard
    helper->Key("ctrl+alt+shift");
    ASSERT_TRUE(WaitUntil([&] {
        auto end = helper->Find("remote-end");
        return end && end->focus;
    })) << helper->App().Output();
    EXPECT_TRUE(helper->WaitForText("keys-hint", "reach it with Tab"));
    helper->Key("space");
    ExpectBothHome();
    // Each side says who ended.
    EXPECT_TRUE(helper->WaitForText("status", "You ended the access from this computer."));
    EXPECT_TRUE(shared->WaitForText("status", "The other person ended the access."));
}

TEST_F(Road, AcrossRoutersThatKeepThePortTheAccessGoesDirect)
{
    ASSERT_NO_FATAL_FAILURE(StartAcrossNetworks({.translation = NetLab::Translation::independent}));
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(Connect());
    auto stats = helper->WaitForText("stats", "direto (", 20s);
    ASSERT_TRUE(stats) << (helper->Find("stats") ? Side::Shown(*helper->Find("stats")) : "no stats");
    const std::string line = Side::Shown(*stats);
    EXPECT_TRUE(line.find("srflx") != std::string::npos || line.find("host") != std::string::npos) << line;
    auto end = helper->WaitFor("remote-end");
    ASSERT_TRUE(end);
    helper->Click(*end);
    ExpectBothHome();
}

// Both routers give every destination a new port: only the relay joins the two, and the whole road works through it.
TEST_F(Road, AcrossRoutersThatChangeThePortTheRelayCarriesTheRoad)
{
    ASSERT_NO_FATAL_FAILURE(StartAcrossNetworks({.translation = NetLab::Translation::perDestination}));
    if (IsSkipped())
        return;
    WalkTheRoad([&] {
        for (Side* side : {helper.get(), shared.get()})
            EXPECT_TRUE(WaitUntil([&] {
                return side->App().Output().find("(through the relay)") != std::string::npos;
            })) << side->Label()
                << ":\n"
                << side->App().Output();
        auto stats = helper->WaitForText("stats", "relay", 20s);
        EXPECT_TRUE(stats) << (helper->Find("stats") ? Side::Shown(*helper->Find("stats")) : "no stats");
    });
}

// Routers that give every destination a new port, and no relay either: it is out of reach, or it refuses the
// credentials. The access fails within 15 s of accepting; both sides go home and say that the connection failed.
struct NoPath {
    const char* name;
    bool blockRelay;
    bool refusedCredentials;
};

void PrintTo(const NoPath& path, std::ostream* out) { *out << path.name; }

class RoadWithoutAPath : public Road, public ::testing::WithParamInterface<NoPath> {};

TEST_P(RoadWithoutAPath, TheAccessFailsInTimeOnBothSides)
{
    ASSERT_NO_FATAL_FAILURE(
        StartAcrossNetworks({.translation = NetLab::Translation::perDestination, .blockRelay = GetParam().blockRelay},
                            GetParam().refusedCredentials));
    if (IsSkipped())
        return;
    Ask();
    ASSERT_NO_FATAL_FAILURE(Accept());
    const auto accepted = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return shared->IsNoticeBar(); }, 20s)) << shared->App().Output();
    const std::string failed = "The connection to the other computer could not be made or was lost.";
    EXPECT_TRUE(helper->WaitForText("status", failed, 20s)) << helper->App().Output();
    EXPECT_TRUE(shared->WaitForText("status", failed, 20s)) << shared->App().Output();
    const auto took = std::chrono::steady_clock::now() - accepted;
    EXPECT_LT(took, 15s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    ExpectBothHome();
}

INSTANTIATE_TEST_SUITE_P(Road, RoadWithoutAPath,
                         ::testing::Values(NoPath{"RelayOutOfReach", true, false},
                                           NoPath{"RelayRefusesTheCredentials", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Road, DecliningLeavesBothHome)
{
    ASSERT_NO_FATAL_FAILURE(Start({.store = WelcomedStore()}, {.store = WelcomedStore()}));
    Ask();
    ASSERT_TRUE(shared->WaitFor("request-decline"));
    ASSERT_NO_FATAL_FAILURE(shared->FocusRequest());
    shared->Key("Return"); // the focused Decline button
    EXPECT_TRUE(helper->WaitForText("status", "declined or did not answer"));
    EXPECT_TRUE(shared->WaitForText("status", "The request was declined."));
    EXPECT_FALSE(shared->Find("request"));
    EXPECT_FALSE(HelperHasContact());
}

TEST_F(Road, UnansweredRequestTimesOut)
{
    // Both clocks run twenty times faster: the minute of the request passes in three seconds.
    ASSERT_NO_FATAL_FAILURE(
        Start({.store = WelcomedStore(), .timeSpeed = 20}, {.store = WelcomedStore(), .timeSpeed = 20}));
    Ask();
    ASSERT_TRUE(shared->WaitFor("request-countdown"));
    EXPECT_TRUE(helper->WaitForText("status", "declined or did not answer", 30s));
    EXPECT_TRUE(shared->WaitForText("status", "The request was declined.", 30s));
    EXPECT_FALSE(shared->Find("request"));
}

TEST_F(Road, BlockedNumberIsDeclinedWithoutADialog)
{
    ASSERT_NO_FATAL_FAILURE(Start({.store = WelcomedStore()}, {.store = WelcomedStore(helperNumber)}));
    Ask();
    bool dialogSeen = false;
    EXPECT_TRUE(WaitUntil([&] {
        dialogSeen = dialogSeen || shared->Find("request");
        auto status = helper->Find("status");
        return status && Side::Shown(*status).find("declined or did not answer") != std::string::npos;
    }));
    EXPECT_TRUE(shared->WaitForText("status", "The request was declined."));
    EXPECT_FALSE(dialogSeen || shared->Find("request"));
}

TEST_F(Road, CoveringTheBarEndsTheAccess)
{
    ASSERT_NO_FATAL_FAILURE(Start({.store = WelcomedStore()}, {.store = WelcomedStore()}));
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Another window over the bar's left half, raising itself whenever it is overlapped.
    probe = shared->StartOnDisplay({ProbeProgram(), "cover", "0", "0", "320", "84"});
    auto& cover = probe;
    ASSERT_TRUE(cover->WaitForLine("ready"));
    EXPECT_TRUE(shared->WaitForText("status", "the notice bar left the screen", 20s)) << shared->App().Output();
    ExpectBothHome();
    cover.reset();
    EXPECT_TRUE(shared->App().Running()) << "the app ended the access before the host had to end the process";
}

// The virtual desktop that the shared display shows now.
long CurrentDesktop(_XDisplay* display)
{
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CURRENT_DESKTOP", False), 0, 1,
                       False, AnyPropertyType, &type, &format, &count, &after, &data);
    long desktop = data && count ? *reinterpret_cast<long*>(data) : -1;
    if (data)
        XFree(data);
    return desktop;
}

// Switching desktops (a shortcut, or with openbox a wheel turn over the desktop background) keeps the
// bar on the screen and the access going.
TEST_F(Road, SwitchingDesktopsKeepsTheBarAndTheAccess)
{
    ASSERT_NO_FATAL_FAILURE(Start({.store = WelcomedStore()}, {.store = WelcomedStore()}));
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Still sharing, the bar shown, the helper still viewing, over a few watchdog periods.
    auto accessGoesOn = [&] {
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < until) {
            if (!shared->IsNoticeBar() || !shared->Find("strip-end") || !helper->Find("remote-video"))
                return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    };

    ASSERT_EQ(testing::RunCommand({"xdotool", "set_desktop", "1"}, shared->X().Env()), 0);
    ASSERT_TRUE(WaitUntil([&] { return CurrentDesktop(shared->Display()) == 1; }));
    EXPECT_TRUE(accessGoesOn()) << "after set_desktop 1\n" << shared->App().Output();

    // The helper turns the wheel over the shared screen's background, below the bar.
    auto video = helper->WaitFor("remote-video");
    ASSERT_TRUE(video);
    const double scale = std::min(video->rect.width / 640.0, video->rect.height / 360.0);
    const int x = video->rect.x + static_cast<int>((video->rect.width - 640 * scale) / 2 + 320 * scale);
    const int y = video->rect.y + static_cast<int>((video->rect.height - 360 * scale) / 2 + 260 * scale);
    helper->MoveTo(x, y);
    ASSERT_TRUE(WaitUntil([&] {
        Window root, child;
        int px = -1, py = -1, wx, wy;
        unsigned int mask;
        XQueryPointer(shared->Display(), DefaultRootWindow(shared->Display()), &root, &child, &px, &py, &wx, &wy,
                      &mask);
        return py > 120;
    })) << "the helper's pointer does not reach the shared background";
    helper->Click(x, y, 4);
    EXPECT_TRUE(WaitUntil([&] { return CurrentDesktop(shared->Display()) != 1; }))
        << "the wheel over the background did not switch desktops";
    EXPECT_TRUE(accessGoesOn()) << "after the wheel, on desktop " << CurrentDesktop(shared->Display()) << "\n"
                                << shared->App().Output();

    auto end = shared->WaitFor("strip-end");
    ASSERT_TRUE(end);
    shared->Click(*end);
    ExpectBothHome();
}

// A shared display without RANDR: the host names what is missing, and the whole screen is shared as
// the one monitor. (A display without XTEST cannot be driven by xdotool; the host tests cover it.)
TEST_F(Road, ADisplayWithoutRandrSharesTheWholeScreen)
{
    ASSERT_NO_FATAL_FAILURE(
        Start({.store = WelcomedStore()}, {.store = WelcomedStore(), .xvfbArgs = {"-extension", "RANDR"}}));
    EXPECT_NE(shared->App().Output().find("no RANDR"), std::string::npos) << shared->App().Output();
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_TRUE(helper->WaitForText("stats", "640x360"));
    EXPECT_TRUE(shared->App().Running());
}

// Seconds since `start`, for the figures a test prints.
double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr char relinkingText[] = "Reconnecting to the Nevlor server";

// The signalling server dies in the middle of an access and comes back on its port: the access goes on
// meanwhile, both sides say that the server is being reconnected, both greet again, and End still ends it.
TEST_F(Road, TheAccessOutlivesARestartOfTheServer)
{
    ASSERT_NO_FATAL_FAILURE(Start({.store = WelcomedStore()}, {.store = WelcomedStore()}));
    ASSERT_NO_FATAL_FAILURE(Connect());
    const int port = server->port();
    const auto killed = std::chrono::steady_clock::now();
    ::kill(server->pid(), SIGKILL);
    server->stop();
    ASSERT_TRUE(helper->WaitForText("stats", relinkingText)) << helper->App().Output();
    ASSERT_TRUE(shared->WaitForText("strip-safety", relinkingText)) << shared->App().Output();
    std::fprintf(stderr, "e2e: server killed: both sides relinking after %.2f s\n", SecondsSince(killed));
    EXPECT_TRUE(shared->IsNoticeBar());
    EXPECT_TRUE(helper->Find("remote-video"));

    const auto restarted = std::chrono::steady_clock::now();
    server =
        std::make_unique<test::SignalServer>(std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(port)});
    // Greeted again: the helper's line counts frames again, the bar shows the number again.
    ASSERT_TRUE(helper->WaitForText("stats", " fps")) << helper->App().Output();
    ASSERT_TRUE(WaitUntil([&] {
        auto line = shared->Find("strip-safety");
        return line && Side::Shown(*line).find(relinkingText) == std::string::npos;
    })) << shared->App().Output();
    std::fprintf(stderr, "e2e: server back: both greeted again %.2f s after its restart\n", SecondsSince(restarted));
    EXPECT_TRUE(shared->IsNoticeBar());

    auto end = helper->WaitFor("remote-end");
    ASSERT_TRUE(end);
    helper->Click(*end);
    ExpectBothHome();
}

// With the server away, End reaches the other side over the access's own channel.
TEST_F(Road, EndWhileTheServerIsAwayEndsBothSides)
{
    ASSERT_NO_FATAL_FAILURE(Start({.store = WelcomedStore()}, {.store = WelcomedStore()}));
    ASSERT_NO_FATAL_FAILURE(Connect());
    ::kill(server->pid(), SIGKILL);
    server->stop();
    ASSERT_TRUE(helper->WaitForText("stats", relinkingText)) << helper->App().Output();
    ASSERT_TRUE(shared->WaitForText("strip-safety", relinkingText)) << shared->App().Output();
    auto end = helper->WaitFor("remote-end");
    ASSERT_TRUE(end);
    const auto ended = std::chrono::steady_clock::now();
    helper->Click(*end);
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto w = shared->Window();
            return w && w->viewable && w->width == 1280;
        },
        20s));
    std::fprintf(stderr, "e2e: End with the server away: the shared side home after %.2f s\n", SecondsSince(ended));
    EXPECT_TRUE(helper->WaitFor("home"));
    EXPECT_TRUE(shared->WaitFor("home"));
}

class RoadKill : public Road, public ::testing::WithParamInterface<bool> {};

TEST_P(RoadKill, KillingOneSideEndsTheOthersSession)
{
    const bool killHelper = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start({.store = WelcomedStore()}, {.store = WelcomedStore()}));
    ASSERT_NO_FATAL_FAILURE(Connect());
    Side& gone = killHelper ? *helper : *shared;
    Side& left = killHelper ? *shared : *helper;
    const auto killed = std::chrono::steady_clock::now();
    gone.App().Kill(SIGKILL);
    EXPECT_TRUE(left.WaitFor("home", 40s)) << left.App().Output();
    std::fprintf(stderr, "e2e: the %s killed: the other side home after %.2f s\n", gone.Label().c_str(),
                 SecondsSince(killed));
    if (killHelper) {
        EXPECT_TRUE(WaitUntil(
            [&] {
                auto w = shared->Window();
                return w && w->viewable && w->width == 1280;
            },
            20s));
    }
}

// The helper dies while the connection is still coming up: the shared side must not stay under
// the bar sharing with nobody.
TEST_F(Road, KillingTheHelperBeforeThePictureFlowsEndsTheShare)
{
    ASSERT_NO_FATAL_FAILURE(Start({.store = WelcomedStore()}, {.store = WelcomedStore()}));
    ASSERT_NO_FATAL_FAILURE(Connect(false));
    helper->App().Kill(SIGKILL);
    EXPECT_TRUE(shared->WaitFor("home", 40s)) << shared->App().Output();
}

INSTANTIATE_TEST_SUITE_P(Side, RoadKill, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Helper" : "Shared"; });

} // namespace
} // namespace nevlor::e2e
