"""Drives the running app as a user would. Widgets are found and read by
their accessible names (AT-SPI); clicks and keys go in through the X server
(xdotool).

    drive_alarm.py PID SUNSET MINUTES
        types the sunset time and the minutes into their fields, switches the
        alarm on and waits until the app confirms the alarm (it is armed by
        then)
    drive_alarm.py --minutes PID MINUTES
        types new minutes over the old ones and waits until the switch's
        subtitle names them
    drive_alarm.py --fetch PID LATITUDE LONGITUDE
        types the position, clicks the fetch button and waits for the
        lookup's "Sunset: " message
    drive_alarm.py --watch PID SECONDS
        only watches the window's messages for that long

Each prints every message it saw the window show, one "said: " line each,
in order; a message showing across two looks counts once.
"""

import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from window_reading import nodes, window_of  # noqa: E402

SUNSET = "Sunset time (HH:MM)"
MINUTES = "Minutes before"
SWITCH = "Enable Gloamer"
LATITUDE = "Latitude"
LONGITUDE = "Longitude"
FETCH = "Fetch sunset from Open-Meteo"


def find(node, name):
    if node.get_name() == name:
        return node
    for i in range(node.get_child_count()):
        found = find(node.get_child_at_index(i), name)
        if found is not None:
            return found
    return None


def is_ours(app, pid):
    # Other tests' programs come and go on the same accessibility bus: one
    # that has just exited answers with an error, and is not ours.
    try:
        return app is not None and app.get_process_id() == pid and find(app, SWITCH)
    except GLib.Error:
        return False


def app_of(pid, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if is_ours(app, pid):
                note_alerts(app)
                return app
        time.sleep(0.2)
    sys.exit("the app's widgets did not appear on the accessibility bus")


SEEN = []
_last = [None]
# The window's message label, once it is made (with the first message); each
# question to it is a round trip on the accessibility bus, which every other
# test's programs share, so the tree is walked for it only now and then.
_label = [None]
_searched = [0.0]


def message_label(app):
    if _label[0] is None and time.monotonic() - _searched[0] > 0.25:
        _searched[0] = time.monotonic()
        for node in nodes(app):
            if node.get_role_name() == "notification":
                _label[0] = node
                break
    return _label[0]


# The conditions shown as alerts (a failed save), each noted once as it
# comes; looked for as seldom as the message label. One that shows as the
# driver starts came while an earlier driver watched, which noted it.
_alerts = set()
_alerts_searched = [None]


def note_alerts(app):
    if _alerts_searched[0] is not None and time.monotonic() - _alerts_searched[0] <= 0.25:
        return
    first = _alerts_searched[0] is None
    _alerts_searched[0] = time.monotonic()
    for node in nodes(app):
        if node.get_role_name() == "alert" and node.get_name() not in _alerts:
            _alerts.add(node.get_name())
            if not first:
                SEEN.append(node.get_name())


def note(app):
    """Notes the message on show now, if it is another than the last one,
    and returns it (None when none shows); and any alert that has come."""
    note_alerts(app)
    label = message_label(app)
    current = None
    if label is not None and label.get_state_set().contains(Atspi.StateType.SHOWING):
        current = label.get_name()
    if current != _last[0]:
        _last[0] = current
        if current:
            SEEN.append(current)
    return current


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout


def point_at(extents):
    x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
    # A --sync move waits for the pointer to move, and to where it already is
    # it never does: it waited 15 s for a field clicked once before.
    where = dict(line.split("=", 1) for line in xdotool("getmouselocation", "--shell").split())
    if (int(where["X"]), int(where["Y"])) != (x, y):
        xdotool("mousemove", "--sync", str(x), str(y))


def wait_focused(widget, name):
    deadline = time.monotonic() + 10
    while not widget.get_state_set().contains(Atspi.StateType.FOCUSED):
        if time.monotonic() > deadline:
            sys.exit(name + " did not take the focus")
        time.sleep(0.05)
    return widget


def click_into(app, name):
    widget = find(app, name)
    if widget is None:
        sys.exit("no widget named " + name)
    point_at(Atspi.Component.get_extents(widget, Atspi.CoordType.SCREEN))
    xdotool("click", "1")
    return wait_focused(widget, name)


def type_into(app, name, text):
    click_into(app, name)
    xdotool("key", "--clearmodifiers", "ctrl+a")
    xdotool("type", "--delay", "30", text)
    widget = find(app, name)
    deadline = time.monotonic() + 10
    while Atspi.Text.get_text(widget, 0, -1) != text:
        if time.monotonic() > deadline:
            sys.exit(name + " does not show " + text)
        note(app)
        time.sleep(0.05)
    note(app)


def focus_window(pid):
    window = window_of(pid)
    if window is None:
        sys.exit("the app's window did not show")
    xdotool("windowfocus", "--sync", window)


def arm(pid, sunset, minutes):
    app = app_of(pid)
    focus_window(pid)
    type_into(app, SUNSET, sunset)
    type_into(app, MINUTES, minutes)
    # From the minutes field the next control is the switch.
    xdotool("key", "Tab")
    switch = wait_focused(find(app, SWITCH), SWITCH)
    xdotool("key", "space")
    deadline = time.monotonic() + 10
    while not switch.get_state_set().contains(Atspi.StateType.CHECKED):
        if time.monotonic() > deadline:
            sys.exit("the alarm switch did not go on")
        note(app)
        time.sleep(0.05)
    # The confirmation queues behind the permission message, seconds each.
    wait_message(app, "Alarm set for ")


def change_minutes(pid, minutes):
    app = app_of(pid)
    focus_window(pid)
    type_into(app, MINUTES, minutes)
    switch = find(app, SWITCH)
    want = "Will alert %s min before sunset. (" % minutes
    deadline = time.monotonic() + 10
    while not switch.get_description().startswith(want):
        if time.monotonic() > deadline:
            sys.exit("the subtitle does not name %s minutes: %r" % (minutes,
                                                                    switch.get_description()))
        note(app)
        time.sleep(0.05)


def fetch(pid, latitude, longitude):
    app = app_of(pid)
    focus_window(pid)
    type_into(app, LATITUDE, latitude)
    type_into(app, LONGITUDE, longitude)
    button = find(app, FETCH)
    point_at(Atspi.Component.get_extents(button, Atspi.CoordType.SCREEN))
    xdotool("click", "1")
    wait_message(app, "Sunset: ")


def watch(pid, seconds):
    app = app_of(pid)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        note(app)
        time.sleep(0.05)


def main():
    if sys.argv[1] == "--minutes":
        change_minutes(int(sys.argv[2]), sys.argv[3])
    elif sys.argv[1] == "--fetch":
        fetch(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "--watch":
        watch(int(sys.argv[2]), float(sys.argv[3]))
    else:
        arm(int(sys.argv[1]), sys.argv[2], sys.argv[3])
    for message in SEEN:
        print("said: " + message.replace("\n", " "))


def wait_message(app, start):
    # What it waits for is noted with everything else the window shows.
    deadline = time.monotonic() + 30
    while True:
        message = note(app)
        if message is not None and message.startswith(start):
            return message
        if time.monotonic() > deadline:
            sys.exit("the app did not show a message starting %r" % start)
        time.sleep(0.05)


if __name__ == "__main__":
    main()
