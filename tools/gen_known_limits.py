#!/usr/bin/env python3
"""Takes the README's section "What the system does not do yet" into the release notes.

  gen_known_limits.py <README.md> <out.md>

The section runs from its heading to the next heading of the same or a higher
level; it becomes the release notes' chapter "Known limits", so the notes say
what the README says and never drift from it.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, run, write_if_changed  # noqa: E402

HEADING = "What the system does not do yet"


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    src, dst = argv
    try:
        lines = open(src, encoding="utf-8").read().splitlines()
    except OSError as e:
        raise GenError(src, 0, f"cannot read the file: {e}")
    start = level = None
    for number, line in enumerate(lines):
        m = re.match(r"^(#+)\s+(.*?)\s*$", line)
        if m and m.group(2) == HEADING:
            start, level = number + 1, len(m.group(1))
            break
    if start is None:
        raise GenError(src, 0, f"no heading '{HEADING}'")
    end = len(lines)
    for number in range(start, len(lines)):
        m = re.match(r"^(#+)\s", lines[number])
        if m and len(m.group(1)) <= level:
            end = number
            break
    body = "\n".join(lines[start:end]).strip()
    if not body:
        raise GenError(src, start, "the section is empty")
    write_if_changed(dst, "## Known limits\n\n" + body + "\n", encoding="utf-8")
    return 0


if __name__ == "__main__":
    run(main)
