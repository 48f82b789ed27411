#include "road.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nevlor::e2e {

namespace {

Widget ParseWidget(const nlohmann::json& item)
{
    Widget widget;
    widget.name = item.value("name", "");
    widget.className = item.value("class", "");
    widget.text = item.value("text", "");
    widget.accessible = item.value("accessible", "");
    if (auto rect = item.find("rect"); rect != item.end() && rect->is_array() && rect->size() == 4)
        widget.rect = Rect{(*rect)[0].get<int>(), (*rect)[1].get<int>(), (*rect)[2].get<int>(), (*rect)[3].get<int>()};
    widget.enabled = item.value("enabled", false);
    widget.focus = item.value("focus", false);
    return widget;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
}

} // namespace

std::string ProbeProgram() { return NEVLOR_E2E_PROBE; }

// Only the road to a Wayland desktop builds these programs beside it.
#ifndef NEVLOR_E2E_WAYLAND_PROBE
#define NEVLOR_E2E_WAYLAND_PROBE ""
#define NEVLOR_E2E_COMPOSITOR_REMOTE ""
#endif

std::string WaylandProbeProgram() { return NEVLOR_E2E_WAYLAND_PROBE; }

std::string CompositorRemoteProgram() { return NEVLOR_E2E_COMPOSITOR_REMOTE; }

Side::Side(Options options, const std::string& signalUrl)
    : _options(std::move(options))
{
    testing::IgnoreXErrors();
    std::map<std::string, std::string> env;
    if (_options.wayland) {
        _wayland = std::make_unique<testing::WaylandSession>(
            testing::WaylandSession::Options{_options.width, _options.height});
        if (!_wayland->Ok())
            return;
        _remote = std::make_unique<testing::CompositorRemote>(CompositorRemoteProgram(), *_wayland);
        env = _wayland->Env();
    } else {
        _x = std::make_unique<testing::XServer>(
            testing::XServer::Options{_options.width, _options.height, true, 0, _options.xvfbArgs});
        if (!_x->Ok())
            return;
        _display = XOpenDisplay(_x->Display().c_str());
        env = _x->Env();
    }
    WriteFile(_home.Path() + "/.nevlor_id", _options.number);
    if (!_options.store.empty())
        WriteFile(_home.Path() + "/.nevlor.json", _options.store);
    env["HOME"] = _home.Path();
    env["TMPDIR"] = _tmp.Path();
    env["NEVLOR_SIGNAL"] = signalUrl;
    env["NEVLOR_STUN"] = "stun:127.0.0.1:9"; // nothing answers there
    if (!_options.iceAddresses.empty())
        env["NEVLOR_ICE_ADDRESSES"] = _options.iceAddresses; // ICE stays on loopback by default
    env["NEVLOR_E2E_INSPECT"] = _tmp.Path() + "/widgets.jsonl";
    env["LANG"] = "en_US.UTF-8";
    env["LANGUAGE"] = _options.language;
    if (_options.a11y) {
        _bus = std::make_unique<A11yBus>(_x->Env());
        if (_bus->Ok())
            for (const auto& [key, value] : _bus->Env())
                env[key] = value;
        else
            _bus.reset(); // the test finds no reader
    }
    if (_options.timeSpeed > 1) {
        // Timers of a minute run in seconds. The library goes in front of the sanitizer runtime.
        env["LD_PRELOAD"] = NEVLOR_E2E_FAKETIME;
        env["FAKETIME"] = "+0 x" + std::to_string(_options.timeSpeed);
        env["FAKETIME_DONT_RESET"] = "1";
        const char* asan = std::getenv("ASAN_OPTIONS");
        env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    }
    std::vector<std::string> argv = _options.wrapper;
    argv.push_back(NEVLOR_E2E_HOST);
    _app = std::make_unique<testing::Process>(argv, env);
    if (_bus)
        _reader = std::make_unique<A11yReader>(*_bus, _app->Pid());
}

Side::~Side()
{
    _reader.reset();
    _app.reset();
    _bus.reset();
    _remote.reset();
    if (_display)
        XCloseDisplay(_display);
}

