"""Uses the running app's window as a person does: pointer moves, clicks and
key presses go in through the X server (xdotool, XTEST), under the window
manager the test started. What the window shows and announces is only read,
over AT-SPI; nothing is focused or changed through it; the settings file is
read as it stands.

    drive_real_input.py SCENARIO PID SETTINGS_DIR SCALE

SCENARIO is "pointer" (mouse and keyboard), "keyboard" (keyboard alone),
"ctrl+w" or "ctrl+q" (typing at start, then the key that closes the window),
"heard-once" (what a screen reader hears of the messages), "failed-save" (the
settings cannot be saved until the driver mends the data home that holds
SETTINGS_DIR), "lost-alert" (alarms whose alerts the desktop does not show)
or "reach" (every control reached on a small screen). SCALE is
the program's GDK_SCALE: what AT-SPI's extents are multiplied by on screen.
The test holds the first sunset lookup unanswered; the driver prints RELEASE
on its own line when the lookup may be answered. Exits 0 when every step
showed what it should, otherwise with a message saying which did not.
"""

import json
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_reading import nodes, window_of  # noqa: E402

LAT = "Latitude"
LNG = "Longitude"
LOC = "Get GPS location"
SUN = "Sunset time (HH:MM)"
FETCH = "Fetch sunset from Open-Meteo"
FETCHING = "Fetching sunset"  # the indicator shown in the fetch button's place
MIN = "Minutes before"
SWITCH = "Enable Gloamer"
ORDER = [LAT, LNG, LOC, SUN, FETCH, MIN, SWITCH]

# What the test's stand-ins answer.
FIX_LAT, FIX_LNG = "48.8566", "2.3522"
LOOKED_UP = "16:05"

# Colours of the app's light scheme that the checks look for.
MENU_COLOUR = "FCEAE5"  # surface container: the context menu
RING_COLOUR = "77574E"  # secondary: the focus ring of a button or the switch
FOCUSED_OUTLINE = "8F4C38"  # primary: a focused field's outline
OUTLINE = "85736E"  # outline: a field's outline at rest
HOVERED_OUTLINE = "231917"  # on-surface: a hovered field's outline
SURFACE = "FFF8F6"
# State layers: 8 % (hovered) and 10 % (pressed) of the content colour laid
# over the container's.
BUTTON_HOVERED = "F2CFC5"
BUTTON_PRESSED = "EFCCC2"
ROW_HOVERED = "EDE6E4"


