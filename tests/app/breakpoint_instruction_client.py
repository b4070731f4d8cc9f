#!/usr/bin/env python3
"""Continue from a breakpoint instruction of the program's own (RV32's EBREAK and
C.EBREAK, the Cortex-M's BKPT #0; not a semihosting request), the real Kelvo
through its automation port against gdb-multiarch on a twin kelvo-sim started the
same way. Run inside xvfb-run:

    breakpoint_instruction_client.py <kelvo> <kelvo-sim> <gdb> <folder> <elf> <device> <sim options> <address>
                                     <rv32|cortex-m>

For each case a no-op, the breakpoint instruction and a jump to itself are
written at <address> (RAM) and the PC set to the no-op. Continue stops at the
breakpoint instruction; the next Continue starts past it, into the loop, where
Halt stops it. gdb does the same by hand: its continue stops at the breakpoint
instruction, the PC is set past it and stepi runs the loop's jump once. Prints
"case\t<name>\t<Kelvo's first stop>\t<gdb's>\t<Kelvo's end>\t<gdb's>" a case
(PCs in hex) and "boxes\t<count>": the times Kelvo met the trap question (unattended,
it answers itself) while it ran the cases.
"""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import free_port, gdb_batch, simulator_session  # noqa: E402

# Per core, name: the code as (size, word) pieces, the breakpoint instruction's size.
CASES = {
    "rv32": {
        "EBREAK": ([(4, 0x00000013), (4, 0x00100073), (4, 0x0000006F)], 4),  # nop; ebreak; j .
        "C.EBREAK": ([(2, 0x0001), (2, 0x9002), (2, 0xA001)], 2),  # c.nop; c.ebreak; c.j .
    },
    "cortex-m": {"BKPT": ([(2, 0xBF00), (2, 0xBE00), (2, 0xE7FE)], 2)},  # nop; bkpt #0; b .
}
# The question Kelvo asks at a trap that is no semihosting request.
TRAP_QUESTION = "Application halt on semihosting trap:"
WRITE = {2: ("WriteU16", "short"), 4: ("WriteU32", "int")}


def pieces(code, at):
    offset = 0
    for size, word in code:
        yield at + offset, size, word
        offset += size


def gdb_ends(sim, gdb, folder, elf, sim_options, at, cases):
    """name -> (gdb's stop, its end) on a twin kelvo-sim."""
    port = free_port()
    server = subprocess.Popen([sim, *sim_options, "--port", str(port), "--TelnetPort", str(free_port())],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True)
    try:
        commands = ["set confirm off", "set pagination off", f"target remote localhost:{port}", "load"]
        for name, (code, size) in cases.items():
            commands += [f"set {{{WRITE[s][1]}}}0x{a:x} = 0x{w:x}" for a, s, w in pieces(code, at)]
            commands += [f"set $pc = 0x{at:x}", "continue", f'printf "<<{name} stop=%u>>\\n", $pc',
                         f"set $pc = $pc + {size}", "stepi", f'printf "<<{name} end=%u>>\\n", $pc']
        out = gdb_batch(gdb, elf, commands + ["disconnect"], 60, folder).stdout
    finally:
        os.killpg(server.pid, signal.SIGKILL)
        server.wait()
    said = {(m.group(1), m.group(2)): int(m.group(3)) for m in re.finditer(r"<<(\S+) (stop|end)=(\d+)>>", out)}
    return {name: (said.get((name, "stop")), said.get((name, "end"))) for name in cases}, out


def kelvo_ends(kelvo, folder, elf, device, at, cases):
    """name -> (Kelvo's stop, its end), and the count of trap questions it met."""
    ends = {}
    with simulator_session(kelvo, folder, elf, device) as (k, log):
        k.call("Debug.Start();")
        k.wait_for_start()
        k.wait_halt()
        k.fenced("Break.ClearAll();")
        for name, (code, size) in cases.items():
            k.fenced([f"Target.{WRITE[s][0]}(0x{a:X}, 0x{w:X});" for a, s, w in pieces(code, at)] +
                     [f'Target.SetReg("PC", 0x{at:X});'])
            k.call("Debug.Continue();")
            stop = k.wait_halt(differs_from=at)
            k.call("Debug.Continue();")
            # Running in the loop, or stopped past the breakpoint instruction: Halt ends either.
            wait_left(k, stop)
            k.call("Debug.Halt();")
            ends[name] = (stop, k.wait_halt())
        with open(log, errors="replace") as f:
            boxes = f.read().count(TRAP_QUESTION)
    return ends, boxes


def wait_left(k, pc, timeout=20.0):
    """Until the target runs or has halted elsewhere than at `pc` (or the time is up:
    the end then tells where it stayed)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if k.call("Debug.IsHalted();") != 1 or k.call('Target.GetReg("PC");') != pc:
            return


def shown(pc):
    return "none" if pc is None else f"0x{pc:x}"


def main():
    kelvo, sim, gdb, folder, elf, device, sim_options, address, core = sys.argv[1:10]
    at, cases = int(address, 16), CASES[core]
    theirs, out = gdb_ends(sim, gdb, folder, elf, sim_options.split(), at, cases)
    ours, boxes = kelvo_ends(kelvo, folder, elf, device, at, cases)
    for name in cases:
        (stop, end), (their_stop, their_end) = ours[name], theirs[name]
        print(f"case\t{name}\t{shown(stop)}\t{shown(their_stop)}\t{shown(end)}\t{shown(their_end)}", flush=True)
    print(f"boxes\t{boxes}", flush=True)
    if any(None in v for v in theirs.values()):
        print(out[-3000:], flush=True)


if __name__ == "__main__":
    main()
