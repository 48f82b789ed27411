#include "x11_display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

#include <cstring>

namespace nevlor {

namespace {

// Xlib's error handler is process-wide; while a trap is set, errors (a window that vanished
// between two requests) are counted instead of ending the process.
int trappedErrors = 0;
int CountError(Display*, XErrorEvent*)
{
    ++trappedErrors;
    return 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display)
        : _display(display)
    {
        XSync(_display, False);
        _before = trappedErrors;
        _previous = XSetErrorHandler(CountError);
    }
    ~ErrorTrap()
    {
        XSync(_display, False);
        XSetErrorHandler(_previous);
    }
    bool Failed()
    {
        XSync(_display, False);
        return trappedErrors != _before;
    }

private:
    Display* _display;
    int _before = 0;
    int (*_previous)(Display*, XErrorEvent*) = nullptr;
};

// The 32-bit items of a property (Xlib hands them out as longs); empty when absent.
std::vector<long> ReadLongs(Display* display, Window window, const char* name, Atom type)
{
    Atom property = XInternAtom(display, name, True);
    if (property == None)
        return {};
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        auto* values = reinterpret_cast<long*>(data);
        items.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return items;
}

bool Contains(const QRect& rect, QPoint point) { return rect.contains(point); }

} // namespace

std::unique_ptr<X11Display> X11Display::Open(const char* name)
{
    Display* display = XOpenDisplay(name);
    if (!display)
        return nullptr;
    return std::unique_ptr<X11Display>(new X11Display(display));
}

X11Display::X11Display(_XDisplay* display)
    : _display(display)
{
    _screen = DefaultScreen(_display);
    _root = RootWindow(_display, _screen);

    int event = 0, error = 0, major = 0, minor = 0;
    _hasXTest = XTestQueryExtension(_display, &event, &error, &major, &minor);
    // Monitors come from XRandR 1.5; older servers count as having none.
    if (XRRQueryExtension(_display, &event, &error) && XRRQueryVersion(_display, &major, &minor))
        _hasRandr = major > 1 || (major == 1 && minor >= 5);
    _hasScreenSaver = XScreenSaverQueryExtension(_display, &event, &error);
    _hasComposite = XCompositeQueryExtension(_display, &event, &error);
    LoadKeyNames();
}

X11Display::~X11Display() { XCloseDisplay(_display); }

QRect X11Display::ScreenRect() const
{
    return QRect(0, 0, DisplayWidth(_display, _screen), DisplayHeight(_display, _screen));
}

