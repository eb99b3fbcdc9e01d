"""Gloamer's benchmarks, run by bench/run inside the private test environment.

Every figure is measured side by side with its reference in one run, in
alternating order (A B A B ...), so that the machine's drift cancels out.
Figures come from public tools and /proc only: bench/first_frame (X DAMAGE),
/proc/PID/smaps_rollup, /proc/PID/task/*/status and schedstat, curl, and the
bench programs that drive the app core in a window (bench/*_bench.cc).
"""

import argparse
import datetime
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def quantile(values, q):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    pos = (len(ordered) - 1) * q
    lo, hi = int(pos), min(int(pos) + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (pos - lo)


def summary(values, tail=False):
    """Median and spread; tail=True also shows p99 and the maximum."""
    return {
        "median": statistics.median(values),
        "p10": quantile(values, 0.10),
        "p90": quantile(values, 0.90),
        "p99": quantile(values, 0.99),
        "max": max(values),
        "n": len(values),
        "tail": tail,
    }


def pair_ratio(values, references):
    return statistics.median([v / r for v, r in zip(values, references)])


def pair_ratio_interval(values, references, rounds=2000):
    """The 5th and 95th percentiles of the median per-pair ratio over pairs
    drawn again with replacement: how far another run of as many pairs could
    land. Seeded, so that the same figures give the same interval."""
    ratios = [v / r for v, r in zip(values, references)]
    draw = random.Random(0)
    medians = sorted(statistics.median(draw.choices(ratios, k=len(ratios)))
                     for _ in range(rounds))
    return medians[rounds * 5 // 100], medians[rounds * 95 // 100]


class Row:
    def __init__(self, name, unit, gloamer, reference=None, ratio=None, target="—", met=None,
                 interval=None):
        self.name, self.unit, self.gloamer, self.reference = name, unit, gloamer, reference
        self.ratio, self.target, self.met, self.interval = ratio, target, met, interval


class Programs:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.first_frame = os.path.join(self.build, "bench", "first_frame")
        self.gloamer = [os.path.join(self.build, "gloamer")]
        self.reference = [os.path.join(self.build, "bench", "reference")]
        clocks = shutil.which("gnome-clocks")
        self.clocks = [clocks] if clocks else None

    def bench(self, name):
        return os.path.join(self.build, "bench", name)


def fresh_data_home():
    """Each start gets its own empty data home, so no run sees another's settings."""
    return tempfile.mkdtemp(prefix="bench-data-", dir=os.environ.get("GLOAMER_TEST_ROOT"))


def announce_window_manager(name):
    """Makes the screen name its window manager, as an EWMH one does, without
    running one. The launcher draws its header bar only under GNOME Shell (or
    on Wayland), and the reference always draws one: under this name both
    draw the same title bar. The name holds while the connection is open."""
    from Xlib import X, Xatom, display

    dpy = display.Display()
    root = dpy.screen().root
    check = root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent, X.InputOnly)
    supporting = dpy.intern_atom("_NET_SUPPORTING_WM_CHECK")
    check.change_property(supporting, Xatom.WINDOW, 32, [check.id])
    check.change_property(dpy.intern_atom("_NET_WM_NAME"), dpy.intern_atom("UTF8_STRING"), 8,
                          name.encode())
    root.change_property(supporting, Xatom.WINDOW, 32, [check.id])
    dpy.sync()
    return dpy


def first_frame(programs, command, keep=None, env_extra=None):
    env = dict(os.environ)
    env["XDG_DATA_HOME"] = fresh_data_home()
    env.update(env_extra or {})
    args = [programs.first_frame]
    if keep:
        args += ["--keep", keep]
    out = subprocess.run(args + ["--"] + command, env=env, check=True, capture_output=True,
                         text=True, timeout=120)
    return float(out.stdout.strip())


def memory_kb(pid):
    """RSS, PSS and USS (the pages no other process maps) in KiB. PSS swings
    with what else shares the libraries; USS does not."""
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[1].isdigit():
                fields[parts[0].rstrip(":")] = int(parts[1])
    uss = fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)
    return fields.get("Rss", 0), fields.get("Pss", 0), uss


