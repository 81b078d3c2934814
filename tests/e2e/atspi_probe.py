#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""What a screen reader finds of the running console over AT-SPI.

Run by AtSpi_test.cpp on the console's private session bus. Prints one line
per fault and exits 1 when there was any, 2 when the console was not found.
"""
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# Debian 12's AT-SPI marks the action calls deprecated for names that its
# Python binding does not offer yet.
warnings.filterwarnings("ignore", category=DeprecationWarning)

faults = []


def fault(text):
    faults.append(text)
    print("FAULT: " + text, flush=True)


def find_app(name, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name:
                return app
        time.sleep(0.2)
    return None


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def buttons(app):
    return [n for n in walk(app) if n.get_role() == Atspi.Role.PUSH_BUTTON]


def by_name(app, name):
    for b in buttons(app):
        if b.get_name() == name:
            return b
    return None


def press(app, name):
    b = by_name(app, name)
    if b is None:
        fault("no button named %r" % name)
        return
    # The accessible is its own action interface.
    names = [b.get_action_name(i) for i in range(b.get_n_actions())]
    if "Press" not in names:
        fault("%r has no Press action, only %r" % (name, names))
        return
    b.do_action(names.index("Press"))


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def wait_for_name_event(app, trigger, wanted, timeout=5.0):
    """Runs `trigger` and waits for a name-changed event that names `wanted`."""
    seen = []
    loop = GLib.MainLoop()

    def on_event(event):
        text = event.any_data if isinstance(event.any_data, str) else event.source.get_name()
        seen.append(text)
        if text == wanted:
            loop.quit()

    listener = Atspi.EventListener.new(on_event)
    listener.register("object:property-change:accessible-name")
    GLib.idle_add(lambda: (trigger(), False)[1])
    GLib.timeout_add(int(timeout * 1000), loop.quit)
    loop.run()
    listener.deregister("object:property-change:accessible-name")
    return wanted in seen, seen


def display_of(app):
    for node in walk(app):
        if node.get_description() == "What the console sent last":
            return node
    return None


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=10)


def wait_for_text(display, wanted, timeout=5.0):
    # The name is the text as spoken: without its leading blank.
    wanted = wanted.strip()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if display.get_name() == wanted:
            return True
        time.sleep(0.05)
    return False


# Keys typed on the console's window (it has the keyboard focus), and what
# the display then reads, whichever layout is active.
KEY_TABLE = [
    (("key", "F2"), "Mode SR34sip1"),
    (("key", "0", "5", "Return"), " 5 1207/1479"),
    (("key", "2", "7", "Return"), " 27 1071/1479"),
    (("key", "F9"), "OTB-1071/1207"),
    (("key", "F7"), "LOK-1000"),
    (("key", "F1"), "Mode TALU"),
    (("key", "F9"), "OTB-1139"),
    (("key", "2", "8", "Return"), "OTB-1139"),  # " - " in mode TALU
    (("keydown", "space"), "PRD-3300"),
    (("keyup", "space"), "PRM- - - -"),
    (("key", "F12"), "PRD-3300"),
    (("key", "F12"), "PRM- - - -"),
    (("key", "F4"), "Mode DTIV"),
    (("key", "F9"), "Mode DTIV"),  # under the grid
    (("key", "Down", "Right", "Return"), " 585/430"),  # 3 - 2, over the diagonal
    (("key", "F10"), "Circular 2/7"),
    (("key", "F11"), "Circular 2/11"),
    (("key", "F3"), "Mode SR34sip2"),
]


def key_table(app):
    display = display_of(app)
    if display is None:
        fault("no display described as what the console sent last")
        return
    for keys, text in KEY_TABLE:
        xdotool(*keys)
        if not wait_for_text(display, text):
            fault("after %s the display reads %r, not %r" % (" ".join(keys), display.get_name(), text))


def main():
    app = find_app(sys.argv[1] if len(sys.argv) > 1 else "TALU")
    if app is None:
        print("FAULT: the console is not on the accessibility bus", flush=True)
        return 2

    found = buttons(app)
    print("push buttons: %d" % len(found), flush=True)
    if len(found) != 44 + 121:
        fault("%d push buttons, not the window's 165" % len(found))
    for b in found:
        if not b.get_name():
            fault("a push button without a name")
    for name in ("ТАЛУ", "СР34-СИП1", "Отбой", "05, 7 - 15"):
        if by_name(app, name) is None:
            fault("no button named %r" % name)

    # Press on 05 sends its call; the test hears it on the line.
    press(app, "05, 7 - 15")
    time.sleep(2.5)

    ok, seen = wait_for_name_event(app, lambda: press(app, "ПРД"), "PRD-3300")
    if not ok:
        fault("no name-changed event naming PRD-3300; seen %r" % seen)
    press(app, "ПРМ")
    time.sleep(1.0)

    key_table(app)

    press(app, "ДТИВ")
    time.sleep(1.0)
    for n in (1, 5, 30):
        call = [b for b in buttons(app) if b.get_name().startswith("%02d" % n)]
        if not call:
            fault("no call button %02d" % n)
        elif showing(call[0]):
            fault("call button %02d is showing under the DTIV grid" % n)
    grid = by_name(app, "8 - 2")
    if grid is None or not showing(grid):
        fault("grid button 8 - 2 is not showing in mode DTIV")
    for covered in ("Тангента", "Отбой"):
        b = by_name(app, covered)
        if b is not None and showing(b):
            fault("%r is showing under the DTIV grid" % covered)
    return 1 if faults else 0


if __name__ == "__main__":
    Atspi.init()
    sys.exit(main())
