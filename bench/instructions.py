"""Counts the user-space instructions that Gloamer and the reference run
from exec to the end of their first frame: the main thread's, on which the
first frame waits, and every thread's together. Run by bench/instructions
inside the private test environment.

Each program runs with bench/exit_at_first_frame.so in GTK_MODULES, which
ends it as soon as its window's first frame is painted. The processor's
counter counts where this machine has one (bench/count_instructions.c);
elsewhere callgrind, which counts the same instructions by running the
program on a processor of its own, in software and far slower. Neither
count repeats exactly: the program's threads, the X server and the buses
interleave differently from run to run, and with them which thread does
some of the work (the toolkit's font set-up) and how often the main loop
turns. So each program runs several times, alternately, and the median
counts.
"""

import argparse
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from bench import ROOT, announce_window_manager

EPILOG = """\
To compare a build of another commit, build it into a folder of its own and
count its program beside this tree's (the reference comes from --build):

  git worktree add ../gloamer-before COMMIT
  meson setup ../gloamer-before/build ../gloamer-before --buildtype=release -Dtests=false
  meson compile -C ../gloamer-before/build
  bench/instructions --program ../gloamer-before/build/gloamer --program build-bench/gloamer
  git worktree remove ../gloamer-before
"""


class Counter:
    def __init__(self, build, scratch):
        self.scratch = scratch
        self.launcher = os.path.join(build, "bench", "count_instructions")
        probe = subprocess.run([self.launcher, "--probe"], capture_output=True, text=True)
        self.perf = probe.returncode == 0
        self.unavailable = probe.stderr.strip()
        if self.perf:
            self.name = "the processor's counter (perf_event_open)"
            return
        if shutil.which("valgrind") is None:
            sys.exit(f"instructions: neither counter works here: {self.unavailable}; "
                     "and valgrind is missing (scripts/install-deps bench)")
        version = subprocess.run(["valgrind", "--version"], capture_output=True, text=True)
        self.name = f"callgrind ({version.stdout.strip()})"

    def count(self, command, env):
        """The main thread's and every thread's instructions of one run."""
        if self.perf:
            out = run_checked([self.launcher, "--"] + command, env)
            counts = json.loads(out.stdout.strip().splitlines()[-1])
            return counts["main"], counts["all"]
        out_dir = os.path.join(self.scratch, "callgrind")
        shutil.rmtree(out_dir, ignore_errors=True)
        os.mkdir(out_dir)
        run_checked(["valgrind", "-q", "--tool=callgrind", "--separate-threads=yes",
                     f"--callgrind-out-file={out_dir}/out"] + command, env)
        threads = {}
        for path in glob.glob(os.path.join(out_dir, "out-*")):
            thread = total = None
            with open(path) as f:
                for line in f:
                    if line.startswith("thread:"):
                        thread = int(line.split()[1])
                    elif line.startswith("totals:"):
                        total = int(line.split()[1])
            if thread is None or total is None:
                raise RuntimeError(f"callgrind wrote no totals to {path}")
            threads[thread] = total
        # Valgrind numbers threads from 1, the main thread's number.
        if 1 not in threads:
            raise RuntimeError("callgrind wrote nothing for the main thread")
        return threads[1], sum(threads.values())


def run_checked(command, env):
    out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        reason = out.stderr.strip().splitlines()[-5:] or [f"status {out.returncode}"]
        raise RuntimeError(f"{' '.join(command)} failed:\n  " + "\n  ".join(reason))
    return out


class Program:
    def __init__(self, label, path):
        self.label, self.path = label, path
        self.main, self.all = [], []


