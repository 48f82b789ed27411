#include "a11y.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nevlor::e2e {

namespace {

const char* const python = "/usr/bin/python3"; // Debian's, which has the AT-SPI bindings

A11yObject Parse(const nlohmann::json& item)
{
    A11yObject object;
    if (!item.is_object())
        return object;
    object.role = item.value("role", "");
    object.name = item.value("name", "");
    object.description = item.value("description", "");
    if (auto states = item.find("states"); states != item.end() && states->is_array())
        for (const auto& state : *states)
            object.states.push_back(state.get<std::string>());
    if (auto relations = item.find("relations"); relations != item.end() && relations->is_object())
        for (const auto& [kind, targets] : relations->items())
            for (const auto& target : targets)
                object.relations[kind].push_back(target.get<std::string>());
    if (auto text = item.find("text"); text != item.end() && text->is_string())
        object.text = text->get<std::string>();
    if (auto value = item.find("value"); value != item.end() && value->is_number())
        object.value = value->get<double>();
    if (auto actions = item.find("actions"); actions != item.end() && actions->is_array())
        for (const auto& action : *actions)
            object.actions.push_back(action.get<std::string>());
    if (auto children = item.find("children"); children != item.end() && children->is_array())
        for (const auto& child : *children)
            object.children.push_back(Parse(child));
    return object;
}

// The processes that `pid` started, and theirs, deepest first.
void Descendants(pid_t pid, std::vector<pid_t>& found)
{
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream file(task.path() / "children");
        for (pid_t child = 0; file >> child;) {
            Descendants(child, found);
            found.push_back(child);
        }
    }
}

} // namespace

bool A11yObject::Has(const std::string& state) const
{
    return std::find(states.begin(), states.end(), state) != states.end();
}

std::vector<const A11yObject*> A11yObject::FindAll(const std::function<bool(const A11yObject&)>& match) const
{
    std::vector<const A11yObject*> found;
    std::function<void(const A11yObject&)> walk = [&](const A11yObject& object) {
        if (match(object))
            found.push_back(&object);
        for (const auto& child : object.children)
            walk(child);
    };
    walk(*this);
    return found;
}

const A11yObject* A11yObject::Find(const std::function<bool(const A11yObject&)>& match) const
{
    auto all = FindAll(match);
    return all.empty() ? nullptr : all.front();
}

const A11yObject* A11yObject::Find(const std::string& role, const std::string& name) const
{
    return Find([&](const A11yObject& o) { return o.role == role && o.name == name; });
}

std::string A11yObject::Dump(int depth) const
{
    std::string line = std::string(static_cast<size_t>(depth) * 2, ' ') + role + " \"" + name + "\"";
    if (!description.empty())
        line += " (" + description + ")";
    for (const auto& state : states)
        if (state == "focused" || state == "checked" || state == "invalid entry" || state == "modal")
            line += " [" + state + "]";
    line += "\n";
    for (const auto& child : children)
        line += child.Dump(depth + 1);
    return line;
}

