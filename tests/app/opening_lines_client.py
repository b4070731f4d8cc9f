#!/usr/bin/env python3
"""A line breakpoint and a Run To on each line of a function's opening, the
real Kelvo through its automation port against gdb-multiarch's break on the
same line. Run inside xvfb-run:

    opening_lines_client.py <kelvo> <gdb> <objdump> <folder> <elf> <device> <source>

The lines are the source's "// at: <name>" marks. For each, gdb's "break
<file>:<line>" says the address its breakpoint takes (past the prologue on a
function's opening line, the next line with code for a line without any).
Kelvo, at the round line of main by a breakpoint, sets the line's breakpoint
(Break.SetOnSrc) and continues, then from the round again runs to the line
(Debug.RunTo, lines with code only): each halt's PC is compared with gdb's
address. Prints one "row\\t<case>\\t<Kelvo's>\\t<gdb's>" line a case and "rows=N".
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import simulator_session  # noqa: E402
from frame_steps_client import continue_to, marks_of  # noqa: E402
from run_control_client import line_rows  # noqa: E402


def gdb_addresses(gdb, elf, name, lines):
    """line -> the address gdb's breakpoint on it takes."""
    commands = [a for line in lines for a in ("-ex", f"break {name}:{line}")]
    out = subprocess.run([gdb, "-batch", "-nx", elf, *commands], capture_output=True, text=True).stdout
    found = [int(a, 16) for a in re.findall(r"^Breakpoint \d+ at (0x[0-9a-f]+)", out, re.M)]
    return dict(zip(lines, found)) if len(found) == len(lines) else {}


def main():
    kelvo, gdb, objdump, folder, elf, device, source = sys.argv[1:8]
    name = os.path.basename(source)
    marks = marks_of(source)
    lines = sorted(marks.values())
    theirs = gdb_addresses(gdb, elf, name, lines)
    if not theirs:
        print("gdb placed no breakpoint on some line", flush=True)
        return 1
    with_code = {n for _, f, n in line_rows(objdump, elf) if os.path.basename(f) == name}
    rounds = [a for a, f, n in line_rows(objdump, elf) if os.path.basename(f) == name and n == marks["round"]]
    ours = {}
    with simulator_session(kelvo, folder, elf, device) as (k, _):
        k.call("Debug.Start();")
        k.wait_for_start()
        pc = k.wait_halt()
        rounds_at = k.call('Elf.GetExprValue("&sink");')
        for mark, line in sorted(marks.items(), key=lambda m: m[1]):
            if mark == "round":
                continue
            for action in ("break", "run to"):
                if action == "run to" and line not in with_code:
                    continue
                k.fenced(["Break.ClearAll();", f"Break.Set(0x{rounds[0]:X});"])
                pc = continue_to(k, rounds[0], pc, rounds_at)
                if action == "break":
                    k.fenced(["Break.ClearAll();", f'Break.SetOnSrc("{name}:{line}");'])
                    k.call("Debug.Continue();")
                else:
                    k.fenced("Break.ClearAll();")
                    k.call(f'Debug.RunTo("{name}:{line}");')
                pc = k.wait_halt()
                ours[(mark, action)] = pc
    for (mark, action), pc in ours.items():
        print(f"row\t{action} {mark} (line {marks[mark]})\tpc=0x{pc:x}\tpc=0x{theirs[marks[mark]]:x}", flush=True)
    print(f"rows={len(ours)}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
