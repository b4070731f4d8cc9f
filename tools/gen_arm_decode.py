#!/usr/bin/env python3
"""Generates kelvo-sim's ARM decode tables and their indexes from the row files.

Inputs (simserver/arm/): a32.tbl, t16.tbl, t32.tbl (decode rows), decode_exclusions.tbl
(exclusion lists), decode_extensions.tbl (extension conditions), form_names.tbl (pool-only
names), decode_callbacks_written.txt (decode callbacks that exist so far), and the ARM
property table of the simulator core (to check the property names the conditions use).

Outputs (C++ in the build directory): the row tables, the form-name pool, the exclusion
array, the extension conditions, the A32 and Thumb index tables with their candidate lists,
and the declarations of the decode callbacks. Errors are reported as "file:line: error: ..."
and make the generator exit with status 1 without writing anything.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed  # noqa: E402

IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
NOT_SIMULATED = "DecodeNotSimulated"

# Index key bits: the bits each index table fixes for its cells.
A32_COND_KEY = 0x0FF00FF0    # bits 27-20 and 11-4
A32_UNCOND_KEY = 0x0FF00F50  # bits 27-20, 11-8, 6 and 4 (bits 31-28 are 1111)
T32_KEY = 0x1FF0FF00         # bits 28-20 and 15-8
T32_FIRST_KEY = 0x80C0


class Row:
    __slots__ = ("name", "mask", "match", "ext", "excl", "callback", "index_excl",
                 "path", "line", "number", "bits")

    def __init__(self, name, mask, match, ext, excl, callback, index_excl, path, line, bits):
        self.name, self.mask, self.match = name, mask, match
        self.ext, self.excl, self.callback = ext, excl, callback
        self.index_excl, self.path, self.line, self.bits = index_excl, path, line, bits
        self.number = 0


def parse_hex(path, line, text, what):
    if not re.fullmatch(r"(0x)?[0-9A-Fa-f]{1,8}", text):
        raise GenError(path, line, "%s '%s' is not a 32-bit hexadecimal number" % (what, text))
    return int(text, 16)


def parse_pair(path, line, text):
    parts = text.split(":")
    if len(parts) != 2:
        raise GenError(path, line, "'%s' is not a mask:match pair" % text)
    mask = parse_hex(path, line, parts[0], "mask")
    match = parse_hex(path, line, parts[1], "match")
    if match & ~mask:
        raise GenError(path, line, "pair %s has match bits outside its mask" % text)
    return mask, match


def parse_exclusions(path):
    """Returns (array of u32 words, {list index: [(mask, match), ...]}, {index: line})."""
    words = [0]
    lists, lines = {}, {}
    for line, fields in read_rows(path):
        index = int(fields[0]) if fields[0].isdigit() else -1
        if index != len(words):
            raise GenError(path, line, "list index %s does not follow the previous list; it must be %d"
                           % (fields[0], len(words)))
        if len(fields) < 2:
            raise GenError(path, line, "list %d has no mask:match pair" % index)
        pairs = [parse_pair(path, line, p) for p in fields[1:]]
        for mask, _ in pairs:
            if mask == 0:
                raise GenError(path, line, "a pair with mask 0 would end the list early")
        lists[index] = pairs
        lines[index] = line
        for mask, match in pairs:
            words += [mask, match]
        words.append(0)
    return words, lists, lines


def parse_extensions(path, properties):
    """Returns a list indexed by id of (required names, forbidden names)."""
    conditions = []
    for line, fields in read_rows(path):
        if fields[0] != str(len(conditions)):
            raise GenError(path, line, "extension id %s out of order; expected %d" % (fields[0], len(conditions)))
        required, forbidden = [], []
        for term in fields[1:]:
            name = term[1:] if term.startswith("!") else term
            if properties is not None and name not in properties:
                raise GenError(path, line, "unknown architecture property '%s'" % name)
            (forbidden if term.startswith("!") else required).append(name)
        conditions.append((required, forbidden, line))
    if not conditions or conditions[0][0] or conditions[0][1]:
        raise GenError(path, 1, "extension id 0 must be present and have no condition")
    return conditions


def parse_properties(path):
    """Names of the ARM properties that own a bit (rows with a non-negative bit number)."""
    names = set()
    for line, cols in read_rows(path, tabs=True, encoding="utf-8"):
        if len(cols) < 2:
            raise GenError(path, line, "expected tab-separated name and bit number")
        try:
            if int(cols[1]) >= 0:
                names.add(cols[0])
        except ValueError:
            raise GenError(path, line, "bit number '%s' is not an integer" % cols[1])
    return names


def parse_rows(path, width, kind, ext_count, exclusion_lists):
    """Parses one row file. width: 16 or 32 bits; kind: 'a32', 't16' or 't32'."""
    rows = []
    seen = {}
    for line, fields in read_rows(path):
        if len(fields) not in (5, 6):
            raise GenError(path, line, "expected 5 or 6 columns (form, encoding, extension, "
                           "exclusion list, callback[, index exclusions]), found %d" % len(fields))
        name, pattern, ext_text, excl_text, callback = fields[:5]
        if not IDENT.match(name):
            raise GenError(path, line, "form name '%s' is not an identifier" % name)
        if name in seen:
            raise GenError(path, line, "form '%s' already has a row at line %d" % (name, seen[name]))
        seen[name] = line
        bits = pattern.replace("_", "")
        if kind == "t32" and (len(pattern) != 33 or pattern[16] != "_"):
            raise GenError(path, line, "a 32-bit Thumb encoding is written as two halfwords of 16 "
                           "bits joined by '_'")
        if len(bits) != width or any(ch not in "01-" for ch in bits):
            raise GenError(path, line, "encoding '%s' must be %d characters of 0, 1 and -" % (pattern, width))
        mask = match = 0
        for ch in bits:
            mask = (mask << 1) | (ch != "-")
            match = (match << 1) | (ch == "1")
        if not ext_text.isdigit() or int(ext_text) >= ext_count:
            raise GenError(path, line, "extension id '%s' is not defined in the extension table" % ext_text)
        if not excl_text.isdigit() or (int(excl_text) != 0 and int(excl_text) not in exclusion_lists):
            raise GenError(path, line, "exclusion list '%s' is not the start of a list" % excl_text)
        if not IDENT.match(callback):
            raise GenError(path, line, "callback '%s' is not an identifier" % callback)
        if callback != NOT_SIMULATED and not callback.startswith("Decode_"):
            raise GenError(path, line, "callback '%s' must be %s or start with Decode_" % (callback, NOT_SIMULATED))
        index_excl = []
        if len(fields) == 6:
            if fields[5] == "all":
                index_excl = [(0, 0)]
            else:
                key = {"a32": A32_COND_KEY | A32_UNCOND_KEY, "t16": 0xFFFF, "t32": T32_KEY}[kind]
                for text in fields[5].split(","):
                    pair = parse_pair(path, line, text)
                    if pair[0] & ~key or pair[0] == 0:
                        raise GenError(path, line, "index exclusion %s reaches bits outside the index key" % text)
                    index_excl.append(pair)
        if kind == "a32":
            cond_mask = mask >> 28
            if cond_mask not in (0, 0xF) or (cond_mask == 0xF and (match >> 28) not in (0xE, 0xF)):
                raise GenError(path, line, "bits 31-28 must be left open, or fixed to 1110 or 1111")
        if kind == "t32" and (mask >> 29 != 7 or match >> 29 != 7):
            raise GenError(path, line, "a 32-bit Thumb encoding must fix bits 31-29 to 111")
        if kind == "t16" and match >= 0xE800 and (mask & 0xF800) == 0xF800:
            raise GenError(path, line, "a 16-bit encoding cannot start with 11101, 11110 or 11111")
        rows.append(Row(name, mask, match, int(ext_text), int(excl_text), callback, index_excl, path, line, width))
    return rows


def parse_names(path):
    names = []
    for line, fields in read_rows(path):
        if len(fields) != 1 or not IDENT.match(fields[0]):
            raise GenError(path, line, "expected one form name")
        names.append((fields[0], line))
    return names


def parse_written(path, callbacks):
    written = {}
    for line, fields in read_rows(path):
        if len(fields) != 1 or not IDENT.match(fields[0]):
            raise GenError(path, line, "expected one callback name")
        name = fields[0]
        if name in written:
            raise GenError(path, line, "callback '%s' listed twice" % name)
        if name not in callbacks:
            raise GenError(path, line, "callback '%s' is named by no decode row" % name)
        written[name] = line
    return written


def name_key(name):
    return name.encode("ascii")


def expand(free):
    """All values of the bits set in `free` (every subset of them)."""
    bits = [1 << b for b in range(32) if free >> b & 1]
    values = [0]
    for bit in bits:
        values += [v | bit for v in values]
    return values


def excluded(value, pairs):
    return any((value & mask) == match for mask, match in pairs)


def order(candidates):
    """Candidate order: the higher mask first (a refining row precedes the row it refines),
    equal masks by descending row number."""
    return sorted(candidates, key=lambda r: (-r.mask, -r.number))


class ListPool:
    """Candidate lists, each stored once (identical sequences share one place)."""

    def __init__(self):
        self.values = []
        self.where = {}
        self.lists = []

    def encode(self, rows, path):
        if not rows:
            return 0
        if len(rows) == 1:
            return rows[0].number
        key = tuple(r.number for r in rows)
        if key not in self.where:
            if len(self.values) >= 0x8000:
                raise GenError(path, 0, "candidate-list pool exceeds 32,768 entries")
            self.where[key] = len(self.values)
            self.lists.append((len(self.values), rows))
            self.values += list(key) + [0]
        return 0x8000 | self.where[key]


def can_share_word(a, b, lists):
    """True when some word passes the mask, match and exclusion lists of both rows."""
    common = a.mask & b.mask
    if (a.match & common) != (b.match & common):
        return False
    fixed, value = a.mask | b.mask, (a.match | b.match)
    pairs = lists.get(a.excl, []) + lists.get(b.excl, [])
    loose = 0
    for mask, _ in pairs:
        loose |= mask & ~fixed
    for x in expand(loose):
        w = value | x
        if not excluded(w, pairs):
            return True
    return False


def check_order(cells, kind, path, lists):
    """Within every list, two rows that can both accept one word must stand with the one that
    fixes more bits first, so that a special case is always tried before its general form."""
    seen = set()
    for rows in cells:
        key = tuple(r.number for r in rows)
        if len(rows) < 2 or key in seen:
            continue
        seen.add(key)
        for i, a in enumerate(rows):
            for b in rows[i + 1:]:
                if bin(a.mask).count("1") < bin(b.mask).count("1") and can_share_word(a, b, lists):
                    raise GenError(b.path, b.line, "%s (%s row) would be tried after %s although it is more "
                                   "specific" % (b.name, kind, a.name))


def build_a32_index(rows, path, lists):
    cond = [[] for _ in range(65536)]
    uncond = [[] for _ in range(16384)]
    for r in rows:
        if (r.mask >> 28) == 0xF and (r.match >> 28) == 0xF:
            fixed = r.match & r.mask & A32_UNCOND_KEY
            for x in expand(A32_UNCOND_KEY & ~r.mask):
                w = 0xF0000000 | fixed | x
                if excluded(w, r.index_excl):
                    continue
                cell = ((w >> 20) & 0xFF) * 64 + ((w >> 8) & 0xF) * 4 + ((w >> 6) & 1) * 2 + ((w >> 4) & 1)
                uncond[cell].append(r)
        else:
            fixed = r.match & r.mask & A32_COND_KEY
            for x in expand(A32_COND_KEY & ~r.mask):
                w = fixed | x
                if excluded(w, r.index_excl):
                    continue
                cond[((w >> 20) & 0xFF) * 256 + ((w >> 4) & 0xFF)].append(r)
    cond = [order(c) for c in cond]
    uncond = [order(c) for c in uncond]
    check_order(cond + uncond, "A32", path, lists)
    pool = ListPool()
    cond_values = [pool.encode(c, path) for c in cond]
    uncond_values = [pool.encode(c, path) for c in uncond]
    return cond_values, uncond_values, pool


def build_thumb_index(rows, path):
    t16 = [[] for _ in range(0xE800)]
    t32 = [[] for _ in range(0x20000 - T32_FIRST_KEY)]
    for r in rows:
        if r.bits == 16:
            fixed = r.match & r.mask
            for x in expand(0xFFFF & ~r.mask):
                h = fixed | x
                if h < 0xE800 and not excluded(h, r.index_excl):
                    t16[h].append(r)
        else:
            fixed = r.match & r.mask & T32_KEY
            for x in expand(T32_KEY & ~r.mask):
                w = fixed | x
                if excluded(w, r.index_excl):
                    continue
                key = ((w >> 20) & 0x1FF) << 8 | ((w >> 8) & 0xFF)
                if key < T32_FIRST_KEY:
                    raise GenError(r.path, r.line, "%s reaches T32 key %#x below the first index key" % (r.name, key))
                t32[key - T32_FIRST_KEY].append(r)
    t16 = [order(c) for c in t16]
    t32 = [order(c) for c in t32]
    pool = ListPool()
    # The 32-bit entries first, then the 16-bit ones: the pool holds lists in order of first use.
    t32_values = [pool.encode(c, path) for c in t32]
    t16_values = [pool.encode(c, path) for c in t16]
    return t16_values, t32_values, pool


def c_ident_property(name):
    return "ARMPROP_" + re.sub(r"[^A-Za-z0-9]", "_", name).upper()


def format_array(values, per_line=16, fmt="0x%04X"):
    out = []
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(fmt % v for v in values[i:i + per_line]) + ",")
    return "\n".join(out)


def row_source(table, rows, offsets, written, banner):
    lines = [banner, '#include "arm_decode_tables.h"', '#include "arm_decode_callbacks.h"', "",
             "const DecodeRow %s[%d] = {" % (table, len(rows) + 1),
             "    {0, 0, 0, 0, 0, nullptr},  // row 0: never a candidate"]
    for r in rows:
        fn = r.callback if (r.callback == NOT_SIMULATED or r.callback in written) else NOT_SIMULATED
        note = "" if fn == r.callback else " (%s not written yet)" % r.callback
        lines.append("    {%d, 0x%08X, 0x%08X, %d, %d, &%s},  // %d %s %s:%d%s" % (
            offsets[r.name], r.mask, r.match, r.ext, r.excl, fn, r.number, r.name,
            os.path.basename(r.path), r.line, note))
    lines.append("};")
    return "\n".join(lines) + "\n"


def list_source(name, pool):
    lines = ["const u16 %s[%d] = {" % (name, max(1, len(pool.values)))]
    for offset, rows in pool.lists:
        lines.append("    %s, 0,  // @%d: %s" % (", ".join(str(r.number) for r in rows), offset,
                                                 " ".join(r.name for r in rows)))
    if not pool.values:
        lines.append("    0,")
    lines.append("};")
    return "\n".join(lines)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--a32", required=True)
    ap.add_argument("--t16", required=True)
    ap.add_argument("--t32", required=True)
    ap.add_argument("--exclusions", required=True)
    ap.add_argument("--extensions", required=True)
    ap.add_argument("--names", required=True)
    ap.add_argument("--written", required=True)
    ap.add_argument("--properties", help="ARM property table (tab-separated) to check property names")
    ap.add_argument("--out", required=True, help="output directory")
    args = ap.parse_args(argv)

    properties = parse_properties(args.properties) if args.properties else None
    words, lists, list_lines = parse_exclusions(args.exclusions)
    conditions = parse_extensions(args.extensions, properties)
    a32 = parse_rows(args.a32, 32, "a32", len(conditions), lists)
    t16 = parse_rows(args.t16, 16, "t16", len(conditions), lists)
    t32 = parse_rows(args.t32, 32, "t32", len(conditions), lists)
    thumb = t16 + t32
    seen = {}
    for r in thumb:
        if r.name in seen:
            other = seen[r.name]
            raise GenError(r.path, r.line, "form '%s' already has a Thumb row at %s:%d"
                           % (r.name, os.path.basename(other.path), other.line))
        seen[r.name] = r
    extra = parse_names(args.names)
    for r in a32 + thumb:
        if r.index_excl == [(0, 0)] and r.path != args.t32:
            raise GenError(r.path, r.line, "'all' (never a candidate) is only for 32-bit Thumb rows")

    a32.sort(key=lambda r: name_key(r.name))
    thumb.sort(key=lambda r: name_key(r.name))
    for i, r in enumerate(a32, 1):
        r.number = i
    for i, r in enumerate(thumb, 1):
        r.number = i
    if len(thumb) >= 0x8000 or len(a32) >= 0x8000:
        raise GenError(args.t32, 0, "row numbers must stay below 0x8000")

    # The form-name pool: "??" first, then every name once in byte order.
    names = {r.name for r in a32} | {r.name for r in thumb}
    for name, line in extra:
        if name in names:
            raise GenError(args.names, line, "'%s' already has a decode row" % name)
        names.add(name)
    offsets, pool_text = {}, "??\0"
    for name in sorted(names, key=name_key):
        offsets[name] = len(pool_text)
        pool_text += name + "\0"
    if max(offsets.values()) > 0xFFFF:
        raise GenError(args.names, 0, "the form-name pool outgrows 16-bit offsets")

    callbacks = {r.callback for r in a32 + thumb if r.callback != NOT_SIMULATED}
    written = parse_written(args.written, callbacks)

    cond, uncond, a32_pool = build_a32_index(a32, args.a32, lists)
    t16_index, t32_index, thumb_pool = build_thumb_index(thumb, args.t32)

    banner = "// Generated by gen_arm_decode.py from the decode row files; do not edit."
    out = args.out
    os.makedirs(out, exist_ok=True)

    header = [
        "#pragma once", banner,
        "/// The ARM decode tables: rows, form names, exclusion lists, extension conditions and",
        "/// the indexes that turn an instruction word into its candidate rows.", "",
        '#include "decode_row.h"', '#include "property_set.h"', '#include "sim_types.h"', "",
        "/// Rows of A32DecodeTable and ThumbDecodeTable after the empty row 0.",
        "inline constexpr u32 kA32DecodeRows = %d;" % len(a32),
        "inline constexpr u32 kThumbDecodeRows = %d;" % len(thumb),
        "inline constexpr u32 kFormNameTableSize = %d;" % len(pool_text),
        "inline constexpr u32 kDecodeExclusionWords = %d;" % len(words),
        "inline constexpr u32 kDecodeExtensionIds = %d;" % len(conditions),
        "inline constexpr u32 kA32CandidateListSize = %d;" % max(1, len(a32_pool.values)),
        "inline constexpr u32 kThumbCandidateListSize = %d;" % max(1, len(thumb_pool.values)),
        "inline constexpr u32 kT32FirstKey = 0x%X;  ///< T32DecodeIndex[0] is this key" % T32_FIRST_KEY, "",
        "/// Index value: 0 no candidate; bit 15 clear: one row number; bit 15 set: bits 14-0 give",
        "/// the position of a 0-terminated row list in the instruction set's candidate lists.",
        "inline constexpr u16 kDecodeIndexList = 0x8000;", "",
        "/// A32 rows in byte order of their form names; row 0 is empty and never a candidate.",
        "extern const DecodeRow A32DecodeTable[kA32DecodeRows + 1];",
        "/// Thumb rows (16-bit and 32-bit forms) in byte order of their form names; row 0 is empty.",
        "extern const DecodeRow ThumbDecodeTable[kThumbDecodeRows + 1];",
        "/// The form names of both tables: \"??\" at offset 0, then each name once, NUL-terminated.",
        "extern const char FormNameTable[kFormNameTableSize];",
        "/// Exclusion lists: {mask, match} pairs ended by a zero mask word; word 0 is 0.",
        "extern const u32 DecodeExclusionList[kDecodeExclusionWords];", "",
        "/// One extension condition: the property bits of words 0-2 that must all be set, and",
        "/// those that must all be clear.",
        "struct DecodeExtensionCondition {",
        "    u64 required[3];",
        "    u64 forbidden[3];",
        "};",
        "/// Extension conditions by id; ids from kDecodeExtensionIds on are never satisfied.",
        "extern const DecodeExtensionCondition DecodeExtension[kDecodeExtensionIds];", "",
        "/// A32 words whose bits 31-28 are not 1111: cell = bits 27-20 x 256 + bits 11-4.",
        "extern const u16 A32CondIndex[65536];",
        "/// A32 words with bits 31-28 = 1111: cell = bits 27-20 x 64 + bits 11-8 x 4 + bit 6 x 2 + bit 4.",
        "extern const u16 A32UncondIndex[16384];",
        "extern const u16 A32CandidateLists[kA32CandidateListSize];",
        "/// 16-bit Thumb instructions, indexed by the halfword (0x0000 to 0xE7FF).",
        "extern const u16 T16DecodeIndex[0xE800];",
        "/// 32-bit Thumb instructions: key = (bits 28-20) << 8 | bits 15-8, entry = key - kT32FirstKey.",
        "extern const u16 T32DecodeIndex[0x20000 - kT32FirstKey];",
        "extern const u16 ThumbCandidateLists[kThumbCandidateListSize];",
    ]

    decls = ["#pragma once", banner,
             "/// Decode callbacks named by the ARM decode rows that are written so far. A row whose",
             "/// callback is not written yet decodes through DecodeNotSimulated until it is.", "",
             '#include "decode_row.h"', "",
             "/// Shared callback of the rows that are recognised but not simulated: returns -1.",
             "int %s(ARM32Simulator* sim, DecodedSlot* slot, u32 word);" % NOT_SIMULATED]
    for name in sorted(written, key=name_key):
        decls.append("int %s(ARM32Simulator* sim, DecodedSlot* slot, u32 word);" % name)

    ext_lines = [banner, '#include "arm_decode_tables.h"', '#include "arm_property_ids.h"', "",
                 "namespace {",
                 "struct Words3 { u64 w[3]; };",
                 "template <class... P>",
                 "constexpr Words3 Bits(P... bits) {",
                 "    Words3 r{{0, 0, 0}};",
                 "    ((r.w[static_cast<u32>(bits) / 64] |= u64{1} << (static_cast<u32>(bits) % 64)), ...);",
                 "    return r;",
                 "}",
                 "constexpr DecodeExtensionCondition Condition(Words3 required, Words3 forbidden) {",
                 "    return {{required.w[0], required.w[1], required.w[2]}, {forbidden.w[0], forbidden.w[1], forbidden.w[2]}};",
                 "}",
                 "}  // namespace", "",
                 "// Every property a condition tests must lie in words 0-2 of the property set."]
    tested = sorted({n for req, forb, _ in conditions for n in req + forb})
    for n in tested:
        ext_lines.append("static_assert(%s < 192, \"%s lies beyond word 2\");" % (c_ident_property(n), n))
    ext_lines += ["", "const DecodeExtensionCondition DecodeExtension[kDecodeExtensionIds] = {"]
    base = os.path.basename(args.extensions)
    for i, (req, forb, line) in enumerate(conditions):
        ext_lines.append("    Condition(Bits(%s), Bits(%s)),  // %d %s %s:%d" % (
            ", ".join(c_ident_property(n) for n in req), ", ".join(c_ident_property(n) for n in forb),
            i, " ".join(req + ["!" + n for n in forb]) or "always", base, line))
    ext_lines += ["};", "",
                  "const u32 DecodeExclusionList[kDecodeExclusionWords] = {"]
    base = os.path.basename(args.exclusions)
    ext_lines.append("    0,")
    for index in sorted(lists):
        pairs = lists[index]
        ext_lines.append("    %s 0,  // list %d, %s:%d" % (
            " ".join("0x%08X, 0x%08X," % p for p in pairs), index, base, list_lines[index]))
    ext_lines.append("};")

    def literal(text):
        parts, cur = [], ""
        for name in text.split("\0")[:-1]:
            cur += name + "\\0"
            if len(cur) > 90:
                parts.append('    "%s"' % cur)
                cur = ""
        if cur:
            parts.append('    "%s"' % cur)
        # The array size leaves room for exactly the pool; the literal's own terminator is
        # the NUL of the last name, so drop the written one.
        parts[-1] = parts[-1][:-3] + '"'
        return "\n".join(parts)

    names_src = "\n".join([banner, '#include "arm_decode_tables.h"', "",
                           "const char FormNameTable[kFormNameTableSize] =", literal(pool_text) + ";", ""])

    a32_index_src = "\n".join([banner, '#include "arm_decode_tables.h"', "",
                               "const u16 A32CondIndex[65536] = {", format_array(cond), "};", "",
                               "const u16 A32UncondIndex[16384] = {", format_array(uncond), "};", "",
                               list_source("A32CandidateLists", a32_pool), ""])
    t16_index_src = "\n".join([banner, '#include "arm_decode_tables.h"', "",
                               "const u16 T16DecodeIndex[0xE800] = {", format_array(t16_index), "};", ""])
    t32_index_src = "\n".join([banner, '#include "arm_decode_tables.h"', "",
                               "const u16 T32DecodeIndex[0x20000 - kT32FirstKey] = {", format_array(t32_index), "};", "",
                               list_source("ThumbCandidateLists", thumb_pool), ""])

    write_if_changed(os.path.join(out, "arm_decode_tables.h"), "\n".join(header) + "\n")
    write_if_changed(os.path.join(out, "arm_decode_callbacks.h"), "\n".join(decls) + "\n")
    write_if_changed(os.path.join(out, "a32_decode_table.cpp"), row_source("A32DecodeTable", a32, offsets, written, banner))
    write_if_changed(os.path.join(out, "thumb_decode_table.cpp"), row_source("ThumbDecodeTable", thumb, offsets, written, banner))
    write_if_changed(os.path.join(out, "arm_decode_data.cpp"), "\n".join(ext_lines) + "\n")
    write_if_changed(os.path.join(out, "arm_form_names.cpp"), names_src)
    write_if_changed(os.path.join(out, "a32_decode_index.cpp"), a32_index_src)
    write_if_changed(os.path.join(out, "t16_decode_index.cpp"), t16_index_src)
    write_if_changed(os.path.join(out, "t32_decode_index.cpp"), t32_index_src)
    return 0


if __name__ == "__main__":
    run(main)
