#include "harness.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nevlor::testing {

namespace {

using Clock = std::chrono::steady_clock;

struct CStrings {
    std::vector<std::string> owned;
    std::vector<char*> pointers;
    explicit CStrings(std::vector<std::string> strings)
        : owned(std::move(strings))
    {
        for (auto& s : owned)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    char** data() { return pointers.data(); }
};

CStrings Environment(const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string item(*entry);
        auto equals = item.find('=');
        if (equals != std::string::npos)
            merged[item.substr(0, equals)] = item.substr(equals + 1);
    }
    for (const auto& [key, value] : overrides)
        merged[key] = value;
    std::vector<std::string> list;
    for (const auto& [key, value] : merged)
        list.push_back(key + "=" + value);
    return CStrings(std::move(list));
}

// Starts argv with the given descriptors as its standard input and output (-1: inherit). The program runs
// through setpriv, which asks the kernel to send it SIGTERM when the test process ends: a test process that
// crashes runs no destructor, and what it started would go on running.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int input, int output,
            const std::vector<std::pair<int, int>>& extra = {})
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    }
    for (auto [from, to] : extra)
        posix_spawn_file_actions_adddup2(&actions, from, to);
    std::vector<std::string> command = {"setpriv", "--pdeathsig", "TERM", "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    CStrings args(std::move(command));
    CStrings envp = Environment(env);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args.owned[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int DecodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Ends a child: SIGTERM, then SIGKILL if it has not gone after a while.
void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5s)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

} // namespace

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

int RunCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& input)
{
    int pipeFds[2] = {-1, -1};
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = Spawn(argv, env, pipeFds[0], devnull);
    close(pipeFds[0]);
    close(devnull);
    if (pid < 0) {
        close(pipeFds[1]);
        return -1;
    }
    if (!input.empty())
        (void)!write(pipeFds[1], input.data(), input.size());
    close(pipeFds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return DecodeStatus(status);
}

Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, bool pipeInput)
{
    char path[] = "/tmp/nevlor-process-XXXXXX";
    int log = mkostemp(path, O_CLOEXEC);
    _log = path;
    int inputFds[2] = {-1, -1};
    if (pipeInput && pipe2(inputFds, O_CLOEXEC) == 0) {
        _input = inputFds[1];
    }
    _pid = Spawn(argv, env, inputFds[0], log);
    if (inputFds[0] >= 0)
        close(inputFds[0]);
    close(log);
}

Process::~Process()
{
    if (_input >= 0)
        close(_input);
    if (Running())
        Stop(_pid);
    std::error_code ignored;
    std::filesystem::remove(_log, ignored);
}

bool Process::Running()
{
    if (_pid <= 0 || _exitCode)
        return false;
    int status = 0;
    if (waitpid(_pid, &status, WNOHANG) == _pid) {
        _exitCode = DecodeStatus(status);
        return false;
    }
    return true;
}

