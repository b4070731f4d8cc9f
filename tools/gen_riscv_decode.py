#!/usr/bin/env python3
"""Generates a kelvo-sim RISC-V decode table (RV32 or RV64), its indexes and the extension test.

Inputs (simserver/riscv/): rv32.tbl or rv64.tbl (decode rows), the exclusion lists, the
extension conditions, and the RISC-V cores' property table (core/riscv_properties.tsv, to
check the property names the conditions use). Both widths share this one generator; --xlen picks
the names of the generated arrays, the core type of the decode callbacks and the name
of the extension test.

Output (C++ in the build directory): the row table, the form-name
pool, the disassembly texts, the exclusion array, the 32-bit and 16-bit indexes with their
candidate lists, and RISCVSimulator::HasExtension. Index rules: a row is a candidate of an
index entry when it agrees with the bits the entry stands for; one candidate is stored as
its row number, several as a list (more fixed mask bits first, then the higher row number),
identical lists once.

Usage: gen_riscv_decode.py [--xlen 32|64] <table> <exclusions> <extensions> <properties.tsv> <out.cpp>
"""

import io
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed  # noqa: E402

KEY32 = 0xFE00707C  # bits 31:25, 14:12, 6:2
KEY16 = 0x0000FC63  # bits 15:10, 6:5, 1:0
IDENT = re.compile(r"^[A-Z][A-Z0-9_]*$")


class Row:
    def __init__(self, line, name, mask, match, ext, excl, shape, handler, text):
        self.line, self.name, self.mask, self.match = line, name, mask, match
        self.ext, self.excl, self.shape, self.handler, self.text = ext, excl, shape, handler, text
        self.compressed = (match & 3) != 3
        self.bits = bin(mask).count("1")


def parse_encoding(path, line, text):
    if len(text) not in (16, 32) or set(text) - set("01-"):
        raise GenError(path, line, "encoding '%s' is not 16 or 32 characters of 0, 1 and -" % text)
    mask = match = 0
    for ch in text:
        mask, match = mask << 1, match << 1
        if ch != "-":
            mask |= 1
            match |= ch == "1"
    if len(text) == 32 and (mask & 3) != 3:
        raise GenError(path, line, "a 32-bit encoding must fix bits 1:0")
    if len(text) == 32 and (match & 3) != 3:
        raise GenError(path, line, "a 32-bit encoding must have bits 1:0 = 11")
    if len(text) == 16 and (mask & 3) == 3 and (match & 3) == 3:
        raise GenError(path, line, "a compressed encoding cannot have bits 1:0 = 11")
    return mask, match


def read_table(path):
    rows = []
    for line, f in read_rows(path, tabs=True):
        if len(f) != 7:
            raise GenError(path, line, "expected 7 tab-separated columns, found %d" % len(f))
        name, enc, ext, excl, shape, handler, text = f
        if not IDENT.match(name):
            raise GenError(path, line, "form name '%s' is not an upper-case identifier" % name)
        if not ext.isdigit() or not excl.isdigit():
            raise GenError(path, line, "extension id and exclusion list must be numbers")
        simulated = [c != "-" for c in (shape, handler, text)]
        if any(simulated) and not all(simulated):
            raise GenError(path, line, "shape, handler and text are all given or all '-'")
        if text != "-" and not text.strip():
            raise GenError(path, line, "empty disassembly text")
        mask, match = parse_encoding(path, line, enc)
        rows.append(Row(line, name, mask, match, int(ext), int(excl),
                        None if shape == "-" else shape, None if handler == "-" else handler,
                        None if text == "-" else text))
    names = set()
    for i, r in enumerate(rows):
        if r.name in names:
            raise GenError(path, r.line, "form %s listed twice" % r.name)
        names.add(r.name)
        if i and rows[i - 1].name.encode() >= r.name.encode():
            raise GenError(path, r.line, "rows are not sorted by name in byte order at %s" % r.name)
    if not rows:
        raise GenError(path, 0, "no decode rows")
    if len(rows) > 0x7FFF:
        raise GenError(path, 0, "too many rows for 15-bit row numbers")
    return rows


