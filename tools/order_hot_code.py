#!/usr/bin/env python3
"""Writes kelvo-sim's hot-code order (simserver/server/hot_code.order) from cachegrind
profiles of the project's own programs.

    tools/order_hot_code.py <Release build> <build with the test programs> [seconds per program]

The Release build is configured with KELVO_BUILD_BENCHMARKS=ON and its bench programs
built (bench/README.md); the second is any build that built the tests' cross-compiled
programs and demofirm. Each program runs under cachegrind (--demangle=no) for at most the
given time (default 40 s; cachegrind writes its profile when the run is ended early too):
the bench's CRC-32 on every core family, the whole-program and lock-step test programs
of the Cortex-M and RISC-V simulators, and demofirm. The programs whose times the bench
compares with QEMU (CoreMark, SHA-256) are left out on purpose: the order must speed up
programs it was not made from, and those rows show whether it does.

A function's weight is its largest share, over the programs, of the host instructions
spent in the code that executes guest instructions (the handlers and the run loops): the
small test programs spend most of their time loading, and a handler they use counts as
much as one a long program uses; the other functions of kelvo-sim (memory, devices)
count from the programs that run mostly guest code. Every function whose weight reaches
--floor is written, heaviest first. Only functions the linker can move on their own are
listed: template instantiations (the handlers), which nm shows as weak symbols, each in a
section of its own; any other function shares its object's code section with everything
around it, which would come along.

The linker lays them out in that order at the start of the code (simserver/server/CMakeLists.txt):
the handlers a guest program runs then share a few pages and cache sets instead of lying
wherever the instantiation shards put them.
"""

import argparse
import collections
import concurrent.futures
import glob
import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "bench"))
import sim_bench  # noqa: E402  (the bench programs and kelvo-sim's arguments for each)

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))
OUTPUT = os.path.join(ROOT, "simserver", "server", "hot_code.order")

M4 = ["+arm-cortex-m4", "--mem", "RWX,0,400000", "--mem", "RW,20000000,400000"]
RV32 = ["+RV32", "+m", "+a", "+c", "--mem", "RW,80200000,200000"]
RV64 = ["+RV64", "+m", "+a", "+c", "--mem", "RW,80200000,200000"]

# The test programs: (glob under the build, kelvo-sim's core and memory options).
TEST_PROGRAMS = [
    ("tests/simserver/arm/*_m4*.elf", M4),
    ("tests/simserver/arm/ldst_c_*.elf", M4),
    ("tests/simserver/arm/recursion_c_*.elf", M4),
    ("tests/simserver/arm/strings_c_*.elf", M4),
    ("tests/simserver/arm/run_counters_*.elf", M4),
    ("tests/simserver/riscv/*rv32imac*.elf", RV32),
    ("tests/simserver/riscv/*rv64imac*.elf", RV64),
    ("demo/demofirm.elf", M4),
]

# The code that executes guest instructions: ARM and RISC-V handlers and their copies
# (simserver/core/handler_copies.h), the run loops.
EXECUTING = re.compile(r"^_ZN(7armexec|2rv|13HandlerCopies)|^_Z\d*(RunGate|RunChained|StackGate)")

HEADER = """\
# The functions kelvo-sim runs most, hottest first: the linker places them together at the
# start of the code. Written by tools/order_hot_code.py from cachegrind profiles of the
# project's programs (not CoreMark or SHA-256); names the build no longer has are skipped.
"""

def self_costs(path, defined):
    """{mangled function name: own instruction count} of one cachegrind output file, for
    the functions the profiled program defines itself (`defined`; not its shared
    libraries'). A function's code inlined from several files is listed once per file."""
    costs = collections.Counter()
    current = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("fn="):
                name = line[3:].rstrip("\n")
                current = name if name in defined else None
            elif current is not None and line[:1].isdigit():
                fields = line.split()
                if len(fields) > 1:
                    costs[current] += int(fields[1])
    return costs


def profile(sim, args, elf, seconds, defined):
    """The self costs of kelvo-sim's functions running one program. cachegrind rather than
    callgrind: callgrind keeps a call-graph node per handler-to-handler jump, and runs out
    of memory within a minute on the threaded handler code."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cachegrind.out")
        cmd = ["valgrind", "--tool=cachegrind", "--cache-sim=no", "--demangle=no",
               f"--cachegrind-out-file={out}", sim, "--standalone"] + args + [elf]
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=tmp)
        try:
            proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            proc.send_signal(signal.SIGINT)
            proc.wait()
        return self_costs(out, defined) if os.path.exists(out) else collections.Counter()


def profile_once_more(sim, args, elf, seconds, defined):
    """A profile, run a second time if the first ended before any guest code ran (a
    valgrind the host ended for want of memory)."""
    costs = profile(sim, args, elf, seconds, defined)
    if not any(EXECUTING.match(name) for name in costs):
        costs = profile(sim, args, elf, seconds, defined)
    return costs


def programs(release, tests):
    found = []
    for name, elf_name, args, _ in sim_bench.TARGETS:
        if name.startswith(("rv", "cortex")):  # the CRC-32 rows
            found.append((os.path.join(release, "bench", elf_name), args))
    for pattern, args in TEST_PROGRAMS:
        found += [(elf, args) for elf in sorted(glob.glob(os.path.join(tests, pattern)))]
    missing = [elf for elf, _ in found if not os.path.exists(elf)]
    if missing or not found:
        sys.exit(f"missing programs: {' '.join(missing) or 'none found'}: build them first")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("release", help="Release build with the bench programs")
    parser.add_argument("tests", help="build with the test programs and demofirm")
    parser.add_argument("seconds", type=float, nargs="?", default=40.0)
    parser.add_argument("--floor", type=float, default=0.01, help="least weight written, in percent")
    parser.add_argument("--jobs", type=int, default=1, help="profiles at once")
    args = parser.parse_args()
    sim = os.path.join(args.release, "bin", "kelvo-sim")
    nm = subprocess.run(["nm", "--defined-only", sim], capture_output=True, text=True, check=True).stdout
    symbols = [f for f in (line.split() for line in nm.splitlines()) if len(f) == 3]
    defined = {f[2] for f in symbols}
    movable = {f[2] for f in symbols if f[1] == "W"}
    runs = programs(args.release, args.tests)
    weight = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for (elf, _), costs in zip(runs, pool.map(lambda r: profile_once_more(sim, r[1], r[0], args.seconds, defined), runs)):
            executing = sum(c for name, c in costs.items() if EXECUTING.match(name))
            print(f"{os.path.basename(elf)}: {sum(costs.values()):,} host instructions, "
                  f"{executing:,} executing guest code", file=sys.stderr)
            if executing == 0:
                sys.exit(f"{elf}: no guest code ran")
            # A run that spends most of its time loading says nothing of the other code.
            long_run = executing >= sum(costs.values()) / 2
            for name, cost in costs.items():
                if name in movable and (long_run or EXECUTING.match(name)):
                    weight[name] = max(weight.get(name, 0.0), 100.0 * cost / executing)
    hot = sorted((name for name, w in weight.items() if w >= args.floor), key=lambda n: (-weight[n], n))
    with open(OUTPUT, "w") as f:
        f.write(HEADER)
        f.writelines(name + "\n" for name in hot)
    print(f"{OUTPUT}: {len(hot)} functions", file=sys.stderr)


if __name__ == "__main__":
    main()
