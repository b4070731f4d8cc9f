#!/usr/bin/env python3
"""Writes kelvo-sim's hot-code order (simserver/server/hot_code.order) from callgrind profiles.

    tools/order_hot_code.py <kelvo-sim> <out file> <profile> [<profile> ...]

Each profile is a callgrind output file of that Release kelvo-sim running a bench program,
recorded with mangled names:

    valgrind --tool=callgrind --demangle=no --callgrind-out-file=<profile> \\
        build/rel/bin/kelvo-sim --standalone <arguments> <program>

The bench programs built as bench/CMakeLists.txt builds them but with less work (CoreMark
with -DITERATIONS=400, SHA-256 with -DROUNDS=20) take about a minute each under callgrind and
rank the same functions. The list in the tree comes from CoreMark on the Cortex-M4, the same
with SysTick, SHA-256 on the Cortex-M4, CoreMark on RV32IMAC and on RV64IMAC, in that order.

The functions of kelvo-sim itself with at least 1/100,000 of a profile's instructions are
written hottest first: the first profile's, then those the second adds, and so on (name the
programs that matter most first: their hot code is then the most compact). Only functions
the linker can move on their own are listed: template instantiations (the execution
handlers), which nm shows as weak symbols, each in a section of its own; any other function
shares its object's code section with everything around it, which would come along.

The linker lays them out in that order at the start of the code (simserver/server/CMakeLists.txt):
the handlers a guest program runs then share a few pages and cache sets instead of lying
wherever the instantiation shards put them."""
import collections
import os
import re
import subprocess
import sys

THRESHOLD = 1e-5

HEADER = """\
# The functions kelvo-sim runs most, hottest first: the linker places them together at the
# start of the code. Written by tools/order_hot_code.py from callgrind profiles of the bench
# programs; names the build no longer has are skipped. Profiles: {programs}.
"""


def self_costs(path):
    """Self cost (first event) of every function of the program's own object."""
    costs = collections.Counter()
    names = {"ob": {}, "fn": {}}
    obj = fn = None
    npos = 1
    after_calls = False
    for line in open(path, errors="replace"):
        if line.startswith("positions:"):
            npos = len(line.split()) - 1
            continue
        m = re.match(r"(c?)(ob|fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if m:
            kind = m.group(2)
            if m.group(4) is not None:
                names[kind][m.group(3)] = m.group(4)
            if not m.group(1):
                if kind == "ob":
                    obj = names["ob"][m.group(3)]
                else:
                    fn = names["fn"][m.group(3)]
            continue
        if line.startswith("calls="):
            after_calls = True
            continue
        if not line[:1] in "0123456789+-*":
            continue
        if after_calls:  # the inclusive cost of a call, not the caller's own
            after_calls = False
            continue
        fields = line.split()
        if len(fields) > npos and obj and os.path.basename(obj) == "kelvo-sim" and fn:
            # callgrind names a function's recursion levels fn'2, fn'3, ...
            costs[re.sub(r"'\d+$", "", fn)] += int(fields[npos])
    return costs


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    program, out, profiles = sys.argv[1], sys.argv[2], sys.argv[3:]
    nm = subprocess.run(["nm", "--defined-only", program], capture_output=True, text=True, check=True).stdout
    movable = {f[2] for f in (line.split() for line in nm.splitlines()) if len(f) == 3 and f[1] == "W"}
    ranked, seen = [], set()
    for path in profiles:
        costs = self_costs(path)
        total = sum(costs.values())
        if total == 0:
            sys.exit(f"{path}: no costs of kelvo-sim (a callgrind file of kelvo-sim?)")
        hot = sorted((n for n, c in costs.items() if c >= THRESHOLD * total and n in movable and n not in seen),
                     key=lambda n: (-costs[n], n))
        ranked += hot
        seen.update(hot)
    programs = ", ".join(os.path.basename(p) for p in profiles)
    with open(out, "w") as f:
        f.write(HEADER.format(programs=programs))
        f.write("".join(n + "\n" for n in ranked))
    print(f"{out}: {len(ranked)} functions")


if __name__ == "__main__":
    main()
