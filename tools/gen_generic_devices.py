#!/usr/bin/env python3
"""Writes the probe library stand-in's generic devices (name, core identifier,
RAM areas as start,size pairs separated by ';'; one row a line, tab-separated)
as C++ rows `{name, core, {{start, size}, ...}}` of `GenericDevice`.

usage: gen_generic_devices.py <table.tsv> <output.inc>
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed

MAX_AREAS = 4


def number(src, line, text, what):
    try:
        value = int(text, 16)
    except ValueError:
        raise GenError(src, line, "%s is no hexadecimal number: %r" % (what, text))
    if value < 0 or value > 0xFFFFFFFF:
        raise GenError(src, line, "%s out of range: %r" % (what, text))
    return value


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    src, out = argv
    lines = ["// Generated from %s: do not edit." % os.path.basename(src)]
    names = set()
    for line, fields in read_rows(src, tabs=True):
        if len(fields) != 3:
            raise GenError(src, line, "expected name, core identifier and RAM areas")
        name, core, areas = fields
        if not name or '"' in name or "\\" in name or name.lower() in names:
            raise GenError(src, line, "bad or repeated name: %r" % name)
        names.add(name.lower())
        ident = number(src, line, core, "core identifier")
        pairs = []
        for area in areas.split(";"):
            parts = area.split(",")
            if len(parts) != 2:
                raise GenError(src, line, "an area is start,size: %r" % area)
            start, size = (number(src, line, p.strip(), "area") for p in parts)
            if size == 0 or start + size > 0x100000000:
                raise GenError(src, line, "empty area or one past 4 GB: %r" % area)
            pairs.append("{0x%08Xu, 0x%08Xu}" % (start, size))
        if len(pairs) > MAX_AREAS:
            raise GenError(src, line, "more than %d areas" % MAX_AREAS)
        lines.append('{"%s", 0x%08Xu, {%s}},' % (name, ident, ", ".join(pairs)))
    write_if_changed(out, "\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    run(main)
