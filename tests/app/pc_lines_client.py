#!/usr/bin/env python3
"""The source line Kelvo shows for a halt at an executed PC of optimised code,
against addr2line and gdb-multiarch's `info line *PC`. Run inside xvfb-run:

    pc_lines_client.py <kelvo> <kelvo-sim> <gdb> <folder> <seed> <steps>
                       (<elf> <device> <sim options> <gdb start> <count> <found PCs>)...

For each program gdb runs it on a kelvo-sim for <steps> instructions (`stepi`)
and notes the PCs in the order they are first executed; <count> of them (a
sample seeded by <seed> and the program) and the found PCs (comma-separated,
"-" for none: PCs where Kelvo once differed, in the order they are executed)
are asked of gdb (`info line *PC`) and of addr2line (the innermost line of -i).
A program with a count of 0 is not stepped: only its found PCs are asked. Kelvo, started as a user starts it,
then halts at each in turn by an address breakpoint (the first hit of each, as
they were first executed in that order) and its Call Stack window's frame 0
shows the line. Prints one line a PC:
  "pc:<elf>:0x<pc>\t<Kelvo's file:line>\t<addr2line's>\t<gdb's>"
(an empty field where one gave none) and "halt:<elf>:0x<pc>\t<the PC Kelvo halted at>"
where that was another.
"""
import os
import random
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import free_port, gdb_batch, simulator_session  # noqa: E402
from register_values_client import export, run  # noqa: E402
from value_sweep_client import kelvo_frames  # noqa: E402

GDB_LINE = re.compile(r'Line (\d+) of "([^"]+)"')


def executed_pcs(sim, gdb, folder, elf, sim_options, gdb_start, steps):
    """The PCs of the first `steps` instructions, each once, in the order first executed."""
    port = free_port()
    server = subprocess.Popen([sim, *sim_options, "--port", str(port), "--TelnetPort", str(free_port())],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True)
    script = os.path.join(folder, "steps.py")
    with open(script, "w") as f:
        f.write("import gdb\n"
                "seen = []\n"
                f"for _ in range({steps}):\n"
                "    pc = int(gdb.parse_and_eval('$pc')) & ~1\n"
                "    if pc not in seen:\n"
                "        seen.append(pc)\n"
                "    gdb.execute('stepi', to_string=True)\n"
                "print('<<pcs>> ' + ' '.join(hex(p) for p in seen))\n")
    try:
        commands = ["set confirm off", "set pagination off", f"target remote localhost:{port}", "load"]
        commands += [c for c in gdb_start.split(";") if c.strip()]
        commands += ["break main", "continue", "delete", f"source {script}", "disconnect"]
        out = gdb_batch(gdb, elf, commands, 600, folder).stdout
    finally:
        os.killpg(server.pid, signal.SIGKILL)
        server.wait()
    for line in out.splitlines():
        if line.startswith("<<pcs>>"):
            return [int(p, 16) for p in line.split()[1:]]
    return []


def gdb_lines(gdb, elf, folder, pcs):
    commands = []
    for n, pc in enumerate(pcs):
        commands += [f"echo <<{n}>>\\n", f"info line *{pc:#x}"]
    out = gdb_batch(gdb, elf, commands, 120, folder).stdout
    lines, n = {}, None
    for row in out.splitlines():
        m = re.match(r"^<<(\d+)>>$", row.strip())
        if m:
            n = int(m.group(1))
            continue
        g = GDB_LINE.search(row)
        if n is not None and g and n not in lines:
            lines[n] = f"{os.path.basename(g.group(2))}:{g.group(1)}"
    return [lines.get(n, "") for n in range(len(pcs))]


def addr2line_lines(elf, pcs):
    out = subprocess.run(["addr2line", "-i", "-a", "-e", elf] + [f"{pc:#x}" for pc in pcs],
                         capture_output=True, text=True).stdout.splitlines()
    lines, current = {}, None
    for row in out:
        if row.startswith("0x"):
            current = int(row, 16)
        elif current is not None and current not in lines:
            where = row.split(" (discriminator")[0].strip()
            file, _, line = where.rpartition(":")
            lines[current] = f"{os.path.basename(file)}:{line}" if line.isdigit() and line != "0" else ""
    return [lines.get(pc, "") for pc in pcs]


def kelvo_lines(kelvo, folder, elf, device, pcs):
    shown = []
    with simulator_session(kelvo, folder, elf, device) as (k, _):
        run(k, "Debug.Start();")
        k.wait_for_start()
        halted = k.wait_halt()
        for n, pc in enumerate(pcs):
            # The start's halt may be the first PC already.
            if halted & ~1 != pc or n:
                run(k, f"Break.Set({pc:#x});")
                run(k, "Debug.Continue();")
                halted = k.wait_halt(timeout=30)
            if halted & ~1 != pc:
                print(f"halt:{os.path.basename(elf)}:{pc:#x}\t{halted:#x}", flush=True)
            run(k, 'Window.Show("Call Stack");')
            run(k, "Window.WaitForUpdateComplete(5000);")
            frames = kelvo_frames(export(k, "Call Stack", os.path.join(folder, f"callstack-{n}.csv")))
            source = frames[0][1] if frames else ""
            file, _, line = source.rpartition(":")
            shown.append(f"{os.path.basename(file)}:{line}" if line.isdigit() else "")
            run(k, f"Break.Clear({pc:#x});")
    return shown


def main():
    kelvo, sim, gdb, folder, seed, steps = sys.argv[1:7]
    programs = sys.argv[7:]
    for i in range(0, len(programs), 6):
        elf, device, sim_options, gdb_start, count, found = programs[i:i + 6]
        found = [int(p, 16) for p in found.split(",") if p != "-"]
        pcs = []
        if int(count):
            executed = executed_pcs(sim, gdb, folder, elf, sim_options.split(), gdb_start, int(steps))
            rng = random.Random(f"{seed}-{os.path.basename(elf)}")
            picked = sorted(rng.sample(range(len(executed)), min(int(count), len(executed))))
            picked = sorted(set(picked) | {executed.index(p) for p in found if p in executed})
            pcs = [executed[j] for j in picked]
        pcs += [p for p in found if p not in pcs]
        a2l = addr2line_lines(elf, pcs)
        g = gdb_lines(gdb, elf, folder, pcs)
        k = kelvo_lines(kelvo, folder, elf, device, pcs)
        for n, pc in enumerate(pcs):
            print(f"pc:{os.path.basename(elf)}:{pc:#x}\t{k[n]}\t{a2l[n]}\t{g[n]}", flush=True)


if __name__ == "__main__":
    main()
