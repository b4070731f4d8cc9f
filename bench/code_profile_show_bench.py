#!/usr/bin/env python3
"""Showing the Code Profile (or the Call Graph) window on a large program: how
long the GUI thread stays away from the automation port, and the memory it takes.

Builds the large-program generator's firmware (as program_open_bench.py does) or
takes --elf, then for each Kelvo binary given (alternating, run by run): Kelvo
offscreen with `-device STM32F401CB -simulator`, `File.Open("<elf>");` to its
echo, then `Window.Show("Code Profile");` timed to its echo, then
`Debug.IsHalted();` statements one after the other, each timed to its echo, until
the window's trailing-NOP filters are in ("Coverage.ExcludeNOPs(): filtered ...";
at most --statements of them: a program without trailing NOPs, or the Call Graph,
has no such line): the first statement's
wait, the worst wait (the longest the GUI stood still for the port while the window
filled), the time from Window.Show to the filters, the peak resident size, and, in
a second Kelvo, the time from Window.Show until the rows are in (a Window.Export
sent at once waits for them; less a second export's time). A
program of two-byte functions: scaling_bench.py's "functions" row writes one. No
peer does this work; every run is printed, then the medians per binary.

    bench/code_profile_show_bench.py <kelvo binary>... [--runs N] [--elf PATH] [--units N] [--window W]
"""
import argparse
import os
import shutil
import tempfile
import time

from alternating_runs import alternating_runs, median_of
from program_open_bench import kelvo_session, program_from_args, status_kb


def run(kelvo, elf, window, most):
    with kelvo_session(kelvo, True) as (proc, p):
        p.send(f'File.Open("{elf}");')
        p.until_echo(b"File.Open", 300)
        t0 = time.perf_counter()
        p.send(f'Window.Show("{window}");')
        shown, _ = p.until_echo(b"Window.Show", 600)
        # Statements one after the other until the window's trailing-NOP filters
        # are in (their log line): the first one's wait, the worst, and when.
        waits, filled = [], None
        while filled is None and len(waits) < most:
            sent = time.perf_counter()
            p.send("Debug.IsHalted();")
            answered, lines = p.until_echo(b"Debug.IsHalted", 600)
            waits.append(answered - sent)
            if any(b"NOP instructions from the code coverage statistic" in line for _, line in lines):
                filled = answered - t0
        peak = status_kb(proc.pid, "VmHWM") / 1024.0
    return {"show": shown - t0, "stall": waits[0], "worst": max(waits), "filled": filled, "statements": len(waits),
            "rows": rows_time(kelvo, elf, window), "peak": peak}


def rows_time(kelvo, elf, window):
    """In a Kelvo of its own: from Window.Show until the rows are in. A Window.Export
    sent at once waits for them (the event loop goes on meanwhile); a second one, of
    rows that are in, is the export's own time, taken off the first's."""
    folder = tempfile.mkdtemp(prefix="kelvo-show-bench-")
    try:
        with kelvo_session(kelvo, True) as (proc, p):
            p.send(f'File.Open("{elf}");')
            p.until_echo(b"File.Open", 300)
            t0 = time.perf_counter()
            p.send(f'Window.Show("{window}");')
            p.until_echo(b"Window.Show", 600)
            p.send(f'Window.Export("{window}", "{folder}/rows.csv");')
            exported, _ = p.until_echo(b"Window.Export", 600)
            p.send(f'Window.Export("{window}", "{folder}/again.csv");')
            again, _ = p.until_echo(b"Window.Export", 600)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return exported - t0 - (again - exported)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("kelvo", nargs="+")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--elf", help="an ELF built before (the generator is not run)")
    ap.add_argument("--units", type=int, default=2000)
    ap.add_argument("--window", default="Code Profile", choices=["Code Profile", "Call Graph"])
    ap.add_argument("--statements", type=int, default=10000, help="the most statements asked after the show")
    args = ap.parse_args()
    elf, out = program_from_args(args)
    try:
        print(f"program: {elf}, {os.path.getsize(elf) / 1e6:.1f} MB; window: {args.window}", flush=True)
        print(f"{'run':>4} {'binary':>40} {'show s':>8} {'first wait s':>13} {'worst wait s':>13} {'filled s':>9}"
              f" {'statements':>11} {'rows s':>7} {'peak MiB':>9}", flush=True)
        def show_round(i, ran):
            for k, r in ran:
                print(f"{i:>4} {k[-40:]:>40} {r['show']:>8.3f} {r['stall']:>13.3f} {r['worst']:>13.3f}"
                      f" {r['filled'] or 0:>9.3f} {r['statements']:>11} {r['rows']:>7.3f} {r['peak']:>9.0f}", flush=True)
        results = alternating_runs(args.kelvo, args.runs, lambda k, _: run(k, elf, args.window, args.statements), show_round)
        print(f"\nmedians of {args.runs} runs")
        for k, rs in results.items():
            rs = [dict(r, filled=r["filled"] or 0) for r in rs]  # never filled counts as 0
            print(f"  {k}: show {median_of(rs, 'show'):.3f} s, first wait {median_of(rs, 'stall'):.3f} s,"
                  f" worst wait {median_of(rs, 'worst'):.3f} s, filled after {median_of(rs, 'filled'):.3f} s,"
                  f" rows after {median_of(rs, 'rows'):.3f} s,"
                  f" peak {median_of(rs, 'peak'):.0f} MiB")
    finally:
        if out:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
