#!/usr/bin/env python3
"""The windows' reads at the ends of the target's memory: demofirm on the
simulator Kelvo starts for a device (STM32F401CB, then the generic Cortex-M4
with flash added),
halted at _CalcPrimes's first instruction. The Memory window shows the last 64
bytes of each memory range the simulator has, as gdb-multiarch reads them on a
twin kelvo-sim with the same ranges at the same halt, with the bytes past the
end unread ("--"); a watch of the range's last word has gdb's value; no read
fails in the simulator's console, at the halt nor at the next step. Kelvo runs
offscreen and unattended with a home of its own. Prints "ok <case>" or
"FAIL <case>: <why>" and "N passed, N failed".

    memory_ends_client.py <kelvo> <kelvo-sim> <gdb> <folder> <demofirm.elf> <arm-none-eabi-nm>
"""
import csv
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import gdb_batch  # noqa: E402
from session_setup_client import RESULTS, Kelvo, free_port, report  # noqa: E402

SHOWN = 64  # bytes shown before each range's end


def nm_address(nm, elf, name):
    out = subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout
    return next(int(p[0], 16) & ~1 for p in (l.split() for l in out.splitlines()) if len(p) == 3 and p[2] == name)


def segments(log):
    """The simulator's memory ranges as it printed them: [(start, end, access)]."""
    return [(int(m[1], 16), int(m[2], 16), m[3])
            for m in re.finditer(r"^\S+\s+STO\s+\S+\s+([0-9A-F]{8}) - ([0-9A-F]{8}) (\w+)\s*$", log, re.M)]


def halted_at(k, pc, seconds=30):
    """Whether the target halts at the PC (a run begun by the port's last command)."""
    for _ in range(seconds * 5):
        if "returns 0x1" in k.call("Debug.IsHalted();") and f"returns 0x{pc:X}" in k.call('Target.GetReg("PC");'):
            return True
        k.read_until("\0", 0.2)
    return False


def halted(k, seconds=30):
    for _ in range(seconds * 5):
        if "returns 0x1" in k.call("Debug.IsHalted();"):
            return True
        k.read_until("\0", 0.2)
    return False


def memory_rows(k, folder, tag, address):
    """The Memory window's bytes from the address on, as exported: [int or None for "--"]."""
    k.call(f"Show.Memory(0x{address:08X});")
    exported = os.path.join(folder, f"memory-{tag}-{address:08x}.csv")
    k.call(f'Window.Export("Memory 1", "{exported}");')
    if not os.path.exists(exported):
        return None
    shown = {}
    with open(exported, newline="") as f:
        for row in csv.DictReader(f):
            at = int(row["Address"], 16)
            for i in range(64):
                cell = row.get(f"+{i:X}") or row.get(f"+{i}")
                if cell is None:
                    break
                shown[at + i] = None if cell.strip() == "--" else int(cell, 16)
    return [shown.get(address + i, "missing") for i in range(SHOWN + 8)]


def watch_value(k, folder, tag, expression):
    exported = os.path.join(folder, f"watch-{tag}.csv")
    k.call(f'Window.Export("Watched Data 1", "{exported}");')
    with open(exported, newline="") as f:
        return next((r["Value"] for r in csv.DictReader(f) if r["Expression"] == expression), None)


def gdb_bytes(sim, gdb, folder, elf, ranges, stop, ends):
    """gdb's bytes before each end on a twin simulator halted at the same place."""
    port = free_port()
    options = ["+arm-cortex-m4"]
    for start, end, access in ranges:
        options += ["--mem", f"{access},{start:08X},{end - start:X}"]
    server = subprocess.Popen([sim, *options, "--port", str(port), "--TelnetPort", str(free_port()), elf],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True)
    try:
        commands = ["set confirm off", "set pagination off", f"target remote localhost:{port}", "load",
                    "set $sp = *(unsigned int*)0x08000000", "set $pc = *(unsigned int*)0x08000004",
                    f"break *0x{stop:x}", "continue"]
        for end in ends:
            commands += [f"echo <<{end:x}>>\\n", f"x/{SHOWN}xb 0x{end - SHOWN:x}"]
        commands += ["disconnect"]
        out = gdb_batch(gdb, elf, commands, 120, folder).stdout
    finally:
        os.killpg(server.pid, signal.SIGKILL)
        server.wait()
    read, current = {}, None
    for line in out.splitlines():
        m = re.match(r"<<([0-9a-f]+)>>", line)
        if m:
            current = int(m[1], 16)
            read[current] = []
        elif current is not None and ":" in line:
            read[current] += [int(b, 16) for b in re.findall(r"0x([0-9a-f]{2})\b", line.split(":", 1)[1])]
    return read


