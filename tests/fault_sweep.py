#!/usr/bin/env python3
"""Fails plim's system calls one at a time and checks that no fault breaks
its promise: the input is never changed, a run never hangs or crashes, a run
that exits 0 has written exactly what a run without faults writes, and any
other exit is told on standard error.

Each scenario is run once without faults, under the injector, to count the
system calls it makes. Then, for every call N of that count, it is run again
with the Nth call failed with EIO, ENOSPC, EINTR and EAGAIN, or cut short (a
read or a write made for half its count), once and from then on, and each
run is judged against the run without faults.

Usage: tests/fault_sweep.py PLIM INJECTOR   (INJECTOR: the built
libplim_fault_injector.so). Exit status 0 when no run is bad.
"""
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

KINDS = ["EIO", "ENOSPC", "EINTR", "EAGAIN", "short"]
MODES = ["once", "on"]
TRANSFERS = {"read", "write", "pread64", "pwrite64"}
TIMEOUT = 10  # seconds a run may take before it counts as hanging
INPUT = random.Random(20000).randbytes(25000)  # two blocks, the second short


class Scenario:
    """A run's files and helpers: `setup` makes the files in a fresh folder
    and `start` any process at the other end of a FIFO; `products` are the
    files compared with the fault-free run, `input_name` the file that must
    stay as it was."""

    def __init__(self, name, answers, setup, products, input_name="in",
                 start=None):
        self.name = name
        self.answers = answers
        self.setup = setup
        self.products = products
        self.input_name = input_name
        self.start = start


def plain_input(folder):
    write(folder, "in", INPUT)


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def existing_output(folder):
    plain_input(folder)
    write(folder, "out", INPUT[:30000] * 2)


def fifo_input(folder):
    write(folder, "data", INPUT)
    os.mkfifo(os.path.join(folder, "in"))


def fifo_output(folder):
    plain_input(folder)
    os.mkfifo(os.path.join(folder, "out"))


def output_linked_to_input(folder):
    plain_input(folder)
    os.link(os.path.join(folder, "in"), os.path.join(folder, "out"))


def list_linked_to_input(folder):
    plain_input(folder)
    os.link(os.path.join(folder, "in"), os.path.join(folder, "list"))


def list_linked_to_output(folder):
    plain_input(folder)
    write(folder, "out", b"an earlier output")
    os.link(os.path.join(folder, "out"), os.path.join(folder, "list"))


