// The end-to-end road: two computers, each an Xvfb display with openbox running the real app in
// the host program, joined by a real nevlor-signal on loopback. Tests drive each side only with the
// keyboard and the pointer (xdotool) and look at what a user would see: the windows on the X
// server, the pixels of the screen, the texts of the app's widgets (from the inspector linked into
// the test copy of the host), and the app's files in its home folder.
#pragma once

#include "a11y.h"
#include "harness/harness.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nevlor::e2e {

using namespace std::chrono_literals;
using testing::WaitUntil;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    int centerX() const { return x + width / 2; }
    int centerY() const { return y + height / 2; }
};

// One visible widget of the app, as the inspector wrote it.
struct Widget {
    std::string name;
    std::string className;
    std::string text;
    std::string accessible;
    Rect rect; // in screen pixels
    bool enabled = false;
    bool focus = false;
};

class Side {
public:
    struct Options {
        std::string label;  // "helper" or "shared", for logs and screenshots
        std::string number; // written to ~/.nevlor_id before the start
        int width = 640;
        int height = 360;
        std::string store;                      // written to ~/.nevlor.json before the start, when given
        int timeSpeed = 1;                      // above 1, the app's clocks run that many times faster (libfaketime)
        std::vector<std::string> xvfbArgs;      // for example {"-extension", "XTEST"}
        std::vector<std::string> wrapper;       // runs the app through it, e.g. {"/usr/sbin/ip", "netns", "exec", NS}
        std::string iceAddresses = "127.0.0.1"; // NEVLOR_ICE_ADDRESSES; empty: every address the app has
        bool a11y = false;                      // an accessibility bus on the display, and a reader of the app
        std::string language = "en";            // LANGUAGE of the app
        // A headless Wayland session in place of the X display: the app runs its Wayland host there,
        // and the test acts through the compositor's remote control (Remote()), not xdotool.
        bool wayland = false;
    };

    Side(Options options, const std::string& signalUrl);
    ~Side();

    const std::string& Label() const { return _options.label; }
    const std::string& Number() const { return _options.number; }
    testing::XServer& X() { return *_x; }
    bool Ok() const { return _wayland ? _wayland->Ok() && _remote && _remote->Ok() : _x && _x->Ok(); }
    testing::WaylandSession* Wayland() { return _wayland.get(); }
    testing::CompositorRemote& Remote() { return *_remote; }
    testing::Process& App() { return *_app; }
    _XDisplay* Display() const { return _display; }
    // The reader of the app through the accessibility bus (with the option a11y).
    A11yReader& Reader() { return *_reader; }
    bool HasReader() const { return _reader != nullptr; }
    const std::string& Home() const { return _home.Path(); }
    // The lines of the app's statistics log whose text (after the time) starts with `prefix`, without the time.
    std::vector<std::string> LogLines(const std::string& prefix) const;

    // The app's visible widgets now.
    std::vector<Widget> Widgets() const;
    std::optional<Widget> Find(const std::string& name) const;
    // Waits until a visible widget named `name` exists (and, when given, shows `text`).
    std::optional<Widget> WaitFor(const std::string& name, std::chrono::milliseconds deadline = 20s);
    std::optional<Widget> WaitForText(const std::string& name, const std::string& text,
                                      std::chrono::milliseconds deadline = 20s);
    // The text of a widget, or its accessible name when it draws its text itself.
    static std::string Shown(const Widget& widget);

    // Waits for the home screen (passing the welcome screens of a fresh home folder, as a user
    // would) and for the connection to the server.
    void ReachHome();

    // The keyboard and the pointer, through xdotool on this side's display.
    void Type(const std::string& text);
    void Key(const std::string& keys);
    void MoveTo(int x, int y);
    void Click(int x, int y, int button = 1);
    void Click(const Widget& widget) { Click(widget.rect.centerX(), widget.rect.centerY()); }
    // Gives the keyboard to this side's window while it shows the request dialog, as a click on it
    // would; fails the test when the dialog's Decline button does not get it.
    void FocusRequest();

    // The main window "Nevlor" on the X server.
    std::optional<testing::WindowInfo> Window() const;
    bool IsNoticeBar() const;

    // The store file, or null when there is none.
    nlohmann::json Store() const;

    // Copies `text` on this side's display as another program would: xclip holds the clipboard until something
    // else takes it (or this side ends). Fails the test when xclip never holds it.
    void Copy(const std::string& text);
    // What a paste on this side's display gives now, as UTF-8; nothing while no program holds text.
    std::optional<std::string> Pasted() const;

    // Starts a program of the tests (x11_probe) on this side's display.
    std::unique_ptr<testing::Process> StartOnDisplay(const std::vector<std::string>& argv) const;

    // Leaves a screenshot and the app's output beside the other artifacts of the failing test.
    void SaveArtifacts(const std::string& test) const;

private:
    Options _options;
    std::unique_ptr<testing::XServer> _x;
    std::unique_ptr<A11yBus> _bus;
    std::unique_ptr<A11yReader> _reader;
    std::unique_ptr<testing::WaylandSession> _wayland;
    std::unique_ptr<testing::CompositorRemote> _remote;
    testing::TempDir _home;
    testing::TempDir _tmp;
    std::unique_ptr<testing::Process> _app;
    std::vector<std::unique_ptr<testing::Process>> _copiers; // the xclip processes of Copy
    _XDisplay* _display = nullptr;
};

// The pixels of a display's rectangle whose colour is near magenta (the probe window's colour):
// their bounding box, or nothing.
std::optional<Rect> FindMagenta(_XDisplay* display, const Rect& area);

// Where the probe and cover programs are.
std::string ProbeProgram();
// The Wayland probe (a full-screen window with a magenta rectangle that logs clicks and keys), and
// the compositor's remote control of the tests.
std::string WaylandProbeProgram();
std::string CompositorRemoteProgram();

// A store file past the welcome and the permission steps, with no contacts; `blocked` (when given)
// is its one blocked number.
std::string WelcomedStore(const std::string& blocked = {});
// The digits of `text`, in order.
std::string Digits(const std::string& text);

// Where the probe window saw its first click ("click 1 X Y", screen pixels); nothing when none came.
std::optional<std::pair<int, int>> ProbeClick(testing::Process& probe);
// What the probe window saw typed: the character of each of its "key C" lines, in order.
std::string ProbeTyped(const testing::Process& probe);

} // namespace nevlor::e2e
