#!/usr/bin/env python3
"""Casts read on the real Kelvo through its automation port and by gdb-multiarch
on a twin kelvo-sim at the same halt. Run inside xvfb-run:

    cast_values_client.py [--halts N] [--watch] [--conditions] [--probe NAME] [--frame N] [--gdb-start CMDS]
                          <kelvo> <kelvo-sim> <gdb> <folder> <elf> <device> <sim options> <location> <expr>...

Kelvo starts as a user starts it (the program, the device, kelvo-sim), runs to
the first halt at <location> and evaluates each expression with
Elf.GetExprValue; gdb runs the same program to the same place and prints each
expression as a 64-bit number. A <location> "*<expr>" is an address breakpoint
on the expression's value (Break.Set, gdb's `break *`); otherwise a line or
function breakpoint (Break.SetOnSrc, gdb's `break`). The expression "$pc" is,
for Kelvo, the PC of the halt; "@<function>" the function's address in Kelvo's
Functions window (exported) and gdb's value of <function>. CMDS are gdb's commands after its load (";"
between; the Cortex-M3's stack pointer from its vectors at 0 unless given).
Prints one line an expression:
  "kelvo:<expr>\t<0x value (lower case), "none" or the error line>"
  "gdb:<expr>\t<0x value (lower case) or "none">"
With --halts N both go on to the N-th halt at <location>, evaluating at each the
moment it is halted, and the expression is printed as "<halt>:<expr>".
With --watch the expressions are also added to Watched Data and read from its
export, and gdb prints each as `output` does and its type as `ptype` does:
  "watch:<expr>\t<the row's value>"   "watchtype:<expr>\t<the row's type>"
  "gdbtext:<expr>\t<gdb's text>"      "gdbtype:<expr>\t<gdb's ptype>"
With --conditions the expressions are breakpoint conditions instead, taken in
turn: the breakpoint at <location> gets the next condition, the program goes on
to the breakpoint's next stop and `arg` is read there (each condition is first
true after the stop of the one before):
  "kelvo:stop:<condition>\t<arg as a 0x value>"  "gdb:stop:<condition>\t<arg>"
--probe NAME reads NAME at those stops instead of `arg`. With --frame N the
expressions are read in frame N of the halt: picked in the Call Stack window by
the keyboard, gdb's `frame N`.
"""
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import RETURNS, free_port, gdb_batch, simulator_session  # noqa: E402
from register_values_client import export, pick_frame  # noqa: E402
from value_sweep_client import kelvo_values  # noqa: E402

VALUE = re.compile(r"^<<(\d+)>> =\s*(0x[0-9a-f]+)$")
TEXT = re.compile(r"^<<t(\d+)>> =\s*(.*)$")
TYPE = re.compile(r"^<<p(\d+)>>\s*type = (.*)$")


def select_frame(k, frame, folder):
    """Frame `frame` of the halt picked in the Call Stack window, as a user picks it."""
    path = os.path.join(folder, "locals.csv")
    k.call('Window.Show("Local Data");')
    k.call("Window.WaitForUpdateComplete(5000);")
    pick_frame(k, frame, export(k, "Local Data", path), path)


def kelvo_reads(kelvo, folder, elf, device, location, exprs, halts, watched, conditions, probe="arg", frame=0):
    with simulator_session(kelvo, folder, elf, device) as (k, _):
        k.folder = folder
        k.sock.sendall(b"Debug.Start();\n")
        k.wait_for_start()
        k.wait_halt()
        if location.startswith("*"):
            k.fenced(f"Break.Set({location[1:]});")
        else:
            k.fenced(f'Break.SetOnSrc("{location}");')
        for halt in range(halts):
            k.sock.sendall(b"Debug.Continue();\n")
            pc = k.wait_halt()
            if frame:
                select_frame(k, frame, folder)
            if not conditions:
                kelvo_print(k, exprs, f"{halt}:" if halts > 1 else "", pc)
        if watched:
            kelvo_watch(k, exprs, folder)
        if conditions:
            for condition in exprs:
                k.fenced(f'Break.Edit("{location}", "{condition}", 0, 0, "", "", "");')
                k.sock.sendall(b"Debug.Continue();\n")
                pc = k.wait_halt()
                kelvo_print(k, [probe], f"stop:{condition}:", pc)


def kelvo_watch(k, exprs, folder):
    for e in exprs:
        k.call(f'Watch.Add("{e}");')
    # The first Watched Data window by its full name: "Watched Data" alone opens another.
    k.call('Window.Show("Watched Data 1");')
    k.call("Window.WaitForUpdateComplete(5000);")
    shown = kelvo_values(export(k, "Watched Data 1", os.path.join(folder, "watched.csv")))
    types = {name: kind for name, _, kind in shown.rows}
    for e in exprs:
        # A global of another unit than the halt's is shown qualified by it ("unit"::name).
        row = e if e in shown else next((name for name in shown if name.endswith(f"::{e}")), e)
        print(f"watch:{e}\t{shown.get(row, 'none')}", flush=True)
        print(f"watchtype:{e}\t{types.get(row, 'none')}", flush=True)


