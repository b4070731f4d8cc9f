#!/usr/bin/env python3
"""Semihosting requests served by a debugger: a newlib program (bench/semihost/calls.c,
built here) makes N requests from main and exits. Kelvo (offscreen, on kelvo-sim,
through its automation port) and gdb-multiarch (File-I/O, on kelvo-sim with
"monitor semihosting enable") each run it from main to its exit, alternating; the
time of that run is measured from the resume to the exit, Kelvo's at the client
(from Debug.Continue to Kelvo's line of the exit), gdb's inside gdb (its continue).
All runs are printed, then the medians and the time per request. QEMU's own
semihosting runs the whole program once beside them, for scale.

    bench/semihost_calls_bench.py <kelvo> <kelvo-sim> [requests (200)] [rounds (5)]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "app"))
from alternating_runs import alternating_runs, median_of  # noqa: E402
from automation_road_client import SimServer, gdb_batch, simulator_session  # noqa: E402

GDB = shutil.which("gdb-multiarch")
SIMULATOR = ["+arm-cortex-m4", "--mem", "RWX,0,400000", "--mem", "RW,20000000,400000"]


def build(folder, calls):
    elf = os.path.join(folder, "calls.elf")
    vectors = os.path.join(HERE, "..", "tests", "simserver", "arm", "programs", "m_vectors.c")
    subprocess.run(["arm-none-eabi-gcc", "-mcpu=cortex-m4", "-mthumb", "-O1", "-g", "--specs=rdimon.specs",
                    f"-DCALLS={calls}", os.path.join(HERE, "semihost", "calls.c"), vectors,
                    "-Wl,--section-start=.vectors=0", "-Wl,--defsym=__stack=0x20010000",
                    "-Wl,--defsym=__stack_end__=0x20010000", "-o", elf], check=True)
    return elf


def kelvo_run(kelvo, elf, folder):
    with simulator_session(kelvo, folder, elf, "Cortex-M4", platform="offscreen") as (k, _):
        k.call("Debug.Start();")
        k.wait_halt()
        start = time.perf_counter()
        k.sock.sendall(b"Debug.Continue();\n")
        while True:
            stamp, line = k.next_stamped_line(120)
            if b"exited with" in line:
                return stamp - start


def gdb_run(sim, elf, folder):
    server = SimServer(sim, SIMULATOR, folder)
    try:
        timed = ("python import time; t = time.perf_counter(); gdb.execute('continue'); "
                 "print('<<seconds=%f>>' % (time.perf_counter() - t))")
        r = gdb_batch(GDB, elf, [f"target remote 127.0.0.1:{server.port}", "monitor semihosting enable",
                                 "monitor semihosting IOClient 2", "load", "tbreak main", "continue", timed],
                      300, folder)
    finally:
        server.stop()
    m = re.search(r"<<seconds=([0-9.]+)>>", r.stdout)
    if not m:
        raise RuntimeError(f"gdb did not finish: {r.stdout[-800:]}{r.stderr[-800:]}")
    return float(m.group(1))


def main():
    kelvo, sim = (os.path.abspath(p) for p in sys.argv[1:3])
    calls = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    folder = tempfile.mkdtemp(prefix="kelvo-semihost-bench-")
    elf = build(folder, calls)
    start = time.perf_counter()
    subprocess.run(["qemu-system-arm", "-M", "mps2-an386", "-nographic", "-monitor", "none", "-serial", "none",
                    "-semihosting-config", "enable=on,target=native", "-kernel", elf], capture_output=True, check=True)
    print(f"QEMU's own semihosting, the whole program: {1000 * (time.perf_counter() - start):.1f} ms")
    runners = {"kelvo": lambda: kelvo_run(kelvo, elf, folder), "gdb": lambda: gdb_run(sim, elf, folder)}

    def show(i, ran):
        print(f"round {i}: " + ", ".join(f"{entry} {1000 * seconds:.0f} ms" for entry, seconds in ran), flush=True)

    results = alternating_runs(runners, rounds, lambda entry, _: {"s": runners[entry]()},
                               lambda i, ran: show(i, [(e, r["s"]) for e, r in ran]))
    for entry in runners:
        m = median_of(results[entry], "s")
        print(f"{entry}: median {1000 * m:.0f} ms for {calls} requests, {1000 * m / calls:.2f} ms a request")
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
