#!/usr/bin/python3
# Zelmora - network traffic monitor. What a screen reader meets in the running program,
# read through AT-SPI as Orca reads it: the window's objects with their roles, names and
# descriptions, then the events by which it learns that a text changed and where the focus
# went.
#
#   atspi-check.py SECONDS [--language en|de]
#   atspi-check.py SECONDS --scale STEP
#
# Run it in the program's D-Bus session, with the program's traffic changing (so that the
# rate labels and the charts change) and the focus in the combo box. It presses Tab itself
# (with xdotool) and expects the focus on the lower chart. Every wait ends after SECONDS.
# Exits 0 when all is found, 1 with the reason and the tree it saw otherwise.
#
# --language names the language the program was started in (English when not given): the
# texts it looks for are that language's, and no word of the other language's list may stand
# anywhere in the window's tree.
#
# With --scale, under steady traffic, it checks only what the charts show: both scale labels
# read STEP, and both charts' latest values lie inside their range (above 0, below 100),
# at three readings a second apart in a row.
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

LIMIT = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
OPTIONS = dict(zip(sys.argv[2::2], sys.argv[3::2]))
STEADY_SCALE = OPTIONS.get("--scale")
LANGUAGE = OPTIONS.get("--language", "en")
TITLE = "Zelmora V.1.2"
SCALE = r"(64Kbps|128Kbps|256Kbps|768Kbps|1,5Mbps|10Mbps|100Mbps|1Gbps|10Gbps|100Gbps)"
RATE = r"-?\d+ (Byte|KB|MB)/s"
AMOUNT = r"\d+( B|\.\d (KB|MB|GB|TB))"
# The texts of the tree in each language: the charts' descriptions, which the check's choice
# of lo ends with its usage totals, and the combo box's name. The rate labels and the charts'
# names read the same in both.
WORDS = {
    "en": {"latest": "Latest value", "range": "range", "to": "to", "scale": "scale",
           "today": "Today", "month": "This month", "start": "Since start",
           "connection": "Connection"},
    "de": {"latest": "Letzter Wert", "range": "Bereich", "to": "bis", "scale": "Skala",
           "today": "Heute", "month": "Dieser Monat", "start": "Seit Start",
           "connection": "Verbindung"},
}[LANGUAGE]
# The latest value and the scale, then whatever follows.
LATEST = r"{latest} (-?\d+), {range} 0 {to} 100, {scale} ([^,]*)(?:, .*)?".format(**WORDS)
DESCRIPTION = (r"{latest} -?\d+, {range} 0 {to} 100, {scale} ".format(**WORDS) + SCALE +
               r", {today} {amount}, {month} {amount}, {start} {amount}".format(
                   amount=AMOUNT, **WORDS))
# Words and phrases that only one of the languages uses anywhere in the program's windows:
# none of the other language's may appear in the tree, in a name or a description.
ONLY = {
    "en": ["Latest value", "range", "scale", "Today", "This month", "This period",
           "Since start", "Connection", "No network selected", "Usage", "Line", "Bars",
           "Allowance", "per day", "last 31 days"],
    "de": ["Letzter Wert", "Bereich", "Skala", "Heute", "Dieser Monat", "Dieser Zeitraum",
           "Seit Start", "Verbindung", "Kein Netzwerk ausgewählt", "Verbrauch", "Linie",
           "Balken", "Kontingent", "pro Tag", "letzte 31 Tage"],
}
FOREIGN = ONLY["de" if LANGUAGE == "en" else "en"]