def read_exclusions(path):
    words = [0]
    starts = {}
    for line, f in read_rows(path, tabs=True):
        if len(f) < 2 or not f[0].isdigit():
            raise GenError(path, line, "expected a list index and mask:match pairs")
        index = int(f[0])
        if index != len(words):
            raise GenError(path, line, "list %d must start at word %d" % (index, len(words)))
        for pair in f[1:]:
            m = re.fullmatch(r"([0-9A-Fa-f]{1,8}):([0-9A-Fa-f]{1,8})", pair)
            if not m:
                raise GenError(path, line, "'%s' is not a mask:match pair" % pair)
            mask, match = int(m.group(1), 16), int(m.group(2), 16)
            if mask == 0 or match & ~mask:
                raise GenError(path, line, "pair %s: zero mask or match bits outside the mask" % pair)
            words += [mask, match]
        words.append(0)
        starts[index] = line
    return words, starts


def read_properties(path):
    props = {}
    for line, f in read_rows(path, tabs=True, encoding="utf-8"):
        if len(f) >= 2:
            props[f[0]] = f[1]
    return props


def read_extensions(path, props):
    conds = {}
    for line, f in read_rows(path, tabs=False):
        if not f[0].isdigit():
            raise GenError(path, line, "'%s' is not an extension id" % f[0])
        terms = []
        for t in f[1:]:
            name = t[1:] if t.startswith("!") else t
            if name not in props:
                raise GenError(path, line, "unknown property '%s'" % name)
            terms.append((t.startswith("!"), name))
        conds.setdefault(int(f[0]), []).append(terms)
    return conds


def ident(name):
    return "RVPROP_" + re.sub(r"[^A-Za-z0-9]", "_", name).upper()


def index_bits(compressed):
    """The instruction bit each bit of an index entry's number stands for."""
    if compressed:
        return [0, 1, 5, 6, 10, 11, 12, 13, 14, 15]
    return [2, 3, 4, 5, 6, 12, 13, 14, 25, 26, 27, 28, 29, 30, 31]


def candidates(rows, compressed):
    """Index entry -> row numbers in test order."""
    size, key = (1024, KEY16) if compressed else (32768, KEY32)
    positions = index_bits(compressed)
    found = [[] for _ in range(size)]
    for n, r in enumerate(rows, 1):
        if r.compressed != compressed:
            continue
        # The entries a row matches: those whose numbers agree with the row's
        # fixed key bits, every other bit free (walked as the subsets of the free
        # bits, instead of testing every row against every entry).
        fixed = value = 0
        for j, p in enumerate(positions):
            if (r.mask & key) >> p & 1:
                fixed |= 1 << j
                value |= (r.match >> p & 1) << j
        free = (size - 1) & ~fixed
        sub = free
        while True:
            found[value | sub].append((n, r))
            if sub == 0:
                break
            sub = (sub - 1) & free
    result = []
    for entry in found:
        entry.sort(key=lambda nr: (-nr[1].bits, -nr[0]))
        result.append([n for n, _ in entry])
    return result


def build_index(entries, lists, list_words):
    out = []
    for cands in entries:
        if not cands:
            out.append(0)
        elif len(cands) == 1:
            out.append(cands[0])
        else:
            key = tuple(cands)
            if key not in lists:
                lists[key] = len(list_words)
                list_words.extend(cands)
                list_words.append(0)
            out.append(0x8000 | lists[key])
    return out


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def words_block(values, per_line, fmt):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt % v for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def handler_of(handler, core):
    """The handler template instance for one core: the core becomes the first argument."""
    if "<" in handler:
        name, rest = handler.split("<", 1)
        return "%s<%s, %s" % (name, core, rest)
    return "%s<%s>" % (handler, core)


