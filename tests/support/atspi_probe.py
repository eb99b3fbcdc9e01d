#!/usr/bin/python3
"""Reads and drives a running application's window as assistive technology does.

  atspi_probe.py snapshot APP [--pid PID] [--until TEXT] [--timeout SECONDS]
      Prints one JSON list of the app's accessible objects, each with its
      role, name, text and states. With --until, waits until an object's name
      or text contains TEXT; exits 1 (printing the last snapshot) on timeout.
  atspi_probe.py set-text APP NAME TEXT [--pid PID]
      Replaces the text of the editable object whose accessible name is NAME,
      as a user's edit does.

APP is the application's accessible name (its application identifier); PID,
when given, picks the instance of that process (an instance that has just
ended may still be listed for a moment).
Needs the AT-SPI bus of the session; the app must run with NO_AT_BRIDGE unset.
"""
import argparse
import json
import sys
import time

import gi
import gi.repository.GLib

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from window_reading import nodes  # noqa: E402


def is_live(app, name, pid):
    try:
        if app is None or app.get_name() != name:
            return False
        if pid is not None and app.get_process_id() != pid:
            return False
        return not app.get_state_set().contains(Atspi.StateType.DEFUNCT)
    except gi.repository.GLib.Error:
        return False


def find_app(name, pid, deadline):
    while True:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if is_live(app, name, pid):
                return app
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)


def describe(node):
    text = ""
    if "Text" in node.get_interfaces():
        text = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    states = node.get_state_set().get_states()
    return {
        "role": node.get_role_name(),
        "name": node.get_name(),
        "text": text,
        "states": sorted(Atspi.StateType(s).value_nick for s in states),
    }


def snapshot(args):
    deadline = time.monotonic() + args.timeout
    while True:
        app = find_app(args.app, args.pid, deadline)
        if app is None:
            print("[]")
            return 1
        described = [describe(n) for n in nodes(app)]
        if args.until is None or any(
            args.until in d["name"] or args.until in d["text"] for d in described
        ):
            print(json.dumps(described))
            return 0
        if time.monotonic() >= deadline:
            print(json.dumps(described))
            return 1
        time.sleep(0.1)


def set_text(args):
    app = find_app(args.app, args.pid, time.monotonic() + args.timeout)
    for node in nodes(app) if app is not None else []:
        if node.get_name() == args.name and "EditableText" in node.get_interfaces():
            return 0 if Atspi.EditableText.set_text_contents(node, args.text) else 1
    print(f"no editable object named {args.name!r}", file=sys.stderr)
    return 1


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    snap = sub.add_parser("snapshot")
    snap.add_argument("app")
    snap.add_argument("--pid", type=int)
    snap.add_argument("--until")
    snap.add_argument("--timeout", type=float, default=60)
    edit = sub.add_parser("set-text")
    edit.add_argument("app")
    edit.add_argument("name")
    edit.add_argument("text")
    edit.add_argument("--pid", type=int)
    edit.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()
    return snapshot(args) if args.command == "snapshot" else set_text(args)


if __name__ == "__main__":
    sys.exit(main())
