#!/usr/bin/env python3
"""Turns kelvo-sim's chip table (TSV) into the C++ definition of ChipDatabase.

usage: gen_chipdb.py <chips.tsv> <output.cpp>

Errors name the table file and line, as "file:line: error: ...".
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed  # noqa: E402


def fail(path, line, msg):
    raise GenError(path, line, msg)


def cstr(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def parse_hex(path, line, text, what):
    try:
        value = int(text, 16)
    except ValueError:
        fail(path, line, f"{what} '{text}' is not a hexadecimal number")
    if value < 0 or value >= 1 << 64:
        fail(path, line, f"{what} '{text}' does not fit in 64 bits")
    return value


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    src, dst = argv
    chips = []
    for number, fields in read_rows(src, tabs=True, encoding="utf-8"):
        if fields[0].lstrip().startswith("#"):
            continue
        if len(fields) != 5:
            fail(src, number, f"expected 5 tab-separated fields, found {len(fields)}")
        aliases = [a.strip() for a in fields[0].split(",") if a.strip()]
        features = [a.strip() for a in fields[1].split(",") if a.strip()]
        if not aliases:
            fail(src, number, "a chip needs at least one alias")
        if not features:
            fail(src, number, "a chip needs at least one feature (its core)")
        vector_mode = parse_hex(src, number, fields[2].strip(), "vector mode")
        if vector_mode > 3:
            fail(src, number, f"vector mode {vector_mode} uses bits other than 0 and 1")
        vector_address = parse_hex(src, number, fields[3].strip(), "vector address")
        regions = []
        for part in fields[4].split(";"):
            words = part.split()
            if len(words) != 4:
                fail(src, number, f"region '{part.strip()}' needs: name base size flags")
            name = words[0]
            base = parse_hex(src, number, words[1], "region base")
            size = parse_hex(src, number, words[2], "region size")
            flags = parse_hex(src, number, words[3], "region flags")
            if flags > 3:
                fail(src, number, f"region '{name}' has flags {flags:X} beyond X (1) and W (2)")
            if size == 0 or size > 0xFFFFFFFF:
                fail(src, number, f"region '{name}' size {size:X} must be 1 to FFFFFFFF")
            regions.append((name, base, size, flags, number))
        chips.append((aliases, features, vector_mode, vector_address, regions, number))

    seen = {}
    for chip in chips:
        for alias in chip[0]:
            if alias in seen:
                fail(src, chip[5], f"alias '{alias}' is already used on line {seen[alias]}")
            seen[alias] = chip[5]

    base = src.replace("\\", "/").rsplit("/", 1)[-1]
    out = []
    out.append(f"// Generated from {base} by gen_chipdb.py. Do not edit.")
    out.append('#include "chip_db.h"')
    out.append("")
    out.append("namespace {")
    out.append("")
    for i, (aliases, features, _, _, regions, number) in enumerate(chips):
        out.append(f"// {base}:{number}")
        out.append(f"const char* const kAliases{i}[] = {{{', '.join(cstr(a) for a in aliases)}}};")
        out.append(f"const char* const kFeatures{i}[] = {{{', '.join(cstr(a) for a in features)}}};")
        out.append(f"const ChipRegion kRegions{i}[] = {{")
        for name, rbase, size, flags, _ in regions:
            out.append(f"    {{{cstr(name)}, 0x{rbase:X}ull, 0x{size:X}ull, {flags}u}},")
        out.append("};")
    out.append("")
    out.append("const ChipEntry kChips[] = {")
    for i, (aliases, features, mode, address, regions, number) in enumerate(chips):
        out.append(f"    {{kAliases{i}, {len(aliases)}, kFeatures{i}, {len(features)}, {mode}u, 0x{address:X}ull, "
                   f"kRegions{i}, {len(regions)}}},  // {base}:{number}")
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const ChipEntry* ChipDatabase() { return kChips; }")
    out.append(f"size_t ChipDatabaseCount() {{ return {len(chips)}; }}")
    out.append("")
    write_if_changed(dst, "\n".join(out), encoding="utf-8")
    return 0


if __name__ == "__main__":
    run(main)
