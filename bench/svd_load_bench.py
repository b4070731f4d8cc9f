#!/usr/bin/env python3
"""A large register description file in Kelvo next to xmllint reading it.

Generates a device description of P peripherals x 8 registers (60,000 by
default: about 46 MB), then alternates, run by run, each Kelvo binary given and
`xmllint --stream --noout` (parsing it, the least any reader does):
  - Kelvo offscreen with `-device STM32F401CB -simulator`, once its start-up is
    over: `Project.AddSvdFile("<svd>");` and the statement after it, then
    `Window.Show("Registers");` and the statement after it, each timed to its
    echo (a window loads the file when the list changes or when it is made;
    it reads it beside the GUI), then `Window.Export("Registers 1", ...)`, whose
    answer waits for the window's rows (the peripherals, not expanded);
    and how many times the parse error of a broken copy is printed.
  - xmllint: wall time.
Every run is printed, then the medians.

    bench/svd_load_bench.py <kelvo binary>... [--runs N] [--peripherals P]
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time

from alternating_runs import alternating_runs, median_of
from program_open_bench import kelvo_session


def generate(path, peripherals):
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<device>\n  <name>BIG</name>\n  <size>32</size>\n'
                "  <peripherals>\n")
        for p in range(peripherals):
            f.write(f"    <peripheral>\n      <name>P{p}</name>\n      <baseAddress>0x{0x40000000 + 0x100 * p:08X}"
                    "</baseAddress>\n      <registers>\n")
            for r in range(8):
                f.write(f"        <register><name>R{r}</name><addressOffset>0x{4 * r:X}</addressOffset></register>\n")
            f.write("      </registers>\n    </peripheral>\n")
        f.write("  </peripherals>\n</device>\n")


def timed(p, statement, name):
    t0 = time.perf_counter()
    p.send(statement)
    at, lines = p.until_echo(name, 600)
    return at - t0, lines


def kelvo_run(kelvo, svd, broken):
    with kelvo_session(kelvo, True) as (_, p):
        add, _ = timed(p, f'Project.AddSvdFile("{svd}");', b"Project.AddSvdFile")
        after_add, _ = timed(p, "Debug.IsHalted();", b"Debug.IsHalted")
        show, _ = timed(p, 'Window.Show("Registers");', b"Window.Show")
        after_show, _ = timed(p, "Debug.IsHalted();", b"Debug.IsHalted")
        export, _ = timed(p, f'Window.Export("Registers 1", "{svd}.csv");', b"Window.Export")
        after_export, _ = timed(p, "Debug.IsHalted();", b"Debug.IsHalted")
        _, lines = timed(p, f'Project.AddSvdFile("{broken}");', b"Project.AddSvdFile")
        _, more = timed(p, "Debug.IsHalted();", b"Debug.IsHalted")
        errors = sum(b"Error parsing xml document" in line for _, line in lines + more)
    return {"add": add + after_add, "show": show + after_show, "rows": show + after_show + export + after_export,
            "errors": errors}


def xmllint_run(svd):
    t0 = time.perf_counter()
    subprocess.run(["xmllint", "--stream", "--noout", svd], check=True)
    return time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("kelvo", nargs="+")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--peripherals", type=int, default=60000)
    args = ap.parse_args()
    folder = tempfile.mkdtemp(prefix="kelvo-svd-bench-")
    try:
        svd = os.path.join(folder, "big.svd")
        generate(svd, args.peripherals)
        broken = os.path.join(folder, "broken.svd")
        with open(broken, "w") as f:
            f.write("<device><peripherals><peripheral><name>P</name></peripherals></device>\n")
        print(f"description: {os.path.getsize(svd) / 1e6:.1f} MB, {args.peripherals} peripherals x 8 registers", flush=True)
        print(f"{'run':>4} {'binary':>40} {'AddSvdFile s':>13} {'Registers shown s':>18} {'rows exported s':>16}"
              f" {'errors printed':>15}"
              f" {'xmllint s':>10}", flush=True)
        lint = None  # the peer's entry beside the binaries' paths

        def run(entry, _):
            return {"seconds": xmllint_run(svd)} if entry is lint else kelvo_run(entry, svd, broken)

        def show_round(i, ran):
            for k, r in ran:
                if k is not lint:
                    print(f"{i:>4} {k[-40:]:>40} {r['add']:>13.3f} {r['show']:>18.3f} {r['rows']:>16.3f}"
                          f" {r['errors']:>15}", flush=True)
            print(f"{i:>4} {'xmllint --stream':>40} {'':>13} {'':>18} {'':>16} {'':>15} {dict(ran)[lint]['seconds']:>10.3f}",
                  flush=True)
        results = alternating_runs(args.kelvo + [lint], args.runs, run, show_round)
        print(f"\nmedians of {args.runs} runs (AddSvdFile and Registers shown: statement to the echo of the statement"
              " after it; rows exported: from Registers shown to the export's)")
        for k, rs in results.items():
            if k is not lint:
                print(f"  {k}: AddSvdFile {median_of(rs, 'add'):.3f} s, Registers shown {median_of(rs, 'show'):.3f} s,"
                      f" rows exported {median_of(rs, 'rows'):.3f} s")
        print(f"  xmllint --stream --noout: {median_of(results[lint], 'seconds'):.3f} s")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
