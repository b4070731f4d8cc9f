#!/usr/bin/env python3
"""Generates kelvo-sim's ARM HandlerTable from simserver/arm/exec/handler_table.tbl.

Every sub-table of the file expands into its entries (one member per condition, shift
kind ...). The outputs are:

  arm_handler_table.h      offsets HT_<name> of the sub-tables, the direct members
                           HD_<name>, the extra arrays HX_<name>, and a description of
                           every sub-table for tests and tools;
  arm_handler_table.cpp    the table itself: addresses of the members, which this file
                           only declares (handler_frame.h), so nothing is instantiated here;
  arm_handler_shard_N.cpp  explicit instantiations of the distinct members, dealt out over
                           a fixed number of files so that a small machine builds them in
                           parallel.

Errors are reported as "file:line: error: ..." and end the generator with status 1.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed  # noqa: E402

SHAPES = {"cond": 16, "reg": 76, "rsr": 60, "direct": 1, "extra": 16, "simd": 16, "mve": 12}
NAME = re.compile(r"^[A-Z][A-Z0-9_]*$")
FAMILY = re.compile(r"^[A-Z][A-Z0-9]*$")
MEMBER = re.compile(r"^[A-Za-z_][A-Za-z0-9_<>,]*$")
SHAPE_CODES = {"cond": "HANDLER_COND", "reg": "HANDLER_REG", "rsr": "HANDLER_RSR",
               "direct": "HANDLER_DIRECT", "extra": "HANDLER_EXTRA", "simd": "HANDLER_SIMD",
               "mve": "HANDLER_MVE"}
# The selectors of a simd sub-table: which values of U, Z and Q have a member.
SIMD_SELECTORS = {"u": (0, 1), "z": (0, 1, 2, 3), "q": (0, 1)}
SIMD_EXCLUDE = re.compile(r"^[01?][0-3?][01?]$")


class SubTable:
    def __init__(self, name, family, shape, member, overrides, path, line):
        self.name, self.family, self.shape, self.member = name, family, shape, member
        self.overrides, self.path, self.line = overrides, path, line
        self.selectors = dict(SIMD_SELECTORS)
        self.excluded = []  # U Z Q patterns ("?" any) without a member
        self.entries = []  # member expression or None, per entry
        self.offset = 0


def expand(member, cond, kind, simd=None, letters="UZQ"):
    text = re.sub(r"\bC\b", str(cond), member)
    text = re.sub(r"\bK\b", str(kind), text)
    if simd is not None:
        for letter, value in zip(letters, simd):
            text = re.sub(r"\b%s\b" % letter, str(value), text)
    return text


def parse(path):
    tables = []
    names = set()
    for line_no, fields in read_rows(path, encoding="utf-8"):
        if len(fields) < 4:
            raise GenError(path, line_no, "expected name, family, shape and member, found %d fields" % len(fields))
        name, family, shape, member = fields[:4]
        if not NAME.match(name):
            raise GenError(path, line_no, "sub-table name '%s' is not an upper-case identifier" % name)
        if name in names:
            raise GenError(path, line_no, "sub-table '%s' is defined twice" % name)
        names.add(name)
        if not FAMILY.match(family):
            raise GenError(path, line_no, "family '%s' is not an upper-case word" % family)
        if shape not in SHAPES:
            raise GenError(path, line_no, "unknown shape '%s' (one of %s)" % (shape, ", ".join(SHAPES)))
        if not MEMBER.match(member):
            raise GenError(path, line_no, "member '%s' is not a class template name with arguments" % member)
        overrides = {}
        table = SubTable(name, family, shape, member, overrides, path, line_no)
        if shape == "mve":
            table.selectors["z"] = (0, 1, 2)
        for item in fields[4:]:
            if shape == "mve":
                key, _, values = item.partition("=")
                items = values.split(",")
                if key != "z" or not all(v.isdigit() and int(v) in SIMD_SELECTORS["z"] for v in items):
                    raise GenError(path, line_no, "mve selector '%s' is not z=" % item)
                table.selectors["z"] = tuple(int(v) for v in items)
                continue
            if shape == "simd":
                key, _, values = item.partition("=")
                items = values.split(",")
                if key == "not" and all(SIMD_EXCLUDE.match(v) for v in items):
                    table.excluded += items
                elif key in SIMD_SELECTORS and all(v.isdigit() and int(v) in SIMD_SELECTORS[key] for v in items):
                    table.selectors[key] = tuple(int(v) for v in items)
                else:
                    raise GenError(path, line_no, "simd selector '%s' is not u=, z=, q= or not=UZQ" % item)
                continue
            if "=" not in item:
                raise GenError(path, line_no, "override '%s' is not conditions=member" % item)
            conds, other = item.split("=", 1)
            if not MEMBER.match(other):
                raise GenError(path, line_no, "override member '%s' is not a class template name" % other)
            for c in conds.split(","):
                if not c.isdigit() or int(c) > 14:
                    raise GenError(path, line_no, "override condition '%s' is not 0 to 14" % c)
                if shape == "direct":
                    raise GenError(path, line_no, "a direct member has no conditions to override")
                overrides[int(c)] = other
        tables.append(table)
    if not tables:
        raise GenError(path, 1, "no sub-tables")
    return tables


def fill(t):
    def member(c):
        return t.overrides.get(c, t.member)
    size = SHAPES[t.shape]
    t.entries = [None] * size
    if t.shape in ("cond", "extra"):
        for c in range(15):
            t.entries[c] = expand(member(c), c, 0)
    elif t.shape == "reg":
        for c in range(15):
            for k in range(5):
                t.entries[c * 5 + k] = expand(member(c), c, k)
        # RRX, rare: one member under the condition in the slot (Cond SLOT, kind 5).
        t.entries[75] = expand(t.member, 15, 5)
    elif t.shape == "rsr":
        for c in range(15):
            for k in range(4):
                t.entries[c * 4 + k] = expand(member(c), c, k)
    elif t.shape == "simd":
        # Entry U << 3 | Z << 1 | Q: signedness (or the opcode bit U), size field, Q.
        def excluded(u, z, q):
            return any(all(p in ("?", str(v)) for p, v in zip(pattern, (u, z, q))) for pattern in t.excluded)
        for u in t.selectors["u"]:
            for z in t.selectors["z"]:
                for q in t.selectors["q"]:
                    if not excluded(u, z, q):
                        t.entries[u << 3 | z << 1 | q] = expand(t.member, 14, 0, (u, z, q))
    elif t.shape == "mve":
        # Entry Z * 3 + P: the element size code, then the predication variant (0 none,
        # 1 under VPR.P0, 2 under VPR.P0 and complementing it afterwards).
        for z in t.selectors["z"]:
            for p in range(3):
                t.entries[z * 3 + p] = expand(t.member, 14, 0, (z, p), "ZP")
    else:
        t.entries[0] = expand(t.member, 14, 0)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--table", required=True)
    ap.add_argument("--include", required=True, help="header that declares every member class")
    ap.add_argument("--shards", type=int, required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args(argv)
    tables = parse(args.table)
    src = os.path.basename(args.table)

    offset = 0
    distinct = []  # member expressions in table order
    seen = set()
    for t in tables:
        fill(t)
        if t.shape in ("cond", "reg", "rsr", "simd", "mve"):
            t.offset = offset
            offset += len(t.entries)
        for e in t.entries:
            if e is not None and e not in seen:
                seen.add(e)
                distinct.append(e)
    table_size = offset

    banner = "// Generated by gen_arm_handlers.py from %s; do not edit." % src
    h = ["#pragma once", banner,
         "/// HandlerTable: the ARM execution handlers that decode callbacks choose from, by",
         "/// sub-table offset plus the index of their shape (condition; condition x 5 + shift",
         "/// kind, 75 for RRX; condition x 4 + shift type), the direct members and the extra",
         "/// arrays.", "",
         '#include "decoded_slot.h"', "",
         "enum HandlerTableOffset : u32 {"]
    for t in tables:
        if t.shape in ("cond", "reg", "rsr", "simd", "mve"):
            h.append("    HT_%s = %d,  ///< %s %s, %s:%d" % (t.name, t.offset, t.family, t.shape, src, t.line))
    h += ["};", "",
          "inline constexpr u32 kHandlerTableSize = %d;" % table_size,
          "extern const SlotHandler HandlerTable[kHandlerTableSize];", ""]
    for t in tables:
        if t.shape == "direct":
            h.append("extern const SlotHandler HD_%s;  ///< %s, %s:%d" % (t.name, t.family, src, t.line))
        elif t.shape == "extra":
            h.append("extern const SlotHandler HX_%s[16];  ///< %s, %s:%d" % (t.name, t.family, src, t.line))
    h += ["",
          "enum HandlerShape : u8 { HANDLER_COND, HANDLER_REG, HANDLER_RSR, HANDLER_DIRECT, HANDLER_EXTRA, HANDLER_SIMD, HANDLER_MVE };",
          "",
          "/// One sub-table (or direct member, or extra array) as the table file declares it.",
          "struct HandlerSubTableInfo {",
          "    const char* name;",
          "    const char* family;",
          "    HandlerShape shape;",
          "    u32 size;                    ///< entries, the empty ones included",
          "    const SlotHandler* entries;  ///< into HandlerTable, or the direct member or extra array",
          "};", "",
          "inline constexpr u32 kHandlerSubTableCount = %d;" % len(tables),
          "/// In the order of the table file.",
          "extern const HandlerSubTableInfo HandlerSubTables[kHandlerSubTableCount];",
          "/// Distinct member functions of the whole table (directs and extras included).",
          "inline constexpr u32 kHandlerMemberCount = %d;" % len(distinct), ""]
    outputs = {"arm_handler_table.h": "\n".join(h)}

    c = [banner, '#include "arm_handler_table.h"', '#include "%s"' % args.include, "",
         "using namespace armexec;", "",
         "const SlotHandler HandlerTable[kHandlerTableSize] = {"]
    for t in tables:
        if t.shape not in ("cond", "reg", "rsr", "simd", "mve"):
            continue
        c.append("    // %s (%s:%d)" % (t.name, src, t.line))
        for e in t.entries:
            c.append("    &%s::Run," % e if e is not None else "    nullptr,")
    c += ["};", ""]
    for t in tables:
        if t.shape == "direct":
            c.append("const SlotHandler HD_%s = &%s::Run;  // %s:%d" % (t.name, t.entries[0], src, t.line))
        elif t.shape == "extra":
            c.append("const SlotHandler HX_%s[16] = {  // %s:%d" % (t.name, src, t.line))
            c += ["    &%s::Run," % e if e is not None else "    nullptr," for e in t.entries]
            c.append("};")
    c += ["", "const HandlerSubTableInfo HandlerSubTables[kHandlerSubTableCount] = {"]
    for t in tables:
        if t.shape == "direct":
            entries = "&HD_%s" % t.name
        elif t.shape == "extra":
            entries = "HX_%s" % t.name
        else:
            entries = "HandlerTable + HT_%s" % t.name
        c.append('    {"%s", "%s", %s, %d, %s},' % (t.name, t.family, SHAPE_CODES[t.shape], len(t.entries), entries))
    c += ["};", ""]
    outputs["arm_handler_table.cpp"] = "\n".join(c)

    n = max(1, args.shards)
    per = (len(distinct) + n - 1) // n
    for i in range(n):
        part = distinct[i * per:(i + 1) * per]
        s = [banner, "// Explicit instantiations, part %d of %d." % (i + 1, n),
             '#include "%s"' % args.include, '#include "handler_frame_run.h"', "",
             "namespace armexec {"]
        s += ["template DecodedSlot* %s::Run(Simulator*, DecodedSlot*);" % e for e in part]
        s += ["}  // namespace armexec", ""]
        outputs["arm_handler_shard_%d.cpp" % i] = "\n".join(s)
    for name, text in outputs.items():
        write_if_changed(os.path.join(args.out, name), text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    run(main)
