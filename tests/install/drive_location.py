#!/usr/bin/python3
"""Runs as the user that owns the session: stands in for the desktop's
location agent and presses the app's location button as a user does.

    drive_location.py PROGRAM
        Registers the agent, starts PROGRAM (with APP_XDG_DATA_DIRS), presses
        the button and prints one JSON object: the DesktopIds the agent was
        asked about and the message the app showed.
    drive_location.py --grants DESKTOP_ID
        The agent's verdict on DESKTOP_ID: exit status 0 granted, 1 refused.

The agent grants an app only when a desktop entry named after the DesktopId,
plus ".desktop", is installed where this process's XDG_DATA_HOME and
XDG_DATA_DIRS point; otherwise it refuses, as GNOME Shell's agent does.
"""
import json
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# Copied beside this driver by location-agent-check.
from window_reading import nodes  # noqa: E402

AGENT_ID = "gloamer-test-agent"
AGENT_PATH = "/org/freedesktop/GeoClue2/Agent"
EXACT_ACCURACY = 8
BUTTON = "Get GPS location"
AGENT_XML = """
<node>
  <interface name="org.freedesktop.GeoClue2.Agent">
    <method name="AuthorizeApp">
      <arg name="desktop_id" type="s" direction="in"/>
      <arg name="req_accuracy_level" type="u" direction="in"/>
      <arg name="authorized" type="b" direction="out"/>
      <arg name="allowed_accuracy_level" type="u" direction="out"/>
    </method>
    <property name="MaxAccuracyLevel" type="u" access="read"/>
  </interface>
</node>
"""

asked = []


def grants(desktop_id):
    try:
        return Gio.DesktopAppInfo.new(desktop_id + ".desktop") is not None
    except TypeError:
        return False


def on_call(_conn, _sender, _path, _iface, method, params, invocation):
    if method != "AuthorizeApp":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
        return
    desktop_id, accuracy = params.unpack()
    asked.append(desktop_id)
    known = grants(desktop_id)
    invocation.return_value(GLib.Variant("(bu)", (known, accuracy if known else 0)))


def on_property(_conn, _sender, _path, _iface, _name):
    return GLib.Variant("u", EXACT_ACCURACY)


def pump(seconds=0.05):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.01)


def app_of(pid, deadline):
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid:
                for node in nodes(app):
                    if node.get_name() == BUTTON and node.get_state_set().contains(
                            Atspi.StateType.SHOWING):
                        return app, node
        pump(0.2)
    sys.exit("the app's location button did not appear on the accessibility bus")


def message_of(app, deadline):
    while time.monotonic() < deadline:
        for node in nodes(app):
            if node.get_role() == Atspi.Role.NOTIFICATION:
                text = node.get_name() or ""
                if text.startswith("Location updated.") or text.startswith("GPS error: "):
                    return text
        pump(0.2)
    sys.exit("the app showed no outcome of the location request")


def main():
    if sys.argv[1] == "--grants":
        sys.exit(0 if grants(sys.argv[2]) else 1)
    program = sys.argv[1]
    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    info = Gio.DBusNodeInfo.new_for_xml(AGENT_XML).interfaces[0]
    bus.register_object(AGENT_PATH, info, on_call, on_property, None)
    # GeoClue reads the agent's properties before it answers AddAgent, so the
    # main loop must run meanwhile.
    added = []
    bus.call("org.freedesktop.GeoClue2", "/org/freedesktop/GeoClue2/Manager",
             "org.freedesktop.GeoClue2.Manager", "AddAgent", GLib.Variant("(s)", (AGENT_ID,)),
             None, Gio.DBusCallFlags.NONE, 30000, None,
             lambda conn, result: added.append(conn.call_finish(result)))
    deadline = time.monotonic() + 30
    while not added:
        if time.monotonic() > deadline:
            sys.exit("GeoClue did not take the agent")
        pump()

    env = dict(os.environ)
    env["XDG_DATA_DIRS"] = os.environ["APP_XDG_DATA_DIRS"]
    env["NO_AT_BRIDGE"] = "0"
    app_process = subprocess.Popen([program], env=env)
    try:
        deadline = time.monotonic() + 60
        app, button = app_of(app_process.pid, deadline)
        box = Atspi.Component.get_extents(button, Atspi.CoordType.SCREEN)
        x, y = box.x + box.width // 2, box.y + box.height // 2
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)
        message = message_of(app, deadline)
    finally:
        app_process.terminate()
        app_process.wait(30)
    print(json.dumps({"asked": asked, "message": message}))


if __name__ == "__main__":
    main()
