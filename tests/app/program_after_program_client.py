#!/usr/bin/env python3
"""A program opened after another in one Kelvo against the same program opened in
a fresh Kelvo: every window that analyses the program shown and exported, the
two exports of each window compared. Both Kelvos run offscreen and unattended on
a free port (hostile_files_client's run_kelvo), with a home of their own.

    program_after_program_client.py <kelvo> <folder> (<first> <second>)...

Prints "same <first> -> <second> <window>" or
"differs <first> -> <second> <window>: <first differing line of each>" and, for a
window whose export is missing, "missing ...".
"""
import os
import pathlib
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostile_files_client import WINDOWS, run_kelvo  # noqa: E402

# The Timeline's export holds no program analysis of its own (its rows are the run's),
# the Disassembly's the rows in its view (as many as its layout shows).
EXPORTED = [w for w in WINDOWS if w not in ("Timeline", "Disassembly")]


def shown(path):
    return [f'File.Open("{path}");'] + [f'Window.Show("{w}");' for w in EXPORTED] + ["Window.WaitForUpdateComplete(0);"]


def exports(kelvo, home, programs):
    """The window exports after opening `programs` in turn in one Kelvo."""
    home.mkdir(parents=True, exist_ok=True)
    steps = ['Project.SetDevice("STM32F401CB");']
    for p in programs:
        steps += shown(p)
    files = {w: home / f"{w.replace(' ', '_')}.txt" for w in EXPORTED}
    steps += [f'Window.Export("{w}", "{f}");' for w, f in files.items()]
    _, _, error, _ = run_kelvo(kelvo, home, steps)
    if error:
        print(f"error {' -> '.join(map(os.path.basename, programs))}: {error}", flush=True)
    return {w: f.read_text(errors="replace") if f.exists() else None for w, f in files.items()}


def main():
    kelvo, folder = sys.argv[1:3]
    pairs = sys.argv[3:]
    fresh = {}
    for i in range(0, len(pairs), 2):
        first, second = pairs[i:i + 2]
        name = f"{os.path.basename(first)} -> {os.path.basename(second)}"
        if second not in fresh:
            fresh[second] = exports(kelvo, pathlib.Path(folder) / f"fresh-{i}", [second])
        after = exports(kelvo, pathlib.Path(folder) / f"after-{i}", [first, second])
        for w in EXPORTED:
            want, got = fresh[second][w], after[w]
            if want is None or got is None:
                print(f"missing {name} {w}", flush=True)
            elif want == got:
                print(f"same {name} {w}", flush=True)
            else:
                a, b = want.splitlines(), got.splitlines()
                n = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
                print(f"differs {name} {w}: {len(a)} rows fresh, {len(b)} after; row {n}: "
                      f"{a[n] if n < len(a) else '<none>'!r} / {b[n] if n < len(b) else '<none>'!r}", flush=True)


if __name__ == "__main__":
    main()
