#!/usr/bin/env python3
"""The first Continue of a session, the real Kelvo (offscreen, unattended) through
its automation port against gdb-multiarch on a twin target: the session starts in
a connect mode, a breakpoint is set on a function main calls, and Continue runs.
Kelvo's session stays in its default reset mode, Reset & Break at Symbol on main.

    attach_continue_client.py <kelvo> <kelvo-sim> <gdb> <nm> <folder> <elf> <device> <mode> <target> <options>

<mode> is the connect mode (CM_DOWNLOAD_RESET, CM_ATTACH_HALT, CM_ATTACH); <target>
is "qemu" (<options>: QEMU and its board options; QEMU holds the program, halted
at its reset) or "sim" (<options>: kelvo-sim's). An attach to kelvo-sim attaches to
kelvo-sim started as a GDB server of its own holding the program; a download &
reset starts it as a user does (Kelvo's simulator interface). gdb on the twin
attaches (target remote; load where Kelvo downloads), and where Kelvo's start
runs to main, runs there too (tbreak *main, continue); then break on the
function, continue. An attach that leaves the target running (CM_ATTACH) halts
it first (Debug.Halt), as gdb's target remote finds it halted. On kelvo-sim a
reset follows, which breaks at main (gdb: monitor reset, tbreak *main, continue).
Prints "function\t<address>", then "start\t<Kelvo's PC>\t<gdb's>", "continue\t..."
and "reset\t..." (hex, "none" where one did not halt or did not run).
"""
import contextlib
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import (SimServer, free_port, gdb_batch, gdb_server_link,  # noqa: E402
                                    simulator_session, start_qemu_gdbstub)
from run_control_client import end_server  # noqa: E402

# The function the breakpoint is on: main calls it in its loop.
FUNCTION = "add_one"


# What a Cortex-M's reset takes from the vector table, which gdb's load leaves.
CORTEX_M_RESET = ["set $sp = *(unsigned int *)0", "set $xpsr = 0x01000000"]


def is_arm(elf):
    with open(elf, "rb") as f:
        return f.read(20)[18] == 40  # e_machine EM_ARM


def symbol(nm, elf, name):
    """The symbol's address (without the Thumb bit) in nm's list."""
    out = subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout
    m = re.search(rf"^([0-9a-f]+) [Tt] {name}$", out, re.M)
    return int(m.group(1), 16) & ~1


@contextlib.contextmanager
def target(kind, options, elf, folder, holds_program):
    """The target on a free port: QEMU holding the program, or kelvo-sim as a GDB
    server (holding the program when `holds_program`): yields the port."""
    if kind == "qemu":
        port = free_port()
        server = start_qemu_gdbstub(options, elf, port, folder)
        try:
            yield port
        finally:
            end_server(server)
    else:
        sim = SimServer(options[0], [*options[1:], *([elf] if holds_program else [])], folder)
        try:
            yield sim.port
        finally:
            sim.stop()


def gdb_stops(gdb, sim, elf, folder, mode, kind, options, function):
    downloads = mode == "CM_DOWNLOAD_RESET"
    with target(kind, options if kind == "qemu" else [sim, *options], elf, folder, not downloads) as port:
        commands = ["set confirm off", "set pagination off", f"target remote 127.0.0.1:{port}"]
        if downloads:  # Kelvo downloads and its start runs to main
            if kind != "qemu":  # QEMU holds the program; its reset took the Cortex-M's stack
                commands += ["load"] + (CORTEX_M_RESET if is_arm(elf) else [])
            commands += ["tbreak *main", "continue"]
        commands += ['printf "<<start=%u>>\\n", $pc', f"break *0x{function:x}", "continue",
                     'printf "<<continue=%u>>\\n", $pc']
        if kind == "sim":  # Kelvo's reset breaks at main
            commands += ["delete", "monitor reset", "tbreak *main", "continue", 'printf "<<reset=%u>>\\n", $pc']
        out = gdb_batch(gdb, elf, commands + ["disconnect"], 60, folder).stdout
    said = dict(re.findall(r"<<(\w+)=(\d+)>>", out))
    return {k: int(v) for k, v in said.items()}


def kelvo_stops(kelvo, sim, elf, device, folder, mode, kind, options, function):
    downloads = mode == "CM_DOWNLOAD_RESET"
    stops = {}
    with contextlib.ExitStack() as stack:
        link = None
        if kind == "qemu" or not downloads:
            port = stack.enter_context(target(kind, options if kind == "qemu" else [sim, *options], elf, folder,
                                              True))
            link = gdb_server_link(port)
        k, _ = stack.enter_context(simulator_session(kelvo, folder, elf, device, link=link, platform="offscreen"))
        k.call(f"Debug.SetConnectMode({mode});")
        k.call("Debug.Start();")
        k.wait_for_start()
        if mode == "CM_ATTACH":
            k.call("Debug.Halt();")
        stops["start"] = k.wait_halt()
        k.fenced(f"Break.Set(0x{function:X});")
        k.call("Debug.Continue();")
        stops["continue"] = k.wait_halt(differs_from=stops["start"])
        if kind == "sim":
            # The reset's echo comes once its run to main is under way (or over).
            k.fenced(["Break.ClearAll();", "Debug.Reset();"])
            stops["reset"] = k.wait_halt()
    return stops


def main():
    kelvo, sim, gdb, nm, folder, elf, device, mode, kind, options = sys.argv[1:11]
    function = symbol(nm, elf, FUNCTION)
    print(f"function\t0x{function:x}", flush=True)
    theirs = gdb_stops(gdb, sim, elf, folder, mode, kind, options.split(), function)
    ours = kelvo_stops(kelvo, sim, elf, device, folder, mode, kind, options.split(), function)
    for stop in ("start", "continue", "reset"):
        shown = [f"0x{s[stop]:x}" if stop in s else "none" for s in (ours, theirs)]
        print(f"{stop}\t{shown[0]}\t{shown[1]}", flush=True)


if __name__ == "__main__":
    main()
