#!/usr/bin/python3
"""The front panel judged from outside, as the screen and the accessibility
bus show it: run by scripts/window-check.sh inside Xvfb with openbox and a
session bus.

  window_check.py BUILD_DIR PANELS_DIR WIDTHxHEIGHT SHOT_DIR

Starts qrv-sim and the front panel, connects over the LAN socket through the
interface panel, and checks: every control inside the screen; every dialog
and popup centred on the main window (frames included) within 10 px; no
label or button whose text is cut at its edge; the readouts greyed within two
reading cycles of a silent supply and usable again once it answers. Prints
one line per failure and exits 1 if there was one."""

import gi
import os
import re
import socket
import subprocess
import sys
import time

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

SCREEN = Atspi.CoordType.SCREEN
CENTRE_SLACK = 10
failures = []


def fail(text):
    failures.append(text)
    print("FAIL", text, flush=True)


def wait_for(what, probe, seconds=20.0, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(step)
    for w in windows():
        print(f"  showing: {label(w)} {box(w)}", file=sys.stderr)
        for n in walk(w):
            if n.get_role_name() in ("label", "push button") and showing(n):
                print(f"    {label(n)}", file=sys.stderr)
    raise SystemExit(f"window-check: gave up waiting for {what}")


# ---- the accessibility tree -------------------------------------------------

def children(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


def state(node, kind):
    return node.get_state_set().contains(kind)


def showing(node):
    return state(node, Atspi.StateType.SHOWING) and state(node, Atspi.StateType.VISIBLE)


def box(node):
    e = node.get_extents(SCREEN)
    return e.x, e.y, e.width, e.height


def label(node):
    return f"{node.get_role_name()} '{node.get_name()}'"


def app_node():
    desk = Atspi.get_desktop(0)
    for a in children(desk):
        if a.get_name() == "doviraz":
            return a
    return None


def windows():
    app = app_node()
    return [w for w in children(app) if showing(w)] if app else []


def window_titled(prefix):
    for w in windows():
        if w.get_name().startswith(prefix):
            return w
    return None


def find(root, role, name):
    for n in walk(root):
        if n.get_role_name() == role and n.get_name() == name and showing(n):
            return n
    return None


def press(root, name):
    button = find(root, "push button", name)
    if button is None:
        raise SystemExit(f"window-check: no button '{name}'")
    button.do_action(0)


def type_into(node, text):
    x, y, w, h = box(node)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1", "key", "ctrl+a",
                    "type", text], check=True)
    subprocess.run(["xdotool", "key", "Tab"], check=True)


# ---- frames, from the window manager ----------------------------------------

def x_window_of(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$"],
                         capture_output=True, text=True).stdout.split()
    return out[-1] if out else None


def frame_box(node):
    """The window's client box grown by the frame openbox put around it."""
    x, y, w, h = box(node)
    wid = x_window_of(node.get_name())
    left = right = top = bottom = 0
    if wid:
        prop = subprocess.run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", prop)
        if m:
            left, right, top, bottom = map(int, m.groups())
    return x - left, y - top, w + left + right, h + top + bottom


# ---- pixels, for text cut at a widget's edge --------------------------------

class Screenshot:
    def __init__(self, path):
        subprocess.run(["import", "-window", "root", "-depth", "8", path], check=True)
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
        parts = data.split(maxsplit=4)
        self.width, self.height = int(parts[1]), int(parts[2])
        self.pixels = parts[4]

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])


def text_cut(shot, node, inset):
    """True when the widget's text runs into both sides of its box (`inset`
    pixels inside it) on the rows through its middle: text cut on both
    sides, as a centred text too wide is, or cut on one with its first or
    last glyph flush at the other. Text that fits, even exactly, leaves a
    glyph's side bearing free on at least one side. Only the middle rows
    count, so a round lamp drawn on a label is not taken for text."""
    x, y, w, h = box(node)
    left, right = x + inset, x + w - 1 - inset
    middle = y + h // 2
    rows = range(max(middle - 3, 0), min(middle + 4, shot.height))
    if right - left < 6 or left < 0 or right >= shot.width:
        return False
    band = [shot.at(c, r) for c in range(left, right + 1) for r in rows]
    background = max(set(band), key=band.count)

    def inked(column):
        return any(sum(abs(a - b) for a, b in zip(shot.at(column, r), background)) > 180 for r in rows)

    return inked(left) and inked(right)


# ---- the checks --------------------------------------------------------------

CONTROL_ROLES = {"push button", "label", "text", "spin button", "combo box", "check box", "toggle button",
                 "radio button", "table", "progress bar", "slider", "page tab", "list"}
TEXT_ROLES = {"label": 0, "push button": 3}


