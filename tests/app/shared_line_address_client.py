#!/usr/bin/env python3
"""Source breakpoints on lines whose row shares its address with a later row of
another line (two rows at one address, the later view another line: a halt there
shows that other line), against gdb-multiarch's `break` on the same program. The
lines come in two kinds (SHARED_KINDS): the later row is of the same function,
or it is the first row of an inlined expansion (addr2line names an inlined frame
there: qsort's swap expanded at its call's line). For each such line Kelvo sets
gdb's locations of the line, no more and no fewer: gdb takes one address in
each block (a line's code cut in two inside one block, or continued past a row
of its own, halts once). The lines are found in binutils' decoded line table;
Kelvo opens the program from the command line (offscreen, unattended) and lists
each line breakpoint's addresses in the Break & Tracepoints window's export.
Prints "ok <case>" or "FAIL <case>: <why>" and "N passed, N failed".

    shared_line_address_client.py <kelvo> <gdb> <objdump> <addr2line> <folder> (<device> <elf> <source file>)...
"""
import collections
import contextlib
import csv
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import Port, start_empty  # noqa: E402
from session_setup_client import RESULTS, free_port, report  # noqa: E402

ROW = re.compile(r"^(\S+)\s+(\d+)\s+(0x[0-9a-f]+|\d+)\s*(\d*)\s*(x?)\s*$")


# The kinds of line, by what follows the line's row at its address: another
# line's row of the same function, or an inlined expansion's first row.
SHARED_KINDS = ("next line", "expansion")


def shared_lines(objdump, addr2line, elf, source):
    """kind -> line -> the addresses where a statement row of the line is followed
    by another line's statement row: "next line" in code of one function
    (addr2line names no inlined frame), "expansion" where the address begins
    an inlined instance's code (addr2line names one)."""
    out = subprocess.run([objdump, "--dwarf=decodedline", elf], capture_output=True, text=True).stdout
    at = collections.defaultdict(list)
    for line in out.splitlines():
        m = ROW.match(line)
        if m and m.group(1) == source and m.group(5) == "x":
            at[int(m.group(3), 0)].append(int(m.group(2)))
    shared = {a: rows for a, rows in at.items() if any(n != rows[-1] for n in rows[:-1])}
    kinds = {kind: collections.defaultdict(set) for kind in SHARED_KINDS}
    for a, rows in sorted(shared.items()):
        frames = subprocess.run([addr2line, "-f", "-i", "-e", elf, hex(a)], capture_output=True, text=True).stdout
        lines = kinds["next line" if len(frames.splitlines()) == 2 else "expansion"]
        for n in rows[:-1]:
            if n != rows[-1]:
                lines[n].add(a)
    return {kind: dict(sorted(lines.items())) for kind, lines in kinds.items()}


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


def breakpoint_addresses(k, prefix, source, lines):
    """line -> the addresses of a source breakpoint on each of `lines` in the
    Kelvo on port `k`, read from the Break & Tracepoints window's exports
    (`prefix`-N.csv), the breakpoints cleared again."""
    found = {}
    # A few lines at a time: the window's export lists a breakpoint's addresses
    # only while it opens every row, which it does for a short list.
    for first in range(0, len(lines), 8):
        for n in lines[first:first + 8]:
            k.fenced(f'Break.SetOnSrc("{source}:{n}");')
        path = f"{prefix}-{first}.csv"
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
    return found


@contextlib.contextmanager
def program_kelvo(kelvo, folder, device, elf, log):
    """A Kelvo started offscreen and unattended with `elf` from the command line
    and a home in `folder`, its log in `log`: its port once the start-up has
    resolved the program's source paths. Told to exit at the end, else killed."""
    start_empty(log)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"))
    port = free_port()
    proc = subprocess.Popen([kelvo, "-device", device, "-if", "JTAG", "-programfile", elf, "-unattended", "-port",
                             str(port), "-logfile", log, "-loginterval", "0"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    try:
        k = Port(port, log)
        k.wait_for_startup(b"source file paths resolved", log)
        yield k
        k.call("File.Exit();")
        proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, 9)
            proc.wait()


def kelvo_locations(kelvo, folder, device, elf, source, lines):
    with program_kelvo(kelvo, folder, device, elf, os.path.join(folder, os.path.basename(elf) + ".log")) as k:
        return breakpoint_addresses(k, os.path.join(folder, os.path.basename(elf)), source, lines)


def main(argv):
    kelvo, gdb, objdump, addr2line, folder = argv[1:6]
    cases = argv[6:]
    for i in range(0, len(cases), 3):
        device, elf, source = cases[i:i + 3]
        name = os.path.basename(elf)
        shared = shared_lines(objdump, addr2line, elf, source)
        lines = sorted(set().union(*shared.values()))
        for kind in SHARED_KINDS:
            if not shared[kind]:
                report(f"{name}: {source} has lines sharing an address with {kind}", False, "none found")
        if not lines:
            continue
        theirs = gdb_locations(gdb, elf, source, lines)
        ours = kelvo_locations(kelvo, folder, device, elf, source, lines)
        for kind in SHARED_KINDS:
            for n, addresses in shared[kind].items():
                if not theirs.get(n):
                    continue  # gdb sets none there either (no statement of the line's own)
                got = ours.get(n, set())
                report(f"{name}: {source}:{n} (its row shares an address with {kind}) breaks where gdb's break does",
                       got == theirs[n], f"Kelvo {sorted(hex(a) for a in got)}, gdb {sorted(hex(a) for a in theirs[n])}, "
                       f"shared {sorted(hex(a) for a in addresses)}")
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 1 if RESULTS["failed"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
