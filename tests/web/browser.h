// A real browser for the end-to-end tests: Debian's Chromium (or Firefox) driven by playwright-core
// through driver.mjs, one JSON command per line. Every call waits for the browser's answer and returns its
// result; a failed command returns null and leaves its error in Error().
#pragma once

#include "harness/harness.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nevlor::web {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class Browser {
public:
    struct Options {
        std::string browser = "chromium"; // or "firefox"
        std::string url;
        std::string locale = "en-US";
        bool clock = false; // virtual timers (Playwright's clock), moved on with FastForward
        int width = 800;    // 0: the page is as large as the browser's window
        int height = 500;
        bool headless = true;                   // false: a window on $DISPLAY of `env`
        std::vector<std::string> args;          // more command-line switches for Chromium
        std::vector<std::string> permissions;   // granted to the page, e.g. "clipboard-read" (Chromium)
        std::map<std::string, std::string> env; // for the driver and the browser
        std::vector<std::string> wrapper;       // runs the driver inside another program (a namespace)
    };

    explicit Browser(Options options);
    ~Browser();

    // True once the page has loaded; otherwise Error() says why.
    bool Ok() const { return _ok; }
    const std::string& Error() const { return _error; }
    const std::string& Version() const { return _version; }

    Json Do(Json command, std::chrono::milliseconds deadline = 40s);

    // Shortcuts for the commands of driver.mjs.
    std::string Text(const std::string& selector);
    bool WaitText(const std::string& selector, const std::string& contains, std::chrono::milliseconds deadline = 20s);
    Json Eval(const std::string& expression) { return Do({{"op", "eval"}, {"expression", expression}}); }
    bool WaitFor(const std::string& expression, std::chrono::milliseconds deadline = 20s);
    void Press(const std::string& key) { Do({{"op", "press"}, {"key", key}}); }
    void Type(const std::string& text) { Do({{"op", "type"}, {"text", text}}); }
    void Mouse(const std::string& action, double x = 0, double y = 0, const std::string& button = "left");
    void Screenshot(const std::string& path) { Do({{"op", "screenshot"}, {"path", path}}); }
    std::string Output() const { return _driver ? _driver->Output() : std::string(); }
    // The driver's process; the browser's processes are its descendants.
    pid_t DriverPid() const { return _driver ? _driver->Pid() : -1; }

private:
    std::unique_ptr<testing::Process> _driver;
    int _next = 1;
    bool _ok = false;
    std::string _error;
    std::string _version;
};

} // namespace nevlor::web
