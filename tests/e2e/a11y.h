// The accessibility bus of one test display, and a reader that looks at the running app through
// it from outside the process, as a screen reader does.
//
// A11yBus starts a private D-Bus session bus and the accessibility bus launcher on it (which
// starts the accessibility bus and its registry), and stops them all when it goes. A11yReader runs
// a11y_reader.py (python3-pyatspi) against one app process: it waits for the app to appear on the
// bus, records every event the app raises, and answers for the app's tree and its focused object.
#pragma once

#include "harness/harness.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nevlor::e2e {

using namespace std::chrono_literals;

// One accessible object as a screen reader sees it.
struct A11yObject {
    std::string role; // AT-SPI's role name: "push button", "alert", "label", ...
    std::string name;
    std::string description;
    std::vector<std::string> states;                           // "focused", "invalid entry", "checked", ...
    std::map<std::string, std::vector<std::string>> relations; // kind to the targets' names
    std::optional<std::string> text;
    std::optional<double> value;
    std::vector<std::string> actions;
    std::vector<A11yObject> children;

    bool Has(const std::string& state) const;
    // Every object of this subtree for which `match` holds, in tree order.
    std::vector<const A11yObject*> FindAll(const std::function<bool(const A11yObject&)>& match) const;
    const A11yObject* Find(const std::function<bool(const A11yObject&)>& match) const;
    const A11yObject* Find(const std::string& role, const std::string& name) const;
    // The object's line in a dump of the tree, for failure messages.
    std::string Dump(int depth = 0) const;
};

// One event the app raised: "object:property-change:accessible-name", "focus:", ...
struct A11yEvent {
    std::string type;
    int detail1 = 0;
    std::string data;
    A11yObject source;
};

class A11yBus {
public:
    // `env` holds the display (DISPLAY) that the bus belongs to.
    explicit A11yBus(const std::map<std::string, std::string>& env);
    ~A11yBus();
    A11yBus(const A11yBus&) = delete;
    A11yBus& operator=(const A11yBus&) = delete;

    bool Ok() const { return !_address.empty(); }
    // What a process on this bus needs: the session bus's address and accessibility on.
    std::map<std::string, std::string> Env() const;

private:
    testing::TempDir _runtime;
    std::map<std::string, std::string> _env;
    std::unique_ptr<testing::Process> _session;
    std::unique_ptr<testing::Process> _launcher;
    std::string _address;
};

class A11yReader {
public:
    A11yReader(const A11yBus& bus, int pid);
    ~A11yReader();

    // Waits until the app is on the accessibility bus.
    bool WaitReady(std::chrono::milliseconds deadline = 120s);
    // The app's whole tree now; nothing when the reader does not answer.
    std::optional<A11yObject> Tree();
    // The object that has the focus now, or nothing.
    std::optional<A11yObject> Focus();
    // Waits until the focused object's name is `name` (and its role `role`, when given).
    std::optional<A11yObject> WaitForFocus(const std::string& name, const std::string& role = {},
                                           std::chrono::milliseconds deadline = 20s);
    // Waits until the tree has an object for which `match` holds; that object.
    std::optional<A11yObject> WaitForObject(const std::function<bool(const A11yObject&)>& match,
                                            std::chrono::milliseconds deadline = 20s);

    // Every event so far, in order.
    std::vector<A11yEvent> Events() const;
    // The number of events so far: a mark to read the later ones from.
    size_t Mark() const { return Events().size(); }
    // Waits for an event after `from` (an index into Events()) for which `match` holds.
    std::optional<A11yEvent> WaitForEvent(const std::function<bool(const A11yEvent&)>& match, size_t from = 0,
                                          std::chrono::milliseconds deadline = 20s);

    std::string Output() const { return _process ? _process->Output() : std::string(); }

private:
    std::optional<nlohmann::json> _ask(const std::string& what);

    std::unique_ptr<testing::Process> _process;
    int _asked = 0;
};

// The names of the events that a screen reader speaks as a change of what an object says: its
// name, its description, its text or its value.
bool IsSpokenChange(const A11yEvent& event);

} // namespace nevlor::e2e
