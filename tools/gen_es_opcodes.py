#!/usr/bin/env python3
"""Turns debugger/js/es_opcodes.tbl into the opcode enum and the operand-form table."""
import sys

FORMS = {"none": 0, "number": 1, "atom": 2, "global": 3, "arg": 4, "local": 5, "count": 6,
         "address": 7, "atom_count": 8, "global_count": 9, "arg_count": 10, "local_count": 11,
         "unlisted": 12}


def main(src, out):
    rows = []
    with open(src) as f:
        for lineno, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split()
            if len(parts) != 2 or parts[1] not in FORMS:
                sys.exit(f"{src}:{lineno}: error: expected '<name> <form>'")
            rows.append((parts[0], parts[1], lineno))
    if len(rows) != 110:
        sys.exit(f"{src}:1: error: {len(rows)} opcodes, expected 110")
    with open(out, "w") as f:
        f.write("// Generated from es_opcodes.tbl; do not edit.\n#pragma once\n#include <cstdint>\n\n")
        f.write("enum ESOpcode : uint8_t {\n")
        for i, (name, _, ln) in enumerate(rows):
            f.write(f"    OP_{name} = {i}, // es_opcodes.tbl:{ln}\n")
        f.write("};\n\nconstexpr int ES_OPCODE_COUNT = %d;\n\n" % len(rows))
        f.write("enum ESOperandForm : uint8_t {\n")
        for k, v in FORMS.items():
            f.write(f"    OPF_{k.upper()} = {v},\n")
        f.write("};\n\nstruct ESOpcodeInfo { const char *name; ESOperandForm form; };\n\n")
        f.write("inline constexpr ESOpcodeInfo kESOpcodes[ES_OPCODE_COUNT] = {\n")
        for name, form, ln in rows:
            f.write(f"    {{\"{name}\", OPF_{form.upper()}}},\n")
        f.write("};\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
