#!/usr/bin/env python3
"""Breakpoints set while the target runs, on the real Kelvo through its automation
port and by gdb-multiarch on a twin kelvo-sim. Run inside xvfb-run:

    breakpoints_on_run_client.py <kelvo> <kelvo-sim> <gdb> <folder> <elf> <device> <sim options> <refused address>

The program must run on without a halt of its own (a reset handler that spins).
gdb steps it into its loop (the stack pointer from its vector table,
g_vectors) and notes the PC there, then sets a breakpoint at
<refused address> (outside every code region of the simulator, which refuses it)
and continues. Kelvo starts the program, and once it runs sets a breakpoint at
<refused address>, then one at gdb's PC in the loop. Prints:
  "gdb:loop\t0x<PC>"              "gdb:refused\t<gdb's error line, or none>"
  "kelvo:refused\t<the line Kelvo printed of the refusal, or none>"
  "kelvo:row\t<the Breakpoints window's State of that address, or <no row>>"
  "kelvo:halt\t0x<the PC of the halt at the loop's breakpoint>"
"""
import csv
import io
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import free_port, gdb_batch, simulator_session  # noqa: E402
from register_values_client import export  # noqa: E402

REFUSAL = b"not set: the target refused it"


def gdb_reads(sim, gdb, folder, elf, sim_options, refused):
    port = free_port()
    server = subprocess.Popen([sim, *sim_options, "--port", str(port), "--TelnetPort", str(free_port())],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True)
    try:
        out = gdb_batch(gdb, elf, ["set confirm off", "set pagination off", f"target remote localhost:{port}", "load",
                                   "set $sp = *(unsigned int *)&g_vectors", "stepi 40",
                                   "echo <<loop>> ", "output/x $pc", "echo \\n",
                                   f"break *{refused}", "continue", "disconnect"], 120, folder)
    finally:
        os.killpg(server.pid, signal.SIGKILL)
        server.wait()
    text = out.stdout + out.stderr
    loop = re.search(r"<<loop>>\s*(0x[0-9a-f]+)", text)
    error = re.search(r"^Cannot insert breakpoint.*$", text, re.M)
    print(f"gdb:loop\t{loop.group(1) if loop else 'none'}", flush=True)
    print(f"gdb:refused\t{error.group(0) if error else 'none'}", flush=True)
    return int(loop.group(1), 16) if loop else None


def row_state(k, folder, address):
    """The State column of the Breakpoints window's row at `address`."""
    shown = export(k, "Breakpoints", os.path.join(folder, "breakpoints.csv"))
    for row in csv.DictReader(io.StringIO(shown)):
        if row.get("Location", "").replace(" ", "").lower() == f"{address:#010x}":
            return row.get("State", "")
    return "<no row>"


def kelvo_reads(kelvo, folder, elf, device, refused, loop):
    with simulator_session(kelvo, folder, elf, device) as (k, _):
        # The start runs the program (no halt at main to wait for: it never gets there).
        k.call("Debug.SetResetMode(RM_RESET_AND_RUN);")
        k.sock.sendall(b"Debug.Start();\n")
        end = time.monotonic() + 60
        while k.call("Debug.IsHalted();") != 0:  # the program runs once the start has resumed it
            if time.monotonic() > end:
                raise TimeoutError("the program never ran")
        k.sock.sendall(f"Break.Set({refused:#x});\n".encode())
        try:
            k.wait_for(REFUSAL, timeout=20, explain=False)  # the window's word once the set has come back
            print(f"kelvo:refused\t{REFUSAL.decode()}", flush=True)
        except TimeoutError:
            print("kelvo:refused\tnone", flush=True)
        print(f"kelvo:row\t{row_state(k, folder, refused)}", flush=True)
        if loop is not None:
            k.fenced(f"Break.Set({loop:#x});")
            print(f"kelvo:halt\t{k.wait_halt():#x}", flush=True)


def main():
    kelvo, sim, gdb, folder, elf, device, sim_options, refused = sys.argv[1:9]
    loop = gdb_reads(sim, gdb, folder, elf, sim_options.split(), refused)
    kelvo_reads(kelvo, folder, elf, device, int(refused, 0), loop)


if __name__ == "__main__":
    main()