def main(argv):
    xlen = 32
    if len(argv) >= 2 and argv[0] == "--xlen":
        if argv[1] not in ("32", "64"):
            sys.stderr.write("--xlen takes 32 or 64\n")
            return 2
        xlen, argv = int(argv[1]), argv[2:]
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    p = "RV%d" % xlen
    core = "RV%dSimulator" % xlen
    has_extension = "RISCVSimulator::HasExtension" if xlen == 32 else "RV64HasExtension"
    tbl, excl_path, ext_path, prop_path, out_cpp = argv
    rows = read_table(tbl)
    excl_words, excl_starts = read_exclusions(excl_path)
    props = read_properties(prop_path)
    conds = read_extensions(ext_path, props)
    for r in rows:
        if r.excl and r.excl not in excl_starts:
            raise GenError(tbl, r.line, "exclusion list %d does not exist" % r.excl)
        if r.ext not in conds:
            raise GenError(tbl, r.line, "extension id %d has no condition" % r.ext)

    lists, list_words = {}, []
    index32 = build_index(candidates(rows, False), lists, list_words)
    index16 = build_index(candidates(rows, True), lists, list_words)
    if len(list_words) > 0x7FFF:
        raise GenError(tbl, 0, "candidate lists exceed 15-bit word positions")

    pool = ["??"] + [r.name for r in rows]
    offsets, pos = [], 0
    for n in pool:
        offsets.append(pos)
        pos += len(n) + 1
    texts, text_ids = ["????"], {}
    for r in rows:
        if r.text is not None and r.text not in text_ids:
            text_ids[r.text] = len(texts)
            texts.append(r.text)

    c = io.StringIO()
    c.write("// Generated from %s by gen_riscv_decode.py; do not edit.\n" % os.path.basename(tbl))
    c.write('#include "riscv_decoder.h"\n#include "riscv_handlers.h"\n\nusing namespace rv;\nusing Core = %s;\n\n' % core)
    c.write("const char %sFormNameTable[%d] =\n" % (p, pos + 1))
    for n in pool:
        c.write('    "%s\\0"\n' % n)
    c.write("    ;\n\n")
    c.write("const char* const %sFormatTexts[%d] = {\n" % (p, len(texts)))
    for t in texts:
        c.write("    %s,\n" % c_string(t))
    c.write("};\n\n")
    c.write("const u32 k%sDecodeRows = %d;\n" % (p, len(rows) + 1))
    c.write("const %sDecodeRow %sDecodeTable[%d] = {\n    {0, 0, 0, 0, 0, nullptr},\n" % (p, p, len(rows) + 1))
    for n, r in enumerate(rows, 1):
        if r.handler is None:
            decode = "&DecodeNotSimulated<%s>" % ("u32" if xlen == 32 else "u64")
        else:
            decode = "&RvDecode<Core, RvShape::%s, &%s, %d>" % (r.shape, handler_of(r.handler, "Core"), text_ids[r.text])
        c.write("    {%d, 0x%08X, 0x%08X, %d, %d, %s},  // %d %s (%s:%d)\n" % (
            offsets[n], r.mask, r.match, r.ext, r.excl, decode, n, r.name, os.path.basename(tbl), r.line))
    c.write("};\n\n")
    c.write("const u32 %sExclusionLists[%d] = {\n%s\n};\n\n" % (
        p, len(excl_words), words_block(excl_words, 6, "0x%08X")))
    c.write("const u32 k%sCandidateListWords = %d;\n" % (p, len(list_words)))
    c.write("const u16 %sCandidateLists[%d] = {\n%s\n};\n\n" % (p, len(list_words), words_block(list_words, 16, "%d")))
    c.write("const u16 %sDecodeIndex32[32768] = {\n%s\n};\n\n" % (p, words_block(index32, 16, "0x%04X")))
    c.write("const u16 %sDecodeIndex16[1024] = {\n%s\n};\n\n" % (p, words_block(index16, 16, "0x%04X")))

    c.write("bool %s(const PropertySet& s, u32 id) {\n    switch (id) {\n" % has_extension)
    for i in sorted(conds):
        alts = []
        for terms in conds[i]:
            if not terms:
                alts = ["true"]
                break
            alts.append(" && ".join(("!" if neg else "") + "s.Has(%s)" % ident(name) for neg, name in terms))
        expr = " || ".join("(%s)" % a if len(conds[i]) > 1 and "&&" in a else a for a in alts)
        c.write("    case %d: return %s;\n" % (i, expr))
    c.write("    default: return false;\n    }\n}\n")
    write_if_changed(out_cpp, c.getvalue())
    return 0


if __name__ == "__main__":
    run(main)
