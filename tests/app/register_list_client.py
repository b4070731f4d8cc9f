#!/usr/bin/env python3
"""The Registers window's register list on every core of the device list, against
gdb-multiarch's `info all-registers` on a kelvo-sim started as Kelvo started its own
(the features and memory segments Kelvo's simulator printed). The real Kelvo is
started from the command line as the user guide starts a session, halted at main by
Debug.Start; Window.ExpandAll opens every group and Window.Export writes the list.
Every CPU register the window lists, gdb lists (a register the core does not have is
not listed), and every register gdb lists the window lists. Kelvo runs offscreen and
unattended with a home of its own. Prints "ok <case>" or "FAIL <case>: <why>" and
"N passed, N failed".

    register_list_client.py <kelvo> <kelvo-sim> <gdb> <folder> (<name> <device> <if> <elf>)...
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import SimServer  # noqa: E402
from session_setup_client import RESULTS, Kelvo, free_port, report  # noqa: E402

# The window's rows that name no register of the target: the core's mode.
NOT_REGISTERS = {"mode"}


def window_registers(k, folder, name):
    path = os.path.join(folder, f"{name}-registers.csv")
    k.call('Window.Show("Registers 1");')
    k.call('Window.ExpandAll("Registers 1");')
    k.call(f'Window.Export("Registers 1", "{path}");')
    names, in_cpu = set(), False
    for row in open(path).read().splitlines()[1:]:
        fields = row.split(",")
        if len(fields) < 2:
            continue
        level, shown = fields[0].strip(), fields[1].strip().strip('"').lower()
        if level == "0":
            in_cpu = shown == "cpu"
        elif level == "2" and in_cpu:
            names.add(shown)
    return names


def simulator_options(log):
    """kelvo-sim's options as Kelvo's simulator printed its settings."""
    text = open(log, encoding="utf-8", errors="replace").read()
    m = re.search(r"Features:\s+(.*)", text)
    features = [f.strip() for f in m.group(1).split(",")] if m else []
    options = [f"+{f}" for f in features if f and f != "-"]
    if "Simulator endianness:               big" in text:
        options.append("+BE")
    for start, end, flags in re.findall(r"STO\s+\S+\s+([0-9A-F]{8,16}) - ([0-9A-F]{8,16}) ([RWX]+)", text):
        options += ["--mem", f"{flags},{start}-{end}"]
    return options


def gdb_registers(kelvo_sim, gdb, options, folder, name):
    # gdb connects once the server has said that it listens.
    sim = SimServer(kelvo_sim, options, folder)
    try:
        out = subprocess.run([gdb, "-nx", "-batch", "-ex", f"target remote :{sim.port}", "-ex", "echo <<regs>>\\n",
                              "-ex", "info all-registers", "-ex", "echo <<end>>\\n"],
                             capture_output=True, text=True, timeout=60).stdout
    finally:
        sim.stop()
        with open(os.path.join(folder, f"{name}-twin.txt"), "wb") as log:
            log.write(sim.output)
    names, on = set(), False
    for line in out.splitlines():
        if line.startswith("<<regs>>"):
            on = True
        elif line.startswith("<<end>>"):
            on = False
        elif on and line and not line[0].isspace():
            names.add(line.split()[0].lower())
    return names


def main(argv):
    kelvo, kelvo_sim, gdb, folder = argv[1:5]
    cases = argv[5:]
    for i in range(0, len(cases), 4):
        name, device, interface, elf = cases[i:i + 4]
        for _ in range(3):
            k = Kelvo(kelvo, ["-device", device, "-if", interface, "-simulator", f"localhost:{free_port()}",
                              "-programfile", elf], folder, name)
            k.read_startup("File.Open: completed", 90)
            k.call("Debug.Start();")
            k.read_until(("Startup complete", "start-up failed"), 60)
            started = "Startup complete" in k.text
            # A free port can be taken by another program between its choice and
            # the simulator's start: Kelvo says so, and the session starts anew.
            if started or "a GDB server is already listening on port" not in k.text:
                break
            k.end()
        shown = window_registers(k, folder, name) - NOT_REGISTERS
        k.end()
        report(f"{name}: the session starts on {device}", started, k.text[-800:])
        reference = gdb_registers(kelvo_sim, gdb, simulator_options(k.log), folder, name)
        if not reference:
            report(f"{name}: gdb lists the registers of the same kelvo-sim", False, str(simulator_options(k.log)))
            continue
        report(f"{name}: every register the window lists, gdb lists", shown <= reference,
               f"not in gdb: {sorted(shown - reference)}")
        report(f"{name}: every register gdb lists, the window lists", reference <= shown,
               f"not in the window: {sorted(reference - shown)}")
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 0 if RESULTS["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