QRect X11Display::PrimaryMonitor() const
{
    if (!_hasRandr)
        return ScreenRect();
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(_display, _root, True, &count);
    QRect rect = ScreenRect();
    if (monitors && count > 0) {
        const XRRMonitorInfo* chosen = &monitors[0];
        for (int i = 0; i < count; ++i) {
            if (monitors[i].primary) {
                chosen = &monitors[i];
                break;
            }
        }
        rect = QRect(chosen->x, chosen->y, chosen->width, chosen->height);
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    return rect;
}

QRect X11Display::WorkArea() const
{
    const QRect monitor = PrimaryMonitor();
    auto area = ReadLongs(_display, _root, "_NET_WORKAREA", XA_CARDINAL);
    auto desktop = ReadLongs(_display, _root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    const size_t index = desktop.empty() ? 0 : static_cast<size_t>(desktop[0]) * 4;
    if (area.size() < index + 4)
        return monitor;
    const QRect work(static_cast<int>(area[index]), static_cast<int>(area[index + 1]),
                     static_cast<int>(area[index + 2]), static_cast<int>(area[index + 3]));
    const QRect both = work.intersected(monitor);
    return both.isEmpty() ? monitor : both;
}

void X11Display::MoveResize(XWindowId window, const QRect& rect) const
{
    ErrorTrap trap(_display);
    XMoveResizeWindow(_display, window, rect.x(), rect.y(), static_cast<unsigned int>(rect.width()),
                      static_cast<unsigned int>(rect.height()));
}

void X11Display::SetOnAllDesktops(XWindowId window, bool on) const
{
    constexpr long allDesktops = 0xFFFFFFFFl;
    constexpr long removeState = 0, addState = 1, fromApplication = 1;
    ErrorTrap trap(_display);
    auto current = ReadLongs(_display, _root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    const long desktop = on ? allDesktops : (current.empty() ? 0 : current[0]);
    const Atom desktopAtom = XInternAtom(_display, "_NET_WM_DESKTOP", False);
    XChangeProperty(_display, window, desktopAtom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&desktop), 1);

    auto send = [&](Atom type, long first, long second, long third) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = first;
        event.xclient.data.l[1] = second;
        event.xclient.data.l[2] = third;
        event.xclient.data.l[3] = fromApplication;
        XSendEvent(_display, _root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    };
    send(desktopAtom, desktop, fromApplication, 0);
    send(XInternAtom(_display, "_NET_WM_STATE", False), on ? addState : removeState,
         static_cast<long>(XInternAtom(_display, "_NET_WM_STATE_STICKY", False)), 0);
    XFlush(_display);
}

void X11Display::Map(XWindowId window) const
{
    ErrorTrap trap(_display);
    XMapWindow(_display, window);
    XFlush(_display);
}

bool X11Display::ScreenLocked() const
{
    if (!_hasScreenSaver)
        return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return false;
    bool active = XScreenSaverQueryInfo(_display, _root, info) && info->state == ScreenSaverOn;
    XFree(info);
    return active;
}

std::optional<X11Display::WindowState> X11Display::QueryWindow(XWindowId window) const
{
    ErrorTrap trap(_display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(_display, window, &attributes) || trap.Failed())
        return std::nullopt;

    WindowState state;
    state.viewable = attributes.map_state == IsViewable;
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(_display, window, _root, 0, 0, &x, &y, &child);
    state.rect = QRect(x, y, attributes.width, attributes.height);

    // Walk up to the root's child: the window manager's frame, or the window itself.
    Window current = window;
    for (;;) {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(_display, current, &root, &parent, &children, &count))
            return std::nullopt;
        if (children)
            XFree(children);
        if (parent == _root || parent == None)
            break;
        current = parent;
    }
    state.frame = current;

    Atom wmState = XInternAtom(_display, "WM_STATE", True);
    if (wmState != None) {
        auto items = ReadLongs(_display, window, "WM_STATE", wmState);
        if (!items.empty() && items[0] == IconicState)
            state.minimised = true;
    }
    Atom hidden = XInternAtom(_display, "_NET_WM_STATE_HIDDEN", True);
    for (long atom : ReadLongs(_display, window, "_NET_WM_STATE", XA_ATOM))
        if (hidden != None && static_cast<Atom>(atom) == hidden)
            state.minimised = true;

    auto currentDesktop = ReadLongs(_display, _root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    auto desktop = ReadLongs(_display, window, "_NET_WM_DESKTOP", XA_CARDINAL);
    if (!currentDesktop.empty() && !desktop.empty()) {
        unsigned long on = static_cast<unsigned long>(desktop[0]) & 0xFFFFFFFFul;
        state.onCurrentDesktop =
            on == 0xFFFFFFFFul || on == (static_cast<unsigned long>(currentDesktop[0]) & 0xFFFFFFFFul);
    }
    if (trap.Failed())
        return std::nullopt;
    return state;
}

XWindowId X11Display::CompositorOverlay() const
{
    // A compositing manager draws through the composite overlay window, which lies above all
    // others; it shows the windows below it, so it never counts as covering them.
    if (!_hasComposite)
        return 0;
    std::string selection = "_NET_WM_CM_S" + std::to_string(_screen);
    Atom atom = XInternAtom(_display, selection.c_str(), False);
    if (XGetSelectionOwner(_display, atom) == None)
        return 0;
    Window overlay = XCompositeGetOverlayWindow(_display, _root);
    XCompositeReleaseOverlayWindow(_display, _root);
    return overlay;
}

bool X11Display::TopmostAt(XWindowId frame, const std::vector<QPoint>& points) const
{
    const QRect screen = ScreenRect();
    for (QPoint point : points)
        if (!Contains(screen, point))
            return false;

    ErrorTrap trap(_display);
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(_display, _root, &root, &parent, &children, &count))
        return false;
    // Children come bottom to top: only the windows stacked above the frame can cover it.
    unsigned int index = 0;
    while (index < count && children[index] != frame)
        ++index;
    bool topmost = index < count;
    bool overlayKnown = false;
    XWindowId overlay = 0;
    for (unsigned int i = index + 1; topmost && i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(_display, children[i], &attributes))
            continue; // it vanished
        if (attributes.map_state != IsViewable || attributes.c_class == InputOnly)
            continue;
        const int border = attributes.border_width;
        QRect rect(attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border);
        bool covers = false;
        for (QPoint point : points)
            covers = covers || Contains(rect, point);
        if (!covers)
            continue;
        if (!overlayKnown) {
            overlay = CompositorOverlay();
            overlayKnown = true;
        }
        if (children[i] != overlay)
            topmost = false;
    }
    if (children)
        XFree(children);
    return topmost;
}

void X11Display::LoadKeyNames()
{
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(_display, &opcode, &event, &error, &major, &minor))
        return;
    XkbDescPtr keyboard = XkbGetMap(_display, 0, XkbUseCoreKbd);
    if (!keyboard)
        return;
    if (XkbGetNames(_display, XkbKeyNamesMask | XkbKeyAliasesMask, keyboard) == Success && keyboard->names) {
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
            const char* name = keyboard->names->keys[code].name;
            std::string key(name, strnlen(name, XkbKeyNameLength));
            if (!key.empty())
                _keycodeByName.emplace(key, code);
        }
        for (int i = 0; i < keyboard->names->num_key_aliases; ++i) {
            const XkbKeyAliasRec& alias = keyboard->names->key_aliases[i];
            std::string real(alias.real, strnlen(alias.real, XkbKeyNameLength));
            std::string other(alias.alias, strnlen(alias.alias, XkbKeyNameLength));
            auto found = _keycodeByName.find(real);
            if (found != _keycodeByName.end())
                _keycodeByName.emplace(other, found->second);
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
}

int X11Display::KeycodeForName(const std::string& name) const
{
    auto found = _keycodeByName.find(name);
    return found == _keycodeByName.end() ? 0 : found->second;
}

int X11Display::KeycodeForKeysym(unsigned long keysym) const { return keysym ? XKeysymToKeycode(_display, keysym) : 0; }

void X11Display::FakeMotion(QPoint screenPoint) const
{
    if (!_hasXTest)
        return;
    XTestFakeMotionEvent(_display, _screen, screenPoint.x(), screenPoint.y(), CurrentTime);
    XSync(_display, False); // injected before the call is answered
}

void X11Display::FakeButton(unsigned int button, bool down) const
{
    if (!_hasXTest)
        return;
    XTestFakeButtonEvent(_display, button, down ? True : False, CurrentTime);
    XSync(_display, False); // injected before the call is answered
}

void X11Display::FakeKey(int keycode, bool down) const
{
    if (!_hasXTest || keycode <= 0)
        return;
    XTestFakeKeyEvent(_display, static_cast<unsigned int>(keycode), down ? True : False, CurrentTime);
    XSync(_display, False); // injected before the call is answered
}

} // namespace nevlor