def thread_counters(pid):
    """Per thread: context switches, and nanoseconds on a CPU."""
    counters = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            switches = 0
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                cpu_ns = int(f.read().split()[0])
            counters[task] = (switches, cpu_ns)
        except (FileNotFoundError, ProcessLookupError):
            pass
    return counters


def wakeups_between(before, after):
    """Switches and CPU milliseconds between two samples. A thread that ended
    in between ran at least once more, to end: it counts as one switch (its
    last counts are gone with it)."""
    switches = sum(s - before.get(t, (0, 0))[0] for t, (s, _) in after.items())
    cpu_ns = sum(c - before.get(t, (0, 0))[1] for t, (_, c) in after.items())
    ended = len(set(before) - set(after))
    return switches + ended, cpu_ns / 1e6


def start_kept(programs, command, env_extra=None):
    pidfile = tempfile.mktemp(prefix="bench-pid-")
    first_frame(programs, command, keep=pidfile, env_extra=env_extra)
    with open(pidfile) as f:
        pid = int(f.read())
    os.unlink(pidfile)
    return pid


def stop(pid):
    try:
        os.kill(pid, 15)
        for _ in range(100):
            os.kill(pid, 0)
            time.sleep(0.05)
    except ProcessLookupError:
        pass
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass


def armed_settings_env():
    """A data home whose settings have the alarm on, three hours ahead."""
    home = fresh_data_home()
    directory = os.path.join(home, "org.gloamer.gloamer")
    os.makedirs(directory)
    at = (datetime.datetime.now() + datetime.timedelta(hours=3)).strftime("%H:%M")
    with open(os.path.join(directory, "settings.json"), "w") as f:
        f.write(json.dumps({"gloamer.sunset_time": at, "gloamer.alarm_enabled": True,
                            "gloamer.minutes_before": 30}, separators=(",", ":")))
    return {"XDG_DATA_HOME": home}


def bench_first_frame(programs, pairs):
    gl, ref = [], []
    first_frame(programs, programs.gloamer)  # warm the page cache for both
    first_frame(programs, programs.reference)
    for _ in range(pairs):
        ref.append(first_frame(programs, programs.reference))
        gl.append(first_frame(programs, programs.gloamer))
    return gl, ref


def bench_memory(programs, runs, settle):
    rows = {"gloamer": [], "reference": []}
    for _ in range(runs):
        for name, command in (("reference", programs.reference), ("gloamer", programs.gloamer)):
            pid = start_kept(programs, command)
            time.sleep(settle)
            rows[name].append(memory_kb(pid))
            stop(pid)
    return rows


def bench_idle(programs, command, seconds, env_extra=None):
    pid = start_kept(programs, command, env_extra=env_extra)
    # Past GTK's cursor-blink timeout (10 s), after which a focused entry
    # rests, and GLib's idle-thread timeout (15 s), after which the worker
    # threads of start-up end: both are start-up residue, not idle cost.
    time.sleep(20)
    before = thread_counters(pid)
    time.sleep(seconds)
    after = thread_counters(pid)
    stop(pid)
    return wakeups_between(before, after)


def run_bench_program(programs, name, args):
    env = dict(os.environ)
    env["XDG_DATA_HOME"] = fresh_data_home()
    out = subprocess.run([programs.bench(name)] + args, env=env, check=True, capture_output=True,
                         text=True, timeout=1800)
    return json.loads(out.stdout.strip().splitlines()[-1])


def lookup_rows(programs, quick, notes):
    series = run_bench_program(programs, "lookup_bench", ["--runs", "8" if quick else "40"])
    g, c = series["gloamer_ms"], series["curl_ms"]
    ratio = pair_ratio(g, c)
    notes.append("Sunset lookup: an HTTPS server on 127.0.0.1 in a process of its own; Gloamer "
                 "from the click on the fetch button to \"Sunset: \" in the snack bar (a fresh "
                 "window each time, and the save of all settings that comes before the snack), "
                 "against `curl --cacert` fetching the same reply from the same server, "
                 "process start and TLS handshake included, alternately.")
    return [Row("Sunset lookup on loopback, press to \"Sunset: \" (reference: curl)", "ms",
                summary(g), summary(c), ratio, "≤ 1.5 ×", ratio <= 1.5)]


