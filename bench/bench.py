"""Gloamer's benchmarks, run by bench/run inside the private test environment.

Every figure is measured side by side with its reference in one run, in
alternating order (A B A B ...), so that the machine's drift cancels out.
Figures come from public tools and /proc only: bench/first_frame (X DAMAGE),
/proc/PID/smaps_rollup, /proc/PID/task/*/status and /proc/PID/stat.
"""

import argparse
import datetime
import json
import os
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


def summary(values):
    return {
        "median": statistics.median(values),
        "p10": quantile(values, 0.10),
        "p90": quantile(values, 0.90),
        "p99": quantile(values, 0.99),
        "max": max(values),
        "n": len(values),
    }


class Programs:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.first_frame = os.path.join(self.build, "bench", "first_frame")
        self.gloamer = [os.path.join(self.build, "gloamer")]
        self.reference = [os.path.join(self.build, "bench", "reference")]
        clocks = shutil.which("gnome-clocks")
        self.clocks = [clocks] if clocks else None


def fresh_data_home():
    """Each start gets its own empty data home, so no run sees another's settings."""
    path = tempfile.mkdtemp(prefix="bench-data-", dir=os.environ.get("GLOAMER_TEST_ROOT"))
    return path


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
    rss = pss = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Rss:"):
                rss = int(line.split()[1])
            elif line.startswith("Pss:"):
                pss = int(line.split()[1])
    return rss, pss


def wakeups(pid):
    """Context switches of every thread, and CPU time in clock ticks."""
    switches = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except FileNotFoundError:
            pass
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu_ticks = int(fields[11]) + int(fields[12])
    return switches, cpu_ticks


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
    gl, ref, ratios = [], [], []
    first_frame(programs, programs.gloamer)  # warm the page cache for both
    first_frame(programs, programs.reference)
    for _ in range(pairs):
        r = first_frame(programs, programs.reference)
        g = first_frame(programs, programs.gloamer)
        ref.append(r)
        gl.append(g)
        ratios.append(g / r)
    return gl, ref, ratios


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
    # Past GTK's cursor-blink timeout (10 s), after which a focused entry rests.
    time.sleep(12)
    s0, c0 = wakeups(pid)
    time.sleep(seconds)
    s1, c1 = wakeups(pid)
    stop(pid)
    ticks = os.sysconf("SC_CLK_TCK")
    return s1 - s0, (c1 - c0) * 1000.0 / ticks


def fmt(value, unit=""):
    return f"{value:.1f}{unit}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--quick", action="store_true", help="fewer runs, for a smoke check")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "benchmarks.md"))
    args = parser.parse_args()
    programs = Programs(args.build)
    pairs = 5 if args.quick else 20
    mem_runs = 2 if args.quick else 5
    idle_s = 10 if args.quick else 60

    rows = []
    notes = []

    g, r, ratios = bench_first_frame(programs, pairs)
    ratio = statistics.median(ratios)
    rows.append(("Exec to first frame", "ms", summary(g), summary(r), ratio, "≤ 1.25 ×",
                 ratio <= 1.25))

    mem = bench_memory(programs, mem_runs, 5)
    for index, label in ((0, "RSS after 5 s idle"), (1, "PSS after 5 s idle")):
        gv = [m[index] / 1024 for m in mem["gloamer"]]
        rv = [m[index] / 1024 for m in mem["reference"]]
        ratio = statistics.median(gv) / statistics.median(rv)
        rows.append((label, "MiB", summary(gv), summary(rv), ratio, "≤ 1.3 ×", ratio <= 1.3))

    sw_ref, cpu_ref = bench_idle(programs, programs.reference, idle_s)
    sw_gl, cpu_gl = bench_idle(programs, programs.gloamer, idle_s, armed_settings_env())
    rows.append((f"Idle wake-ups over {idle_s} s (alarm armed 3 h ahead)", "switches",
                 summary([sw_gl]), summary([sw_ref]), None, "0, like the reference",
                 sw_gl <= max(sw_ref, 0)))
    rows.append((f"Idle CPU time over {idle_s} s", "ms", summary([cpu_gl]), summary([cpu_ref]),
                 None, "0, like the reference", cpu_gl <= max(cpu_ref, 0)))

    for extra in EXTRA_FIGURES:
        rows.extend(extra(programs, args.quick, notes))

    clocks_rows = []
    if programs.clocks:
        cf = [first_frame(programs, programs.clocks) for _ in range(max(3, pairs // 4))]
        pid = start_kept(programs, programs.clocks)
        time.sleep(5)
        rss, pss = memory_kb(pid)
        stop(pid)
        sw, cpu = bench_idle(programs, programs.clocks, idle_s)
        clocks_rows = [("Exec to first frame", summary(cf)["median"], "ms"),
                       ("RSS after 5 s idle", rss / 1024, "MiB"),
                       ("PSS after 5 s idle", pss / 1024, "MiB"),
                       (f"Idle wake-ups over {idle_s} s", sw, "switches"),
                       (f"Idle CPU time over {idle_s} s", cpu, "ms")]

    write_report(args.out, rows, clocks_rows, notes, args.quick)
    print(open(args.out).read())


def write_report(path, rows, clocks_rows, notes, quick):
    lines = ["# Gloamer benchmarks", "",
             f"Measured {datetime.date.today().isoformat()} on a machine with "
             f"{os.cpu_count()} cores, by `bench/run`{' --quick' if quick else ''}, under Xvfb "
             "with private buses. Reference: `bench/reference/reference.c`, the least GTK 3 "
             "program with one 1280 × 720 window, a header bar and one entry, run alternately "
             "with Gloamer in the same run.", "",
             "| Figure | Unit | Gloamer median (p10–p90) | Reference median (p10–p90) | Ratio | "
             "Target | Met |",
             "|---|---|---|---|---|---|---|"]
    for name, unit, g, r, ratio, target, met in rows:
        gtxt = f"{g['median']:.2f} ({g['p10']:.2f}–{g['p90']:.2f})" if g else "—"
        if g and "p99_shown" in g:
            gtxt += f", p99 {g['p99']:.3f}, max {g['max']:.3f}"
        rtxt = f"{r['median']:.2f} ({r['p10']:.2f}–{r['p90']:.2f})" if r else "—"
        lines.append(f"| {name} | {unit} | {gtxt} | {rtxt} | "
                     f"{'—' if ratio is None else f'{ratio:.2f} ×'} | {target} | "
                     f"{'yes' if met else 'no'} |")
    if clocks_rows:
        lines += ["", "## A peer: GNOME Clocks", "",
                  "Measured the same way (its first frame is the first damage of its window "
                  "after it is mapped).", "", "| Figure | Value |", "|---|---|"]
        lines += [f"| {n} | {v:.2f} {u} |" for n, v, u in clocks_rows]
    if notes:
        lines += ["", "## Notes", ""] + [f"- {n}" for n in notes]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# Further figures register here: each is f(programs, quick, notes) -> rows.
EXTRA_FIGURES = []

if __name__ == "__main__":
    sys.exit(main())
