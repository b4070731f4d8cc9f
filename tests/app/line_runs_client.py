#!/usr/bin/env python3
"""Source breakpoints on every line with code of programs whose line rows come
in runs out of address order (fixtures/line_runs.c: three runs that interleave,
and one a function, backwards), against gdb-multiarch's `break` on the same
program. Kelvo starts offscreen and unattended with the first program from the
command line; the second is opened with the first opened again right behind it,
both statements in one send (the second is there while the first open still
runs), then the second alone: each time the lines of the program open last are
asked (the Break & Tracepoints window's export), as the shared-address test asks
them. Prints "ok <case>" or "FAIL <case>: <why>" and "N passed, N failed".

    line_runs_client.py <kelvo> <gdb> <objdump> <folder> <device> <source file> <first elf> <second elf>
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_setup_client import RESULTS, report  # noqa: E402
from shared_line_address_client import ROW, breakpoint_addresses, gdb_locations, program_kelvo  # noqa: E402


def statement_lines(objdump, elf, source):
    """The lines of `source` with a statement row in binutils' decoded table."""
    out = subprocess.run([objdump, "--dwarf=decodedline", elf], capture_output=True, text=True).stdout
    return sorted({int(m.group(2)) for m in map(ROW.match, out.splitlines())
                   if m and m.group(1) == source and m.group(5) == "x"})


def compare(k, gdb, objdump, folder, elf, source, case):
    lines = statement_lines(objdump, elf, source)
    report(f"{case}: binutils lists lines with code", len(lines) > 20, f"{len(lines)} lines")
    theirs = gdb_locations(gdb, elf, source, lines)
    ours = breakpoint_addresses(k, os.path.join(folder, case.replace(" ", "_")), source, lines)
    asked = [n for n in lines if theirs.get(n)]
    report(f"{case}: gdb breaks on most lines", len(asked) * 2 > len(lines), f"{len(asked)} of {len(lines)}")
    for n in asked:
        got = ours.get(n, set())
        report(f"{case}: {source}:{n} breaks where gdb's break does", got == theirs[n],
               f"Kelvo {sorted(hex(a) for a in got)}, gdb {sorted(hex(a) for a in theirs[n])}")


def main(argv):
    kelvo, gdb, objdump, folder, device, source, first, second = argv[1:9]
    with program_kelvo(kelvo, folder, device, first, os.path.join(folder, "kelvo.log")) as k:
        said = k.fenced([f'File.Open("{second}");', f'File.Open("{first}");'], timeout=120)
        echoes = [s for s in said if re.match(r"File\.Open \(", s)]
        report("both opens sent at once are echoed", len(echoes) == 2, f"{said}")
        compare(k, gdb, objdump, folder, first, source, "first program opened again behind the second")
        said = k.fenced(f'File.Open("{second}");', timeout=120)
        report("the second program opens", any(re.match(r"File\.Open \(", s) for s in said), f"{said}")
        compare(k, gdb, objdump, folder, second, source, "second program")
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 1 if RESULTS["failed"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