def alarm_rows(programs, quick, notes):
    count = "50" if quick else "200"
    idle = run_bench_program(programs, "alarm_bench", ["--count", count])["lateness_ms"]
    busy = run_bench_program(programs, "alarm_bench", ["--count", count, "--busy"])["lateness_ms"]
    p99 = quantile(idle, 0.99)
    notes.append(f"Alarm lateness: {count} one-shot alarms 20–30 ms ahead through the app's "
                 "wall-clock timer (timerfd, CLOCK_REALTIME, absolute), in a process with the "
                 "app's window open; lateness is the real-time clock read in the callback minus "
                 f"the armed instant. \"Every core busy\": {os.cpu_count()} busy loops at the "
                 "same priority for the whole measurement.")
    return [Row("Alarm lateness, idle machine", "ms", summary(idle, tail=True), None, None,
                "p99 ≤ 1 ms", p99 <= 1.0),
            Row("Alarm lateness, every core busy", "ms", summary(busy, tail=True), None, None,
                "reported", None)]


def keystroke_rows(programs, quick, notes):
    series = run_bench_program(programs, "keystroke_bench", ["--runs", "30" if quick else "300"])
    writes = int(series["writes"][0])
    made = "the settings-file write it makes has" if writes == 1 else \
        f"the last of the {writes} settings-file writes it makes has"
    notes.append(f"Keystroke: one key press in the Latitude field of the app's window, until "
                 f"{made} replaced the file (seen through inotify), on the build machine's "
                 "disk; the cursor does not blink during the measurement.")
    return [Row("Settings-file replacements per keystroke", "files", summary([writes]), None,
                None, "reported", None),
            Row("One keystroke in Latitude: UI-thread CPU time", "ms",
                summary(series["cpu_ms"], tail=True), None, None, "reported", None),
            Row("One keystroke in Latitude: wall time until saved", "ms",
                summary(series["wall_ms"], tail=True), None, None, "p99 ≤ 2.5 ms",
                quantile(series["wall_ms"], 0.99) <= 2.5)]


def quiet_config_home():
    """A configuration home whose GTK settings stop the cursor blinking, so
    that no redraw of its own falls into a keystroke's CPU time."""
    home = tempfile.mkdtemp(prefix="bench-config-", dir=os.environ.get("GLOAMER_TEST_ROOT"))
    os.makedirs(os.path.join(home, "gtk-3.0"))
    with open(os.path.join(home, "gtk-3.0", "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-cursor-blink=false\n")
    return home


def filled_settings_env():
    """A data home whose settings fill every field."""
    home = fresh_data_home()
    directory = os.path.join(home, "org.gloamer.gloamer")
    os.makedirs(directory)
    with open(os.path.join(directory, "settings.json"), "w") as f:
        f.write(json.dumps({"gloamer.lat": 48.1, "gloamer.lng": 2.35,
                            "gloamer.sunset_time": "21:33", "gloamer.alarm_enabled": False,
                            "gloamer.minutes_before": 30}, separators=(",", ":")))
    return {"XDG_DATA_HOME": home}


def process_cpu_ms(pid):
    return sum(c for _, c in thread_counters(pid).values()) / 1e6


def settled_cpu_ms(pid):
    """The process's CPU time once it has stopped moving for half a second."""
    last = process_cpu_ms(pid)
    while True:
        time.sleep(0.5)
        now = process_cpu_ms(pid)
        if now == last:
            return now
        last = now


def keystrokes_cpu_ms(programs, command, field_xy, keys, env_extra):
    """CPU time of every thread of a program over `keys` key presses into the
    field at field_xy (window coordinates), typed through the X server."""
    env = dict(env_extra)
    env["XDG_CONFIG_HOME"] = quiet_config_home()
    pid = start_kept(programs, command, env_extra=env)
    try:
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                 str(pid)], check=True, capture_output=True, text=True,
                                timeout=30).stdout.split()[0]
        subprocess.run(["xdotool", "mousemove", "--window", window, str(field_xy[0]),
                        str(field_xy[1]), "click", "1"], check=True, timeout=30)
        before = settled_cpu_ms(pid)
        subprocess.run(["xdotool", "type", "--delay", "40", "5" * keys], check=True,
                       timeout=120)
        return settled_cpu_ms(pid) - before
    finally:
        stop(pid)