def check_inside_screen(window, screen_w, screen_h, where):
    for n in walk(window):
        if n.get_role_name() not in CONTROL_ROLES or not showing(n):
            continue
        x, y, w, h = box(n)
        if w <= 0 or h <= 0:
            continue
        if x < 0 or y < 0 or x + w > screen_w or y + h > screen_h:
            fail(f"{where}: {label(n)} at {x},{y} {w}x{h} is not inside the {screen_w}x{screen_h} screen")


def check_text_fits(window, shot, where):
    for n in walk(window):
        inset = TEXT_ROLES.get(n.get_role_name())
        # A unit or a lamp's one or two letters fill their box by design, and
        # a glyph without side bearing (an "A") touches both edges uncut.
        if inset is None or not showing(n) or len(n.get_name()) <= 2:
            continue
        if text_cut(shot, n, inset):
            fail(f"{where}: the text of {label(n)} runs into its edge ({box(n)[2]} px wide)")


def check_centred(main, popup, where):
    mx, my, mw, mh = frame_box(main)
    px, py, pw, ph = frame_box(popup)
    dx = (px + pw / 2) - (mx + mw / 2)
    dy = (py + ph / 2) - (my + mh / 2)
    # A popup larger than the window, or one the screen's edge pushed in, is
    # placed where it fits; only one wholly over the screen must be centred.
    print(f"  {where}: '{popup.get_name()}' {pw}x{ph} off centre by {dx:+.0f},{dy:+.0f} px", flush=True)
    if abs(dx) > CENTRE_SLACK or abs(dy) > CENTRE_SLACK:
        fail(f"{where}: '{popup.get_name()}' is {dx:+.0f},{dy:+.0f} px off the main window's centre")


def control_connection(port):
    # Long enough for a log wait (SIM:LOG:WAIT) to end on its own deadline.
    link = socket.create_connection(("127.0.0.1", port), timeout=30)
    reader = link.makefile("r")

    def send(line, records=False):
        """The reply's first line; with records, the log's records that
        follow it (their count is that line) are read and dropped."""
        link.sendall((line + "\n").encode())
        first = reader.readline().strip()
        if records:
            for _ in range(int(first)):
                reader.readline()
        return first

    if send("SIM:CONTROL") != "OK":
        raise SystemExit("window-check: qrv-sim refused the control connection")
    return send


def free_port():
    """A free port the interface panel can take: its port box, like the
    program, holds a 16-bit signed number."""
    import random
    for candidate in random.sample(range(20000, 32768), 200):
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", candidate))
                return candidate
            except OSError:
                continue
    raise SystemExit("window-check: no free port below 32768")


def main():
    build, panels, size, shots = sys.argv[1:5]
    screen_w, screen_h = map(int, size.split("x"))
    os.makedirs(shots, exist_ok=True)
    sim = subprocess.Popen([f"{build}/bin/qrv-sim", "--port", str(free_port()), "--load", "10"], stdout=subprocess.PIPE, text=True)
    port = None
    for line in sim.stdout:
        if line.startswith("TCP "):
            port = int(line.split(":")[-1])
        if line.strip() == "READY":
            break
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", DOVIRAZ_PANELS=panels)
    app = subprocess.Popen([f"{build}/bin/doviraz"], env=env, stdout=subprocess.DEVNULL,
                           stderr=open(f"{shots}/doviraz-{size}.log", "w"))
    try:
        run(port, sim, screen_w, screen_h, shots, size)
    finally:
        app.terminate()
        sim.terminate()
        app.wait(10)
        sim.wait(10)
    return 1 if failures else 0


def run(port, sim, screen_w, screen_h, shots, size):
    start = wait_for("the interface panel", lambda: window_titled("DOVIRAZ – Connect"))
    time.sleep(0.5)
    check_inside_screen(start, screen_w, screen_h, "interface panel")
    check_text_fits(start, Screenshot(f"{shots}/check-interface-{size}.png"), "interface panel")
    # Typed as the operator types it, so the program sees a real commit.
    type_into(find(start, "spin button", "LAN port:"), str(port))
    press(start, "OK")
    main_window = wait_for("the main panel", lambda: next(
        (w for w in windows() if find(w, "push button", "Quit") is not None), None))
    time.sleep(1.5)
    if os.environ.get("WINDOW_CHECK_DUMP"):
        for n in walk(main_window):
            print(label(n), box(n), state(n, Atspi.StateType.ENABLED))
    check_inside_screen(main_window, screen_w, screen_h, "main panel")
    check_text_fits(main_window, Screenshot(f"{shots}/check-main-{size}.png"), "main panel")
    control = control_connection(port)
    check_greying(main_window, control)
    for button in DIALOG_BUTTONS:
        check_dialog(main_window, button, screen_w, screen_h, shots, size)
    # A Reconnect that fails: the link dropped, the supply gone.
    press(main_window, "Disconnect")
    wait_for("Reconnect to be usable",
             lambda: state(find(main_window, "push button", "Reconnect"), Atspi.StateType.ENABLED))
    sim.terminate()
    sim.wait(10)
    check_dialog(main_window, "Reconnect", screen_w, screen_h, shots, size, seconds=30)