def positive(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("must be at least 1")
    return value


def shown_path(path):
    """A path inside the tree as the tree names it; any other as given."""
    relative = os.path.relpath(path, ROOT)
    return path if relative.startswith("..") else relative


def main():
    parser = argparse.ArgumentParser(
        prog="bench/instructions", epilog=EPILOG, formatter_class=argparse.RawTextHelpFormatter,
        description="Counts the user-space instructions from exec to the end of the first "
                    "frame,\nof the main thread and of every thread, for Gloamer and the "
                    "reference.\nSays which counter counted: the processor's, or callgrind "
                    "where there is none.")
    parser.add_argument("--runs", type=positive, default=None, metavar="N",
                        help="runs of each program, alternating; the median counts\n"
                             "(default 5 with the processor's counter, 3 with callgrind,\n"
                             "whose counts vary less and which takes longer)")
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"),
                        help="the build folder with the reference and the bench tools\n"
                             "(default build-bench)")
    parser.add_argument("--program", action="append", metavar="PATH",
                        help="a Gloamer program to count instead of the build's own;\n"
                             "give it more than once to count several side by side")
    parser.add_argument("--json", action="store_true", help="print JSON instead of the table")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    module = os.path.join(build, "bench", "exit_at_first_frame.so")
    reference = Program("Reference", os.path.join(build, "bench", "reference"))
    paths = args.program or [os.path.join(build, "gloamer")]
    programs = [Program(shown_path(os.path.abspath(p)), os.path.abspath(p)) for p in paths]
    for program in programs + [reference]:
        if not (os.path.isfile(program.path) and os.access(program.path, os.X_OK)):
            sys.exit(f"instructions: {program.path} is not a program")

    scratch = tempfile.mkdtemp(prefix="instructions-", dir=os.environ.get("GLOAMER_TEST_ROOT"))
    counter = Counter(build, scratch)
    runs = args.runs or (5 if counter.perf else 3)
    # The same empty data home for every run, under the same name, so that
    # nothing differs between runs but the program.
    data = os.path.join(scratch, "data")
    env = dict(os.environ, GTK_MODULES=module, XDG_DATA_HOME=data)

    def fresh_env():
        shutil.rmtree(data, ignore_errors=True)
        os.mkdir(data)
        return env

    wm = announce_window_manager("GNOME Shell")
    try:
        # The first GTK program on a display probes GL and records what it
        # found on the display, and the first of all fills the caches: one
        # uncounted start of each, so that neither pays that alone.
        for program in [reference] + programs:
            run_checked([program.path], fresh_env())
        for _ in range(runs):
            for program in [reference] + programs:
                main_count, all_count = counter.count([program.path], fresh_env())
                program.main.append(main_count)
                program.all.append(all_count)
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        sys.exit(f"instructions: {e}")
    finally:
        wm.close()
        shutil.rmtree(scratch, ignore_errors=True)

    if args.json:
        print(json.dumps(report_json(counter, runs, programs, reference), indent=2))
    else:
        print(report_table(counter, runs, programs, reference))


def report_json(counter, runs, programs, reference):
    def entry(program):
        main_median = statistics.median(program.main)
        return {"path": program.path, "main": main_median,
                "all": statistics.median(program.all), "main_runs": program.main,
                "all_runs": program.all,
                "main_ratio": main_median / statistics.median(reference.main)}

    return {"counter": "perf" if counter.perf else "callgrind", "counter_name": counter.name,
            "runs": runs, "unit": "instructions",
            "reference": entry(reference), "programs": [entry(p) for p in programs]}


def millions(series):
    """The median in millions, and the range when runs differ."""
    text = f"{statistics.median(series) / 1e6:.1f} M"
    if min(series) != max(series):
        text += f" ({min(series) / 1e6:.1f}–{max(series) / 1e6:.1f})"
    return text


def report_table(counter, runs, programs, reference):
    how = f"{counter.name}, " + (f"median of {runs} runs" if runs > 1 else "1 run")
    if not counter.perf:
        how += (f"; the processor's counter is not available here "
                f"({counter.unavailable.split(': ', 1)[-1]})")
    reference_main = statistics.median(reference.main)
    lines = [f"User-space instructions from exec to the end of the first frame, counted by {how}.",
             "",
             "| Program | Main thread to first frame | Every thread | Main thread / reference's |",
             "|---|---|---|---|"]
    for program in programs + [reference]:
        ratio = statistics.median(program.main) / reference_main
        lines.append(f"| {program.label} | {millions(program.main)} | {millions(program.all)} | "
                     f"{ratio:.3f} × |")
    return "\n".join(lines)


if __name__ == "__main__":
    sys.exit(main())