def functions_window(k, folder):
    """name -> address of the Functions window's rows (exported)."""
    path = os.path.join(folder, "functions.csv")
    k.fenced('Window.Show("Functions");')
    k.fenced("Window.WaitForUpdateComplete(5000);")
    k.fenced(f'Window.Export("Functions", "{path}");')
    rows = {}
    for row in open(path, encoding="utf-8").read().splitlines()[1:]:
        cells = row.split(",")
        if len(cells) > 2:
            rows[cells[1].strip('"').split("(")[0]] = cells[2].replace(" ", "").strip('"')
    return rows


def kelvo_print(k, exprs, prefix, pc):
    functions = None
    for e in exprs:
        if e == "$pc":
            print(f"kelvo:{prefix}{e}\t{hex(pc)}", flush=True)
            continue
        if e.startswith("@"):
            functions = functions if functions is not None else functions_window(k, k.folder)
            shown = functions.get(e[1:])
            print(f"kelvo:{prefix}{e}\t{hex(int(shown, 16)) if shown else 'none'}", flush=True)
            continue
        said = "none"
        for line in k.fenced(f'Elf.GetExprValue("{e}");'):
            if not line.startswith("Elf.GetExprValue"):
                continue
            m = RETURNS.search(line.encode())
            if m and m.group(1) != b"-1":
                said = hex(int(m.group(1), 16))
            elif not m and ":" in line:
                said = line.strip()  # the command's error line
        print(f"kelvo:{prefix}{e}\t{said}", flush=True)


def gdb_values(sim, gdb, folder, elf, sim_options, location, exprs, halts, conditions, gdb_start, types, probe="arg",
               frame=0):
    port = free_port()
    server = subprocess.Popen([sim, *sim_options, "--port", str(port), "--TelnetPort", str(free_port())],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True)
    try:
        commands = ["set confirm off", "set pagination off", f"target remote localhost:{port}", "load",
                    *gdb_start, f"break {location}"]
        for halt in range(halts):
            commands += ["continue"] + ([f"frame {frame}"] if frame else [])
            for n, e in enumerate(exprs if not conditions else []):
                # As a 64-bit number, sign-extended from the cast's own type, and as gdb prints it.
                commands += [f"echo <<{halt * len(exprs) + n}>> = ",
                             f"output/x (unsigned long long)(long long)({e.lstrip('@')})", "echo \\n",
                             f"echo <<t{halt * len(exprs) + n}>> = ", f"output {e.lstrip('@')}", "echo \\n"]
                if types:
                    # (ptype of a name gdb does not know prints no line: the line ends here.)
                    commands += [f"echo <<p{halt * len(exprs) + n}>> ", f"ptype {e.lstrip('@')}", "echo \\n"]
        for n, condition in enumerate(exprs if conditions else []):
            commands += [f"condition 1 {condition}", "continue", f"echo <<{n}>> = ",
                         f"output/x (unsigned long long)(long long)({probe})", "echo \\n"]
        commands += ["disconnect"]
        out = gdb_batch(gdb, elf, commands, 300, folder).stdout
    finally:
        os.killpg(server.pid, signal.SIGKILL)
        server.wait()
    found, texts, kinds = {}, {}, {}
    for line in out.splitlines():
        p = TYPE.match(line.strip())
        if p:
            kinds[int(p.group(1))] = p.group(2)
        m = VALUE.match(line.strip())
        if m:
            found[int(m.group(1))] = m.group(2)
        t = TEXT.match(line.strip())
        if t:
            texts[int(t.group(1))] = t.group(2)
    if conditions:
        for n, condition in enumerate(exprs):
            print(f"gdb:stop:{condition}:{probe}\t{found.get(n, 'none')}", flush=True)
        return
    for halt in range(halts):
        prefix = f"{halt}:" if halts > 1 else ""
        for n, e in enumerate(exprs):
            print(f"gdb:{prefix}{e}\t{found.get(halt * len(exprs) + n, 'none')}", flush=True)
            print(f"gdbtext:{prefix}{e}\t{texts.get(halt * len(exprs) + n, 'none')}", flush=True)
            if types:
                print(f"gdbtype:{prefix}{e}\t{kinds.get(halt * len(exprs) + n, 'none')}", flush=True)


def main():
    args = sys.argv[1:]
    halts, watched, conditions, probe, frame = 1, False, False, "arg", 0
    gdb_start = ["set $sp = *(unsigned int *)0"]
    while args[:1] and args[0].startswith("--"):
        if args[0] == "--halts":
            halts, args = int(args[1]), args[1:]
        elif args[0] == "--probe":
            probe, args = args[1], args[1:]
        elif args[0] == "--frame":
            frame, args = int(args[1]), args[1:]
        elif args[0] == "--gdb-start":
            gdb_start, args = [c for c in args[1].split(";") if c], args[1:]
        watched |= args[0] == "--watch"
        conditions |= args[0] == "--conditions"
        args = args[1:]
    kelvo, sim, gdb, folder, elf, device, sim_options, location = args[:8]
    exprs = args[8:]
    gdb_values(sim, gdb, folder, elf, sim_options.split(), location, exprs, halts, conditions, gdb_start, watched, probe,
               frame)
    kelvo_reads(kelvo, folder, elf, device, location, exprs, halts, watched, conditions, probe, frame)


if __name__ == "__main__":
    main()