def helper(folder, script):
    return subprocess.Popen(["sh", "-c", script], cwd=folder,
                            stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


SCENARIOS = [
    Scenario("listing off", "0.7 10 0", plain_input, ["out", "list"]),
    Scenario("listing on", "0.7 10 1", plain_input, ["out", "list"]),
    Scenario("an existing output emptied", "0.7 10 0", existing_output,
             ["out"]),
    Scenario("FIFO input", "0.7 10 0", fifo_input, ["out"], "data",
             lambda folder: helper(folder, "cat data > in")),
    Scenario("FIFO output with a reader", "0.7 10 0", fifo_output, ["got"],
             start=lambda folder: helper(folder, "cat out > got")),
    Scenario("output a link of the input", "0.7 10 0",
             output_linked_to_input, ["out"]),
    Scenario("list a link of the input", "0.7 10 1", list_linked_to_input,
             ["out"]),
    Scenario("list a link of the output", "0.7 10 1", list_linked_to_output,
             ["out", "list"]),
]


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def run(plim, injector, scenario, base, fault=None):
    """Runs plim once in a fresh folder; returns what it left."""
    folder = tempfile.mkdtemp(dir=base)
    try:
        scenario.setup(folder)
        before = read_or_none(os.path.join(folder, scenario.input_name))
        write(folder, "answers", scenario.answers.encode())
        env = dict(os.environ, LD_PRELOAD=injector,
                   PLIM_FAULT_LOG=os.path.join(folder, "calls"))
        if fault:
            env.update(PLIM_FAULT_AT=str(fault[0]), PLIM_FAULT_ERROR=fault[1],
                       PLIM_FAULT_MODE=fault[2])
        other_end = scenario.start(folder) if scenario.start else None
        with open(os.path.join(folder, "answers"), "rb") as answers, \
                open(os.path.join(folder, "stdout"), "wb") as out, \
                open(os.path.join(folder, "stderr"), "wb") as err:
            process = subprocess.Popen([plim, "in", "out"], cwd=folder,
                                       stdin=answers, stdout=out, stderr=err,
                                       env=env)
            try:
                status = process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                status = "hang"
        if other_end:
            try:
                other_end.wait(timeout=0 if status != 0 else TIMEOUT)
            except subprocess.TimeoutExpired:
                other_end.kill()
                other_end.wait()
        with open(os.path.join(folder, "calls")) as calls:
            log = calls.read().splitlines()
        return {
            "status": status,
            "stdout": read_or_none(os.path.join(folder, "stdout")),
            "stderr": read_or_none(os.path.join(folder, "stderr")),
            "products": {name: read_or_none(os.path.join(folder, name))
                         for name in scenario.products},
            "input kept": before == read_or_none(
                os.path.join(folder, scenario.input_name)),
            "calls": log,
        }
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def judge(result, clean):
    """The outcome of a faulted run: a word for a good one, or what is bad."""
    status = result["status"]
    if not result["input kept"]:
        return "bad: the input changed"
    if status == "hang":
        return "bad: hung"
    if status < 0:
        return "bad: killed by signal %d" % -status
    if status == 125:
        return "bad: the injector failed"
    if status == 0:
        if clean["status"] != 0:
            return "bad: exit 0 where the run without faults fails"
        for what in ("stdout", "stderr", "products"):
            if result[what] != clean[what]:
                return "bad: exit 0 with a different " + what
        return "completed as without faults"
    if b"plim: " in result["stderr"] or b"Floating point error" in result[
            "stderr"]:
        return "failed, told on standard error"
    if any(line.startswith("write 2 ") and line.endswith(" fault")
           for line in result["calls"]):
        return "failed, standard error itself failed"
    return "bad: exit %d told nowhere on standard error" % status


def faults_for(clean_calls):
    """Every fault point of a run: (N, kind, mode)."""
    faults = []
    for n, call in enumerate(clean_calls, start=1):
        name = call.split()[0]
        for kind in KINDS:
            if kind == "short" and name not in TRANSFERS:
                continue
            for mode in MODES:
                faults.append((n, kind, mode))
    return faults


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    plim, injector = (os.path.realpath(p) for p in sys.argv[1:])
    base = tempfile.mkdtemp(prefix="plim-sweep-")
    bad_runs = []
    totals = {}
    print("%-28s %6s %6s  %s" % ("scenario", "calls", "runs", "outcomes"))
    try:
        with concurrent.futures.ThreadPoolExecutor(
                max_workers=2 * (os.cpu_count() or 2)) as pool:
            for scenario in SCENARIOS:
                clean = run(plim, injector, scenario, base)
                if clean["status"] == "hang" or not clean["input kept"]:
                    sys.exit("%s: the run without faults went wrong: %r"
                             % (scenario.name, clean["status"]))
                # A filter that traps nothing would leave no fault point,
                # and every scenario would pass untested.
                if not any(c.startswith(("read ", "write "))
                           for c in clean["calls"]):
                    sys.exit("%s: the injector saw no read or write: %r"
                             % (scenario.name, clean["calls"]))
                faults = faults_for(clean["calls"])
                results = pool.map(
                    lambda f: (f, run(plim, injector, scenario, base, f)),
                    faults)
                outcomes = {}
                for fault, result in results:
                    outcome = judge(result, clean)
                    outcomes[outcome] = outcomes.get(outcome, 0) + 1
                    totals[outcome] = totals.get(outcome, 0) + 1
                    if outcome.startswith("bad"):
                        bad_runs.append((scenario.name, fault, outcome,
                                         result))
                print("%-28s %6d %6d  %s" % (
                    scenario.name, len(clean["calls"]), len(faults),
                    ", ".join("%s %d" % item
                              for item in sorted(outcomes.items()))))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("all scenarios: %d runs; %s" % (
        sum(totals.values()),
        ", ".join("%s %d" % item for item in sorted(totals.items()))))
    for name, fault, outcome, result in bad_runs[:20]:
        print("BAD  %s, call %d failed with %s (%s): %s; exit %s; stderr %r"
              % (name, fault[0], fault[1], fault[2], outcome,
                 result["status"], result["stderr"]))
    print("%d bad runs" % len(bad_runs))
    return 1 if bad_runs else 0


if __name__ == "__main__":
    sys.exit(main())
