#!/usr/bin/env python3
"""A Cortex-M7 project switched to RV32 in the console, as a user does it
(Project.SetDevice, Project.SetSimulatorCore, File.Open of an RV32 program), then
started: the start-up completes at main (the address binutils' nm gives),
Target.GetReg("PC") reads it, the Registers window lists the RISC-V groups and
none of the Cortex-M ones, and the saved project keeps no Cortex-M register
description. Kelvo runs offscreen and
unattended with a home of its own. Prints "ok <case>" or "FAIL <case>: <why>"
and "N passed, N failed".

    core_family_switch_client.py <kelvo> <folder> <m7.elf> <rv32.elf> <riscv-nm>
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_setup_client import RESULTS, Kelvo, free_port, report  # noqa: E402

CORTEX_M_GROUPS = {"Core", "System", "FPU"}
RISCV_GROUPS = {"Integer", "CSR"}


def main_address(nm, elf):
    for line in subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == "main":
            return int(parts[0], 16)
    return None


def start(k):
    said = k.call("Debug.Start();")
    for _ in range(30):
        if "Startup complete" in k.text or "start-up failed" in k.text:
            break
        k.read_until("Startup complete", 2)
    return said + k.text[-3000:]


def register_groups(k, folder, name):
    """The second-level rows of the Registers window's export: its groups."""
    path = os.path.join(folder, f"{name}-registers.csv")
    k.call('Window.Show("Registers 1");')
    k.call(f'Window.Export("Registers 1", "{path}");')
    if not os.path.exists(path):
        return set()
    rows = open(path).read().splitlines()[1:]
    groups = set()
    for row in rows:
        fields = row.split(",")
        if len(fields) > 1 and fields[0].strip() == "1":
            groups.add(fields[1].strip('"'))
    return groups


def pc_read(k):
    said = k.call('Target.GetReg("PC");')
    m = re.search(r" // returns (-1|0x[0-9A-Fa-f]+)", said)
    return (int(m.group(1), 16) if m and m.group(1) != "-1" else None), said


def check_session(k, folder, name, main):
    said = start(k)
    report(f"{name}: the start-up completes", "Startup complete" in said, said[-1200:])
    pc, text = pc_read(k)
    report(f"{name}: Target.GetReg(\"PC\") reads main's address 0x{main:X}", pc == main, text[-600:])
    groups = register_groups(k, folder, name)
    report(f"{name}: the Registers window lists the RISC-V groups and no Cortex-M one",
           RISCV_GROUPS <= groups and not (groups & CORTEX_M_GROUPS), str(sorted(groups)))


def main(argv):
    kelvo, folder, m7, rv32, nm = argv[1:6]
    main_rv32 = main_address(nm, rv32)
    # A Cortex-M7 project as a user writes it.
    m7_project = os.path.join(folder, "m7.hdebug")
    with open(m7_project, "w") as f:
        f.write('void OnProjectLoad (void) {\n'
                '  Project.SetDevice ("Cortex-M7");\n'
                f'  Project.SetHostIF ("Simulator", "localhost:{free_port()}");\n'
                '  Project.SetTargetIF ("SWD");\n'
                f'  File.Open ("{m7}");\n'
                '}\n')
    k = Kelvo(kelvo, ["-trustproject", "-project", m7_project], folder, "m7")
    k.read_startup("File.Open: completed", 90)
    # RV32's memory as the user gives it: the Cortex-M7's stays otherwise.
    for statement in ('Project.SetDevice("RV32");', "Project.SetSimulatorCore(SIM_CORE_RV32);",
                      'Project.SetSimulatorMemory("RWX,0x80000000,0x08000000");', f'File.Open("{rv32}");'):
        k.call(statement)
    k.read_until("File.Open: completed", 60)
    check_session(k, folder, "switched to RV32", main_rv32)
    project = os.path.join(folder, "switched.hdebug")
    k.call(f'File.SaveProjectAs("{project}");')
    k.end()
    text = open(project).read()
    report("saved: no Cortex-M register description beside RV32", "cortex_m_mainline.xml" not in text,
           "\n".join(l for l in text.splitlines() if l.startswith("  Project.")))
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 0 if RESULTS["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
