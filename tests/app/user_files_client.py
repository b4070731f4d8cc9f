#!/usr/bin/env python3
"""What a user made stays with its project: projects whose names have a dot in
a folder's name, no dot, several dots, a leading dot, blanks and non-ASCII
letters, each given a breakpoint of its own (opened by -project, then the exit),
then each opened again in a new Kelvo: its user file lies
beside it under its own name, and its Break & Tracepoints window lists its own
breakpoint and no other project's. Kelvo runs offscreen and unattended with a
home of its own. Prints "ok <case>" or "FAIL <case>: <why>" and "N passed, N failed".

    user_files_client.py <kelvo> <folder> <demofirm.elf> <arm-none-eabi-nm>
"""
import csv
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_setup_client import RESULTS, Kelvo, free_port, report  # noqa: E402

# The project (relative to the folder), its user file, the function its breakpoint is on.
CASES = [
    ("a.b/p1", "a.b/p1.hdebug.user", "_CalcPrimes"),
    ("a.b/p2", "a.b/p2.hdebug.user", "HardFault_Handler"),
    ("nodot/proj", "nodot/proj.hdebug.user", "Reset_Handler"),
    ("several/board.v2.hdebug", "several/board.v2.hdebug.user", "TOLVAN_SEMIHOST_WriteC"),
    ("hidden/.proj", "hidden/.proj.hdebug.user", "TOLVAN_SEMIHOST_Write0"),
    ("blank ä/my proj ö.hdebug", "blank ä/my proj ö.hdebug.user", "TOLVAN_SEMIHOST_DebugHalt"),
    # A name with an extension keeps the user file earlier versions wrote.
    ("plain/demo.hdebug", "plain/demo.hdebug.user", "main"),
]


def nm_addresses(nm, elf):
    out = subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout
    return {parts[2]: int(parts[0], 16) & ~1 for parts in (l.split() for l in out.splitlines()) if len(parts) == 3}


def write_project(path, elf):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write('void OnProjectLoad (void) {\n  Project.SetDevice ("STM32F401CB");\n'
                f'  Project.SetHostIF ("Simulator", "localhost:{free_port()}");\n'
                f'  Project.SetTargetIF ("SWD");\n  File.Open ("{elf}");\n}}\n')


def breakpoints(k, folder, tag):
    """The addresses the Break & Tracepoints window lists."""
    exported = os.path.join(folder, f"breakpoints-{tag}.csv")
    k.call('Window.Show("Break & Tracepoints");')
    said = k.call(f'Window.Export("Break & Tracepoints", "{exported}");')
    if not os.path.exists(exported):
        return None, said[-300:]
    with open(exported, newline="", encoding="utf-8") as f:
        return sorted(int(r["Location"], 16) for r in csv.DictReader(f) if r["Type"] == "Code"), ""


def main():
    kelvo, folder, elf, nm = sys.argv[1:5]
    addresses = nm_addresses(nm, elf)
    for project, _, _ in CASES:
        write_project(os.path.join(folder, project), elf)
    for i, (project, _, function) in enumerate(CASES):
        k = Kelvo(kelvo, ["-trustproject", "-project", os.path.join(folder, project)], folder, f"first{i}")
        if not k.read_startup("File.Open: completed", 90):
            report(f"{project}: opened", False, k.text[-600:])
        else:
            said = k.call(f"Break.Set(0x{addresses[function]:08X});")
            report(f"{project}: a breakpoint on {function}", "Break.Set (" in said, said[-300:])
        k.end()
    users = sorted(os.path.relpath(os.path.join(d, n), folder)
                   for d, _, names in os.walk(folder) for n in names if n.endswith(".user"))
    expected = sorted(user for _, user, _ in CASES)
    report("each project's user file lies beside it under its own name, and no other", users == expected,
           f"found {users}, expected {expected}")
    for i, (project, _, function) in enumerate(CASES):
        k = Kelvo(kelvo, ["-trustproject", "-project", os.path.join(folder, project)], folder, f"again{i}")
        if not k.read_startup("File.Open: completed", 90):
            report(f"{project} reopened", False, k.text[-600:])
            k.end()
            continue
        listed, why = breakpoints(k, folder, str(i))
        report(f"{project} reopened: its own breakpoint only ({function})", listed == [addresses[function]],
               why or f"listed {[hex(a) for a in listed]}")
        k.end()
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 1 if RESULTS["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
