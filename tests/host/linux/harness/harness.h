// Test harness for the host and end-to-end tests: private X servers (Xvfb with openbox),
// child processes with their output in a log, and polling waits with generous deadlines.
#pragma once

#include <chrono>
#include <functional>
#include <map>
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

// A fresh temporary folder, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return _path; }

private:
    std::string _path;
};

// Where a failing test leaves screenshots and logs: $NEVLOR_TEST_ARTIFACTS, else the temp folder.
std::string ArtifactDir();

} // namespace nevlor::testing