bool IsSpokenChange(const A11yEvent& event)
{
    for (const char* prefix :
         {"object:property-change:accessible-name", "object:property-change:accessible-description",
          "object:text-changed:insert", "object:value-changed", "object:announcement"})
        if (event.type.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// ---- A11yBus ----------------------------------------------------------------------------

A11yBus::A11yBus(const std::map<std::string, std::string>& env)
    : _env(env)
{
    // The accessibility bus's socket goes into a folder of this bus alone.
    std::filesystem::permissions(_runtime.Path(), std::filesystem::perms::owner_all);
    _env["XDG_RUNTIME_DIR"] = _runtime.Path();
    _session = std::make_unique<testing::Process>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, _env);
    const auto line = _session->WaitForLine("unix:", 30s);
    if (!line)
        return;
    _env["DBUS_SESSION_BUS_ADDRESS"] = *line;
    _launcher = std::make_unique<testing::Process>(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, _env);
    // The launcher owns this name once the accessibility bus is up.
    if (testing::RunCommand({"gdbus", "wait", "--session", "--timeout", "60", "org.a11y.Bus"}, _env) == 0)
        _address = *line;
}

A11yBus::~A11yBus()
{
    // The launcher's accessibility bus and registry first (they outlive it otherwise), then the
    // launcher, then the session bus.
    if (_launcher && _launcher->Running()) {
        std::vector<pid_t> started;
        Descendants(_launcher->Pid(), started);
        for (pid_t pid : started)
            kill(pid, SIGTERM);
    }
    _launcher.reset();
    _session.reset();
}

std::map<std::string, std::string> A11yBus::Env() const
{
    return {{"DBUS_SESSION_BUS_ADDRESS", _address},
            {"XDG_RUNTIME_DIR", _env.at("XDG_RUNTIME_DIR")},
            {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
            {"QT_ACCESSIBILITY", "1"}};
}

// ---- A11yReader -------------------------------------------------------------------------

A11yReader::A11yReader(const A11yBus& bus, int pid)
{
    std::map<std::string, std::string> env = bus.Env();
    env["PYTHONUNBUFFERED"] = "1";
    env["PYTHONDONTWRITEBYTECODE"] = "1";
    _process = std::make_unique<testing::Process>(
        std::vector<std::string>{python, NEVLOR_E2E_A11Y_READER, std::to_string(pid)}, env, true);
}

A11yReader::~A11yReader()
{
    if (_process) {
        _process->WriteLine("quit");
        _process->WaitForExit(5s);
    }
}

bool A11yReader::WaitReady(std::chrono::milliseconds deadline)
{
    return _process->WaitForLine("ready", deadline).has_value();
}

std::optional<nlohmann::json> A11yReader::_ask(const std::string& what)
{
    const std::string id = std::to_string(++_asked);
    _process->WriteLine(what + " " + id);
    const std::string prefix = what + " " + id + " ";
    const auto line = _process->WaitForLine(prefix, 60s); // a loaded machine walks a big tree slowly
    if (!line)
        return std::nullopt;
    auto json = nlohmann::json::parse(line->substr(prefix.size()), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

std::optional<A11yObject> A11yReader::Tree()
{
    auto json = _ask("tree");
    if (!json || json->is_null())
        return std::nullopt;
    return Parse(*json);
}

std::optional<A11yObject> A11yReader::Focus()
{
    auto json = _ask("focus");
    if (!json || json->is_null())
        return std::nullopt;
    return Parse(*json);
}

std::optional<A11yObject> A11yReader::WaitForFocus(const std::string& name, const std::string& role,
                                                   std::chrono::milliseconds deadline)
{
    std::optional<A11yObject> focus;
    testing::WaitUntil(
        [&] {
            focus = Focus();
            return focus && focus->name == name && (role.empty() || focus->role == role);
        },
        deadline);
    return focus && focus->name == name && (role.empty() || focus->role == role) ? focus : std::nullopt;
}

std::optional<A11yObject> A11yReader::WaitForObject(const std::function<bool(const A11yObject&)>& match,
                                                    std::chrono::milliseconds deadline)
{
    std::optional<A11yObject> found;
    testing::WaitUntil(
        [&] {
            auto tree = Tree();
            if (!tree)
                return false;
            if (const A11yObject* object = tree->Find(match))
                found = *object;
            return found.has_value();
        },
        deadline);
    return found;
}

std::vector<A11yEvent> A11yReader::Events() const
{
    std::vector<A11yEvent> events;
    std::istringstream lines(Output());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("event ", 0) != 0)
            continue;
        auto json = nlohmann::json::parse(line.substr(6), nullptr, false);
        if (!json.is_object())
            continue;
        A11yEvent event;
        event.type = json.value("type", "");
        event.detail1 = json.value("detail1", 0);
        if (auto data = json.find("data"); data != json.end() && data->is_string())
            event.data = data->get<std::string>();
        event.source = Parse(json.value("source", nlohmann::json::object()));
        events.push_back(std::move(event));
    }
    return events;
}

std::optional<A11yEvent> A11yReader::WaitForEvent(const std::function<bool(const A11yEvent&)>& match, size_t from,
                                                  std::chrono::milliseconds deadline)
{
    std::optional<A11yEvent> found;
    testing::WaitUntil(
        [&] {
            auto events = Events();
            for (size_t i = from; i < events.size(); ++i)
                if (match(events[i])) {
                    found = events[i];
                    return true;
                }
            return false;
        },
        deadline);
    return found;
}

} // namespace nevlor::e2e
