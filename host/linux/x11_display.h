// The host's own Xlib connection, for what Qt does not offer: the stacking order of the whole
// screen, the window manager's view of a window, XTest injection, XRandR monitors and the screen
// saver's state. Qt keeps its own connection for the window itself.
//
// Every query survives windows that vanish while it runs (errors are trapped, not fatal).
#pragma once

#include <QPoint>
#include <QRect>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct _XDisplay;

namespace nevlor {

using XWindowId = unsigned long;

class X11Display {
public:
    // nullptr when no X server answers at `name` (nullptr means $DISPLAY).
    static std::unique_ptr<X11Display> Open(const char* name = nullptr);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    _XDisplay* Handle() const { return _display; }
    XWindowId Root() const { return _root; }
    bool HasXTest() const { return _hasXTest; }
    bool HasRandr() const { return _hasRandr; }

    // The whole screen, in pixels.
    QRect ScreenRect() const;
    // The primary monitor in screen pixels: XRandR's primary monitor, else its first one,
    // else (without XRandR) the whole screen.
    QRect PrimaryMonitor() const;

    // The primary monitor without the panels and docks (_NET_WORKAREA), in screen pixels.
    QRect WorkArea() const;
    // Asks for a window's position and size in screen pixels, exactly.
    void MoveResize(XWindowId window, const QRect& rect) const;
    // Asks the window manager (EWMH) to show a top-level window on every virtual desktop, sticky,
    // or, with `on` false, only on the current one again. Works before and after the window is
    // managed: the property is set for a manager that has yet to read it, and the request is sent
    // for one that already manages the window.
    void SetOnAllDesktops(XWindowId window, bool on) const;
    // Maps a top-level window again; a window the window manager holds iconic comes back to its
    // normal state (the client's side of that change). Nothing happens to a window already mapped.
    void Map(XWindowId window) const;

    // True while the screen saver is active (the screen is blanked or locked).
    bool ScreenLocked() const;

    // What the X server and the window manager say about a top-level client window.
    struct WindowState {
        bool viewable = false;        // mapped, and every ancestor too
        bool minimised = false;       // iconic, or hidden by the window manager
        bool onCurrentDesktop = true; // on the current virtual desktop, or on all of them
        QRect rect;                   // the client window in screen pixels
        XWindowId frame = 0;          // the root's child that holds the window (its frame)
    };
    std::optional<WindowState> QueryWindow(XWindowId window) const;

    // True when at every point the topmost viewable window among the root's children is `frame`
    // (windows stacked above `frame` that contain a point cover it). Points off the screen fail.
    bool TopmostAt(XWindowId frame, const std::vector<QPoint>& points) const;

    // The keyboard: keycodes by XKB key name ("AC01", "RTRN") or, without XKB, by keysym.
    int KeycodeForName(const std::string& name) const;
    int KeycodeForKeysym(unsigned long keysym) const;

    // XTest injection; each call is sent at once. Without XTest they do nothing.
    void FakeMotion(QPoint screenPoint) const;
    void FakeButton(unsigned int button, bool down) const;
    void FakeKey(int keycode, bool down) const;

private:
    explicit X11Display(_XDisplay* display);
    void LoadKeyNames();
    XWindowId CompositorOverlay() const;

    _XDisplay* _display = nullptr;
    XWindowId _root = 0;
    int _screen = 0;
    bool _hasXTest = false;
    bool _hasRandr = false;
    bool _hasScreenSaver = false;
    bool _hasComposite = false;
    std::unordered_map<std::string, int> _keycodeByName;
};

} // namespace nevlor
