#!/usr/bin/env python3
"""Source breakpoints on lines whose row shares its address with a later row of
another line (two rows at one address, the later view another line: a halt there
shows that other line), against gdb-multiarch's `break` on the same program:
every address of that kind Kelvo sets for such a line is one of gdb's locations
of the line, and the line gets at least one address. Addresses inside inlined
code (addr2line names an inlined frame) are left out: their rows are of two
functions. The lines are found in binutils' decoded line
table; Kelvo opens the program from the command line (offscreen, unattended) and
lists each line breakpoint's addresses in the Break & Tracepoints window's export.
Prints "ok <case>" or "FAIL <case>: <why>" and "N passed, N failed".

    shared_line_address_client.py <kelvo> <gdb> <objdump> <addr2line> <folder> (<device> <elf> <source file>)...
"""
import collections
import csv
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import Port, start_empty  # noqa: E402
from session_setup_client import RESULTS, free_port, report  # noqa: E402

ROW = re.compile(r"^(\S+)\s+(\d+)\s+(0x[0-9a-f]+|\d+)\s*(\d*)\s*(x?)\s*$")


def shared_lines(objdump, addr2line, elf, source):
    """line -> the addresses where a statement row of the line is followed by another
    line's statement row, in code of one function (addr2line names no inlined frame)."""
    out = subprocess.run([objdump, "--dwarf=decodedline", elf], capture_output=True, text=True).stdout
    at = collections.defaultdict(list)
    for line in out.splitlines():
        m = ROW.match(line)
        if m and m.group(1) == source and m.group(5) == "x":
            at[int(m.group(3), 0)].append(int(m.group(2)))
    shared = {a: rows for a, rows in at.items() if any(n != rows[-1] for n in rows[:-1])}
    lines = collections.defaultdict(set)
    for a, rows in sorted(shared.items()):
        frames = subprocess.run([addr2line, "-f", "-i", "-e", elf, hex(a)], capture_output=True, text=True).stdout
        if len(frames.splitlines()) != 2:
            continue  # an inlined instance's code: its rows are not of one function
        for n in rows[:-1]:
            if n != rows[-1]:
                lines[n].add(a)
    return dict(sorted(lines.items()))


def gdb_locations(gdb, elf, source, lines):
    args = ["timeout", "-k", "5", "120", gdb, "-batch", "-nx", elf]
    for n in lines:
        args += ["-ex", f"echo <<{n}>>\\n", "-ex", f"break {source}:{n}", "-ex", "info breakpoints", "-ex", "delete"]
    out = subprocess.run(args, capture_output=True, text=True).stdout
    found, line = {}, None
    for text in out.splitlines():
        m = re.match(r"<<(\d+)>>", text)
        if m:
            line = int(m.group(1))
            found[line] = set()
            continue
        # "1  breakpoint keep y  0x40000220 in f at file.c:194", "1.2  y  0x40000254 in ..."
        m = re.match(r"^\d+(?:\.\d+)?\s+.*?(0x[0-9a-f]+) in ", text)
        if m and line is not None:
            found[line].add(int(m.group(1), 16))
    return found


def kelvo_locations(kelvo, folder, device, elf, source, lines):
    log = os.path.join(folder, os.path.basename(elf) + ".log")
    start_empty(log)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(folder, "config"))
    port = free_port()
    proc = subprocess.Popen([kelvo, "-device", device, "-if", "JTAG", "-programfile", elf, "-unattended", "-port",
                             str(port), "-logfile", log, "-loginterval", "0"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    try:
        k = Port(port, log)
        k.wait_for_startup(b"source file paths resolved", log)
        found = {}
        # A few lines at a time: the window's export lists a breakpoint's addresses
        # only while it opens every row, which it does for a short list.
        for first in range(0, len(lines), 8):
            for n in lines[first:first + 8]:
                k.fenced(f'Break.SetOnSrc("{source}:{n}");')
            path = os.path.join(folder, f"{os.path.basename(elf)}-{first}.csv")
            k.call('Window.Show("Break & Tracepoints");')
            k.call("Window.WaitForUpdateComplete(5000);")
            k.call('Window.ExpandAll("Break & Tracepoints");')
            k.call(f'Window.Export("Break & Tracepoints", "{path}");')
            line = None
            for row in csv.reader(open(path)) if os.path.exists(path) else []:
                if len(row) < 4:
                    continue
                m = re.search(re.escape(source) + r":(\d+)$", row[3])
                if row[0].strip() == "0" and m:
                    line = int(m.group(1))
                    found[line] = set()
                elif row[0].strip() == "1" and line is not None and row[3].startswith("0x"):
                    found[line].add(int(row[3], 16))
            k.fenced("Break.ClearAll();")
        k.call("File.Exit();")
        proc.wait(timeout=30)
        return found
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, 9)
            proc.wait()


def main(argv):
    kelvo, gdb, objdump, addr2line, folder = argv[1:6]
    cases = argv[6:]
    for i in range(0, len(cases), 3):
        device, elf, source = cases[i:i + 3]
        name = os.path.basename(elf)
        shared = shared_lines(objdump, addr2line, elf, source)
        lines = sorted(shared)
        if not lines:
            report(f"{name}: {source} has lines sharing an address with the next", False, "none found")
            continue
        theirs = gdb_locations(gdb, elf, source, lines)
        ours = kelvo_locations(kelvo, folder, device, elf, source, lines)
        for n in lines:
            if not theirs.get(n):
                continue  # gdb sets none there either (no statement of the line's own)
            got = ours.get(n, set())
            # Where another line's row follows at the address, the breakpoint is gdb's or none.
            report(f"{name}: {source}:{n} breaks where another line shows only where gdb's break does",
                   bool(got) and (got & shared[n]) <= theirs[n],
                   f"Kelvo {sorted(hex(a) for a in got)}, gdb {sorted(hex(a) for a in theirs[n])}, "
                   f"shared {sorted(hex(a) for a in shared[n])}")
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 1 if RESULTS["failed"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