def case(kelvo, sim, gdb, folder, elf, nm, device, memory):
    tag = device.replace(" ", "-")
    project = os.path.join(folder, f"{tag}.hdebug")
    with open(project, "w") as f:
        f.write('void OnProjectLoad (void) {\n'
                f'  Project.SetDevice ("{device}");\n'
                f'  Project.SetHostIF ("Simulator", "localhost:{free_port()}");\n'
                f'  Project.SetTargetIF ("SWD");\n'
                + (f'  Project.SetSimulatorMemory ("{memory}");\n' if memory else "")
                + f'  File.Open ("{elf}");\n}}\n')
    k = Kelvo(kelvo, ["-trustproject", "-project", project], folder, tag)
    k.read_startup("File.Open: completed", 90)
    k.call("Debug.Start();")
    if not k.read_until(("Startup complete", "start-up failed"), 60) or "Startup complete" not in k.text:
        report(f"{device}: the session starts", False, k.text[-800:])
        k.end()
        return
    stop = nm_address(nm, elf, "_CalcPrimes")
    k.call(f"Break.Set(0x{stop:08X});")
    k.call("Debug.Continue();")
    if not halted_at(k, stop):
        report(f"{device}: halted at _CalcPrimes", False, k.text[-800:])
        k.end()
        return
    with open(k.log, encoding="utf-8", errors="replace") as f:
        ranges = segments(f.read())
    ends = [end for _, end, _ in ranges]
    k.call('Window.Show("Memory 1");')
    for end in ends:
        k.call(f'Window.Add("Watched Data 1", "*(unsigned int*)0x{end - 4:08X}");')
    since = len(k.text)
    shown = {end: memory_rows(k, folder, tag, end - SHOWN) for end in ends}
    watched = {end: watch_value(k, folder, f"{tag}-{end:x}", f"*(unsigned int*)0x{end - 4:08X}") for end in ends}
    k.call("Debug.StepInto();")
    halted(k)
    for end in ends:
        memory_rows(k, folder, tag + "-step", end - SHOWN)
    failed = [l for l in k.text[since:].splitlines() if "Failed to read memory" in l]
    report(f"{device}: no read fails at the ranges' ends, at the halt nor after a step", not failed, "; ".join(failed))
    k.call("Debug.Stop();")
    peer = gdb_bytes(sim, gdb, folder, elf, ranges, stop, ends)
    for end in ends:
        rows = shown[end]
        inside, past = (rows[:SHOWN], rows[SHOWN:]) if rows else (None, None)
        report(f"{device}: the Memory window's last {SHOWN} bytes before 0x{end:08X} are gdb's, the next unread",
               rows is not None and inside == peer.get(end) and all(b is None for b in past),
               f"Kelvo {inside} then {past}, gdb {peer.get(end)}")
        last = peer.get(end, [])[-4:]
        word = sum(b << (8 * i) for i, b in enumerate(last)) if len(last) == 4 else None
        report(f"{device}: a watch of the last word before 0x{end:08X} has gdb's value",
               word is not None and watched[end] is not None and int(watched[end], 0) == word,
               f"Kelvo {watched[end]}, gdb {word}")
    k.end()


def main():
    kelvo, sim, gdb, folder, elf, nm = sys.argv[1:7]
    # The generic Cortex-M4 gets flash where demofirm is linked, beside its own RAM up to 0x203FFFFF.
    for device, memory in (("STM32F401CB", ""), ("Cortex-M4", "RX,08000000,100000;RWX,20000000,400000")):
        case(kelvo, sim, gdb, folder, elf, nm, device, memory)
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 1 if RESULTS["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
