#!/usr/bin/env python3
"""A string argument of many escapes, through the real Kelvo's automation port (a
Kelvo of its own, offscreen, on a free port): Util.Log of N and of 10*N escaped
backslashes (or escaped quotes) in one statement, each followed by Debug.IsHalted(),
whose answer ends it. What the statement of 10*N adds to Kelvo's processor time over
the one of a single escape stays within 12 times what N adds (a linear cost: about
10; one that moves the text's tail at each escape: about 100), and the text Kelvo
logs starts with each escape once, unescaped. Prints "ok <case>" or "FAIL <case>: <why>"
and each case's figures.

    statement_escapes_client.py <kelvo> <dir> [case ...]
"""
import os
import pathlib
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import run_cases  # noqa: E402
from hostile_files_client import run_kelvo  # noqa: E402

# case: (the escape as written in the statement, the character it stands for)
CASES = {"backslashes": ("\\\\", "\\"), "quotes": ('\\"', '"')}
N = 20000
FACTOR = 10
# The start of a logged line compared with the text (the console cuts longer lines).
LOGGED = 1000
BOUND = 12.0
# What N adds is taken as at least this much processor time (seconds): below it a
# run's noise decides the ratio.
FLOOR = 0.05


def statement(escape, count):
    return 'Util.Log("<' + escape * count + '>");'


def run_case(kelvo, folder, case):
    escape, plain = CASES[case]
    home = folder / f"{case}.home"
    home.mkdir(exist_ok=True)
    counts = (1, N, FACTOR * N)
    # The first statement of a Kelvo costs more than the next of its kind: one goes first.
    times, _, error, printed = run_kelvo(kelvo, home, [statement(escape, n) for n in (1,) + counts])
    if error:
        return error
    cost = dict(zip(counts, (t for _, t in times[1:])))
    for n in counts:
        # The console cuts a long line: its start is compared.
        logged = ("<" + plain * n + ">")[:LOGGED]
        if not any(line.startswith(logged) for line in printed):
            return f"no line starts with the text of {n} escapes unescaped"
    added_n = max(cost[N] - cost[1], FLOOR)
    added_10n = cost[FACTOR * N] - cost[1]
    ratio = added_10n / added_n
    print(f"{case}: {N} escapes {1000 * cost[N]:.0f} ms, {FACTOR * N} escapes {1000 * cost[FACTOR * N]:.0f} ms, "
          f"one {1000 * cost[1]:.0f} ms of processor time (ratio {ratio:.1f})", flush=True)
    if ratio > BOUND:
        return f"{FACTOR} times the escapes add {ratio:.1f} times the processor time (at most {BOUND:g})"
    return ""


def main(argv):
    kelvo, folder = argv[0], pathlib.Path(argv[1])
    return run_cases(argv[2:] or list(CASES), lambda case: run_case(kelvo, folder, case))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