void Process::WriteLine(const std::string& line)
{
    if (_input < 0)
        return;
    // Once the process has ended, a write to its input raises SIGPIPE, which would end the test process
    // at once: no fixture would stop what it started. The signal is held back on this thread and taken
    // back when the write failed.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    std::string text = line + "\n";
    if (write(_input, text.data(), text.size()) < 0 && errno == EPIPE) {
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

std::string Process::Output() const
{
    std::ifstream file(_log);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int Process::CountLines(const std::string& prefix) const
{
    std::istringstream lines(Output());
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.rfind(prefix, 0) == 0;
    return count;
}

std::optional<std::string> Process::WaitForLine(const std::string& prefix, std::chrono::milliseconds deadline)
{
    std::optional<std::string> found;
    WaitUntil(
        [&] {
            // Asked before the output is read: once the process has ended, what it wrote is all there is.
            const bool ended = !Running();
            std::istringstream lines(Output());
            for (std::string line; std::getline(lines, line);) {
                // A last line without its newline is still being written, unless the process has ended.
                if (lines.eof() && !ended)
                    break;
                if (line.rfind(prefix, 0) == 0) {
                    found = line;
                    return true;
                }
            }
            return ended;
        },
        deadline);
    return found;
}

std::optional<int> Process::WaitForExit(std::chrono::milliseconds deadline)
{
    WaitUntil([&] { return !Running(); }, deadline);
    return _exitCode;
}

void Process::Kill(int signal)
{
    if (Running())
        kill(_pid, signal);
}

XServer::XServer()
    : XServer(Options{})
{}

XServer::XServer(Options options)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> argv = {
        "Xvfb",      "-displayfd", "3",
        "-screen",   "0",          std::to_string(options.width) + "x" + std::to_string(options.height) + "x24",
        "-nolisten", "tcp",        "-noreset"};
    argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    _xvfb = Spawn(argv, {}, -1, devnull, {{fds[1], 3}});
    close(devnull);
    close(fds[1]);
    std::string number;
    pollfd poller{fds[0], POLLIN, 0};
    const auto end = Clock::now() + 15s;
    while (_xvfb > 0 && Clock::now() < end) {
        if (poll(&poller, 1, 100) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
    }
    close(fds[0]);
    if (number.empty())
        return;
    _display = ":" + number;
    if (options.dpi > 0)
        RunCommand({"xrdb", "-merge"}, Env(), "Xft.dpi: " + std::to_string(options.dpi) + "\n");
    if (options.windowManager) {
        int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        _wm = Spawn({"openbox", "--sm-disable"}, Env(), -1, quiet);
        close(quiet);
        ::Display* display = XOpenDisplay(_display.c_str());
        if (display) {
            WaitForWindowManager(display);
            XCloseDisplay(display);
        }
    }
}

XServer::~XServer()
{
    Stop(_wm);
    Stop(_xvfb);
}

bool XServer::Screenshot(const std::string& path) const
{
    return RunCommand({"sh", "-c", "xwd -root -silent | convert xwd:- png:\"$0\"", path}, Env()) == 0;
}

WaylandSession::WaylandSession()
    : WaylandSession(Options{})
{}

WaylandSession::WaylandSession(Options options)
{
    const std::string envFile = _dir.Path() + "/session.env";
    _session = std::make_unique<Process>(
        std::vector<std::string>{NEVLOR_WITH_WAYLAND, "--size",
                                 std::to_string(options.width) + "x" + std::to_string(options.height), "--env-file",
                                 envFile, "--", "sleep", "infinity"},
        std::map<std::string, std::string>{{"TMPDIR", _dir.Path()}});
    // The compositor owns its services within a second or so when idle; a busy machine takes longer.
    if (!WaitUntil([&] { return std::filesystem::exists(envFile) || !_session->Running(); }, 90s))
        return;
    std::ifstream lines(envFile);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            _env[line.substr(0, equals)] = line.substr(equals + 1);
    }
}

WaylandSession::~WaylandSession()
{
    // The fixture ends what it started on SIGTERM, SIGKILL after 3 s for a compositor that spins.
    if (_session->Running()) {
        _session->Kill(SIGTERM);
        if (!_session->WaitForExit(60s))
            _session->Kill(SIGKILL);
    }
}

std::map<std::string, std::string> WaylandSession::Env() const
{
    auto env = _env;
    env["DISPLAY"] = "";
    return env;
}

std::string WaylandSession::Output() const { return _session->Output(); }

CompositorRemote::CompositorRemote(const std::string& program, const WaylandSession& session)
    : _env(session.Env())
    , _remote(std::make_unique<Process>(std::vector<std::string>{program}, _env, true))
{
    if (auto line = _remote->WaitForLine("ready ", 30s))
        _node = static_cast<unsigned>(std::stoul(line->substr(6)));
}

void CompositorRemote::Command(const std::string& line)
{
    _remote->WriteLine(line);
    ++_commands;
    WaitUntil([&] { return _remote->CountLines("done") >= _commands || !_remote->Running(); });
}

void CompositorRemote::Click(int x, int y) { Command("click " + std::to_string(x) + " " + std::to_string(y)); }

bool CompositorRemote::ClickUntil(int x, int y, const std::function<bool()>& landed)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        Click(x, y);
        if (WaitUntil(landed, 3s))
            return true;
    }
    return false;
}

void CompositorRemote::Key(int evdevCode) { Command("key " + std::to_string(evdevCode)); }