def keystroke_cpu_rows(programs, quick, notes):
    keys = 60
    runs = 2 if quick else 5
    gl, ref = [], []
    for _ in range(runs):
        ref.append(keystrokes_cpu_ms(programs, programs.reference, (640, 360), keys, {}))
        gl.append(keystrokes_cpu_ms(programs, programs.gloamer, (300, 145), keys,
                                    filled_settings_env()))
    ratio = pair_ratio(gl, ref)
    notes.append(f"Keystroke CPU: {keys} key presses typed through the X server (xdotool, 40 ms "
                 "apart) into the Latitude field of the built program with every field filled, "
                 "and into the reference's entry; the CPU time of every thread of the process "
                 "(schedstat) from before the first key until it has rested for 0.5 s after the "
                 f"last, cursor blinking off, {runs} pairs alternately, each program alone; the "
                 "ratio is the median of the per-pair ratios.")
    return [Row(f"{keys} keystrokes in Latitude, every field filled: CPU time of every thread "
                "(reference: its entry)", "ms", summary(gl), summary(ref), ratio, "≤ 1.5 ×",
                ratio <= 1.5)]


def lookup_memory_rows(programs, quick, notes):
    before, after = [], []
    for _ in range(2 if quick else 5):
        series = run_bench_program(programs, "lookup_memory_bench", ["--lookups", "6"])
        before += series["uss_before_mib"]
        after += series["uss_after_mib"]
    grown = [a - b for a, b in zip(after, before)]
    notes.append("Memory after lookups: the app in a window of a bench program that has not "
                 "loaded the HTTP library before (bench/lookup_memory_bench.cc), USS 5 s after "
                 "start and 5 s after six lookups from a loopback HTTPS server, each a process of "
                 "its own; the lookups verify the server against the system's trust store as "
                 "the program does (in a mount namespace of the bench's own, the store's file "
                 "holds the store and the test server's authority, so the whole store is "
                 "parsed). Needs root, for the namespace.")
    return [Row("USS before the first lookup", "MiB", summary(before), None, None, "reported",
                None),
            Row("USS 5 s after six lookups", "MiB", summary(after), None, None, "reported", None),
            Row("USS kept by six lookups", "MiB", summary(grown), None, None, "≤ 1.5 MiB",
                statistics.median(grown) <= 1.5)]


# Notes on the figures that bench/instructions takes: this program writes
# the list they stand in, and the tables they serve are kept from the report.
WHICH_COMMAND = ("Which command gives which figure: every row of the table above (the "
                 "milliseconds, the RSS, PSS and USS, the wake-ups) comes from `bench/run`; the "
                 "\"Main thread to first frame\" and \"Every thread\" columns of the start-up "
                 "tables below are what `bench/instructions` counts (the rounds before it counted "
                 "the same span with the processor's counter, outside the tree).")
