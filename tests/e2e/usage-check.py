#!/usr/bin/python3
# Zelmora - network traffic monitor. The usage totals as a screen reader and the mouse meet
# them: the "Today" figure at the end of the lower chart's ("Traffic in") description, and the
# one in the tooltip that shows when the mouse rests on that chart (Qt presents a tooltip to
# AT-SPI as an object of role "tool tip" named by its text).
#
#   usage-check.py SECONDS WINDOW
#
# WINDOW is the X window of the monitor. Prints two lines, "description BYTES TEXT" and
# "tooltip BYTES TEXT", BYTES being the figure as the text gives it ("Today 6.0 MB" gives
# 6291456). Every wait ends after SECONDS. Exits 1 with the reason when one is not found.
import re
import subprocess
import sys
import time

import pyatspi

LIMIT = float(sys.argv[1])
WINDOW = sys.argv[2]
TODAY = re.compile(r"Today (\d+(?:\.\d)?) (B|KB|MB|GB|TB)")
UNITS = {"B": 1, "KB": 1024, "MB": 1024 ** 2, "GB": 1024 ** 3, "TB": 1024 ** 4}


def fail(reason):
    print("usage-check: " + reason, file=sys.stderr)
    sys.exit(1)


def nodes(accessible):
    yield accessible
    for child in accessible:
        if child is not None:
            yield from nodes(child)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Zelmora":
            return app
    return None


def find(test):
    """The first object of the program for which test holds, waiting up to LIMIT."""
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        app = application()
        if app is not None:
            for accessible in nodes(app):
                try:
                    if test(accessible):
                        return accessible
                except Exception:  # an object that went away meanwhile
                    pass
        time.sleep(0.2)
    return None


def figure(text):
    match = TODAY.search(text)
    return round(float(match.group(1)) * UNITS[match.group(2)]), match.group(0)


def main():
    chart = find(lambda a: a.getRoleName() == "image" and a.name == "Traffic in"
                 and TODAY.search(a.description))
    if chart is None:
        fail("no chart \"Traffic in\" whose description has a Today figure within %g s" % LIMIT)
    print("description %d %s" % figure(chart.description))
    # The lower chart's middle: client (80, 153).
    subprocess.run(["xdotool", "mousemove", "--window", WINDOW, "80", "153"], check=True)
    tip = find(lambda a: a.getRoleName() == "tool tip" and TODAY.search(a.name))
    if tip is None:
        fail("no tooltip with a Today figure within %g s" % LIMIT)
    print("tooltip %d %s" % figure(tip.name))
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)


if __name__ == "__main__":
    main()