class Driver:
    def __init__(self, pid, settings_dir, scale=1):
        self.pid = pid
        self.scale = scale
        self.settings_dir = settings_dir
        self.settings = os.path.join(settings_dir, "settings.json")
        self.snacks = []
        self.last_snack = None
        self.seen = 0
        # What a screen reader hears of the busy state: its events, each with
        # the name, role and busy state of what sent it.
        self.busy_events = []

        # The test bus also carries the other tests' programs: only this
        # program's events count.
        def ours(e):
            try:
                app = e.source.get_application()
                return app is not None and app.get_process_id() == pid
            except gi.repository.GLib.Error:
                return False

        def heard(e):
            if not ours(e):
                return
            busy = e.source.get_state_set().contains(Atspi.StateType.BUSY)
            self.busy_events.append((e.source.get_name(), e.source.get_role_name(), e.detail1,
                                     busy))

        self.listener = Atspi.EventListener.new(heard)
        self.listener.register("object:state-changed:busy")

        # What a screen reader is told of messages and alerts coming on
        # screen: each "showing" event, with the role and name of its source.
        self.shown_events = []

        def showing(e):
            if not ours(e):
                return
            role = e.source.get_role_name()
            if e.detail1 == 1 and role in ("notification", "alert"):
                self.shown_events.append((role, e.source.get_name()))

        self.showing_listener = Atspi.EventListener.new(showing)
        self.showing_listener.register("object:state-changed:showing")

        # Each change of a checked state, with whether its source had the
        # keyboard focus then: a screen reader speaks the focused one's alone.
        self.checked_events = []

        def checked(e):
            if not ours(e):
                return
            focused = e.source.get_state_set().contains(Atspi.StateType.FOCUSED)
            self.checked_events.append((e.source.get_name(), e.detail1, focused))

        self.checked_listener = Atspi.EventListener.new(checked)
        self.checked_listener.register("object:state-changed:checked")
        self.app = self.wait(self.find_app, "the app's widgets on the accessibility bus", 60)
        self.nodes = {}

    # Reading the window -------------------------------------------------

    def find_app(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == self.pid:
                    for node in nodes(app):
                        if node.get_name() == SWITCH:
                            return app
            except gi.repository.GLib.Error:
                continue
        return None

    def node(self, name):
        if name not in self.nodes:
            for node in nodes(self.app):
                if node.get_name() == name and node.get_role_name() != "label":
                    self.nodes[name] = node
                    break
            else:
                fail("no control named " + name)
        return self.nodes[name]

    def text(self, name):
        node = self.node(name)
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))

    def has(self, name, state):
        return self.node(name).get_state_set().contains(state)

    def focused(self):
        for name in ORDER:
            if self.has(name, Atspi.StateType.FOCUSED):
                return name
        for node in nodes(self.app):
            if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                return "%s %r" % (node.get_role_name(), node.get_name())
        return None

    def subtitle(self):
        return self.node(SWITCH).get_description()

    def extents(self, name):
        return Atspi.Component.get_extents(self.node(name), Atspi.CoordType.SCREEN)

    def stored(self):
        try:
            with open(self.settings, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def observe(self):
        # A message shows for seconds; polling every few tens of milliseconds
        # sees each one.
        for node in nodes(self.app):
            if node.get_role_name() == "notification":
                name = node.get_name()
                showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
                current = name if showing else None
                if current != self.last_snack:
                    self.last_snack = current
                    if current:
                        self.snacks.append(current)

    def wait(self, probe, what, timeout=20):
        deadline = time.monotonic() + timeout
        context = GLib.MainContext.default()
        while True:
            while context.pending():
                context.iteration(False)
            if getattr(self, "app", None) is not None:
                self.observe()
            result = probe()
            if result:
                return result
            if time.monotonic() > deadline:
                fail("timed out waiting for " + what + self.state())
            time.sleep(0.03)

    def state(self):
        if getattr(self, "app", None) is None:
            return ""
        texts = {n: self.text(n) for n in (LAT, LNG, SUN, MIN)}
        return ("\n  focus: %s\n  texts: %s\n  subtitle: %r\n  messages: %s\n  stored: %s") % (
            self.focused(), texts, self.subtitle(), self.snacks, self.stored())

    # Input through the X server -----------------------------------------

    def point(self, name, fx=0.5, fy=0.5):
        # Extents are in the toolkit's units, the pointer moves in pixels.
        e = self.extents(name)
        return int((e.x + e.width * fx) * self.scale), int((e.y + e.height * fy) * self.scale)

    def click_at(self, x, y, button=1, repeat=1):
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("click", "--repeat", str(repeat), "--delay", "60", str(button))

    def click(self, name, fx=0.5, fy=0.5, button=1, repeat=1):
        self.click_at(*self.point(name, fx, fy), button=button, repeat=repeat)

    def key(self, *keys):
        xdotool("key", "--delay", "40", *keys)

    def type(self, text):
        xdotool("type", "--delay", "40", "--", text)

    # Steps ---------------------------------------------------------------

    def expect_focus(self, name):
        self.wait(lambda: self.focused() == name, name + " to have the keyboard focus")

    def expect_text(self, name, text):
        self.wait(lambda: self.text(name) == text, "%s to read %r" % (name, text))

    def expect_stored(self, key, value):
        self.wait(lambda: self.stored().get("gloamer." + key) == value,
                  "%s=%r in the settings file" % (key, value))

    def expect_message(self, message):
        # Messages queue behind each other and show for seconds each.
        def shown():
            if message in self.snacks[self.seen:]:
                self.seen = self.snacks.index(message, self.seen) + 1
                return True
            return False

        self.wait(shown, "the message %r" % message, 60)

    def release_lookup(self):
        print("RELEASE", flush=True)

    def step(self, what):
        # The steps done so far, for the test's failure message.
        print("%7.2f %s" % (time.monotonic(), what), file=sys.stderr, flush=True)

    def click_into(self, name, fx=0.5, fy=0.5):
        self.click(name, fx, fy)
        self.expect_focus(name)

    def select_all_by_pointer(self, name):
        # A triple click selects the whole line.
        self.click(name, 0.5, 0.5, repeat=3)
        self.expect_focus(name)
        self.wait(lambda: self.selection(name) == (0, len(self.text(name))),
                  name + " to have all its text selected")

    def selection(self, name):
        node = self.node(name)
        if Atspi.Text.get_n_selections(node) == 0:
            return None
        r = Atspi.Text.get_selection(node, 0)
        return (r.start_offset, r.end_offset)

    def expect_menu(self):
        def menu():
            for app_node in nodes(self.app):
                if app_node.get_role_name() == "menu item" and app_node.get_name() == "Paste":
                    if app_node.get_state_set().contains(Atspi.StateType.SHOWING):
                        return app_node.get_parent()
            return None

        found = self.wait(menu, "the field's context menu with Paste")
        e = Atspi.Component.get_extents(found, Atspi.CoordType.SCREEN)
        # A point of the menu's own background, in its padding above the items.
        x, y = e.x + e.width // 2, e.y + 3
        self.wait(lambda: pixel(x, y) == MENU_COLOUR,
                  "the menu background at %d,%d to be #%s (it is #%s)" % (x, y, MENU_COLOUR,
                                                                         pixel(x, y)))

    def expect_colour(self, x, y, colour, what):
        self.wait(lambda: near(pixel(x, y), colour),
                  "%s: #%s at %d,%d (it is #%s)" % (what, colour, x, y, pixel(x, y)))

    def expect_ring(self, name, shown=True):
        # The ring runs 2 to 5 pixels outside the control's drawn box, which
        # may sit below the top of its allocation (a style margin is inside
        # it); so look down the column above the glyph.
        e = self.extents(name)
        x, top = e.x + e.width // 2, e.y - 6
        wanted = RING_COLOUR if shown else SURFACE

        def ring_shows():
            return any(near(c, RING_COLOUR) for c in column(x, top, 20))

        self.wait(lambda: ring_shows() == shown,
                  "the focus ring of %s%s near %d,%d (column: %s)" %
                  (name, "" if shown else " gone", x, top, wanted))

    def expect_outline(self, name, colour, what):
        # The outline's top edge, right of where a floating label opens it; the
        # room for that label may be part of the entry's own box.
        e = self.extents(name)
        x, top = e.x + e.width - 12, e.y - 2
        self.wait(lambda: any(near(c, colour) for c in column(x, top, 28)),
                  "the %s outline of %s (#%s) near %d,%d" % (what, name, colour, x, top))

    def expect_focused_outline(self, name):
        self.expect_outline(name, FOCUSED_OUTLINE, "focused")

    def menu_items_showing(self, word):
        return [n.get_name() for n in nodes(self.app)
                if n.get_role_name() == "menu item" and word in n.get_name()
                and n.get_state_set().contains(Atspi.StateType.SHOWING)]

    def no_menu(self):
        for node in nodes(self.app):
            if node.get_role_name() == "menu item" and node.get_name() == "Paste":
                if node.get_state_set().contains(Atspi.StateType.SHOWING):
                    return False
        return True


def expect_busy_fetch(d, leave):
    """Once the fetch button turns busy, leave() must put the focus on the
    sunset field; Tab and Shift+Tab then pass over the busy button, until the
    held lookup is answered and the button comes back."""
    d.wait(lambda: not d.has(FETCH, Atspi.StateType.SENSITIVE), "the fetch button to turn busy")
    # The indicator in its place says, named, that it is busy.
    d.wait(lambda: (FETCHING, "progress bar", 1, True) in d.busy_events,
           "the busy state announced by a progress bar named %r (heard: %s)" % (FETCHING,
                                                                              d.busy_events))
    leave()
    d.expect_focus(SUN)
    d.key("Tab")
    d.expect_focus(MIN)
    d.key("shift+Tab")
    d.expect_focus(SUN)
    d.release_lookup()
    d.expect_message("Sunset: " + LOOKED_UP)
    d.expect_text(SUN, LOOKED_UP)
    d.wait(lambda: d.has(FETCH, Atspi.StateType.SENSITIVE), "the fetch button to come back")
    d.wait(lambda: d.busy_events[-1] == (FETCHING, "progress bar", 0, False),
           "the end of the busy state announced (heard: %s)" % d.busy_events)
    d.busy_events.clear()


def pointer(d):
    # A field shows the pointer over its text or its padding with the outline
    # in the on-surface colour, and its rest outline again once it leaves.
    d.expect_outline(LNG, OUTLINE, "resting")
    for fx in [0.3, 0.99]:
        xdotool("mousemove", "--sync", *map(str, d.point(LNG, fx=fx)))
        d.expect_outline(LNG, HOVERED_OUTLINE, "hovered")
    lat = d.extents(LAT)
    xdotool("mousemove", "--sync", str(lat.x + 10), str(lat.y - 30))
    d.expect_outline(LNG, OUTLINE, "resting")

    # A click anywhere inside each field's outline gives it the keyboard,
    # with the caret under the pointer; the pointer shows the text cursor.
    d.click_into(LAT)
    d.type("52.5")
    d.expect_text(LAT, "52.5")
    d.expect_stored("lat", 52.5)
    d.click_into(LNG, fx=0.99)  # the outline's inner padding, right of the text
    d.type("13.4")
    d.expect_text(LNG, "13.4")
    d.click_into(SUN, fy=0.08)  # just inside the outline's top edge
    d.type("19:45")
    d.expect_text(SUN, "19:45")
    d.expect_stored("sunset_time", "19:45")
    d.click_into(MIN, fx=0.02)  # left of the text: the caret goes before it
    d.type("1")
    d.expect_text(MIN, "130")

    # Typing over a selection is one edit: 2 replaces 130 without the empty
    # text between ever being taken for the user's value.
    d.select_all_by_pointer(MIN)
    d.type("2")
    d.expect_text(MIN, "2")

    # A paste over a selection is one edit: into Minutes it never passes
    # through the empty text, which would be reported as an invalid value;
    # into Latitude it is saved as pasted.
    d.select_all_by_pointer(MIN)
    d.key("ctrl+c")
    d.type("45")
    d.expect_text(MIN, "45")
    d.select_all_by_pointer(MIN)
    mark = len(d.snacks)
    d.key("ctrl+v")
    d.expect_text(MIN, "2")
    d.select_all_by_pointer(LNG)
    d.key("ctrl+c")
    d.select_all_by_pointer(LAT)
    d.step("Latitude selected")
    d.key("ctrl+v")
    d.expect_text(LAT, "13.4")
    d.expect_stored("lat", 13.4)
    d.step("pasted")
    d.click_into(LNG, fx=0.99)
    d.type("5")
    d.expect_stored("lng", 13.45)
    if "Invalid Minute Value" in d.snacks[mark:]:
        fail("a paste over a selection was taken as two edits" + d.state())

    # Middle click pastes the primary selection where the pointer is.
    d.select_all_by_pointer(LNG)
    d.click(SUN, fx=0.9, button=2)
    d.expect_text(SUN, "19:4513.45")
    d.select_all_by_pointer(SUN)
    d.type("19:45")
    d.expect_text(SUN, "19:45")

    # A double click on the text selects the word under the pointer.
    e = d.extents(SUN)
    d.click_at(e.x + 20, e.y + e.height // 2, repeat=2)  # on the first digits

    def first_word():
        selected = d.selection(SUN)
        return selected is not None and selected[0] == 0 and 0 < selected[1] <= 5

    d.wait(first_word, "a double click to select the sunset time's first word")
    d.expect_text(SUN, "19:45")

    # The right-click menu, in the app's light colours; the fields hold
    # numbers and times, so it offers no emoji.
    # On the text, and in the padding beside it.
    for name, fx in [(LAT, 0.5), (LNG, 0.99), (SUN, 0.5), (MIN, 0.5)]:
        d.click(name, fx=fx, button=3)
        d.expect_menu()
        if d.menu_items_showing("Emoji"):
            fail("the context menu of %s offers %s" % (name, d.menu_items_showing("Emoji")))
        d.key("Escape")
        d.wait(d.no_menu, "the context menu to close")

    # Hovered and pressed, a button shows its state layer; released away
    # from it, the press does nothing.
    e = d.extents(LOC)
    x, y = e.x + 6, e.y + e.height // 2  # inside the round button, clear of its glyph
    xdotool("mousemove", "--sync", str(x), str(y))
    d.expect_colour(x, y, BUTTON_HOVERED, "the hovered location button")
    xdotool("mousedown", "1")
    d.expect_colour(x, y, BUTTON_PRESSED, "the pressed location button")
    lat = d.extents(LAT)
    xdotool("mousemove", "--sync", str(lat.x + 10), str(lat.y - 30))
    xdotool("mouseup", "1")
    d.expect_colour(x, y, "FFDBD1", "the location button at rest")

    # The buttons act on a click; a click leaves the focus where it was.
    d.click(LOC)
    d.expect_message("Location updated.")
    d.expect_text(LAT, FIX_LAT)
    d.expect_text(LNG, FIX_LNG)
    d.click_into(SUN)
    d.click(FETCH)
    # While the lookup runs the button ignores clicks, and Tab skips it.
    expect_busy_fetch(d, lambda: d.click(FETCH))

    # A press on the row's text or on the switch, dragged off the row and
    # released outside it, does nothing. The row's hover going and coming
    # back marks that the app has had the release.
    lat = d.extents(LAT)
    toggle = d.extents(SWITCH)
    x, y = lat.x + 4, toggle.y + toggle.height // 2
    for press in [(lat.x + 40, y), d.point(SWITCH)]:
        d.step("press at %r" % (press,))
        xdotool("mousemove", "--sync", *map(str, press))
        xdotool("mousedown", "1")
        xdotool("mousemove", "--sync", str(lat.x + 10), str(lat.y - 30))
        d.expect_colour(x, y, SURFACE, "the switch row left by the pointer")
        xdotool("mouseup", "1")
        xdotool("mousemove", "--sync", str(x), str(y))
        d.expect_colour(x, y, ROW_HOVERED, "the hovered switch row")
        if d.has(SWITCH, Atspi.StateType.CHECKED) or d.subtitle() != "Alarm is off":
            fail("a press released outside the switch row switched the alarm on" + d.state())

    # A click on the row's text switches the alarm on, one on the switch off;
    # either gives the switch the keyboard, so that its new state is spoken.
    d.click_into(SUN)
    d.checked_events.clear()
    d.click_at(lat.x + 40, y)
    d.expect_focus(SWITCH)
    d.wait(lambda: d.has(SWITCH, Atspi.StateType.CHECKED), "the switch to go on")
    d.wait(lambda: (SWITCH, 1, True) in d.checked_events,
           "the switch's new state told while it has the focus (heard: %s)" % d.checked_events)
    d.wait(lambda: d.subtitle().startswith("Will alert 2 min before sunset. ("),
           "the subtitle to show 2 minutes")
    d.click(SWITCH)
    d.wait(lambda: not d.has(SWITCH, Atspi.StateType.CHECKED), "the switch to go off")
    d.wait(lambda: d.subtitle() == "Alarm is off", "the subtitle to say the alarm is off")
    if "Invalid Minute Value" in d.snacks:
        fail("a single edit was reported as an invalid minute value" + d.state())


def keyboard(d):
    # A screen reader moves between the sections by their headings.
    headings = [n.get_name() for n in nodes(d.app) if n.get_role_name() == "heading"]
    if headings != ["Location", "Sunset", "Alert Before Sunset"]:
        fail("the section headings are %r" % headings)

    # The keyboard starts on Latitude; Tab and Shift+Tab walk the controls in
    # visual order and wrap around.
    d.expect_focus(LAT)
    for name in ORDER[1:] + [LAT]:
        d.key("Tab")
        d.expect_focus(name)
    for name in [SWITCH, MIN]:
        d.key("shift+Tab")
        d.expect_focus(name)
    for _ in range(5):
        d.key("shift+Tab")
    d.expect_focus(LAT)

    d.type("52.5")
    d.expect_stored("lat", 52.5)
    d.key("Tab")
    d.expect_focus(LNG)
    d.type("13.4")
    d.expect_stored("lng", 13.4)

    # Space presses the location button.
    d.key("Tab")
    d.expect_focus(LOC)
    d.expect_ring(LOC)
    d.key("space")
    d.expect_message("Location updated.")
    d.expect_text(LAT, FIX_LAT)
    d.expect_text(LNG, FIX_LNG)

    d.key("Tab")
    d.expect_focus(SUN)
    d.expect_ring(LOC, shown=False)
    d.expect_focused_outline(SUN)
    d.type("19:45")
    d.expect_stored("sunset_time", "19:45")

    # Enter presses the fetch button; while its lookup runs, Tab skips it.
    d.key("Tab")
    d.expect_focus(FETCH)
    d.key("Return")
    expect_busy_fetch(d, lambda: d.key("shift+Tab"))

    # Tab into Minutes selects its 30; typing replaces it in one edit.
    d.key("Tab")
    d.expect_focus(FETCH)
    d.key("Tab")
    d.expect_focus(MIN)
    d.type("0")
    d.expect_text(MIN, "0")

    # Space toggles the switch.
    d.key("Tab")
    d.expect_focus(SWITCH)
    d.expect_ring(SWITCH)
    d.key("space")
    d.wait(lambda: d.has(SWITCH, Atspi.StateType.CHECKED), "the switch to go on")
    d.wait(lambda: d.subtitle() == "Will alert 0 min before sunset. (%s)" % LOOKED_UP,
           "the subtitle to show the alarm")
    d.expect_stored("alarm_enabled", True)
    d.key("space")
    d.wait(lambda: not d.has(SWITCH, Atspi.StateType.CHECKED), "the switch to go off")

    # Enter on the location button and Space on the fetch button as well.
    for _ in range(4):
        d.key("shift+Tab")
    d.expect_focus(LOC)
    d.key("Return")
    d.expect_message("Location updated.")
    d.key("Tab")
    d.expect_focus(SUN)
    d.key("ctrl+a")
    d.type("19:45")
    d.expect_text(SUN, "19:45")
    d.key("Tab")
    d.expect_focus(FETCH)
    d.expect_ring(FETCH)
    d.key("space")
    d.expect_message("Sunset: " + LOOKED_UP)
    d.expect_text(SUN, LOOKED_UP)
    if "Invalid Minute Value" in d.snacks:
        fail("a single edit was reported as an invalid minute value" + d.state())
    minutes_as_typed(d)


def minutes_as_typed(d):
    # Each digit typed into Minutes is taken as it comes; the alarm's subtitle
    # and the saved setting show the value in use. Messages queue, so the
    # alarm's first message marks that any warning for the typing has shown.
    d.key("Tab")
    d.expect_focus(MIN)  # Tab selects the whole text
    mark = len(d.snacks)
    d.type("4")
    d.expect_text(MIN, "4")
    d.type("5")
    d.expect_text(MIN, "45")
    d.key("Tab")
    d.expect_focus(SWITCH)
    d.key("space")
    d.expect_message("Permissions not yet granted, requesting...")
    if "Invalid Minute Value" in d.snacks[mark:]:
        fail("a typed digit was reported as an invalid minute value" + d.state())
    d.wait(lambda: d.subtitle().startswith("Will alert 45 min before sunset. ("),
           "the subtitle to show 45 minutes")
    d.expect_stored("minutes_before", 45)
    d.key("space")
    d.wait(lambda: not d.has(SWITCH, Atspi.StateType.CHECKED), "the switch to go off")

    # Deleted to nothing, then typed negative, the field warns and the last
    # value taken stays in use.
    d.key("shift+Tab")
    d.expect_focus(MIN)
    d.key("End")
    d.key("BackSpace")
    d.expect_text(MIN, "4")
    d.key("BackSpace")
    d.expect_text(MIN, "")
    d.expect_message("Invalid Minute Value")
    d.type("-5")
    d.expect_text(MIN, "-5")
    d.key("Tab")
    d.expect_focus(SWITCH)
    d.key("space")
    d.wait(lambda: d.subtitle().startswith("Will alert 4 min before sunset. ("),
           "the subtitle to show the 4 minutes last taken")
    d.expect_stored("minutes_before", 4)
    d.key("space")
    d.wait(lambda: not d.has(SWITCH, Atspi.StateType.CHECKED), "the switch to go off")


def message_showing(d):
    return any(n.get_role_name() == "notification"
               and n.get_state_set().contains(Atspi.StateType.SHOWING) for n in nodes(d.app))


def heard_once(d):
    """Messages that slide in from hidden and messages that take another's
    place are each told once; an edit that repeats the message on show adds
    nothing."""
    d.click_into(SUN)
    d.type("23:59")
    d.expect_text(SUN, "23:59")
    d.key("Tab", "Tab")
    d.expect_focus(MIN)
    d.key("ctrl+a")
    d.type("-")
    d.expect_message("Invalid Minute Value")
    d.key("BackSpace")
    d.expect_text(MIN, "")
    # Switched on: the messages of the arming come behind the warning.
    d.key("Tab")
    d.expect_focus(SWITCH)
    d.key("space")
    d.expect_message("Permissions not yet granted, requesting...")
    d.wait(lambda: any(m.startswith("Alarm set for ") for m in d.snacks),
           "the alarm's confirmation")
    d.wait(lambda: not message_showing(d), "the messages to end", 30)
    # Switched off: one message slides in from hidden.
    d.key("space")
    d.expect_message("Alarm cancelled.")
    d.wait(lambda: not message_showing(d), "the message to end", 30)
    heard = [e for e in d.shown_events if e[0] == "notification"]
    if len(heard) != len(d.snacks) or d.snacks.count("Invalid Minute Value") != 1:
        fail("shown %r, heard %r" % (d.snacks, heard))


def alert_showing(d, start):
    return [n.get_name() for n in nodes(d.app) if n.get_role_name() == "alert"
            and n.get_name().startswith(start)
            and n.get_state_set().contains(Atspi.StateType.SHOWING)]


def failed_save(d):
    """A failed save stays on screen, heard once as an alert, while saves
    fail; the first save that goes through takes it away."""
    told = "Error saving preferences to disk: "
    d.expect_focus(LAT)
    d.type("5")
    d.wait(lambda: alert_showing(d, told), "the failed save shown as an alert")
    # Longer than any passing message shows, and through more failed saves.
    until = time.monotonic() + 6
    for digit in "2222":
        d.type(digit)
    while time.monotonic() < until:
        if not alert_showing(d, told):
            fail("the failed save went from the window while saves still fail" + d.state())
        d.wait(lambda: True, "a look")
    # The data home mended, the next edit is saved and the alert goes.
    blocked = os.path.dirname(os.path.dirname(d.settings_dir))
    os.remove(blocked)
    os.makedirs(d.settings_dir)
    d.type("3")
    d.expect_stored("lat", 522223.0)
    d.wait(lambda: not alert_showing(d, told), "the failed save to leave the window")
    alerts = [e for e in d.shown_events if e[0] == "alert"]
    if len(alerts) != 1:
        fail("the failed save was told %d times: %r" % (len(alerts), alerts))


def next_minute(margin=0):
    """The first whole minute at least margin seconds from now (the next one
    with none), as HH:MM."""
    if margin == 0:
        return time.strftime("%H:%M", time.localtime(time.time() + 60))
    return time.strftime("%H:%M", time.localtime((int(time.time() + margin) // 60 + 1) * 60))


def urgent(window):
    return "urgency" in xprop("-id", window, "WM_HINTS").lower()


def active_window():
    try:
        return int(xdotool("getactivewindow").strip())
    except subprocess.CalledProcessError:
        return None


def go_elsewhere(d, window):
    """The person clicks into another program's window, in the screen's
    corner away from the fields and the banners; returns that program."""
    width, height = map(int, xdotool("getdisplaygeometry").split())
    other = subprocess.Popen(["xmessage", "-name", "gloamer-test-elsewhere", "-geometry",
                              "220x80+%d+%d" % (width - 240, height - 100), "elsewhere"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # An Xt program names no process on its window: it is found by its name.
    found = d.wait(lambda: xdotool_search("gloamer-test-elsewhere"), "the other program's window",
                   30)
    d.wait(lambda: xdotool_geometry(found), "the other window mapped", 30)
    x, y, w, h = xdotool_geometry(found)
    d.click_at(x + w // 2, y + h // 4)
    d.wait(lambda: active_window() not in (None, int(window)),
           "the other window to take the focus from the app's")
    return other


def xdotool_search(instance):
    try:
        ids = xdotool("search", "--onlyvisible", "--classname", instance).split()
    except subprocess.CalledProcessError:
        return None
    return ids[0] if ids else None


def xdotool_geometry(window_id):
    """(x, y, width, height) of a window, from xwininfo's absolute corner."""
    try:
        info = subprocess.run(["xwininfo", "-id", window_id], check=True, capture_output=True,
                              text=True).stdout
    except subprocess.CalledProcessError:
        return None
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    try:
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))
    except (KeyError, ValueError):
        return None


def lost_alert(d, window):
    """The alarm fires, the desktop has no notification server: the window
    shows the alert until Escape, and the next until a click on Dismiss. The
    second comes while the person is at another window: the urgency hint asks
    for them until they click back into the app's."""
    sunset = next_minute()
    d.click_into(SUN)
    d.type(sunset)
    d.key("Tab", "Tab")
    d.expect_focus(MIN)
    d.key("ctrl+a")
    d.type("0")
    d.key("Tab")
    d.expect_focus(SWITCH)
    d.key("space")
    d.expect_message("Alarm set for %s (app must stay open)" % sunset)
    other = None
    for dismiss in ("Escape", "click"):
        told = "Sunset in 0 min: The sun sets at %s. Time to get ready!" % sunset
        if dismiss == "click":
            other = go_elsewhere(d, window)
        d.wait(lambda: alert_showing(d, told), "the window's alert %r" % told, 100)
        if other is not None:
            d.wait(lambda: urgent(window), "the urgency hint while the person is elsewhere")
            d.click_into(LAT)
            d.wait(lambda: active_window() == int(window), "the app's window active again")
            d.wait(lambda: not urgent(window), "the urgency hint to go as the person comes back")
            other.terminate()
            other.wait()
        # Longer than any passing message shows, it stays.
        until = time.monotonic() + 5
        while time.monotonic() < until:
            if not alert_showing(d, told):
                fail("the window's alert went by itself" + d.state())
            d.wait(lambda: True, "a look")
        if urgent(window):
            fail("the urgency hint is set while the person is at the window")
        heard = [e for e in d.shown_events if e[0] == "alert"]
        if len(heard) != 1:
            fail("the alert was told %d times: %r" % (len(heard), heard))
        if dismiss == "Escape":
            d.key("Escape")
        else:
            d.click("Dismiss")
        d.wait(lambda: not alert_showing(d, "Sunset in "), "the alert to go by " + dismiss)
        if dismiss == "Escape":
            # The switch stays on: a new sunset arms the next alert.
            d.shown_events.clear()
            # Time to go to another window before it comes.
            sunset = next_minute(margin=20)
            d.click_into(SUN)
            d.key("ctrl+a")
            d.type(sunset)
            d.expect_text(SUN, sunset)


def reach(d):
    """On a screen smaller than the content the window fits the screen, Tab
    brings every control into view in turn, and the last takes a click. The
    wheel scrolls the column; a field scrolled under the app bar takes no
    click there."""
    width, height = map(int, xdotool("getdisplaygeometry").split())
    frame = Atspi.Component.get_extents(d.app.get_child_at_index(0), Atspi.CoordType.SCREEN)
    if (frame.x + frame.width) * d.scale > width or (frame.y + frame.height) * d.scale > height:
        fail("the window (%d,%d %dx%d at scale %d) runs past the %dx%d screen" % (
            frame.x, frame.y, frame.width, frame.height, d.scale, width, height))
    pane = next(n for n in nodes(d.app) if n.get_role_name() == "scroll pane")

    def in_view(name):
        e, p = d.extents(name), Atspi.Component.get_extents(pane, Atspi.CoordType.SCREEN)
        return (e.width > 0 and e.y >= p.y and e.y + e.height <= p.y + p.height
                and (e.y + e.height) * d.scale <= height and (e.x + e.width) * d.scale <= width)

    def box(e):
        return "%d,%d %dx%d" % (e.x, e.y, e.width, e.height)

    def expect_in_view(name):
        d.wait(lambda: in_view(name), "%s in view (at %s, the column at %s)" % (
            name, box(d.extents(name)),
            box(Atspi.Component.get_extents(pane, Atspi.CoordType.SCREEN))))

    d.expect_focus(LAT)
    expect_in_view(LAT)
    for name in ORDER[1:]:
        d.key("Tab")
        d.expect_focus(name)
        expect_in_view(name)
    d.click(SWITCH)
    d.wait(lambda: d.has(SWITCH, Atspi.StateType.CHECKED), "the switch to go on by a click")
    for name in reversed(ORDER[:-1]):
        d.key("shift+Tab")
        d.expect_focus(name)
        expect_in_view(name)

    # The wheel, over the column, scrolls until Latitude lies half under the
    # column's top edge (a step is shorter than the field).
    d.key("Tab")
    d.expect_focus(LNG)
    p = Atspi.Component.get_extents(pane, Atspi.CoordType.SCREEN)
    xdotool("mousemove", "--sync", str(int((p.x + p.width // 2) * d.scale)),
            str(int((p.y + p.height // 2) * d.scale)))

    def settled_extents(name):
        last = None
        while True:
            e = d.extents(name)
            if last is not None and (e.x, e.y) == (last.x, last.y):
                return e
            last = e
            d.wait(lambda: True, "a look")
            time.sleep(0.15)

    for _ in range(30):
        e = settled_extents(LAT)
        if e.y + 4 < p.y < e.y + e.height - 4:
            break
        before = e.y
        xdotool("click", "5" if e.y >= p.y else "4")
        d.wait(lambda: d.extents(LAT).y != before, "the wheel to scroll the column")
    else:
        fail("the wheel never left Latitude under the column's edge (at %d, the column at %d)"
             % (e.y, p.y))
    # Pressed on the app bar just above the column, over the part of Latitude
    # scrolled out of view, the press reaches no field: the next key still
    # goes to Longitude.
    lat = d.text(LAT)
    d.click_at(int((e.x + e.width // 2) * d.scale), int((p.y - 3) * d.scale))
    d.type("7")
    d.expect_text(LNG, "7")
    if d.text(LAT) != lat or d.focused() != LNG:
        fail("a click above the column reached Latitude scrolled under it" + d.state())


def closing(keys):
    """Typing right after start lands in Latitude, which holds the keyboard;
    then keys close the window, and with it the app."""

    def scenario(d):
        d.expect_focus(LAT)
        d.type("52.5")
        d.expect_text(LAT, "52.5")
        d.expect_stored("lat", 52.5)
        d.key(keys)
    return scenario


def pixel(x, y):
    out = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                          "txt:-"],
                         check=True, capture_output=True, text=True).stdout
    # "0,0: (252,234,229)  #FCEAE5  srgb(...)"
    for word in out.split():
        if word.startswith("#") and len(word) >= 7:
            return word[1:7].upper()
    return ""


def column(x, y, n):
    # n pixels down from x,y, in one grab.
    out = subprocess.run(["import", "-window", "root", "-crop", "1x%d+%d+%d" % (n, x, y), "-depth",
                          "8", "txt:-"],
                         check=True, capture_output=True, text=True).stdout
    return [w[1:7].upper() for w in out.split() if w.startswith("#") and len(w) >= 7]


def near(shown, wanted):
    # Blending rounds either way: one step per channel either side.
    if len(shown) != 6:
        return False
    return all(abs(int(shown[i:i + 2], 16) - int(wanted[i:i + 2], 16)) <= 1 for i in (0, 2, 4))


def xprop(*args):
    return subprocess.run(["xprop", *args], check=True, capture_output=True, text=True).stdout


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout


def fail(message):
    sys.exit(message)


def main():
    scenario, pid, settings_dir, scale = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    window = window_of(pid)
    if window is None:
        fail("the app's window did not show")
    d = Driver(pid, settings_dir, scale)
    # The window manager gives the window the keyboard, as a click on it would.
    xdotool("windowactivate", "--sync", window)
    d.wait(lambda: xdotool("getactivewindow").strip() == window, "the window to be active")
    d.wait(lambda: d.has(LAT, Atspi.StateType.SHOWING), "the fields to show")
    {"pointer": pointer, "keyboard": keyboard, "ctrl+w": closing("ctrl+w"),
     "ctrl+q": closing("ctrl+q"), "heard-once": heard_once, "failed-save": failed_save,
     "reach": reach, "lost-alert": lambda d: lost_alert(d, window)}[scenario](d)


if __name__ == "__main__":
    main()
