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
import statistics
import subprocess
import tempfile
import time

from program_open_bench import start_kelvo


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
    proc, p, home = start_kelvo(kelvo, True)
    try:
        add, _ = timed(p, f'Project.AddSvdFile("{svd}");', b"Project.AddSvdFile")
        after_add, _ = timed(p, "Debug.IsHalted();", b"Debug.IsHalted")
        show, _ = timed(p, 'Window.Show("Registers");', b"Window.Show")
        after_show, _ = timed(p, "Debug.IsHalted();", b"Debug.IsHalted")
        export, _ = timed(p, f'Window.Export("Registers 1", "{svd}.csv");', b"Window.Export")
        after_export, _ = timed(p, "Debug.IsHalted();", b"Debug.IsHalted")
        _, lines = timed(p, f'Project.AddSvdFile("{broken}");', b"Project.AddSvdFile")
        _, more = timed(p, "Debug.IsHalted();", b"Debug.IsHalted")
        errors = sum(b"Error parsing xml document" in line for _, line in lines + more)
        p.send("File.Exit();")
        proc.wait(timeout=60)
        return {"add": add + after_add, "show": show + after_show, "rows": show + after_show + export + after_export,
                "errors": errors}
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)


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
              f" {'errors printed':>15} {'xmllint s':>10}", flush=True)
        results = {k: [] for k in args.kelvo}
        lint = []
        for i in range(args.runs):
            order = args.kelvo if i % 2 == 0 else args.kelvo[::-1]
            if i % 2:
                lint.append(xmllint_run(svd))
            for k in order:
                r = kelvo_run(k, svd, broken)
                results[k].append(r)
                print(f"{i + 1:>4} {k[-40:]:>40} {r['add']:>13.3f} {r['show']:>18.3f} {r['rows']:>16.3f}"
                      f" {r['errors']:>15}", flush=True)
            if i % 2 == 0:
                lint.append(xmllint_run(svd))
            print(f"{i + 1:>4} {'xmllint --stream':>40} {'':>13} {'':>18} {'':>16} {'':>15} {lint[-1]:>10.3f}",
                  flush=True)
        med = statistics.median
        print(f"\nmedians of {args.runs} runs (AddSvdFile and Registers shown: statement to the echo of the statement"
              " after it; rows exported: from Registers shown to the export's)")
        for k, rs in results.items():
            print(f"  {k}: AddSvdFile {med(r['add'] for r in rs):.3f} s, Registers shown {med(r['show'] for r in rs):.3f} s,"
                  f" rows exported {med(r['rows'] for r in rs):.3f} s")
        print(f"  xmllint --stream --noout: {med(lint):.3f} s")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