# The main panel's buttons that open a dialog or a popup.
DIALOG_BUTTONS = ["Triggered voltage…", "Triggered current…", "Voltage ramp…", "Current ramp…", "Pulse generator…",
                  "Power-on settings…", "Soft limits…", "Status & protection…", "Readings on/off…",
                  "Instrument traffic…", "Sequence…"]
CLOSERS = ["Cancel", "Close", "Stop & close", "Quit", "No", "On", "OK"]


def check_dialog(main_window, button, screen_w, screen_h, shots, size, seconds=10):
    before = {w.get_name() for w in windows()}
    press(main_window, button)
    popup = wait_for(f"what '{button}' opens",
                     lambda: next((w for w in windows() if w.get_name() not in before), None), seconds)
    time.sleep(0.6)
    where = f"'{button}'"
    check_centred(main_window, popup, where)
    check_inside_screen(popup, screen_w, screen_h, where)
    check_text_fits(popup, Screenshot(f"{shots}/check-dialog-{size}.png"), where)
    for name in CLOSERS:
        closer = find(popup, "push button", name)
        if closer is not None:
            closer.do_action(0)
            wait_for(f"'{popup.get_name()}' to close", lambda: popup.get_name() not in {w.get_name() for w in windows()})
            time.sleep(0.3)
            return
    raise SystemExit(f"window-check: no way to close '{popup.get_name()}'")


def texts(root):
    """The texts the text boxes under root hold now."""
    found = []
    for n in walk(root):
        if n.get_role_name() != "text":
            continue
        iface = n.get_text_iface()
        if iface is not None:
            found.append(Atspi.Text.get_text(iface, 0, -1) or "")
    return found


def readouts(main_window):
    """The measured voltage and current boxes (each the text box after its
    heading) and the CV and CC lamps."""
    found, take_next = [], False
    for n in walk(main_window):
        role, name = n.get_role_name(), n.get_name()
        if take_next and role == "text":
            found.append(n)
            take_next = False
        elif role == "label" and name in ("MEASURED VOLTAGE", "MEASURED CURRENT"):
            take_next = True
        elif role == "label" and name in ("CV", "CC"):
            found.append(n)
    if len(found) != 4:
        raise SystemExit(f"window-check: found {len(found)} of the 4 readouts")
    return found


def check_greying(main_window, control):
    shown = readouts(main_window)

    def all_greyed(greyed):
        return all(state(n, Atspi.StateType.ENABLED) != greyed for n in shown)

    if not all_greyed(False):
        fail("readouts: greyed while the supply answers")
    cycle = 5 * 0.1
    control("SIM:FAULT SILENT")
    t0 = time.monotonic()
    wait_for("the readouts to grey", lambda: all_greyed(True), seconds=60, step=0.05)
    greyed_after = time.monotonic() - t0
    # A query that went out while the supply was silent gets no answer however
    # soon it speaks again; its timeout must pass first. That holds for the
    # query in flight when the supply fell silent, and for the one the program
    # sends as soon as that one timed out, if it reaches the supply before the
    # fault is lifted (a race with this script). "Answers" is therefore from
    # the first line the supply reads once it speaks again.
    wait_for("the link to say the supply is not responding",
             lambda: any(t.startswith("Not responding") for t in texts(main_window)), seconds=60, step=0.05)
    control("SIM:FAULT NONE")
    control("SIM:LOG:CLEAR")
    control("SIM:LOG:WAIT 1 20000", records=True)
    t1 = time.monotonic()
    wait_for("the readouts to be usable again", lambda: all_greyed(False), seconds=60, step=0.05)
    back_after = time.monotonic() - t1
    print(f"  readouts: greyed {greyed_after:.2f} s after the supply fell silent, usable again "
          f"{back_after:.2f} s after it answered", flush=True)
    # Two cycles of the main panel's timer (five readings, 0.1 s apart), and
    # a poll's worth of slack for reading the state from outside.
    bound = 2 * cycle + 0.25
    if greyed_after > bound:
        fail(f"readouts: greyed only {greyed_after:.2f} s after the supply fell silent (two cycles: {2 * cycle:.1f} s)")
    if back_after > bound:
        fail(f"readouts: usable again only {back_after:.2f} s after the supply answered (two cycles: {2 * cycle:.1f} s)")


if __name__ == "__main__":
    sys.exit(main())