std::vector<unsigned char> CompositorRemote::Screenshot(int width, int height)
{
    TempDir dir;
    const std::string file = dir.Path() + "/shot.rgb";
    const int code =
        RunCommand({"gst-launch-1.0", "-q", "pipewiresrc", "path=" + std::to_string(_node), "num-buffers=1", "!",
                    "videoconvert", "!", "video/x-raw,format=RGB", "!", "filesink", "location=" + file},
                   _env);
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (code != 0 || rgb.size() != size_t(width) * size_t(height) * 3)
        return {};
    return rgb;
}

bool CompositorRemote::SavePng(const std::string& path)
{
    return RunCommand({"gst-launch-1.0", "-q", "pipewiresrc", "path=" + std::to_string(_node), "num-buffers=1", "!",
                       "videoconvert", "!", "pngenc", "snapshot=false", "!", "filesink", "location=" + path},
                      _env) == 0;
}

namespace {

// The accent blue of the dialog's Share button and of a switch that is on.
bool BlueAt(const std::vector<unsigned char>& rgb, int width, int x, int y)
{
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
    if (rgb.size() < at + 3)
        return false;
    const int r = rgb[at], g = rgb[at + 1], b = rgb[at + 2];
    return r < 100 && g > 100 && g < 170 && b > 200;
}

} // namespace

bool PortalDialog::ShownIn(const std::vector<unsigned char>& rgb) const
{
    // Beside the white label, on the button's blue.
    return BlueAt(rgb, width, ShareX(), ShareY() - 12);
}

bool PortalDialog::InteractionOnIn(const std::vector<unsigned char>& rgb) const
{
    // Where the knob sits while the switch is off.
    return BlueAt(rgb, width, InteractionX() - 12, InteractionY());
}

std::optional<WindowInfo> FindWindowNamed(Display* display, const std::string& title)
{
    std::function<std::optional<Window>(Window, int)> search = [&](Window window, int depth) -> std::optional<Window> {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            bool match = title == name;
            XFree(name);
            if (match)
                return window;
        }
        if (depth > 3)
            return std::nullopt;
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        std::optional<Window> found;
        if (XQueryTree(display, window, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i)
                found = search(children[i], depth + 1);
            if (children)
                XFree(children);
        }
        return found;
    };
    auto window = search(DefaultRootWindow(display), 0);
    if (!window)
        return std::nullopt;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, *window, &attributes))
        return std::nullopt;
    WindowInfo info{*window, attributes.map_state == IsViewable, 0, 0, attributes.width, attributes.height};
    Window child;
    XTranslateCoordinates(display, *window, DefaultRootWindow(display), 0, 0, &info.x, &info.y, &child);
    Window frame = *window;
    for (;;) {
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, frame, &root, &parent, &children, &count))
            return std::nullopt;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        frame = parent;
    }
    XWindowAttributes frameAttributes;
    if (XGetWindowAttributes(display, frame, &frameAttributes)) {
        info.frameX = frameAttributes.x;
        info.frameY = frameAttributes.y;
    }
    return info;
}

void CloseWindow(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

bool WaitForWindowManager(Display* display, std::chrono::milliseconds deadline)
{
    Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 8, 8, 0, 0, 0);
    auto framed = [&] {
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, probe, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        return parent != root;
    };
    auto lastMap = std::chrono::steady_clock::now() - 1h;
    bool managed = WaitUntil(
        [&] {
            if (framed())
                return true;
            // A map request that reached the manager while it was starting up can be lost.
            if (std::chrono::steady_clock::now() - lastMap > 2s) {
                XUnmapWindow(display, probe);
                XMapWindow(display, probe);
                XSync(display, False);
                lastMap = std::chrono::steady_clock::now();
            }
            return false;
        },
        deadline);
    XDestroyWindow(display, probe);
    XSync(display, False);
    return managed;
}

namespace {
int IgnoreError(Display*, XErrorEvent*) { return 0; }
} // namespace

void IgnoreXErrors() { XSetErrorHandler(IgnoreError); }

TempDir::TempDir()
{
    std::string base = std::filesystem::temp_directory_path() / "nevlor-test-XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (mkdtemp(name.data()))
        _path = name.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!_path.empty())
        std::filesystem::remove_all(_path, ignored);
}

std::string ArtifactDir()
{
    const char* dir = std::getenv("NEVLOR_TEST_ARTIFACTS");
    std::string path = dir && *dir ? dir : (std::filesystem::temp_directory_path() / "nevlor-test-artifacts").string();
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    return path;
}

} // namespace nevlor::testing
