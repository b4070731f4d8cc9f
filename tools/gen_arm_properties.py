#!/usr/bin/env python3
"""Turns an architecture property table (TSV) into C++: the property-bit enum and the
table with each row's implied set closed under implication. Serves the ARM table (the
defaults) and the RISC-V one.

Usage: gen_arm_properties.py <table.tsv> <out-header> <out-source>
           [<identifier prefix> <enum name> <table name> <architecture word>]
Errors name the table file and line.
"""
import io
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed  # noqa: E402


def fail(path, line, message):
    raise GenError(path, line, message)


PREFIX = ["ARMPROP_"]


def ident(name):
    return PREFIX[0] + re.sub(r"[^A-Za-z0-9]", "_", name).upper()


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main(argv):
    if len(argv) not in (3, 7):
        sys.stderr.write(__doc__)
        return 2
    path, out_h, out_cpp = argv[:3]
    enum_name, table_name, arch = "ArmProperty", "ArchPropertyTable", "ARM"
    if len(argv) == 7:
        PREFIX[0], enum_name, table_name, arch = argv[3:]
    short = enum_name[:-len("Property")]
    rows = []
    for number, cols in read_rows(path, tabs=True, encoding="utf-8"):
        if len(cols) != 4:
            fail(path, number, "expected 4 tab-separated columns, found %d" % len(cols))
        name, bit, desc, implies = cols
        try:
            bit = int(bit)
        except ValueError:
            fail(path, number, "bit number %r is not an integer" % bit)
        if not (-1 <= bit < 320):
            fail(path, number, "bit number %d out of range" % bit)
        deps = [d for d in implies.split(",") if d]
        rows.append((number, name, bit, desc, deps))

    names = {}
    bits = {}
    idents = {}
    for i, (number, name, bit, desc, deps) in enumerate(rows):
        if name in names:
            fail(path, number, "property %r listed twice" % name)
        names[name] = i
        if i and rows[i - 1][1].encode() >= name.encode():
            fail(path, number, "rows are not sorted by name in byte order at %r" % name)
        if bit >= 0:
            if bit in bits:
                fail(path, number, "bit %d already used by %r" % (bit, rows[bits[bit]][1]))
            bits[bit] = i
            key = ident(name)
            if key in idents:
                fail(path, number, "identifier %s clashes with %r" % (key, idents[key]))
            idents[key] = name
    for number, name, bit, desc, deps in rows:
        for d in deps:
            if d not in names:
                fail(path, number, "%r implies unknown property %r" % (name, d))

    # Closure: a row enables its own bit and the closure of each implied row.
    closure = {}

    def close(i, stack):
        if i in closure:
            return closure[i]
        number, name, bit, desc, deps = rows[i]
        if i in stack:
            fail(path, number, "implication cycle through %r" % name)
        result = set()
        if bit >= 0:
            result.add(bit)
        for d in deps:
            result |= close(names[d], stack | {i})
        closure[i] = result
        return result

    for i in range(len(rows)):
        close(i, frozenset())

    h = io.StringIO()
    h.write("#pragma once\n// Generated from %s by gen_arm_properties.py; do not edit.\n\n" % path.split("/")[-1])
    h.write('#include "property_set.h"\n#include "sim_types.h"\n\n')
    h.write("/// Bit numbers of the %s architecture properties in the property set.\n" % arch)
    h.write("enum %s : u16 {\n" % enum_name)
    for bit in sorted(bits):
        name = rows[bits[bit]][1]
        h.write("    %s = %d,  // %s\n" % (ident(name), bit, name))
    h.write("};\n\n")
    h.write("/// Number of property bits and of table rows (properties and processors).\n")
    h.write("inline constexpr u32 k%sPropertyBits = %d;\n" % (short, len(bits)))
    h.write("inline constexpr u32 k%sPropertyRows = %d;\n\n" % (short, len(rows)))
    h.write("/// The rows, sorted by name in byte order.\nextern const ArchPropertyRow %s[%d];\n" % (table_name, len(rows)))

    c = io.StringIO()
    c.write("// Generated from %s by gen_arm_properties.py; do not edit.\n" % path.split("/")[-1])
    c.write('#include "%s"\n\n' % os.path.basename(out_h))
    c.write("const ArchPropertyRow %s[%d] = {\n" % (table_name, len(rows)))
    for i, (number, name, bit, desc, deps) in enumerate(rows):
        words = [0] * 5
        for b in closure[i]:
            words[b // 64] |= 1 << (b % 64)
        c.write("    {%s, %s, %d, {{%s}}},  // %s:%d\n" % (
            c_string(name), c_string(desc), bit,
            ", ".join("0x%016XULL" % w for w in words), path.split("/")[-1], number))
    c.write("};\n")

    write_if_changed(out_h, h.getvalue(), encoding="utf-8")
    write_if_changed(out_cpp, c.getvalue(), encoding="utf-8")
    return 0


if __name__ == "__main__":
    run(main)
