#!/usr/bin/env python3
"""Runs the script-engine workloads in bench/js under esrun, mujs and node --jitless
in one run and reports each time and the ratio esrun / peer.

    bench/js_bench.py <path to esrun> [repeats]

Build esrun in a Release tree for meaningful figures (the Debug test build carries the
sanitizers). Every engine must print the same result for a workload."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WORKLOADS = ["fib.js", "property_loop.js", "array_push_sort.js", "string_join.js"]
# node has no print(): the same workload, with print mapped to console.log.
NODE_PRELUDE = "var print = function() { console.log(Array.prototype.join.call(arguments, ' ')); };\n"


def timed(cmd, repeats):
    best, out = None, None
    for _ in range(repeats):
        start = time.perf_counter()
        r = subprocess.run(cmd, capture_output=True, text=True)
        elapsed = time.perf_counter() - start
        if r.returncode != 0:
            return None, r.stderr.strip()
        best = elapsed if best is None else min(best, elapsed)
        out = r.stdout.strip()
    return best, out


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    esrun = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    engines = [("esrun", [esrun, "--time", "600000"])]
    if shutil.which("mujs"):
        engines.append(("mujs", ["mujs"]))
    if shutil.which("node"):
        engines.append(("node --jitless", ["node", "--jitless"]))
    tmp = tempfile.mkdtemp()
    print(f"{'workload':20} " + " ".join(f"{name:>16}" for name, _ in engines) + "   ratios (esrun / peer)")
    for w in WORKLOADS:
        src = os.path.join(HERE, "js", w)
        times, outputs = [], []
        for name, cmd in engines:
            path = src
            if name.startswith("node"):
                path = os.path.join(tmp, w)
                with open(path, "w") as f:
                    f.write(NODE_PRELUDE + open(src).read())
            t, out = timed(cmd + [path], repeats)
            times.append(t)
            outputs.append(out)
        cells = " ".join(f"{t * 1000:14.1f}ms" if t is not None else f"{'failed':>16}" for t in times)
        ratios = " ".join(f"{name}: {times[0] / t:.2f}" for (name, _), t in zip(engines[1:], times[1:]) if t and times[0])
        agree = "" if len(set(outputs)) == 1 else "   OUTPUTS DIFFER: " + " | ".join(map(str, outputs))
        print(f"{w:20} {cells}   {ratios}{agree}")


if __name__ == "__main__":
    main()
