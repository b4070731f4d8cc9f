#!/usr/bin/env python3
"""C expressions read on the real Kelvo through its automation port and in Watched
Data, and by gdb-multiarch on a twin kelvo-sim at the same halt. Run inside xvfb-run:

    c_expression_client.py <kelvo> <kelvo-sim> <gdb> <folder> <elf> <device> <sim options> <gdb start>
                           <location> <expressions file>

The file holds one expression a line, "value<TAB><expr>" or "condition<TAB><expr>".
Both run the program to the first halt at <location> (a source line). Each value
expression is evaluated there: by Kelvo with Elf.GetExprValue and in Watched
Data (its export), by gdb as a 64-bit number, as `output` prints it and as
`whatis` names its type. The conditions are then, in turn, the condition of the
breakpoint at <location>: the program goes on to the breakpoint's next stop and
`arg` is read there. <gdb start> are gdb's commands after its load (";" between).
Prints, an expression a line:
  "kelvo:<expr>\t<0x value, "none" or the error line>"  "gdb:<expr>\t<0x value or "none">"
  "watch:<expr>\t<the row's value>"                     "gdbtext:<expr>\t<gdb's text>"
  "watchtype:<expr>\t<the row's type>"                  "gdbtype:<expr>\t<gdb's whatis>"
  "kelvo:stop:<condition>:arg\t<arg>"                   "gdb:stop:<condition>:arg\t<arg>"
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import SimServer, gdb_batch  # noqa: E402
from cast_values_client import kelvo_reads  # noqa: E402

VALUE = re.compile(r"^<<v(\d+)>> =\s*(0x[0-9a-f]+)$")
TEXT = re.compile(r"^<<t(\d+)>> =\s*(.*)$")
TYPE = re.compile(r"^<<p(\d+)>>\s*type = (.*)$")
STOP = re.compile(r"^<<s(\d+)>> =\s*(0x[0-9a-f]+)$")


def gdb_reads(sim, gdb, folder, elf, sim_options, gdb_start, location, values, conditions):
    server = SimServer(sim, sim_options, folder)
    try:
        commands = ["set confirm off", "set pagination off", f"target remote localhost:{server.port}", "load",
                    *gdb_start, f"break {location}", "continue"]
        for n, e in enumerate(values):
            # Each reading on a line of its own, also after one gdb refused (it ends no line then).
            commands += [f"echo \\n<<v{n}>> = ", f"output/x (unsigned long long)(long long)({e})",
                         f"echo \\n<<t{n}>> = ", f"output {e}", f"echo \\n<<p{n}>> ", f"whatis {e}"]
        for n, c in enumerate(conditions):
            commands += [f"condition 1 {c}", "continue", f"echo \\n<<s{n}>> = ",
                         "output/x (unsigned long long)(long long)arg", "echo \\n"]
        commands += ["disconnect"]
        out = gdb_batch(gdb, elf, commands, 300, folder).stdout
    finally:
        server.stop()
    found = {"v": {}, "t": {}, "p": {}, "s": {}}
    for line in out.splitlines():
        for kind, pattern in (("v", VALUE), ("t", TEXT), ("p", TYPE), ("s", STOP)):
            m = pattern.match(line.strip())
            if m:
                found[kind][int(m.group(1))] = m.group(2)
    for n, e in enumerate(values):
        print(f"gdb:{e}\t{found['v'].get(n, 'none')}", flush=True)
        print(f"gdbtext:{e}\t{found['t'].get(n, 'none')}", flush=True)
        print(f"gdbtype:{e}\t{found['p'].get(n, 'none')}", flush=True)
    for n, c in enumerate(conditions):
        print(f"gdb:stop:{c}:arg\t{found['s'].get(n, 'none')}", flush=True)


def main():
    kelvo, sim, gdb, folder, elf, device, sim_options, gdb_start, location, listing = sys.argv[1:11]
    values, conditions = [], []
    for line in open(listing, encoding="utf-8").read().splitlines():
        kind, _, expr = line.partition("\t")
        (values if kind == "value" else conditions).append(expr)
    gdb_reads(sim, gdb, folder, elf, sim_options.split(), [c for c in gdb_start.split(";") if c], location, values,
              conditions)
    if values:
        kelvo_reads(kelvo, folder, elf, device, location, values, 1, True, False)
    if conditions:
        kelvo_reads(kelvo, folder, elf, device, location, conditions, 1, False, True)


if __name__ == "__main__":
    main()
