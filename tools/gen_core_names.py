#!/usr/bin/env python3
"""Writes the probe library's core-name table (identifier, name; one row a line,
tab-separated) as a C++ array `kDeviceCoreNames` of {identifier, name}.

usage: gen_core_names.py <table.tsv> <output.inc>
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    src, out = argv
    lines = ["// Generated from %s: do not edit." % os.path.basename(src)]
    for number, fields in read_rows(src, tabs=True):
        if len(fields) != 2:
            raise GenError(src, number, "expected identifier and name")
        try:
            ident = int(fields[0], 16)
        except ValueError:
            raise GenError(src, number, "identifier is no hexadecimal number: %r" % fields[0])
        if ident > 0xFFFFFFFF or not fields[1] or '"' in fields[1] or "\\" in fields[1]:
            raise GenError(src, number, "bad row")
        lines.append('{0x%08Xu, "%s"},' % (ident, fields[1]))
    write_if_changed(out, "\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    run(main)
