// The host's two channels driven from the app's end of a real messenger, with their effects
// read back from the X server: the pointer, clicks and keys that a test window receives, the
// bar's geometry and stacking, and the watchdog's counts.
#include <gtest/gtest.h>

#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "harness/harness.h"
#include "host/linux/app_window.h"
#include "host/linux/input_channel.h"
#include "host/linux/permissions_channel.h"
#include "host/linux/x11_display.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cmath>
#include <optional>
#include <unistd.h>

namespace nevlor {
namespace {

using namespace std::chrono_literals;
using testing::WaitUntil;

// Polls a condition while the Qt loop runs, so that channel replies and window changes happen.
bool Pump(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 20s)
{
    return WaitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return condition();
        },
        deadline);
}

// Lets the window manager and Qt settle: pending requests of both connections are handled.
void Settle(Display* display)
{
    XSync(display, False);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::vector<Atom> ReadAtoms(Display* display, Window window, const char* name)
{
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, XA_ATOM, &type, &format,
                       &count, &after, &data);
    if (data) {
        auto* values = reinterpret_cast<long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            atoms.push_back(static_cast<Atom>(values[i]));
        XFree(data);
    }
    return atoms;
}

std::string Text(const QRect& rect)
{
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
           std::to_string(rect.height());
}

// A CARDINAL property's first value, or nothing.
std::optional<unsigned long> ReadCardinal(Display* display, Window window, const char* name)
{
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL, &type, &format,
                       &count, &after, &data);
    std::optional<unsigned long> value;
    if (data && count)
        value = static_cast<unsigned long>(*reinterpret_cast<long*>(data)) & 0xFFFFFFFFul;
    if (data)
        XFree(data);
    return value;
}

// Asks the window manager to show another virtual desktop, as a pager or a shortcut does.
void SwitchDesktop(Display* display, long desktop)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = DefaultRootWindow(display);
    event.xclient.message_type = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = desktop;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

constexpr unsigned long allDesktops = 0xFFFFFFFFul;

bool HasState(Display* display, Window window, const char* state)
{
    Atom atom = XInternAtom(display, state, False);
    for (Atom a : ReadAtoms(display, window, "_NET_WM_STATE"))
        if (a == atom)
            return true;
    return false;
}

class HostChannelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        x11 = X11Display::Open();
        ASSERT_TRUE(x11);
        test = XOpenDisplay(nullptr);
        ASSERT_TRUE(test);
        // On a loaded machine openbox may still be starting: the tests need it managing windows.
        ASSERT_TRUE(testing::WaitForWindowManager(test)) << "no window manager manages windows on the display";
        messenger = std::make_unique<Messenger>(
            [](std::function<void()> task) { QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection); });
        window = std::make_unique<AppWindow>();
        input = std::make_unique<InputChannel>(messenger->hostSide(), *x11);
        PermissionsOptions options;
        options.terminate = [this](int code) { terminatedWith = code; };
        options.runWatchdog = false;
        permissions = std::make_unique<PermissionsChannel>(messenger->hostSide(), *window, *x11, options);
        appPermissions = std::make_unique<MethodChannel>(messenger->appSide(), "nevlor/permissions");
        appInput = std::make_unique<MethodChannel>(messenger->appSide(), "nevlor/input");
        appPermissions->setHandler([this](const MethodCall& call) {
            heard.push_back(call.method);
            return MethodReply::success();
        });
        window->ShowAfterFirstFrame();
        ASSERT_TRUE(Pump([&] { return Viewable(); })) << StateText();
    }

    std::string StateText()
    {
        auto state = x11->QueryWindow(Id());
        if (!state)
            return "no window " + std::to_string(Id());
        return "window " + std::to_string(Id()) + (state->viewable ? " viewable" : " not viewable") +
               (state->minimised ? " minimised" : "") + (state->onCurrentDesktop ? "" : " elsewhere") + " at " +
               Text(state->rect) + ", frame " + std::to_string(state->frame) + ", Qt visible " +
               std::to_string(window->isVisible()) + ", window manager " + (WindowManagerAlive() ? "running" : "gone");
    }

    // The window manager's check window lives as long as its connection.
    bool WindowManagerAlive()
    {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(test, DefaultRootWindow(test), XInternAtom(test, "_NET_SUPPORTING_WM_CHECK", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &count, &after, &data);
        Window check = count ? *reinterpret_cast<Window*>(data) : 0;
        if (data)
            XFree(data);
        XWindowAttributes attributes;
        return check && x11->QueryWindow(check).has_value();
    }

    void TearDown() override
    {
        for (Window w : testWindows)
            XDestroyWindow(test, w);
        appInput.reset();
        appPermissions.reset();
        permissions.reset();
        input.reset();
        window.reset();
        messenger.reset();
        XCloseDisplay(test);
    }

    MethodReply Call(MethodChannel& channel, const std::string& method, const ChannelValue& argument = {})
    {
        std::optional<MethodReply> reply;
        channel.invoke(method, argument, [&](MethodReply r) { reply = std::move(r); });
        EXPECT_TRUE(Pump([&] { return reply.has_value(); }));
        return reply.value_or(MethodReply::noHandler());
    }

    // Waits until everything the host side sent so far has reached the app side: the reply to a call
    // comes through the same ordered queue, behind it.
    void Drain() { ASSERT_TRUE(Call(*appPermissions, "status").ok()); }

    // The native window; QWidget::winId() keeps the old one after the flags change.
    Window Id() const { return static_cast<Window>(window->windowHandle()->winId()); }

    bool Viewable()
    {
        auto state = x11->QueryWindow(Id());
        return state && state->viewable && !state->minimised;
    }

    QRect XGeometry()
    {
        auto state = x11->QueryWindow(Id());
        return state ? state->rect : QRect();
    }

    // The bar's rectangle in pixels for the current work area.
    QRect ExpectedBar()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const qreal scale = screen->devicePixelRatio();
        const QRect area = screen->availableGeometry();
        const int width = std::lround(640 * scale), height = std::lround(84 * scale);
        const int x = std::lround(area.x() * scale) + (std::lround(area.width() * scale) - width) / 2;
        return QRect(x, std::lround(area.y() * scale), width, height);
    }

    bool BarInPlace() { return Viewable() && XGeometry() == ExpectedBar(); }

    // An override-redirect window of the test's own, stacked above everything when raised.
    Window Cover(const QRect& rect)
    {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(test, DefaultScreen(test));
        attributes.event_mask = VisibilityChangeMask;
        Window w = XCreateWindow(test, DefaultRootWindow(test), rect.x(), rect.y(), rect.width(), rect.height(), 0,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        XMapRaised(test, w);
        XSync(test, False);
        testWindows.push_back(w);
        return w;
    }

    // A normal window that the window manager frames, for clicks and keys.
    Window Target(unsigned long events)
    {
        const int width = DisplayWidth(test, DefaultScreen(test)), height = DisplayHeight(test, DefaultScreen(test));
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask = events;
        Window w = XCreateWindow(test, DefaultRootWindow(test), 0, 0, width, height, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(test, w);
        XSync(test, False);
        XSetInputFocus(test, w, RevertToParent, CurrentTime);
        XSync(test, False);
        testWindows.push_back(w);
        return w;
    }

    // The next event of `type` on the test connection.
    std::optional<XEvent> NextEvent(int type)
    {
        std::optional<XEvent> found;
        WaitUntil([&] {
            XEvent event;
            while (XPending(test)) {
                XNextEvent(test, &event);
                if (event.type == type) {
                    found = event;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    void Tick()
    {
        Settle(test);
        permissions->CheckNoticeBar();
    }

    void StripOn()
    {
        ASSERT_TRUE(Call(*appPermissions, "strip", true).ok());
        ASSERT_TRUE(Pump([&] { return BarInPlace(); }))
            << "viewable " << Viewable() << ", bar at " << Text(XGeometry()) << ", expected " << Text(ExpectedBar());
    }

    std::unique_ptr<X11Display> x11;
    Display* test = nullptr;
    std::unique_ptr<Messenger> messenger;
    std::unique_ptr<AppWindow> window;
    std::unique_ptr<InputChannel> input;
    std::unique_ptr<PermissionsChannel> permissions;
    std::unique_ptr<MethodChannel> appPermissions;
    std::unique_ptr<MethodChannel> appInput;
    std::vector<std::string> heard;
    std::optional<int> terminatedWith;
    std::vector<Window> testWindows;
};

TEST(InstalledPath, SystemPrefixesCountWithTheirSlash)
{
    struct Case {
        const char* path;
        bool installed;
    } cases[] = {
        {"/usr/bin/nevlor", true},
        {"/usr/local/bin/nevlor", true},
        {"/opt/nevlor/nevlor", true},
        {"/home/ana/nevlor/nevlor", false},
        {"/usrlocal/nevlor", false},
        {"/optional/nevlor", false},
        {"/usr/", false},
        {"", false},
        {"usr/bin/nevlor", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInstalledPath(c.path), c.installed) << c.path;
}

TEST_F(HostChannelsTest, StatusTellsLinuxInstalledAndElevated)
{
    MethodReply reply = Call(*appPermissions, "status");
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value,
              ChannelValue(ChannelMap{{"os", "linux"}, {"installed", false}, {"elevated", geteuid() == 0}}));
}

TEST_F(HostChannelsTest, UnknownMethodsAndBadArgumentsAreRefused)
{
    for (const char* method : {"open", "closeGuide", "screenGranted", "relaunch", "Status", ""})
        EXPECT_EQ(Call(*appPermissions, method).kind, MethodReply::Kind::notImplemented) << method;
    EXPECT_EQ(Call(*appInput, "Key", ChannelMap{{"code", 65}}).kind, MethodReply::Kind::notImplemented);
    EXPECT_EQ(Call(*appInput, "scroll", ChannelMap{}).kind, MethodReply::Kind::notImplemented);
    for (const ChannelValue& argument :
         {ChannelValue(), ChannelValue(ChannelList{1, 2}), ChannelValue(3), ChannelValue("x")}) {
        for (const char* method : {"key", "move", "bogus"}) {
            MethodReply reply = Call(*appInput, method, argument);
            EXPECT_EQ(reply.kind, MethodReply::Kind::error) << method << " " << describe(argument);
            EXPECT_EQ(reply.errorCode, "bad_args");
            EXPECT_EQ(reply.errorMessage, "esperava um mapa");
            EXPECT_TRUE(reply.errorDetails.isNull());
        }
    }
}

TEST_F(HostChannelsTest, PointerMovesAcrossThePrimaryMonitor)
{
    const QRect monitor = x11->PrimaryMonitor();
    struct Case {
        ChannelValue x, y;
        int px, py;
    } cases[] = {
        {0.0, 0.0, 0, 0},
        {1.0, 1.0, monitor.width() - 1, monitor.height() - 1},
        {0.5, 0.25, int((32767LL * monitor.width()) >> 16), int((16383LL * monitor.height()) >> 16)},
        {int64_t{1}, int64_t{0}, monitor.width() - 1, 0}, // integers count as numbers
        {"0.5", true, 0, 0},                              // other kinds read as 0
        {2.5, -1.0, monitor.width() - 1, 0},              // never off the monitor
        {std::nan(""), 1e300, 0, monitor.height() - 1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Call(*appInput, "move", ChannelMap{{"x", c.x}, {"y", c.y}, {"t", "move"}}).ok());
        Window root, child;
        int x = -1, y = -1, wx, wy;
        unsigned int mask;
        XQueryPointer(test, DefaultRootWindow(test), &root, &child, &x, &y, &wx, &wy, &mask);
        EXPECT_EQ(x, monitor.x() + c.px) << describe(c.x);
        EXPECT_EQ(y, monitor.y() + c.py) << describe(c.y);
    }
}

// The app names the monitor the helper sees: positions span it, as far as it lies on the screen.
TEST_F(HostChannelsTest, PointerMovesAcrossTheAreaTheAppNames)
{
    const QRect screen = x11->ScreenRect();
    struct Case {
        ChannelMap area;
        double x, y;
        int px, py;
    } cases[] = {
        {{{"left", 300}, {"top", 100}, {"width", 200}, {"height", 100}},
         0.5,
         0.5,
         300 + int((32767LL * 200) >> 16),
         100 + int((32767LL * 100) >> 16)},
        {{{"left", 300}, {"top", 100}, {"width", 200}, {"height", 100}}, 1.0, 1.0, 300 + 199, 100 + 99},
        // Partly off the screen: the part on it.
        {{{"left", screen.width() - 100}, {"top", 0}, {"width", 400}, {"height", 100}},
         1.0,
         0.0,
         screen.width() - 1,
         0},
    };
    for (auto& c : cases) {
        ChannelMap members = c.area;
        members["x"] = c.x;
        members["y"] = c.y;
        members["t"] = "move";
        ASSERT_TRUE(Call(*appInput, "move", members).ok());
        Window root, child;
        int x = -1, y = -1, wx, wy;
        unsigned int mask;
        XQueryPointer(test, DefaultRootWindow(test), &root, &child, &x, &y, &wx, &wy, &mask);
        EXPECT_EQ(x, c.px) << describe(members);
        EXPECT_EQ(y, c.py) << describe(members);
    }
}

TEST_F(HostChannelsTest, ButtonsLandWhereThePointerIs)
{
    Target(ButtonPressMask | ButtonReleaseMask);
    struct Case {
        const char* method;
        ChannelValue b;
        int type;
        unsigned int button;
    } cases[] = {
        {"down", "left", ButtonPress, 1},  {"up", "left", ButtonRelease, 1},         {"down", "right", ButtonPress, 3},
        {"up", "right", ButtonRelease, 3}, {"down", "middle", ButtonPress, 2},       {"up", "middle", ButtonRelease, 2},
        {"down", "Right", ButtonPress, 1}, {"up", ChannelValue(), ButtonRelease, 1}, {"down", 3, ButtonPress, 1},
        {"up", 3, ButtonRelease, 1},
    };
    const QRect monitor = x11->PrimaryMonitor();
    for (const auto& c : cases) {
        ChannelMap args{{"x", 0.25}, {"y", 0.75}};
        if (!c.b.isNull())
            args["b"] = c.b;
        ASSERT_TRUE(Call(*appInput, c.method, args).ok());
        auto event = NextEvent(c.type);
        ASSERT_TRUE(event) << c.method << " " << describe(c.b);
        EXPECT_EQ(event->xbutton.button, c.button) << c.method << " " << describe(c.b);
        EXPECT_EQ(event->xbutton.x_root, monitor.x() + int((16383LL * monitor.width()) >> 16));
        EXPECT_EQ(event->xbutton.y_root, monitor.y() + int((49151LL * monitor.height()) >> 16));
    }
}

TEST_F(HostChannelsTest, WheelTurnsFiftyPixelsPerNotch)
{
    Target(ButtonPressMask);
    auto clicks = [&](double dy) {
        EXPECT_TRUE(Call(*appInput, "wheel", ChannelMap{{"x", 0.5}, {"y", 0.5}, {"dx", 40.0}, {"dy", dy}}).ok());
        // A marker click (the left button) ends the clicks of this call.
        EXPECT_TRUE(Call(*appInput, "down", ChannelMap{{"x", 0.5}, {"y", 0.5}}).ok());
        EXPECT_TRUE(Call(*appInput, "up", ChannelMap{{"x", 0.5}, {"y", 0.5}}).ok());
        std::vector<unsigned int> buttons;
        for (;;) {
            auto event = NextEvent(ButtonPress);
            if (!event || event->xbutton.button == 1)
                return buttons;
            buttons.push_back(event->xbutton.button);
        }
    };
    using Buttons = std::vector<unsigned int>;
    EXPECT_EQ(clicks(50), Buttons({5}));      // down the page: towards the user
    EXPECT_EQ(clicks(-100), Buttons({4, 4})); // up the page
    EXPECT_EQ(clicks(10), Buttons({}));       // a fifth of a notch waits
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(clicks(10), Buttons({}));
    EXPECT_EQ(clicks(10), Buttons({5})); // the fifth fifth completes it
    EXPECT_EQ(clicks(30), Buttons({}));
    EXPECT_EQ(clicks(-30), Buttons({}));      // turning back drops the part turn
    EXPECT_EQ(clicks(-30), Buttons({4}));     // 60 pixels up: one notch, a fifth left
    EXPECT_EQ(clicks(1e12), Buttons(100, 5)); // an absurd amount is capped
    EXPECT_EQ(clicks(std::nan("")), Buttons({}));
}

TEST_F(HostChannelsTest, KeysTypeOnAUsLayout)
{
    Window target = Target(KeyPressMask | KeyReleaseMask);
    auto key = [&](ChannelValue code, ChannelValue down) {
        ChannelMap args{{"code", code}};
        if (!down.isNull())
            args["down"] = down;
        EXPECT_TRUE(Call(*appInput, "key", args).ok());
    };
    // "Hi!" with the left Shift, then Enter, Up, right Control, and 65.9 as A.
    const std::vector<std::pair<int, bool>> presses = {
        {160, true}, {72, true},  {72, false}, {160, false}, {73, true},  {73, false},
        {161, true}, {49, true},  {49, false}, {161, false}, {13, true},  {13, false},
        {38, true},  {38, false}, {163, true}, {163, false}, {186, true}, {186, false},
    };
    for (auto [code, down] : presses)
        key(code, down);
    key(65.9, true);
    key(65, ChannelValue()); // no "down": a release
    key(0, true);            // no key for code 0: nothing is sent
    key(ChannelValue("A"), true);
    key(65536 + 66, true); // the low 16 bits: B
    key(66, false);

    std::string typed;
    std::vector<KeySym> pressed;
    int releases = 0;
    WaitUntil([&] {
        XEvent event;
        while (XPending(test)) {
            XNextEvent(test, &event);
            if (event.xany.window != target)
                continue;
            if (event.type == KeyRelease)
                ++releases;
            if (event.type != KeyPress)
                continue;
            char text[8] = {};
            KeySym sym = 0;
            int length = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
            pressed.push_back(sym);
            if (length == 1 && text[0] >= 32)
                typed += text[0];
        }
        return pressed.size() >= 11 && releases >= 11;
    });
    EXPECT_EQ(typed, "Hi!;ab");
    EXPECT_EQ(pressed, (std::vector<KeySym>{XK_Shift_L, XK_H, XK_i, XK_Shift_R, XK_exclam, XK_Return, XK_Up,
                                            XK_Control_R, XK_semicolon, XK_a, XK_b}));
}

TEST_F(HostChannelsTest, StripMakesATopmostBarAndRestoresTheWindow)
{
    Settle(test);
    const QRect before = XGeometry();
    StripOn();
    EXPECT_TRUE(HasState(test, Id(), "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(permissions->NoticeBarOn());

    // The same value again changes nothing, and keeps what was saved first.
    ASSERT_TRUE(Call(*appPermissions, "strip", true).ok());
    Settle(test);
    EXPECT_TRUE(BarInPlace());

    ASSERT_TRUE(Call(*appPermissions, "strip", false).ok());
    ASSERT_TRUE(Pump([&] { return Viewable() && XGeometry() == before; }))
        << "viewable " << Viewable() << ", at " << Text(XGeometry()) << ", before " << Text(before);
    EXPECT_FALSE(HasState(test, Id(), "_NET_WM_STATE_ABOVE"));
    EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
    ASSERT_TRUE(Call(*appPermissions, "strip", false).ok()); // off while off: nothing
    Settle(test);
    EXPECT_EQ(XGeometry(), before);
}

TEST_F(HostChannelsTest, StripShowsTheBarOnEveryDesktopUntilTheModeEnds)
{
    StripOn();
    // On every desktop (openbox shows that through the desktop alone, without a sticky state).
    ASSERT_TRUE(Pump([&] { return ReadCardinal(test, Id(), "_NET_WM_DESKTOP") == allDesktops; }))
        << "desktop " << ReadCardinal(test, Id(), "_NET_WM_DESKTOP").value_or(0);
    EXPECT_TRUE(HasState(test, Id(), "_NET_WM_STATE_ABOVE"));

    SwitchDesktop(test, 1);
    ASSERT_TRUE(Pump([&] { return ReadCardinal(test, DefaultRootWindow(test), "_NET_CURRENT_DESKTOP") == 1ul; }));
    Tick();
    EXPECT_EQ(permissions->LostTicks(), 0) << StateText();
    EXPECT_TRUE(Viewable());

    // Off again: the window is on the desktop the user is on now, and on that one only.
    ASSERT_TRUE(Call(*appPermissions, "strip", false).ok());
    ASSERT_TRUE(Pump([&] { return Viewable() && ReadCardinal(test, Id(), "_NET_WM_DESKTOP") == 1ul; }))
        << StateText() << ", desktop " << ReadCardinal(test, Id(), "_NET_WM_DESKTOP").value_or(0);
    EXPECT_FALSE(HasState(test, Id(), "_NET_WM_STATE_STICKY"));
    SwitchDesktop(test, 0);
    EXPECT_TRUE(Pump([&] { return !Viewable(); })) << "the window stays on every desktop after the mode";
}

TEST_F(HostChannelsTest, StripFollowsTheWorkArea)
{
    // A dock along the top edge takes 40 pixels from the work area.
    const int width = DisplayWidth(test, DefaultScreen(test));
    XSetWindowAttributes attributes{};
    Window dock = XCreateWindow(test, DefaultRootWindow(test), 0, 0, width, 40, 0, CopyFromParent, InputOutput,
                                CopyFromParent, 0, &attributes);
    Atom type = XInternAtom(test, "_NET_WM_WINDOW_TYPE", False),
         dockType = XInternAtom(test, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(test, dock, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dockType), 1);
    long strut[12] = {0, 0, 40, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
    XChangeProperty(test, dock, XInternAtom(test, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 12);
    XMapWindow(test, dock);
    testWindows.push_back(dock);
    XSync(test, False);
    ASSERT_TRUE(Pump([&] { return QGuiApplication::primaryScreen()->availableGeometry().y() == 40; }))
        << "work area " << Text(QGuiApplication::primaryScreen()->availableGeometry());
    StripOn();
    EXPECT_EQ(XGeometry().y(), 40);
}

TEST_F(HostChannelsTest, StripFromMaximisedReturnsMaximised)
{
    window->showMaximized();
    ASSERT_TRUE(Pump([&] { return HasState(test, Id(), "_NET_WM_STATE_MAXIMIZED_VERT"); }));
    StripOn();
    EXPECT_FALSE(HasState(test, Id(), "_NET_WM_STATE_MAXIMIZED_VERT"));
    ASSERT_TRUE(Call(*appPermissions, "strip", false).ok());
    EXPECT_TRUE(Pump([&] {
        return Viewable() && HasState(test, Id(), "_NET_WM_STATE_MAXIMIZED_VERT") &&
               HasState(test, Id(), "_NET_WM_STATE_MAXIMIZED_HORZ");
    }));
}

TEST_F(HostChannelsTest, StripFromMinimisedReturnsShownNormally)
{
    Settle(test);
    const QRect before = XGeometry();
    window->showMinimized();
    ASSERT_TRUE(Pump([&] { return !Viewable(); }));
    StripOn();
    ASSERT_TRUE(Call(*appPermissions, "strip", false).ok());
    EXPECT_TRUE(Pump([&] { return Viewable() && XGeometry() == before; }))
        << "viewable " << Viewable() << ", at " << Text(XGeometry()) << ", before " << Text(before);
}

TEST_F(HostChannelsTest, StripArgumentsOtherThanTrueTurnTheModeOff)
{
    for (const ChannelValue& argument : {ChannelValue(), ChannelValue("true"), ChannelValue(1),
                                         ChannelValue(ChannelMap{{"on", true}}), ChannelValue(false)}) {
        StripOn();
        ASSERT_TRUE(Call(*appPermissions, "strip", argument).ok());
        EXPECT_FALSE(permissions->NoticeBarOn()) << describe(argument);
        ASSERT_TRUE(Pump([&] { return Viewable() && !(window->windowFlags() & Qt::FramelessWindowHint); }));
    }
}

TEST_F(HostChannelsTest, WatchdogCountsCoveredTicksAndPutsTheBarBack)
{
    StripOn();
    Tick();
    EXPECT_EQ(permissions->LostTicks(), 0);

    // Only the right fifth is covered: the sample point at 90% fails.
    const QRect bar = XGeometry();
    Window cover = Cover(QRect(bar.x() + bar.width() * 85 / 100, bar.y(), bar.width() * 15 / 100, bar.height()));
    // The window manager raises the bar again after each lost tick, at its own pace: the cover goes
    // back on top whenever it is overlapped, and the tick waits until it has stayed there a while.
    auto lostTick = [&] {
        XRaiseWindow(test, cover);
        int steady = 0;
        ASSERT_TRUE(Pump([&] {
            XEvent event;
            while (XPending(test)) {
                XNextEvent(test, &event);
                if (event.type == VisibilityNotify && event.xvisibility.state != VisibilityUnobscured)
                    XRaiseWindow(test, cover);
            }
            XSync(test, False);
            steady = permissions->NoticeBarVisible() ? 0 : steady + 1;
            return steady >= 5;
        }));
        permissions->CheckNoticeBar();
    };
    auto visibleTick = [&] {
        XUnmapWindow(test, cover);
        XSync(test, False);
        ASSERT_TRUE(Pump([&] { return permissions->NoticeBarVisible(); }));
        Tick();
        XMapRaised(test, cover);
        XSync(test, False);
    };
    lostTick();
    EXPECT_EQ(permissions->LostTicks(), 1);
    lostTick();
    visibleTick();
    EXPECT_EQ(permissions->LostTicks(), 0);
    lostTick();
    lostTick();
    Drain();
    EXPECT_TRUE(heard.empty()) << "lost, lost, visible, lost, lost sends nothing";

    lostTick();
    EXPECT_EQ(permissions->LostTicks(), 3);
    ASSERT_TRUE(Pump([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string>{"stripLost"});
    for (int tick = 4; tick <= 8; ++tick)
        lostTick();
    EXPECT_FALSE(terminatedWith);
    lostTick();
    EXPECT_EQ(terminatedWith, 1);
    Drain();
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(HostChannelsTest, WatchdogSeesTheBarUnderACompositor)
{
    // A compositing manager draws every window through its own overlay, above them all.
    testing::Process compositor({"picom", "--backend", "xrender", "--no-fading-openclose", "--no-vsync"});
    Atom selection = XInternAtom(test, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(test))).c_str(), False);
    ASSERT_TRUE(WaitUntil([&] { return XGetSelectionOwner(test, selection) != None; })) << compositor.Output();
    StripOn();
    Tick();
    EXPECT_EQ(permissions->LostTicks(), 0);
    Cover(XGeometry());
    Tick();
    EXPECT_EQ(permissions->LostTicks(), 1);
}

TEST_F(HostChannelsTest, WatchdogRestoresAMinimisedBar)
{
    StripOn();
    XIconifyWindow(test, Id(), DefaultScreen(test));
    XSync(test, False);
    ASSERT_TRUE(Pump([&] { return !Viewable(); }));
    Tick();
    EXPECT_EQ(permissions->LostTicks(), 1);
    ASSERT_TRUE(Pump([&] { return BarInPlace(); })) << "viewable " << Viewable() << ", at " << Text(XGeometry());
    Tick();
    EXPECT_EQ(permissions->LostTicks(), 0);
}

TEST_F(HostChannelsTest, WatchdogCountsABarMovedToOneDesktopAndPutsItBack)
{
    StripOn();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Id();
    event.xclient.message_type = XInternAtom(test, "_NET_WM_DESKTOP", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;
    event.xclient.data.l[1] = 2;
    XSendEvent(test, DefaultRootWindow(test), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(test, False);
    ASSERT_TRUE(Pump([&] {
        auto s = x11->QueryWindow(Id());
        return s && !s->onCurrentDesktop;
    }));
    Tick();
    EXPECT_EQ(permissions->LostTicks(), 1);
    // Put back, the bar is on every desktop again; the window manager maps it again after it sets the desktop.
    ASSERT_TRUE(Pump([&] {
        auto s = x11->QueryWindow(Id());
        return ReadCardinal(test, Id(), "_NET_WM_DESKTOP") == allDesktops && s && s->onCurrentDesktop && BarInPlace();
    })) << StateText();
    Tick();
    EXPECT_EQ(permissions->LostTicks(), 0) << StateText();
}

TEST_F(HostChannelsTest, WatchdogSkipsTicksWhileTheScreenIsLocked)
{
    StripOn();
    const QRect bar = XGeometry();
    Cover(bar);
    Tick();
    EXPECT_EQ(permissions->LostTicks(), 1);
    ASSERT_EQ(testing::RunCommand({"xset", "s", "activate"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return x11->ScreenLocked(); }));
    for (int i = 0; i < 4; ++i)
        permissions->CheckNoticeBar();
    EXPECT_EQ(permissions->LostTicks(), 1);
    ASSERT_EQ(testing::RunCommand({"xset", "s", "reset"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return !x11->ScreenLocked(); }));
}

TEST_F(HostChannelsTest, AttentionRaisesAndMarksTheWindow)
{
    window->showMinimized();
    ASSERT_TRUE(Pump([&] { return !Viewable(); }));
    ASSERT_TRUE(Call(*appPermissions, "attention").ok());
    ASSERT_TRUE(Pump([&] { return Viewable(); }));
    auto state = x11->QueryWindow(Id());
    ASSERT_TRUE(state);
    const QPoint centre = state->rect.center();
    EXPECT_TRUE(Pump([&] { return x11->TopmostAt(x11->QueryWindow(Id())->frame, {centre}); }));
    // Either the window manager gave it the focus, or it carries the urgency hint.
    EXPECT_TRUE(Pump([&] {
        if (window->isActiveWindow())
            return true;
        XWMHints* hints = XGetWMHints(test, Id());
        bool urgent = hints && (hints->flags & XUrgencyHint);
        if (hints)
            XFree(hints);
        return urgent;
    }));
}

} // namespace
} // namespace nevlor

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
