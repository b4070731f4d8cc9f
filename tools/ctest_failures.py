#!/usr/bin/env python3
"""Repeats, after a CTest run, what each failed test reported: its assertion
failures and sanitizer reports, without the rest of its output. A long CI log
is cut in the middle; this summary comes last and keeps the causes in view.
With --rerun (after a run that passed because failed tests are run once more)
it names the tests that failed the first time, so that they stay in view, and
says "none" when there were none (with --names, only that line).
The tests run with the sanitizers' symbolizer off (it reads the debug
information of every loaded module at a process's first report, about a second
per test); the frames of the reports repeated here are symbolized with addr2line."""
import re
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

MAX_LINES_PER_TEST = 60
MAX_TESTS = 20

# A line that starts a report worth repeating, and how many lines of it to keep.
STARTS = [
    (re.compile(r": Failure$"), 12),
    (re.compile(r"ERROR: (Address|Leak|Thread|UndefinedBehavior)Sanitizer"), 12),
    (re.compile(r"WARNING: ThreadSanitizer"), 12),
    (re.compile(r"runtime error:"), 4),
    (re.compile(r"C\+\+ exception|terminate called"), 3),
]


def failed_tests(log_text):
    """Yields (name, output lines, result line) for every test that did not pass."""
    blocks = re.split(r"^-{58}\n\n*(?=\d+/\d+ Testing: )", log_text, flags=re.M)
    for block in blocks:
        head = re.match(r"\d+/\d+ Testing: (.*)", block)
        if not head:
            continue
        output = block.split("Output:\n", 1)[-1].split("<end of output>", 1)[0]
        result = re.search(r"^-{58}\n(.*)$", block.split("<end of output>", 1)[-1], flags=re.M)
        verdict = result.group(1) if result else "no result recorded"
        if verdict.startswith("Test Pass"):  # passed, or skipped ("Test Pass Reason")
            continue
        yield head.group(1), output.splitlines(), verdict


def excerpt(lines):
    kept, i = [], 0
    while i < len(lines) and len(kept) < MAX_LINES_PER_TEST:
        for pattern, length in STARTS:
            if pattern.search(lines[i]):
                part = lines[i:i + length]
                for j, line in enumerate(part):  # a gtest failure ends at its blank line
                    if j and (not line.strip() or line.startswith("[")):
                        part = part[:j]
                        break
                kept.extend(part)
                i += len(part) - 1
                break
        i += 1
    return kept[:MAX_LINES_PER_TEST]


# A sanitizer stack frame without a symbol: "#3 0x7f12... (/path/module+0x1a2b)",
# which newer runtimes (clang's) follow with " (BuildId: 93ac...)".
UNSYMBOLIZED_FRAME = re.compile(
    r"^(\s*#\d+ 0x[0-9a-f]+)\s+\((/[^()+]+)\+(0x[0-9a-f]+)\)(\s+\(BuildId: [0-9a-f]+\))?\s*$")


def symbolized(lines):
    """The lines with each unsymbolized frame given its function and source line
    (one addr2line call per module)."""
    wanted = defaultdict(set)
    for line in lines:
        m = UNSYMBOLIZED_FRAME.match(line)
        if m:
            wanted[m.group(2)].add(m.group(3))
    names = {}
    for module, offsets in wanted.items():
        offsets = sorted(offsets)
        try:
            out = subprocess.run(["addr2line", "-f", "-C", "-e", module, *offsets],
                                 capture_output=True, text=True, timeout=60).stdout.splitlines()
        except (OSError, subprocess.TimeoutExpired):
            continue
        for i, offset in enumerate(offsets):
            function, place = out[2 * i:2 * i + 2] if len(out) >= 2 * i + 2 else ("??", "??:0")
            if function != "??":
                names[(module, offset)] = f"{function} {place}"
    result = []
    for line in lines:
        m = UNSYMBOLIZED_FRAME.match(line)
        name = names.get((m.group(2), m.group(3))) if m else None
        result.append(f"{m.group(1)} in {name} ({m.group(2)}+{m.group(3)}){m.group(4) or ''}" if name else line)
    return result


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    rerun = "--rerun" in sys.argv[1:]  # the run passed: name the tests that needed a second run
    build = Path(args[0] if args else "build/debug")
    log = build / "Testing" / "Temporary" / "LastTest.log"
    if not log.exists():
        print(f"no test log at {log}")
        return
    failures = list(failed_tests(log.read_text(errors="replace")))
    if rerun:
        # Always said: a test that passes only when run again is a fault to trace.
        names = [name for name, _, _ in failures]
        print(f"\n==== tests of {build} that needed a second run: {', '.join(names) if names else 'none'} ====")
        if not failures or "--names" in sys.argv[1:]:
            return
        print(f"\n==== {len(failures)} test(s) failed once and passed when run again: what they reported ====")
    else:
        print(f"\n==== {len(failures)} failed test(s): what they reported ====")
    for name, lines, verdict in failures[:MAX_TESTS]:
        print(f"\n--- {name}: {verdict}")
        for line in symbolized(excerpt(lines) or lines[-15:]):
            print("  " + line)
    if len(failures) > MAX_TESTS:
        print(f"\n(and {len(failures) - MAX_TESTS} more)")


if __name__ == "__main__":
    main()
