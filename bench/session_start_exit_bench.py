#!/usr/bin/env python3
"""A session's start and exit in Kelvo next to gdb starting on the same program.

Alternates, round by round:
  - Kelvo: started as a user starts it on kelvo-sim (`-device STM32F401CB -if JTAG
    -simulator localhost:P -programfile <elf> -unattended -port Q`, under the X server,
    a home of its own), waited for until the program is open ("File.Open: completed
    in"), then asked to exit (File.Exit) and waited for: the wall time from the start
    to the exit, and the processor time of Kelvo and what it started (the simulator),
    user and system.
  - gdb: `gdb-multiarch -nx -batch -ex 'info line main' <elf>`: its wall and processor time.
Every run is printed, then the medians and their ratios.

    xvfb-run -a bench/session_start_exit_bench.py <kelvo binary> <demofirm.elf> [rounds]

The processor time is what a test that starts a session pays before its own work.
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

from alternating_runs import alternating_runs, median_of

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "app"))
import automation_road_client  # noqa: E402

GDB = shutil.which("gdb-multiarch") or "/usr/bin/gdb-multiarch"


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def kelvo_run(kelvo, elf):
    folder = tempfile.mkdtemp(prefix="kelvo-start-bench-")
    try:
        cpu, start = children_cpu(), time.monotonic()
        with automation_road_client.simulator_session(kelvo, folder, elf, "STM32F401CB"):
            pass
        return {"seconds": time.monotonic() - start, "cpu": children_cpu() - cpu}
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def gdb_run(elf):
    cpu, start = children_cpu(), time.monotonic()
    rc = subprocess.run([GDB, "-nx", "-batch", "-ex", "info line main", elf], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode
    return {"seconds": time.monotonic() - start, "cpu": children_cpu() - cpu, "rc": rc}


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    kelvo, elf = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    print(f"program: {elf}", flush=True)
    print(f"{'run':>4} {'kelvo s':>8} {'kelvo cpu s':>12} {'gdb s':>7} {'gdb cpu s':>10}", flush=True)

    def run(entry, _):
        return kelvo_run(kelvo, elf) if entry == "kelvo" else gdb_run(elf)

    def show_round(i, ran):
        k, g = dict(ran)["kelvo"], dict(ran)["gdb"]
        print(f"{i:>4} {k['seconds']:>8.3f} {k['cpu']:>12.3f} {g['seconds']:>7.3f} {g['cpu']:>10.3f}"
              f"{'' if g['rc'] == 0 else '  (gdb failed)'}", flush=True)

    runs = alternating_runs(["kelvo", "gdb"], rounds, run, show_round)
    k, g = runs["kelvo"], runs["gdb"]
    ks, kc = median_of(k, "seconds"), median_of(k, "cpu")
    gs, gc = median_of(g, "seconds"), median_of(g, "cpu")
    print(f"\nmedian of {rounds} rounds")
    print(f"  Kelvo start to exit     {ks:8.3f} s, processor {kc:8.3f} s")
    print(f"  gdb-multiarch -batch    {gs:8.3f} s, processor {gc:8.3f} s")
    print(f"  ratios                  {ks / gs:8.2f}              {kc / gc:8.2f}")


if __name__ == "__main__":
    main()
