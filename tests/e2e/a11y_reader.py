#!/usr/bin/python3
# Reads a running app through AT-SPI, from outside its process, as a screen reader does.
#   a11y_reader.py PID
# Prints one JSON object per line on standard output:
#   ready                       once the app of process PID is on the accessibility bus
#   event {...}                 every event of that app: type, detail1, any_data, and the source
#   tree N {...}                the answer to the command "tree N": the app's whole tree
#   focus N {...}               the answer to "focus N": the object that has the focus, or null
# An object is {"role", "name", "description", "states", "relations", "children"} (no children in
# events and in the focus answer). Ends on "quit" or at the end of its input.
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402

import pyatspi  # noqa: E402

pid = int(sys.argv[1])
loop = GLib.MainLoop()

EVENTS = [
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:property-change:accessible-value",
    "object:state-changed",
    "object:text-changed",
    "object:value-changed",
    "object:children-changed",
    "object:announcement",
    "focus:",
    "window:activate",
    "window:create",
]


def out(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def safe(call, default=None):
    try:
        return call()
    except Exception:  # the object vanished meanwhile
        return default


def describe(obj, depth=0):
    item = {
        "role": safe(obj.getRoleName, ""),
        "name": safe(lambda: obj.name, ""),
        "description": safe(lambda: obj.description, ""),
        "states": sorted(pyatspi.stateToString(s) for s in safe(lambda: obj.getState().getStates(), [])),
        "relations": {},
    }
    for relation in safe(obj.getRelationSet, []) or []:
        kind = pyatspi.relationToString(relation.getRelationType())
        targets = [safe(lambda i=i: relation.getTarget(i).name, "") for i in range(relation.getNTargets())]
        item["relations"][kind] = targets
    if "text" in item["role"] or safe(lambda: obj.queryText(), None) is not None:
        text = safe(lambda: obj.queryText(), None)
        if text is not None:
            item["text"] = safe(lambda: text.getText(0, -1), "")
    value = safe(lambda: obj.queryValue(), None)
    if value is not None:
        item["value"] = safe(lambda: value.currentValue, 0)
    actions = safe(lambda: obj.queryAction(), None)
    if actions is not None:
        item["actions"] = [safe(lambda i=i: actions.getName(i), "") for i in range(safe(lambda: actions.nActions, 0))]
    if depth >= 0:
        children = []
        for i in range(safe(lambda: obj.childCount, 0)):
            child = safe(lambda i=i: obj.getChildAtIndex(i))
            if child is not None and depth < 60:
                children.append(describe(child, depth + 1))
        item["children"] = children
    return item


def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        candidate = safe(lambda i=i: desktop.getChildAtIndex(i))
        if candidate is not None and safe(candidate.get_process_id) == pid:
            return candidate
    return None


def focused(obj, depth=0):
    states = safe(lambda: obj.getState(), None)
    if states is not None and states.contains(pyatspi.STATE_FOCUSED):
        return obj
    if depth > 60:
        return None
    for i in range(safe(lambda: obj.childCount, 0)):
        child = safe(lambda i=i: obj.getChildAtIndex(i))
        if child is not None and not safe(lambda c=child: c.getState().contains(pyatspi.STATE_DEFUNCT), True):
            found = focused(child, depth + 1)
            if found is not None:
                return found
    return None


def on_event(event):
    source = event.source
    if safe(lambda: source.get_process_id()) != pid:
        return
    data = event.any_data
    if not isinstance(data, (str, int, float, bool, type(None))):
        data = safe(lambda: data.name, str(type(data).__name__))
    out("event " + json.dumps({
        "type": event.type,
        "detail1": event.detail1,
        "data": data,
        "source": describe(source, -1),
    }))


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line or line.strip() == "quit":
        loop.quit()
        return False
    words = line.split()
    target = app()
    if words[0] == "tree":
        out("tree %s %s" % (words[1], json.dumps(describe(target) if target else None)))
    elif words[0] == "focus":
        found = focused(target) if target else None
        out("focus %s %s" % (words[1], json.dumps(describe(found, -1) if found else None)))
    return True


def wait_for_app():
    if app() is None:
        return True  # asked again on the next turn of the loop
    out("ready")
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    return False


listener = on_event
for kind in EVENTS:
    pyatspi.Registry.registerEventListener(listener, kind)
# The app registers on the bus when its accessibility starts; new applications are seen as
# children of the desktop, which is read again on each poll.
GLib.timeout_add(50, wait_for_app)
loop.run()
