#!/usr/bin/env python3
"""Casts read on the real Kelvo through its automation port and by gdb-multiarch
on a twin kelvo-sim at the same halt. Run inside xvfb-run:

    cast_values_client.py [--halts N] [--gdb-start CMDS] <kelvo> <kelvo-sim> <gdb> <folder> <elf> <device> <sim options>
                          <location> <expr>...

Kelvo starts as a user starts it (the program, the device, kelvo-sim), runs to
the first halt at <location> and evaluates each expression with
Elf.GetExprValue; gdb runs the same program to the same place and prints each
expression as a 64-bit number. A <location> "*<expr>" is an address breakpoint
on the expression's value (Break.Set, gdb's `break *`); otherwise a line or
function breakpoint (Break.SetOnSrc, gdb's `break`). The expression "$pc" is,
for Kelvo, the PC of the halt; "@<function>" the function's address in Kelvo's
Functions window (exported) and gdb's value of <function>. CMDS are gdb's commands after its load (";"
between; the Cortex-M3's stack pointer from its vectors at 0 unless given).
Prints one line an expression:
  "kelvo:<expr>\t<0x value (lower case), "none" or the error line>"
  "gdb:<expr>\t<0x value (lower case) or "none">"
With --halts N both go on to the N-th halt at <location>, evaluating at each the
moment it is halted, and the expression is printed as "<halt>:<expr>".
"""
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import RETURNS, free_port, gdb_batch, simulator_session  # noqa: E402

VALUE = re.compile(r"^<<(\d+)>> =\s*(0x[0-9a-f]+)$")


def kelvo_values(kelvo, folder, elf, device, location, exprs, halts):
    with simulator_session(kelvo, folder, elf, device) as (k, _):
        k.folder = folder
        k.sock.sendall(b"Debug.Start();\n")
        k.wait_for_start()
        k.wait_halt()
        if location.startswith("*"):
            k.fenced(f"Break.Set({location[1:]});")
        else:
            k.fenced(f'Break.SetOnSrc("{location}");')
        for halt in range(halts):
            k.sock.sendall(b"Debug.Continue();\n")
            pc = k.wait_halt()
            kelvo_print(k, exprs, f"{halt}:" if halts > 1 else "", pc)


def functions_window(k, folder):
    """name -> address of the Functions window's rows (exported)."""
    path = os.path.join(folder, "functions.csv")
    k.fenced('Window.Show("Functions");')
    k.fenced("Window.WaitForUpdateComplete(5000);")
    k.fenced(f'Window.Export("Functions", "{path}");')
    rows = {}
    for row in open(path, encoding="utf-8").read().splitlines()[1:]:
        cells = row.split(",")
        if len(cells) > 2:
            rows[cells[1].strip('"').split("(")[0]] = cells[2].replace(" ", "").strip('"')
    return rows


def kelvo_print(k, exprs, prefix, pc):
    functions = None
    for e in exprs:
        if e == "$pc":
            print(f"kelvo:{prefix}{e}\t{hex(pc)}", flush=True)
            continue
        if e.startswith("@"):
            functions = functions if functions is not None else functions_window(k, k.folder)
            shown = functions.get(e[1:])
            print(f"kelvo:{prefix}{e}\t{hex(int(shown, 16)) if shown else 'none'}", flush=True)
            continue
        said = "none"
        for line in k.fenced(f'Elf.GetExprValue("{e}");'):
            if not line.startswith("Elf.GetExprValue"):
                continue
            m = RETURNS.search(line.encode())
            if m and m.group(1) != b"-1":
                said = hex(int(m.group(1), 16))
            elif not m and ":" in line:
                said = line.strip()  # the command's error line
        print(f"kelvo:{prefix}{e}\t{said}", flush=True)


def gdb_values(sim, gdb, folder, elf, sim_options, location, exprs, halts, gdb_start):
    port = free_port()
    server = subprocess.Popen([sim, *sim_options, "--port", str(port), "--TelnetPort", str(free_port())],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True)
    try:
        commands = ["set confirm off", "set pagination off", f"target remote localhost:{port}", "load",
                    *gdb_start, f"break {location}"]
        for halt in range(halts):
            commands += ["continue"]
            for n, e in enumerate(exprs):
                # As a 64-bit number, sign-extended from the cast's own type.
                commands += [f"echo <<{halt * len(exprs) + n}>> = ",
                             f"output/x (unsigned long long)(long long)({e.lstrip('@')})", "echo \\n"]
        commands += ["disconnect"]
        out = gdb_batch(gdb, elf, commands, 300, folder).stdout
    finally:
        os.killpg(server.pid, signal.SIGKILL)
        server.wait()
    found = {}
    for line in out.splitlines():
        m = VALUE.match(line.strip())
        if m:
            found[int(m.group(1))] = m.group(2)
    for halt in range(halts):
        prefix = f"{halt}:" if halts > 1 else ""
        for n, e in enumerate(exprs):
            print(f"gdb:{prefix}{e}\t{found.get(halt * len(exprs) + n, 'none')}", flush=True)


def main():
    args = sys.argv[1:]
    halts = 1
    gdb_start = ["set $sp = *(unsigned int *)0"]
    while args[:1] in (["--halts"], ["--gdb-start"]):
        if args[0] == "--halts":
            halts = int(args[1])
        else:
            gdb_start = [c for c in args[1].split(";") if c]
        args = args[2:]
    kelvo, sim, gdb, folder, elf, device, sim_options, location = args[:8]
    exprs = args[8:]
    gdb_values(sim, gdb, folder, elf, sim_options.split(), location, exprs, halts, gdb_start)
    kelvo_values(kelvo, folder, elf, device, location, exprs, halts)


if __name__ == "__main__":
    main()
