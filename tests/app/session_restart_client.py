#!/usr/bin/env python3
"""A new session started at once after the stop of a running one, through the
automation port of the real Kelvo (offscreen, unattended, a home of its own) on
demofirm and the simulator Kelvo starts on the port its settings name: the
target is continued, stopped after a number of the port's echoes (the target
still running at each, it never halts by itself), and started again at once;
every start halts in main (nm's range of it) at the PC of the first start,
never refused because the simulator of the session just stopped still holds
the port. Each row runs REPEATS times. Prints "ok <row> #<i>" or
"FAIL <row> #<i>: <why>" and "failed=<n>".

    session_restart_client.py <kelvo> <demofirm.elf> <arm-none-eabi-nm> <folder>
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import run_cases, simulator_session  # noqa: E402

# (row, echoes of the port between the Continue's echo and the Stop).
ROWS = [
    ("stop at once", 0),
    ("stop after one echo", 1),
    ("stop after 10 echoes", 10),
    ("stop after 60 echoes", 60),
]
REPEATS = 3
# Starts a failed row may take to get a session back for the next row.
RECOVERY_STARTS = 200


def main_range(nm, elf):
    """[start, end) of main as nm -S gives it."""
    out = subprocess.run([nm, "-S", elf], capture_output=True, text=True, check=True).stdout
    for fields in (line.split() for line in out.splitlines()):
        if len(fields) == 4 and fields[3] == "main":
            start = int(fields[0], 16) & ~1
            return start, start + int(fields[1], 16)
    raise RuntimeError("nm names no main")


def start(k):
    """Debug.Start and its halt: the PC, or the start-up failure line."""
    k.sock.sendall(b"Debug.Start();\n")
    try:
        k.wait_for_start()
    except RuntimeError as failure:
        return str(failure).splitlines()[0]
    return k.wait_halt()


def main():
    kelvo, elf, nm, folder = sys.argv[1:5]
    low, high = main_range(nm, elf)
    cases = [f"{row} #{i}" for row, _ in ROWS for i in range(1, REPEATS + 1)]
    echoes_of = {f"{row} #{i}": echoes for row, echoes in ROWS for i in range(1, REPEATS + 1)}
    with simulator_session(kelvo, folder, elf, "STM32F401CB", platform="offscreen") as (k, _):
        first = start(k)
        if not isinstance(first, int) or not low <= first < high:
            print(f"FAIL first start: {first!r} is not a PC in main [0x{low:X}, 0x{high:X})")
            print("failed=1")
            return 1

        def why_failed(case):
            k.call("Debug.Continue();")
            for _ in range(echoes_of[case]):
                if k.call("Debug.IsHalted();") != 0:
                    return "the target halted by itself before the stop"
            if k.call("Debug.IsHalted();") != 0:
                return "the target did not run"
            k.call("Debug.Stop();")
            pc = start(k)
            if isinstance(pc, int):
                return "" if pc == first else f"halted at 0x{pc:X}, the first start at 0x{first:X}"
            # A session again for the next row.
            for _ in range(RECOVERY_STARTS):
                if isinstance(start(k), int):
                    break
            return pc

        return run_cases(cases, why_failed)


if __name__ == "__main__":
    sys.exit(main())