std::vector<Widget> Side::Widgets() const
{
    std::ifstream file(_tmp.Path() + "/widgets.jsonl");
    std::vector<Widget> widgets;
    for (std::string line; std::getline(file, line);) {
        auto item = nlohmann::json::parse(line, nullptr, false);
        if (item.is_object())
            widgets.push_back(ParseWidget(item));
    }
    return widgets;
}

std::optional<Widget> Side::Find(const std::string& name) const
{
    for (auto& widget : Widgets())
        if (widget.name == name)
            return widget;
    return std::nullopt;
}

std::string Side::Shown(const Widget& widget) { return widget.text.empty() ? widget.accessible : widget.text; }

std::optional<Widget> Side::WaitFor(const std::string& name, std::chrono::milliseconds deadline)
{
    std::optional<Widget> found;
    WaitUntil([&] { return (found = Find(name)).has_value(); }, deadline);
    return found;
}

std::optional<Widget> Side::WaitForText(const std::string& name, const std::string& text,
                                        std::chrono::milliseconds deadline)
{
    std::optional<Widget> found;
    WaitUntil(
        [&] {
            found = Find(name);
            return found && Shown(*found).find(text) != std::string::npos;
        },
        deadline);
    return found && Shown(*found).find(text) != std::string::npos ? found : std::nullopt;
}

void Side::ReachHome()
{
    const int screenWidth = _options.width, screenHeight = _options.height;
    for (int step = 0; step < 20; ++step) {
        bool onWelcome = false;
        if (!WaitUntil([&] { return Find("home") || (onWelcome = Find("welcome").has_value()); }, 30s) || !onWelcome)
            return;
        // A fresh home folder opens on the welcome screen; its button starts. A user clicks it when
        // it is on the screen, else reaches it with Tab.
        std::optional<Widget> button;
        for (const auto& widget : Widgets())
            if (widget.className.find("Button") != std::string::npos && !widget.text.empty())
                button = widget;
        if (!button)
            continue;
        if (button->focus) {
            Key("Return");
        } else if (button->rect.centerX() < screenWidth && button->rect.centerY() < screenHeight) {
            Click(*button);
        } else {
            Key("Tab");
            WaitUntil(
                [&] {
                    for (const auto& w : Widgets())
                        if (w.focus && w.className.find("Button") != std::string::npos)
                            return true;
                    return false;
                },
                2s);
            continue;
        }
        WaitUntil([&] { return !Find("welcome"); }, 5s);
    }
}

void Side::Type(const std::string& text) { testing::RunCommand({"xdotool", "type", "--delay", "40", text}, _x->Env()); }

void Side::Key(const std::string& keys) { testing::RunCommand({"xdotool", "key", "--delay", "40", keys}, _x->Env()); }

void Side::MoveTo(int x, int y)
{
    testing::RunCommand({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}, _x->Env());
}

void Side::Click(int x, int y, int button)
{
    testing::RunCommand({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)},
                        _x->Env());
}

void Side::FocusRequest()
{
    auto declineHasFocus = [&] {
        auto decline = Find("request-decline");
        return decline && decline->focus;
    };
    if (WaitUntil(declineHasFocus, std::chrono::seconds(2)))
        return;
    auto window = Window();
    ASSERT_TRUE(window);
    // A click on the dialog's barrier gives the window the keyboard and does nothing else.
    Click(window->x + 20, window->y + 20);
    ASSERT_TRUE(WaitUntil(declineHasFocus)) << "the request dialog's Decline button does not get the keyboard";
}

std::optional<testing::WindowInfo> Side::Window() const
{
    return _display ? testing::FindWindowNamed(_display, "Nevlor") : std::nullopt;
}

bool Side::IsNoticeBar() const
{
    auto window = Window();
    return window && window->viewable && window->width == 640 && window->height == 84 && window->y == 0;
}

nlohmann::json Side::Store() const
{
    std::ifstream file(_home.Path() + "/.nevlor.json");
    if (!file)
        return nullptr;
    std::stringstream text;
    text << file.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    return json.is_discarded() ? nlohmann::json() : json;
}

