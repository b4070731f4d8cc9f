#!/usr/bin/env python3
"""Showing the Code Profile window on a large program: how long the GUI thread
stays away from the automation port.

Builds the large-program generator's firmware (as program_open_bench.py does) or
takes --elf, then for each Kelvo binary given (alternating, run by run): Kelvo
offscreen with `-device STM32F401CB -simulator`, `File.Open("<elf>");` to its
echo, then `Window.Show("Code Profile");` and the statement after it,
`Debug.IsHalted();`, each timed to its echo: the second figure is the stall the
window's filling puts on the GUI. No peer does this work; every run is
printed, then the medians per binary.

    bench/code_profile_show_bench.py <kelvo binary>... [--runs N] [--elf PATH] [--units N]
"""
import argparse
import os
import shutil
import statistics
import time

from program_open_bench import program_from_args, start_kelvo


def run(kelvo, elf):
    proc, p, home = start_kelvo(kelvo, True)
    try:
        p.send(f'File.Open("{elf}");')
        p.until_echo(b"File.Open", 300)
        t0 = time.perf_counter()
        p.send('Window.Show("Code Profile");')
        shown, _ = p.until_echo(b"Window.Show", 600)
        p.send("Debug.IsHalted();")
        answered, _ = p.until_echo(b"Debug.IsHalted", 600)
        p.send("File.Exit();")
        proc.wait(timeout=60)
        return {"show": shown - t0, "stall": answered - shown}
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("kelvo", nargs="+")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--elf", help="an ELF built before (the generator is not run)")
    ap.add_argument("--units", type=int, default=2000)
    args = ap.parse_args()
    elf, out = program_from_args(args)
    try:
        print(f"program: {elf}, {os.path.getsize(elf) / 1e6:.1f} MB", flush=True)
        print(f"{'run':>4} {'binary':>40} {'show s':>8} {'next statement waits s':>23}", flush=True)
        results = {k: [] for k in args.kelvo}
        for i in range(args.runs):
            order = args.kelvo if i % 2 == 0 else args.kelvo[::-1]
            for k in order:
                r = run(k, elf)
                results[k].append(r)
                print(f"{i + 1:>4} {k[-40:]:>40} {r['show']:>8.3f} {r['stall']:>23.3f}", flush=True)
        print(f"\nmedians of {args.runs} runs")
        for k, rs in results.items():
            print(f"  {k}: show {statistics.median(r['show'] for r in rs):.3f} s, the next statement waits "
                  f"{statistics.median(r['stall'] for r in rs):.3f} s")
    finally:
        if out:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
