#!/usr/bin/env python3
"""Exports of windows that were never shown, on the real Kelvo under an X server
through its automation port, against gdb-multiarch on a second kelvo-sim.
Run inside xvfb-run:

    unshown_exports_client.py <kelvo> <kelvo-sim> <gdb> <folder> <elf> <device> <sim options> <gdb start>
                              <source:line> <window>...

Kelvo starts as a user starts it (the program, the device, kelvo-sim) with the
instruction trace on (its trace source "Trace Buffer"), runs to a line
breakpoint at <source:line> and, no window shown since the start, exports each
<window> (Window.Export) and the instruction trace (Export.Trace, 50
instructions), each to a file of its own. gdb then runs the program on a second
kelvo-sim to the same PC and prints frame 0's arguments and locals.

Prints one line a finding:
  "export:<window>:written:<file>"      the command gave no error; the file is <file>
  "export:<window>:failed:<reason>"     the command's error line
  "gdb:<name>:<value>"                  frame 0's arguments and locals as gdb shows them
  "frame:<n>:<function>"                gdb's bt
  "pc:0x<pc>"                           where Kelvo halted
  "qt-warning:<text>"                   a warning of Qt's own classes in Kelvo's log (a
                                        model or view used wrongly, which a view hides)
"""
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import gdb_batch, simulator_session  # noqa: E402
from register_values_client import run  # noqa: E402
from value_sweep_client import FRAME_LINE, free_port, named_values  # noqa: E402


QT_WARNING = re.compile(r"\[W\]\s+\S+\s+[\d:]+\s+(Q[A-Za-z]+(?:::\w+)?: .*)")


def errors(lines, name):
    """The command's error lines ("<name> (...): reason", "<name>: reason") and
    the reasons it logs on the console ("Cannot export ...")."""
    out = []
    for line in lines:
        rest = line[len(name):].lstrip() if line.startswith(name) else None
        if rest is not None and rest.startswith("(") and "):" in rest:
            out.append(rest.split("):", 1)[1].strip())
        elif rest is not None and rest.startswith(":"):
            out.append(rest[1:].strip())
        elif line.startswith("Cannot export"):
            out.append(line.strip())
    return out


def main():
    kelvo, sim, gdb, folder, elf, device, sim_options, gdb_start, stop = sys.argv[1:10]
    windows = sys.argv[10:]
    with simulator_session(kelvo, folder, elf, device) as (k, log):
        run(k, "Edit.SysVar(VAR_TRACE_SOURCE, 2);")
        run(k, "Debug.Start();")
        k.wait_for_start()
        k.wait_halt()
        run(k, 'Watch.Add("g_isink");')
        run(k, f'Break.SetOnSrc("{stop}");')
        run(k, "Debug.Continue();")
        pc = k.wait_halt(timeout=20)
        print(f"pc:0x{pc:X}", flush=True)
        for window in windows + ["Export.Trace"]:
            path = os.path.join(folder, window.replace(" ", "_").replace("&", "and") + ".csv")
            if window == "Export.Trace":
                statement, name = f'Export.Trace("{path}", 50);', "Export.Trace"
            else:
                statement, name = f'Window.Export("{window}", "{path}");', "Window.Export"
            reasons = errors(k.fenced(statement, 60), name)
            if reasons:
                print(f"export:{window}:failed:{reasons[0]}", flush=True)
            else:
                print(f"export:{window}:written:{path}", flush=True)
    # Kelvo logs what Qt warns of as its own warnings ("[W]  FRM  0000:485  QSortFilterProxyModel: ...").
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = QT_WARNING.match(line)
            if m:
                print(f"qt-warning:{m.group(1).strip()}", flush=True)
    # gdb's frame 0 at the same PC on a twin kelvo-sim.
    gdb_port = free_port()
    server = subprocess.Popen([sim, *sim_options.split(), "--port", str(gdb_port), "--TelnetPort", str(free_port())],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True)
    try:
        commands = ["set confirm off", "set pagination off", "set width 0", "set print pretty off",
                    f"target remote localhost:{gdb_port}", "load"] + [c for c in gdb_start.split(";") if c]
        commands += [f"tbreak *0x{pc:x}", "continue", "echo <<values>>\\n", "info args", "info locals",
                     "echo <<end>>\\n", "set backtrace past-main off", "echo <<bt>>\\n", "bt", "echo <<end>>\\n",
                     "disconnect"]
        out = gdb_batch(gdb, elf, commands, 120, folder).stdout
    finally:
        os.killpg(server.pid, signal.SIGKILL)
        server.wait()
    body = out.split("<<values>>", 1)[-1].split("<<end>>", 1)[0].splitlines()
    for var, value in named_values(body).items():
        print(f"gdb:{var}:{value}", flush=True)
    bt = out.split("<<bt>>", 1)[-1].split("<<end>>", 1)[0].splitlines()
    for line in bt:
        m = FRAME_LINE.match(line)
        if m:
            print(f"frame:{m.group(1)}:{m.group(2)}", flush=True)


if __name__ == "__main__":
    main()