def fail(reason, tree=None):
    print("atspi-check: " + reason, file=sys.stderr)
    for line in tree or []:
        print("  " + line, file=sys.stderr)
    sys.exit(1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == "Zelmora":
            return app
    return None


def nodes(accessible, depth=0):
    """Every object below accessible, as (depth, object), in the tree's order."""
    yield depth, accessible
    for child in accessible:
        if child is not None:
            yield from nodes(child, depth + 1)


def describe(accessible):
    states = accessible.getState()
    marks = [name for state, name in ((pyatspi.STATE_FOCUSABLE, "focusable"),
                                      (pyatspi.STATE_FOCUSED, "focused"))
             if states.contains(state)]
    return "%s \"%s\" [%s] %s" % (accessible.getRoleName(), accessible.name,
                                  accessible.description, ",".join(marks))


def tree_lines(app):
    return ["  " * depth + describe(accessible) for depth, accessible in nodes(app)]


def wait_for_window():
    """The application once its window is in the tree: Qt registers it a moment after start."""
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        app = application()
        if app is not None and any(a.getRoleName() == "frame" and a.name == TITLE
                                   for _, a in nodes(app)):
            return app
        time.sleep(0.2)
    app = application()
    fail("no application \"Zelmora\" with a frame \"%s\" within %g s" % (TITLE, LIMIT),
         tree_lines(app) if app is not None else None)


def find_objects(app):
    """One object of each kind the window shows, with its text, or the reason why not."""
    found = {}
    wanted = {
        "rate out": ("label", r"Traffic out  " + RATE, None),
        "rate in": ("label", r"Traffic in  " + RATE, None),
        "chart out": ("image", r"Traffic out", DESCRIPTION),
        "chart in": ("image", r"Traffic in", DESCRIPTION),
        "connection": ("combo box", WORDS["connection"], None),
    }
    for _, accessible in nodes(app):
        for key, (role, name, description) in wanted.items():
            if key in found or accessible.getRoleName() != role:
                continue
            if not re.fullmatch(name, accessible.name):
                continue
            if description is not None and not re.fullmatch(description, accessible.description):
                continue
            found[key] = accessible
    missing = [key for key in wanted if key not in found]
    if missing:
        return None, "not found: " + ", ".join(missing)
    for key in ("chart out", "chart in", "connection"):
        if not found[key].getState().contains(pyatspi.STATE_FOCUSABLE):
            return None, "the %s cannot take the focus" % key
    # Each chart holds its scale label, whose text ends the chart's description.
    for key in ("chart out", "chart in"):
        chart = found[key]
        labels = [c for c in chart if c is not None and c.getRoleName() == "label"]
        if len(labels) != 1 or not re.fullmatch(SCALE, labels[0].name):
            return None, "the %s holds no scale label" % key
    return found, None


def check_objects(app):
    """The window's objects, once the first display tick has written the rates (once a second)."""
    deadline = time.monotonic() + LIMIT
    while True:
        found, reason = find_objects(app)
        if found is not None:
            return found
        if time.monotonic() >= deadline:
            fail(reason + " within %g s" % LIMIT, tree_lines(app))
        time.sleep(0.2)


def check_events(app):
    """Names and descriptions that change are announced, and so is the focus that Tab moves."""
    seen = {}
    expected = ("rate out", "rate in", "chart out", "chart in", "focus")

    def on_event(event):
        # The new text, as the screen reader reads it from the object the event names.
        try:
            role, name, description = (event.source.getRoleName(), event.source.name,
                                       event.source.description)
        except Exception:  # an object that went away meanwhile
            return
        if event.type.startswith("object:property-change:accessible-name") and role == "label":
            for key, prefix in (("rate out", "Traffic out  "), ("rate in", "Traffic in  ")):
                if re.fullmatch(re.escape(prefix) + RATE, name):
                    seen.setdefault(key, name)
        elif event.type.startswith("object:property-change:accessible-description"):
            if role == "image" and re.fullmatch(DESCRIPTION, description):
                seen.setdefault("chart out" if name == "Traffic out" else "chart in", description)
        elif event.type.startswith("object:state-changed:focused") and event.detail1 == 1:
            if role == "image" and name == "Traffic in":
                seen.setdefault("focus", name)
        if all(key in seen for key in expected):
            pyatspi.Registry.stop()

    def press_tab():
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    kinds = ("object:property-change:accessible-name",
             "object:property-change:accessible-description", "object:state-changed:focused")
    pyatspi.Registry.registerEventListener(on_event, *kinds)
    GLib.timeout_add(200, press_tab)
    GLib.timeout_add(int(LIMIT * 1000), give_up)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, *kinds)
    missing = [key for key in expected if key not in seen]
    if missing:
        fail("no event within %g s for: %s (seen: %s)" % (LIMIT, ", ".join(missing), seen),
             tree_lines(app))
    return seen


def latest_value(chart):
    # The usage figures, when an interface is chosen, follow the scale after a comma.
    match = re.fullmatch(LATEST, chart.description)
    return (int(match.group(1)), match.group(2)) if match else (None, None)


def check_one_language(app):
    """No word of the other language stands in any name or description of the tree."""
    found = []
    for _, accessible in nodes(app):
        for text in (accessible.name, accessible.description):
            for word in FOREIGN:
                if re.search(r"\b" + re.escape(word) + r"\b", text or ""):
                    found.append("%s in \"%s\"" % (word, text))
    if found:
        fail("words of the other language: " + "; ".join(found), tree_lines(app))
    print("atspi-check: none of %s in the tree" % ", ".join(FOREIGN))


def check_steady_scale(found, step):
    """Both charts on the scale step with their values inside the range, three times in a row."""
    deadline = time.monotonic() + LIMIT
    in_a_row = 0
    seen = []
    while in_a_row < 3:
        if time.monotonic() >= deadline:
            fail("the charts did not stay inside the range under %s within %g s; read: %s"
                 % (step, LIMIT, "; ".join(seen[-6:])))
        reading = []
        inside = True
        for key in ("chart out", "chart in"):
            chart = found[key]
            labels = [c for c in chart if c is not None and c.getRoleName() == "label"]
            value, scale = latest_value(chart)
            label = labels[0].name if labels else None
            reading.append("%s: %s under %s" % (key, value, label))
            inside = inside and label == step and scale == step and value is not None \
                and 0 < value < 100
        seen.append(", ".join(reading))
        in_a_row = in_a_row + 1 if inside else 0
        time.sleep(1.0)
    for line in seen[-3:]:
        print("atspi-check: " + line)


def main():
    app = wait_for_window()
    found = check_objects(app)
    if STEADY_SCALE is not None:
        check_steady_scale(found, STEADY_SCALE)
        return
    for key in sorted(found):
        print("atspi-check: %s: %s" % (key, describe(found[key])))
    check_one_language(app)
    for key, value in sorted(check_events(app).items()):
        print("atspi-check: event for %s: %s" % (key, value))


if __name__ == "__main__":
    main()
