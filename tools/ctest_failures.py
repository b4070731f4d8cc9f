#!/usr/bin/env python3
"""Repeats, after a CTest run, what each failed test reported: its assertion
failures and sanitizer reports, without the rest of its output. A long CI log
is cut in the middle; this summary comes last and keeps the causes in view.
With --rerun (after a run that passed because failed tests are run once more)
it names the tests that failed the first time, so that they stay in view."""
import re
import sys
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
        if not failures:
            return
        print(f"\n==== {len(failures)} test(s) failed once and passed when run again: what they reported ====")
    else:
        print(f"\n==== {len(failures)} failed test(s): what they reported ====")
    for name, lines, verdict in failures[:MAX_TESTS]:
        print(f"\n--- {name}: {verdict}")
        for line in excerpt(lines) or lines[-15:]:
            print("  " + line)
    if len(failures) > MAX_TESTS:
        print(f"\n(and {len(failures) - MAX_TESTS} more)")


if __name__ == "__main__":
    main()
