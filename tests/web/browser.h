// A real browser for the end-to-end tests: Debian's Chromium (or Firefox) driven by playwright-core
// through driver.mjs, one JSON command per line. Every call waits for the browser's answer and returns its
// result; a failed command returns null and leaves its error in Error().
#pragma once

#include "harness/harness.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>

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
        int width = 800;
        int height = 500;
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

private:
    std::unique_ptr<testing::Process> _driver;
    int _next = 1;
    bool _ok = false;
    std::string _error;
    std::string _version;
};

} // namespace nevlor::web