std::vector<std::string> Side::LogLines(const std::string& prefix) const
{
    std::vector<std::string> lines;
    std::ifstream in(_tmp.Path() + "/nevlor-stats.log");
    for (std::string line; std::getline(in, line);)
        if (const auto space = line.find(' ');
            space != std::string::npos && line.compare(space + 1, prefix.size(), prefix) == 0)
            lines.push_back(line.substr(space + 1));
    return lines;
}

void Side::Copy(const std::string& text)
{
    const std::string file = _tmp.Path() + "/copied-by-test";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    _copiers.push_back(StartOnDisplay({"xclip", "-quiet", "-selection", "clipboard", "-i", file}));
    ASSERT_TRUE(WaitUntil([&] { return Pasted() == text; })) << "xclip never held the clipboard";
}

std::optional<std::string> Side::Pasted() const
{
    const std::string file = _tmp.Path() + "/pasted-by-test";
    std::filesystem::remove(file);
    auto reader = StartOnDisplay({"sh", "-c", "exec xclip -o -selection clipboard -t UTF8_STRING >\"$0\"", file});
    const auto code = reader->WaitForExit(20s);
    if (!code || *code != 0)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::unique_ptr<testing::Process> Side::StartOnDisplay(const std::vector<std::string>& argv) const
{
    return std::make_unique<testing::Process>(argv, _wayland ? _wayland->Env() : _x->Env());
}

void Side::SaveArtifacts(const std::string& test) const
{
    const std::string base = testing::ArtifactDir() + "/" + test + "-" + _options.label;
    if (_x && _x->Ok())
        _x->Screenshot(base + ".png");
    if (_remote && _remote->Ok())
        _remote->SavePng(base + ".png");
    if (_app)
        WriteFile(base + ".log", _app->Output());
    if (_reader)
        WriteFile(base + "-a11y.jsonl", _reader->Output());
    std::error_code ignored;
    std::filesystem::copy_file(_tmp.Path() + "/widgets.jsonl", base + "-widgets.jsonl",
                               std::filesystem::copy_options::overwrite_existing, ignored);
}

std::string WelcomedStore(const std::string& blocked)
{
    nlohmann::json store = {{"welcomed", true},
                            {"greeted", true},
                            {"configuring", false},
                            {"language", nullptr},
                            {"blocked", nlohmann::json::array()},
                            {"contacts", nlohmann::json::array()}};
    if (!blocked.empty())
        store["blocked"].push_back(blocked);
    return store.dump();
}

std::string Digits(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

std::optional<std::pair<int, int>> ProbeClick(testing::Process& probe)
{
    const auto line = probe.WaitForLine("click 1 ");
    int x = 0, y = 0;
    if (!line || std::sscanf(line->c_str(), "click 1 %d %d", &x, &y) != 2)
        return std::nullopt;
    return std::pair{x, y};
}

std::string ProbeTyped(const testing::Process& probe)
{
    std::string typed;
    std::istringstream lines(probe.Output());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("key ", 0) == 0 && line.size() == 5)
            typed += line[4];
    return typed;
}

std::optional<Rect> FindMagenta(_XDisplay* display, const Rect& area)
{
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    const int left = std::max(0, area.x), top = std::max(0, area.y);
    const int right = std::min(screenWidth, area.x + area.width), bottom = std::min(screenHeight, area.y + area.height);
    if (right <= left || bottom <= top)
        return std::nullopt;
    XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    int minX = right, minY = bottom, maxX = -1, maxY = -1;
    for (int y = 0; y < bottom - top; ++y) {
        for (int x = 0; x < right - left; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            int red = static_cast<int>((pixel >> 16) & 0xFF), green = static_cast<int>((pixel >> 8) & 0xFF),
                blue = static_cast<int>(pixel & 0xFF);
            // Video coding shifts colours a little: magenta is strong red and blue, little green.
            if (red > 180 && blue > 180 && green < 90) {
                minX = std::min(minX, x + left);
                maxX = std::max(maxX, x + left);
                minY = std::min(minY, y + top);
                maxY = std::max(maxY, y + top);
            }
        }
    }
    XDestroyImage(image);
    if (maxX < 0)
        return std::nullopt;
    return Rect{minX, minY, maxX - minX + 1, maxY - minY + 1};
}

} // namespace nevlor::e2e
