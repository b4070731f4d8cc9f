#!/usr/bin/env python3
"""Run-control commands through the real Kelvo's automation port (offscreen,
unattended), each against gdb-multiarch on a twin target:

    run_control_commands_client.py <case> <kelvo> <kelvo-sim> <gdb> <folder> <elf> <device> <target options> <source>
                                   <llvm-dwarfdump>

- "run-to-no-code": on kelvo-sim, Debug.RunTo of the fixture's line without code
  (the comment line "A line without code") from main: Kelvo runs to the line a
  breakpoint there takes, where gdb's tbreak on that line and continue end.
- "reset": on QEMU's gdbstub (<target options>: QEMU and its board), a Download &
  Reset session stopped in add_one, then Debug.Reset in Reset & Halt: the reset
  succeeds and Kelvo stands where gdb's monitor system_reset leaves a Cortex-M
  (PC and SP from the vector table); on RISC-V, whose reset leads into QEMU's
  boot ROM, where the program starts (gdb: tbreak at the entry and continue).
- "step-out": on kelvo-sim, from the first instruction of each inline expansion
  main's own lines call (one level and two), reached by Debug.RunTo, Debug.StepOut
  sent in the same write as the Run To and the PC's read behind it: the step out
  waits there for the Call Stack's walk of the halt the Run To has just made, and
  answers once it has ended, so the read finds where gdb's finish from a
  breakpoint there ends.

Prints "kelvo\t<pc> <sp>" and "gdb\t<pc> <sp>" (hex; sp "-" where not compared)
and "said\t<what Kelvo printed for the command>".
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import (SimServer, free_port, gdb_batch, gdb_server_link,  # noqa: E402
                                    simulator_session, start_qemu_gdbstub)
from run_control_client import end_server, expansions  # noqa: E402

NO_CODE = "A line without code"


def no_code_line(source):
    return next(n for n, text in enumerate(open(source), 1) if NO_CODE in text)


def symbol(elf, name):
    out = subprocess.run(["readelf", "-sW", elf], capture_output=True, text=True).stdout
    return int(re.search(rf"^\s*\d+: ([0-9a-f]+) .* {name}$", out, re.M).group(1), 16) & ~1


def entry_of(elf):
    out = subprocess.run(["readelf", "-h", elf], capture_output=True, text=True).stdout
    return int(re.search(r"Entry point address:\s+(0x[0-9a-f]+)", out).group(1), 16) & ~1


def gdb_values(out):
    said = dict(re.findall(r"<<(\w+)=(\d+)>>", out))
    return int(said["pc"]) if "pc" in said else None, int(said["sp"]) if "sp" in said else None


def run_to_no_code(kelvo, sim, gdb, folder, elf, device, options, source):
    line = f"{os.path.basename(source)}:{no_code_line(source)}"
    twin = SimServer(sim, options, folder)
    try:
        out = gdb_batch(gdb, elf, ["set confirm off", f"target remote 127.0.0.1:{twin.port}", "load",
                                   "monitor reset", "maint flush register-cache", "tbreak main", "continue", f"tbreak {line}", "continue",
                                   'printf "<<pc=%u>>\\n", $pc'], 60, folder).stdout
    finally:
        twin.stop()
    theirs = gdb_values(out)[0]
    with simulator_session(kelvo, folder, elf, device, platform="offscreen") as (k, _):
        k.call("Debug.Start();")
        k.wait_for_start()
        start = k.wait_halt()
        said = k.fenced(f'Debug.RunTo("{line}");')
        try:
            ours = k.wait_halt(differs_from=start, timeout=20)
        except TimeoutError:  # nothing ran
            ours = None
    return (ours, None), (theirs, None), " | ".join(said)


def reset(kelvo, sim, gdb, folder, elf, device, options, source):
    arm = "arm" in subprocess.run(["readelf", "-h", elf], capture_output=True, text=True).stdout.lower()
    callee = symbol(elf, "add_one")
    commands = ["set confirm off", "target remote 127.0.0.1:{port}", f"break *0x{callee:x}", "continue", "delete",
                "monitor system_reset", "maint flush register-cache"]
    commands += [] if arm else [f"tbreak *0x{entry_of(elf):x}", "continue"]
    commands += ['printf "<<pc=%u>>\\n", $pc', 'printf "<<sp=%u>>\\n", $sp']
    port = free_port()
    twin = start_qemu_gdbstub(options, elf, port, folder)
    try:
        out = gdb_batch(gdb, elf, [c.format(port=port) for c in commands], 60, folder).stdout
    finally:
        end_server(twin)
    theirs = gdb_values(out)
    port = free_port()
    server = start_qemu_gdbstub(options, elf, port, folder)
    try:
        with simulator_session(kelvo, folder, elf, device, link=gdb_server_link(port), platform="offscreen") as (k, _):
            k.call("Debug.Start();")
            k.wait_for_start()
            start = k.wait_halt()
            k.fenced(f"Break.Set(0x{callee:X});")
            k.call("Debug.Continue();")
            k.wait_halt(differs_from=start)
            k.fenced(["Break.ClearAll();", "Debug.SetResetMode(RM_RESET_HALT);"])
            said = k.fenced("Debug.Reset();")
            pc = k.wait_halt()
            sp = k.call('Target.GetReg("SP");')
    finally:
        end_server(server)
    ours = (pc, sp if arm else None)
    return ours, (theirs[0], theirs[1] if arm else None), " | ".join(said)


def expansion_entries(dwarfdump, elf, source):
    """The first instruction of each inline expansion called from a line of main's
    marked "inlined call" or "two-level inlined call", by address."""
    marked = {n for n, text in enumerate(open(source), 1) if re.search(r"// at: (two-level )?inlined call$", text)}
    return sorted({e.ranges[0][0] for e in expansions(dwarfdump, elf) if e.depth == 1 and e.call_line in marked})


def step_out(kelvo, sim, gdb, folder, elf, device, options, source, dwarfdump):
    entries = expansion_entries(dwarfdump, elf, source)
    commands = ["set confirm off", "target remote 127.0.0.1:{port}", "load", "monitor reset",
                "maint flush register-cache"]
    for n, entry in enumerate(entries):
        commands += [f"break *0x{entry:x}", "continue", "delete", "finish", f'printf "<<pc{n}=%u>>\\n", $pc']
    twin = SimServer(sim, options, folder)
    try:
        out = gdb_batch(gdb, elf, [c.format(port=twin.port) for c in commands], 60, folder).stdout
    finally:
        twin.stop()
    said = dict(re.findall(r"<<pc(\d+)=(\d+)>>", out))
    theirs = tuple(int(said[str(n)]) if str(n) in said else None for n in range(len(entries)))
    ours, told = [], []
    with simulator_session(kelvo, folder, elf, device, platform="offscreen") as (k, _):
        k.call("Debug.Start();")
        k.wait_for_start()
        k.wait_halt()
        for entry in entries:
            lines = k.fenced([f'Debug.RunTo("0x{entry:X}");', "Debug.StepOut();", 'Target.GetReg("PC");'])
            read = next((re.search(r"returns (0x[0-9A-Fa-f]+)", t) for t in lines if t.startswith("Target.GetReg")), None)
            ours.append(int(read.group(1), 16) if read else None)
            told += [t.strip() for t in lines if not t.startswith(("Debug.RunTo", "Target.GetReg"))]
    return tuple(ours), theirs, " | ".join(told) or "-"


def shown(values):
    return " ".join("-" if v is None else f"0x{v:x}" for v in values)


def main():
    case, kelvo, sim, gdb, folder, elf, device, options, source, dwarfdump = sys.argv[1:11]
    if case == "step-out":
        ours, theirs, result = step_out(kelvo, sim, gdb, folder, elf, device, options.split(), source, dwarfdump)
    else:
        run = {"run-to-no-code": run_to_no_code, "reset": reset}[case]
        ours, theirs, result = run(kelvo, sim, gdb, folder, elf, device, options.split(), source)
    print(f"kelvo\t{shown(ours)}\ngdb\t{shown(theirs)}\nsaid\t{result}", flush=True)


if __name__ == "__main__":
    main()
