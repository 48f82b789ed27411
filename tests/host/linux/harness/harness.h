// Test harness for the host and end-to-end tests: private X servers (Xvfb with openbox),
// child processes with their output in a log, and polling waits with generous deadlines.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

struct _XDisplay;

namespace nevlor::testing {

using namespace std::chrono_literals;

// Polls `condition` until it holds or `deadline` has passed; true when it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 15s);

// Runs a command to its end; its exit code, or -1 when it could not run.
int RunCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
               const std::string& input = {});

// A child process. Its standard output and error go to a log file that the test reads.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
            bool pipeInput = false);
    ~Process(); // kills the process if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return _pid; }
    bool Running();
    // Writes one line to the process's standard input (when started with pipeInput); nothing once it has ended.
    void WriteLine(const std::string& line);
    // Everything the process wrote so far.
    std::string Output() const;
    // Waits until a line of the output starts with `prefix`; that line. Nothing when the process ends without it.
    std::optional<std::string> WaitForLine(const std::string& prefix, std::chrono::milliseconds deadline = 15s);
    // How many lines of the output start with `prefix`.
    int CountLines(const std::string& prefix) const;
    // Waits for the process to end; its exit code (128 + signal when killed).
    std::optional<int> WaitForExit(std::chrono::milliseconds deadline = 15s);
    void Kill(int signal = 15);
    const std::string& LogPath() const { return _log; }

private:
    pid_t _pid = -1;
    int _input = -1;
    std::string _log;
    std::optional<int> _exitCode;
};

// A fresh temporary folder, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return _path; }

private:
    std::string _path;
};

// A private X server on a free display number, with openbox unless told otherwise.
class XServer {
public:
    struct Options {
        int width = 640;
        int height = 360;
        bool windowManager = true;
        int dpi = 0;                        // Xft.dpi for Qt's scale; 0 leaves it unset
        std::vector<std::string> extraArgs; // for example {"-extension", "XTEST"}
    };
    XServer();
    explicit XServer(Options options);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Ok() const { return !_display.empty(); }
    const std::string& Display() const { return _display; }
    // The environment a client on this display needs.
    std::map<std::string, std::string> Env() const { return {{"DISPLAY", _display}}; }
    // Saves the screen as PNG; true on success.
    bool Screenshot(const std::string& path) const;

private:
    std::string _display;
    pid_t _xvfb = -1;
    pid_t _wm = -1;
};

// A private headless Wayland session (tests/support/with-wayland): its own runtime folder and
// D-Bus session bus, PipeWire, WirePlumber and the GNOME compositor on one virtual monitor, with
// the portals activated on that bus. Everything it started ends with it.
class WaylandSession {
public:
    struct Options {
        int width = 640;
        int height = 360;
    };
    WaylandSession();
    explicit WaylandSession(Options options);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    bool Ok() const { return !_env.empty(); }
    // The environment a client of this session needs (XDG_RUNTIME_DIR, WAYLAND_DISPLAY, the bus,
    // XDG_SESSION_TYPE...); DISPLAY is emptied so that nothing reaches an X server by mistake.
    std::map<std::string, std::string> Env() const;
    // What the session's own processes wrote (the fixture's messages).
    std::string Output() const;

private:
    TempDir _dir;
    std::unique_ptr<Process> _session;
    std::map<std::string, std::string> _env;
};

// The test's own remote control of a WaylandSession's compositor, through the compositor's private
// D-Bus interfaces (the mutter_remote program): clicks, keys and screenshots of the whole monitor.
// For tests only; the product goes through the portals.
class CompositorRemote {
public:
    CompositorRemote(const std::string& program, const WaylandSession& session);
    bool Ok() const { return _node != 0; }
    // A click that lands: the compositor picks the surface under the pointer only at its next frame,
    // so a click right after a move can go to the surface that was there before. Clicks until
    // `landed` holds (each try waits for it), at most a few times; true when it held.
    bool ClickUntil(int x, int y, const std::function<bool()>& landed);
    void Click(int x, int y);
    void Key(int evdevCode);
    // The monitor as RGB rows (width x height x 3 bytes); empty when it could not be taken.
    std::vector<unsigned char> Screenshot(int width, int height);
    // Saves the monitor as PNG; true on success.
    bool SavePng(const std::string& path);

private:
    void Command(const std::string& line);
    std::map<std::string, std::string> _env;
    std::unique_ptr<Process> _remote;
    unsigned _node = 0;
    int _commands = 0;
};

// The system's remote-desktop dialog of a headless GNOME session, centred on a monitor of
// `width` x `height`: where its controls are.
struct PortalDialog {
    int width, height;
    int ShareX() const { return width / 2 + 213; }
    int ShareY() const { return height / 2 - 127; }
    int CancelX() const { return width / 2 - 210; }
    int CancelY() const { return ShareY(); }
    // The switch "Allow remote interaction", off by default.
    int InteractionX() const { return width / 2 + 190; }
    int InteractionY() const { return height / 2 + 72; }
    // Whether a screenshot shows the dialog (its blue Share button).
    bool ShownIn(const std::vector<unsigned char>& rgb) const;
    // Whether it shows the switch on.
    bool InteractionOnIn(const std::vector<unsigned char>& rgb) const;
};

// A top-level client window, as the X server and the window manager show it.
struct WindowInfo {
    unsigned long id = 0;
    bool viewable = false;
    int x = 0, y = 0, width = 0, height = 0; // the client area, in screen pixels
    int frameX = 0, frameY = 0;              // the window manager's frame around it
};
// The window titled `title` (WM_NAME), searched through the window manager's frames.
std::optional<WindowInfo> FindWindowNamed(_XDisplay* display, const std::string& title);
// Asks a window to close, as the window manager's close button does.
void CloseWindow(_XDisplay* display, unsigned long window);
// Waits until a window manager manages new windows on the display: a window of its own is mapped
// (again, every few seconds, in case the manager was still starting) until it is framed.
bool WaitForWindowManager(_XDisplay* display, std::chrono::milliseconds deadline = 60s);
// Makes X errors (windows that vanish while a test looks at them) harmless for the test process.
void IgnoreXErrors();

// Where a failing test leaves screenshots and logs: $NEVLOR_TEST_ARTIFACTS, else the temp folder.
std::string ArtifactDir();

} // namespace nevlor::testing
