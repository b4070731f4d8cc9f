#!/usr/bin/env python3
"""Every numeric system variable and preference a script may set, at the ends of its
range and at hostile values inside it, on the real Kelvo under an X server through
its automation port, on demofirm halted on kelvo-sim. Run inside xvfb-run:

    setting_bounds_client.py <kelvo> <folder> <elf> <device> <sysvar table> <window table>

One session: the start-up completes at main, every window the window table names is
shown, the target runs and halts and every window is refreshed (the honest session:
its peak memory, VmHWM in /proc, is the measure). Then each variable of the table
(debugger/project/sysvar_table.tsv) is set through Edit.SysVar or Edit.Preference
to its minimum, its maximum and each of 0, 1, 2^31-1, 2^32, 2^63-1 and 2^64-1 its
range holds, each followed by a Window.Refresh of every window, a reset (the next value
is set with the target halted at its reset handler, the vector table in view) and
Debug.IsHalted(), whose answer ends it; the maximum holds through a run and a halt, and the variable
gets its default back after its values. Each variable is also set just past each end
of its range and to the hostile values its range does not hold. Last, a run and a
halt and a refresh with the defaults back.

Prints "slow <variable> <value> <ms>" for a statement that took Kelvo (and the
simulator it started) more than a second of processor time (the time it waited for a
core on a loaded machine is not counted; a statement that never ends is "dead"), "refused <variable> <value>: <error>" for a value of the range that was
refused, "accepted <variable> <value>: <echo>" for one past it that was taken,
"dead <variable> <value> (<why>)" when Kelvo stopped answering (then the end of its
standard error), "peak <honest KiB> <after KiB>" and "done".
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import cpu_seconds, simulator_session, stderr_tail  # noqa: E402

HOSTILE = [0, 1, 2**31 - 1, 2**32, 2**63 - 1, 2**64 - 1]
SLOW = 1.0  # processor seconds a statement may take before the port counts as blocked
NUMERIC = {"u32", "i32", "speed", "u64", "u64_hex", "u64_named"}
# Variables whose value says what the session is, not a size: another value would end
# or redirect the session the sweep runs in (connected, attached, start-up done).
SESSION_STATE = {"VAR_INITIAL_PROGRAM_OP_COMPLETE", "VAR_STARTUP_COMPLETE", "VAR_FLAG_ATTACHED", "VAR_CONNECTED",
                 "VAR_RUN_TO_SYMBOL_DONE"}


def variables(table):
    """(name, default, [values in its range], [values outside it]) of each numeric variable
    of the table. A value a named option gives (u64_named) is in neither list."""
    out = []
    for line in open(table, encoding="utf-8"):
        if line.startswith("#") or not line.strip():
            continue
        cols = line.rstrip("\n").split("\t")
        name, kind, default, rng = cols[1], cols[2], cols[3], cols[4]
        if kind not in NUMERIC or name in SESSION_STATE:
            continue
        bounds = dict(re.findall(r"(SysVarMin|SysVarMax)=(-?0x[0-9A-Fa-f]+|-?\d+)", rng))
        low, high = (int(bounds[k], 0) for k in ("SysVarMin", "SysVarMax"))
        names = re.findall(r"([A-Za-z][^=,]*)=(0x[0-9A-Fa-f]+|\d+)", rng.split("SysVarMax=", 1)[1])
        named = {int(v, 0) for _, v in names}
        # A default a named option gives is set back by its name.
        default = next((n for n, v in names if int(v, 0) == int(default, 0)), default)
        values = [low] + [v for v in HOSTILE if low < v < high] + [high]
        # Just past each end, and the hostile values the range does not hold (-1 is all
        # ones, the top of a whole 64-bit range).
        past = [low - 1] if high < 2**64 - 1 else []
        past += [v for v in [high + 1] + HOSTILE if v > high and v < 2**64]
        past = [v for v in dict.fromkeys(past) if v not in named]
        out.append((name, default, [v for v in values if v not in named], past))
    return out


def windows(table):
    """The window names the debug windows' table gives (single and multi-instance)."""
    text = open(table, encoding="utf-8").read()
    names = re.findall(r'\{"C\w+Window", (?:"\w+"|nullptr), "([^"]+)"', text)
    names += re.findall(r'\{"C\w+Window", "([^"]+)", Qt::\w+\}', text)
    return list(dict.fromkeys(names))


def refusal(line, command):
    """Whether the line is the command's error ("Edit.SysVar (VAR_X, 5): reason")."""
    return line.startswith(command) and "): " in line


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def timed(k, statements):
    """(the processor seconds Kelvo's session spent until the statements had run, the
    lines printed meanwhile)."""
    start = cpu_seconds(k.pid)
    lines = k.fenced(statements, 120)  # a Kelvo that hangs is found all the same
    return cpu_seconds(k.pid) - start, lines


def main():
    kelvo, folder, elf, device, sysvars, window_table = sys.argv[1:7]
    shown = windows(window_table)
    with simulator_session(kelvo, folder, elf, device) as (k, _):
        # The instruction trace on: its ring and file are among what the variables size.
        k.call("Edit.SysVar(VAR_TRACE_SOURCE, 2);")
        k.call("Debug.Start();")
        k.wait_for_start()
        k.wait_halt()
        timed(k, [f'Window.Show("{w}");' for w in shown])
        refresh = [f'Window.Refresh("{w}");' for w in shown]
        k.call("Debug.Continue();")
        k.call("Debug.Halt();")
        k.wait_halt()
        timed(k, refresh)
        honest = peak_kib(k.pid)
        for name, default, values, past in variables(sysvars):
            command = "Edit.Preference" if name.startswith("PREF_") else "Edit.SysVar"
            for value in past:
                _, lines = timed(k, [f"{command}({name}, {value});"])
                if not any(refusal(line, command) for line in lines):
                    print(f"accepted {name} {value}: {' | '.join(lines)}", flush=True)
            for i, value in enumerate(values + [default]):
                # The maximum (the last of the values) holds through a run and a halt.
                run = ["Debug.Continue();", "Debug.Halt();"] if i == len(values) - 1 else []
                try:
                    took, lines = timed(k, [f"{command}({name}, {value});"] + run + refresh + ["Debug.Reset();"])
                except (TimeoutError, RuntimeError) as lost:
                    print(f"dead {name} {value} ({lost})", flush=True)
                    print(stderr_tail(k), flush=True)
                    return
                if took > SLOW:
                    print(f"slow {name} {value} {took * 1000:.0f}", flush=True)
                for line in lines:
                    if refusal(line, command):
                        print(f"refused {name} {value}: {line}", flush=True)
        k.call("Debug.Continue();")
        k.call("Debug.Halt();")
        k.wait_halt()
        timed(k, refresh)
        print(f"peak {honest} {peak_kib(k.pid)}", flush=True)
        print("done", flush=True)


if __name__ == "__main__":
    main()
