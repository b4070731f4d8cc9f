#!/usr/bin/env python3
"""Turns the system-variable table into C++.

  gen_sysvar_table.py <sysvar_table.tsv> <out.inc> <ids.h>

Writes the 960-byte default block and the 128 rows of SYSVAR_Table, and the enum
of the ids. Checked: ids
0..127 in order, unique names, the type counts, the value layout (4-byte values,
8-byte values aligned to 8, 100-byte strings; ids 0-49 fill 632 bytes, all 960),
defaults that read and fit their type. Lines starting with '#' are comments.
Errors name file and line.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed  # noqa: E402

ROWS = 128
BLOCK = 960
SESSION_BYTES = 632
TYPES = {"selection": ("SYSVAR_TYPE_SELECTION", 4, 91), "u32": ("SYSVAR_TYPE_U32", 4, 17),
         "i32": ("SYSVAR_TYPE_I32", 4, 4), "speed": ("SYSVAR_TYPE_SPEED", 4, 2),
         "u64": ("SYSVAR_TYPE_U64", 8, 7), "u64_hex": ("SYSVAR_TYPE_U64_HEX", 8, 1),
         "u64_named": ("SYSVAR_TYPE_U64_NAMED", 8, 2), "string": ("SYSVAR_TYPE_STRING", 100, 4)}
# Values held by the device controller: no current slot in the static table.
DEVICE_HELD = {23, 24, 25}


def fail(path, line, msg):
    raise GenError(path, line, msg)


def c_string(text):
    out = []
    for ch in text:
        if ch in "\\\"":
            out.append("\\" + ch)
        elif 0x20 <= ord(ch) < 0x7F:
            out.append(ch)
        else:
            for b in ch.encode("utf-8"):
                out.append(f'\\x{b:02X}""')
    return '"' + "".join(out) + '"'


def main(argv):
    src, dst, ids = argv[0], argv[1], argv[2]
    rows = []
    for number, cols in read_rows(src, tabs=True, encoding="utf-8"):
        # A tenth column marks a preference that no code reads (tools/check_prefs_read.py).
        if len(cols) == 10 and cols[9] == "file-only" and cols[1].startswith("PREF_"):
            cols = cols[:9]
        elif len(cols) != 9:
            fail(src, number, f"expected 9 columns (a preference's tenth may be \"file-only\"), found {len(cols)}")
        rows.append((number, cols))
    if len(rows) != ROWS:
        fail(src, rows[-1][0] if rows else 0, f"expected {ROWS} rows, found {len(rows)}")
    names = set()
    counts = {t: 0 for t in TYPES}
    defaults = bytearray(BLOCK)
    offset = 0
    out_rows = []
    for index, (number, cols) in enumerate(rows):
        ident, name, kind, default, rng, category, project, display, description = cols
        if not ident.isdigit() or int(ident) != index:
            fail(src, number, f"id {ident!r} out of order, expected {index}")
        if name in names:
            fail(src, number, f"duplicate name {name}")
        names.add(name)
        if not name.startswith("VAR_" if index < 50 else "PREF_"):
            fail(src, number, f"name {name} does not fit id {index}")
        if kind not in TYPES:
            fail(src, number, f"unknown type {kind!r}")
        counts[kind] += 1
        descriptor, size, _ = TYPES[kind]
        if size == 8:
            offset = (offset + 7) & ~7
        if index == 50 and offset != SESSION_BYTES:
            fail(src, number, f"session settings take {offset} bytes, expected {SESSION_BYTES}")
        if kind == "string":
            raw = default.encode("utf-8")
            if len(raw) > 99:
                fail(src, number, "default text longer than 99 bytes")
            defaults[offset:offset + len(raw)] = raw
        else:
            try:
                value = int(default, 0)
            except ValueError:
                fail(src, number, f"default {default!r} is not a number")
            if kind == "i32":
                value &= 0xFFFFFFFF
            if value < 0 or value >> (8 * size):
                fail(src, number, f"default {default!r} does not fit {size} bytes")
            defaults[offset:offset + size] = value.to_bytes(size, "little")
        current = "nullptr" if index in DEVICE_HELD else f"SYSVAR_Values + {offset}"
        out_rows.append(
            f"    {{{index}, {c_string(name)}, {c_string(description)}, &{descriptor}, {current}, "
            f"SYSVAR_Defaults + {offset}, SYSVAR_SavedValues + {offset}, {int(category)}, {int(project)}, "
            f"{c_string(display)}, {c_string(rng)}}},")
        offset += size
    offset = (offset + 7) & ~7  # the block keeps 8-byte alignment
    if offset != BLOCK:
        fail(src, rows[-1][0], f"values take {offset} bytes, expected {BLOCK}")
    for kind, (_, _, expected) in TYPES.items():
        if counts[kind] != expected:
            fail(src, rows[-1][0], f"{counts[kind]} rows of type {kind}, expected {expected}")
    lines = [f"// Generated from {src.rsplit('/', 1)[-1]} by gen_sysvar_table.py; do not edit.",
             "#define SYSVAR_DEFAULT_BYTES \\"]
    for i in range(0, BLOCK, 16):
        lines.append("    " + ", ".join(f"0x{b:02X}" for b in defaults[i:i + 16]) + ", \\")
    lines.append("")
    lines.append("#define SYSVAR_TABLE_ROWS \\")
    lines.extend(r + " \\" for r in out_rows)
    lines.append("")
    write_if_changed(dst, "\n".join(lines) + "\n", encoding="utf-8")
    enum = [f"// Generated from {src.rsplit('/', 1)[-1]} by gen_sysvar_table.py; do not edit.",
            "#pragma once", "#include <cstdint>", "", "/// Ids of the system variables, the row index in `SYSVAR_Table`.",
            "enum SYSVAR_ID : int32_t {"]
    enum.extend(f"    {cols[1]} = {i}," for i, (_, cols) in enumerate(rows))
    enum.append("    /// The first user preference; the ids below it are the debug session's settings.")
    enum.append("    SYSVAR_FIRST_PREFERENCE = 50,")
    enum.append("};")
    write_if_changed(ids, "\n".join(enum) + "\n", encoding="utf-8")
    return 0


if __name__ == "__main__":
    run(main)