INSTRUCTIONS = ("Instructions (`bench/instructions`): the user-space instructions from exec to "
                "the end of the first frame's painting, of the main thread alone and of every "
                "thread together; a GTK module (bench/exit_at_first_frame.c) ends each program "
                "at the first after-paint of its first window's frame clock. Where the host has "
                "a processor counter they are counted by it (perf_event_open, opened on the "
                "program before its exec and started by the exec; median of 5 runs), elsewhere "
                "by callgrind (valgrind; median of 3 runs, which spread by 0.1–0.2 M); the "
                "command prints which one counted. Callgrind runs the program on a processor of "
                "its own, for which the C library may pick other string and memory routines than "
                "for the real one, and hosts differ in libraries and fonts: figures from "
                "different hosts or different counters are not comparable with each other. "
                "Compare a change on one host with one counter, best in one run (`--program` "
                "counts several builds side by side).")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--quick", action="store_true", help="fewer runs, for a smoke check")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "benchmarks.md"))
    args = parser.parse_args()
    programs = Programs(args.build)
    # Per-pair ratios of first frames spread by a tenth or more: two runs of
    # one build with 30 pairs gave 1.08 and 1.11.
    pairs = 5 if args.quick else 100
    mem_runs = 2 if args.quick else 9
    idle_s = 10 if args.quick else 60
    wm = announce_window_manager("GNOME Shell")

    rows = []
    notes = [WHICH_COMMAND,
             "The screen names its window manager \"GNOME Shell\" (an EWMH check window; no "
             "window manager runs), so that Gloamer draws the header bar it draws on GNOME, as "
             "the reference does; `bench/instructions` names it the same way.",
             INSTRUCTIONS]

    g, r = bench_first_frame(programs, pairs)
    ratio = pair_ratio(g, r)
    rows.append(Row("Exec to first frame", "ms", summary(g), summary(r), ratio, "≤ 1.10 ×",
                    ratio <= 1.10, pair_ratio_interval(g, r)))
    notes.append("First frame: from the fork to the latest drawing before the window first "
                 "holds more than one colour, in the X server's time (bench/first_frame.c), "
                 f"{pairs} pairs; the ratio is the median of the per-pair ratios, and in "
                 "brackets the 90 % interval of that median over the pairs drawn again with "
                 "replacement.")

    mem = bench_memory(programs, mem_runs, 5)
    for index, label, target in ((0, "RSS after 5 s idle", 1.10), (1, "PSS after 5 s idle", None),
                                 (2, "USS after 5 s idle", 1.15)):
        gv = [m[index] / 1024 for m in mem["gloamer"]]
        rv = [m[index] / 1024 for m in mem["reference"]]
        ratio = pair_ratio(gv, rv)
        if target is None:
            rows.append(Row(label, "MiB", summary(gv), summary(rv), ratio, "reported", None))
        else:
            rows.append(Row(label, "MiB", summary(gv), summary(rv), ratio, f"≤ {target:.2f} ×",
                            ratio <= target))
    uss_over = [(g[2] - r[2]) / 1024 for g, r in zip(mem["gloamer"], mem["reference"])]
    rows.append(Row("USS after 5 s idle, over the reference's", "MiB", summary(uss_over), None,
                    None, "≤ 1.5 MiB", statistics.median(uss_over) <= 1.5))
    notes.append("Memory: RSS, PSS and USS (Private_Clean + Private_Dirty, the pages no other "
                 "process maps) from /proc/PID/smaps_rollup, 5 s after the first frame, Gloamer "
                 "and the reference started alternately; the ratio is the median of the per-pair "
                 "ratios, and the USS over the reference's the median of the per-pair "
                 "differences. PSS swings with what else on the machine shares the libraries; "
                 "USS less, but a library page another process maps too is not counted, so "
                 "its ratio moves with what else runs, where the difference stays.")

    sw_ref, cpu_ref = bench_idle(programs, programs.reference, idle_s)
    sw_gl, cpu_gl = bench_idle(programs, programs.gloamer, idle_s, armed_settings_env())
    rows.append(Row(f"Idle wake-ups over {idle_s} s (alarm armed 3 h ahead)", "switches",
                    summary([sw_gl]), summary([sw_ref]), None, "0, like the reference",
                    sw_gl <= max(sw_ref, 0)))
    rows.append(Row(f"Idle CPU time over {idle_s} s", "ms", summary([cpu_gl]), summary([cpu_ref]),
                    None, "0, like the reference", cpu_gl <= max(cpu_ref, 0)))
    notes.append(f"Idle: context switches and CPU time (schedstat) of every thread over "
                 f"{idle_s} s, after 20 s at rest (past GTK's cursor-blink timeout and GLib's "
                 "idle-thread timeout); a thread that ends in between counts as one switch.")

    for extra in (lookup_rows, lookup_memory_rows, alarm_rows, keystroke_rows,
                  keystroke_cpu_rows):
        try:
            rows.extend(extra(programs, args.quick, notes))
        except subprocess.CalledProcessError as e:
            reason = (e.stderr or "").strip().splitlines()[-1:] or [f"status {e.returncode}"]
            notes.append(f"Not measured ({extra.__name__}): {reason[0]}")

    clocks_rows = []
    if programs.clocks:
        cf = [first_frame(programs, programs.clocks) for _ in range(max(3, pairs // 4))]
        pid = start_kept(programs, programs.clocks)
        time.sleep(5)
        rss, pss, uss = memory_kb(pid)
        stop(pid)
        sw, cpu = bench_idle(programs, programs.clocks, idle_s)
        clocks_rows = [("Exec to first frame", summary(cf)["median"], "ms"),
                       ("RSS after 5 s idle", rss / 1024, "MiB"),
                       ("PSS after 5 s idle", pss / 1024, "MiB"),
                       ("USS after 5 s idle", uss / 1024, "MiB"),
                       (f"Idle wake-ups over {idle_s} s", sw, "switches"),
                       (f"Idle CPU time over {idle_s} s", cpu, "ms")]
    wm.close()

    write_report(args.out, rows, clocks_rows, notes, args.quick)
    print(open(args.out).read())


def spread(s):
    text = f"{s['median']:.2f} ({s['p10']:.2f}–{s['p90']:.2f})"
    if s["tail"]:
        text += f", p99 {s['p99']:.2f}, max {s['max']:.2f}"
    return text


# Written by hand, not measured by this program: carried over from the
# report being replaced.
KEPT_SECTION = "## Start-up work, change by change"


def kept_section(path):
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return []
    start = text.find(KEPT_SECTION)
    if start < 0:
        return []
    end = text.find("\n## ", start + len(KEPT_SECTION))
    return text[start:end if end >= 0 else len(text)].rstrip("\n").split("\n")


def write_report(path, rows, clocks_rows, notes, quick):
    kept = kept_section(path)
    lines = ["# Gloamer benchmarks", "",
             f"Measured {datetime.date.today().isoformat()} on a machine with "
             f"{os.cpu_count()} cores, by `bench/run`{' --quick' if quick else ''}, under Xvfb "
             "with private buses. Reference: `bench/reference/reference.c`, the least GTK 3 "
             "program with one 1280 × 720 window, a header bar and one entry, run alternately "
             "with Gloamer in the same run.", "",
             "| Figure | Unit | Gloamer median (p10–p90) | Reference median (p10–p90) | Ratio | "
             "Target | Met |",
             "|---|---|---|---|---|---|---|"]
    for row in rows:
        ratio = "—" if row.ratio is None else f"{row.ratio:.2f} ×"
        if row.interval:
            ratio += f" ({row.interval[0]:.2f}–{row.interval[1]:.2f})"
        met = "—" if row.met is None else ("yes" if row.met else "no")
        reference = spread(row.reference) if row.reference else "—"
        lines.append(f"| {row.name} | {row.unit} | {spread(row.gloamer)} | {reference} | "
                     f"{ratio} | {row.target} | {met} |")
    if clocks_rows:
        lines += ["", "## A peer: GNOME Clocks", "",
                  "Measured the same way (its first frame is the first drawing that leaves its "
                  "window more than one colour; GTK 4 first maps a black window).", "",
                  "| Figure | Value |", "|---|---|"]
        lines += [f"| {n} | {v:.2f} {u} |" for n, v, u in clocks_rows]
    if notes:
        lines += ["", "## How each figure is taken", ""] + [f"- {n}" for n in notes]
    if kept:
        lines += [""] + kept
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
