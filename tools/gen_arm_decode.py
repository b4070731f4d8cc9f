#!/usr/bin/env python3
"""Generates kelvo-sim's ARM decode tables, their indexes and the operand-field accessors.

Inputs (simserver/arm/): the row files, one per encoding space (a32.tbl, a32_uncond.tbl,
t16.tbl, t32.tbl, vfp.tbl, neon.tbl, mve.tbl), whose [A32], [T16] and [T32] headings say
which instruction set the rows below belong to; decode_fields.tbl (named operand fields and
the formats that group them); decode_exclusions.tbl and decode_extensions.tbl (named
exclusion lists and extension conditions that rows refer to by name); decode_overlaps.tbl
(rows of equal specificity that can match one word, and how they are told apart);
form_names.tbl (pool-only names); the decode callback sources (which callbacks and shapes
exist); and the ARM core's property table (core/arm_properties.tsv, to check the property
names). A row's callback is a Decode_ function of the sources or a call of a shape (a
callback that takes arguments besides the word: Shape(HT_X, "text")).

Outputs (C++ in the build directory): the row tables, the form-name pool, the exclusion
array, the extension conditions, the A32 and Thumb index tables with their candidate lists
and index-key functions, the field accessors and formats, the declarations of the decode
callbacks, and for each callback source <stem>_rows.inc: the callbacks of the rows that call
its shapes, one per distinct call, which the source includes at its end. Errors are reported as "file:line: error: ..." and make the generator exit with
status 1 without writing anything.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed  # noqa: E402

IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
REF_NAME = re.compile(r"^[A-Za-z0-9!][A-Za-z0-9_.+!/-]*$")
NOT_SIMULATED = "DecodeNotSimulated"
SECTIONS = {"[A32]": ("a32", 32), "[T16]": ("t16", 16), "[T32]": ("t32", 32)}
CALLBACK_DEFINITION = re.compile(r"^int\s+(Decode_[A-Za-z0-9_]+)\s*\(\s*ARM32Simulator\s*\*")
# A shape: a callback that takes more than the word (a sub-table, a text, a form) and that
# rows call with those arguments; the generator writes the row's callback into its file.
SHAPE_DEFINITION = re.compile(r"^int\s+([A-Za-z][A-Za-z0-9_]*)\s*\(\s*ARM32Simulator\s*\*\s*\w*\s*,"
                              r"\s*DecodedSlot\s*\*\s*\w*\s*,\s*u32\s+\w*\s*,")
SHAPE_CALL = re.compile(r"^([A-Za-z][A-Za-z0-9_]*)\((.*)\)$")
ROWS_INCLUDE = '#include "%s_rows.inc"'

# Index keys, as concatenations of bit ranges (the first range is the most significant).
# The generator computes the cells from these and emits the same formulas as the C++
# functions the decoder looks its candidates up with.
A32_COND_CELL = [(27, 20), (11, 4)]
A32_UNCOND_CELL = [(27, 20), (11, 8), (6, 6), (4, 4)]
T32_KEY_RANGES = [(28, 20), (15, 8)]
T32_FIRST_KEY = 0x80C0


def ranges_mask(ranges):
    mask = 0
    for hi, lo in ranges:
        mask |= ((1 << (hi - lo + 1)) - 1) << lo
    return mask


def concat(word, ranges):
    value = 0
    for hi, lo in ranges:
        value = (value << (hi - lo + 1)) | ((word >> lo) & ((1 << (hi - lo + 1)) - 1))
    return value


def concat_cpp(ranges, var="w"):
    """The C++ expression of concat(): each range shifted into its place, or-ed together."""
    terms, at = [], 0
    for hi, lo in reversed(ranges):
        width = hi - lo + 1
        mask = (1 << width) - 1
        if lo > at:
            t = "((%s >> %d) & 0x%Xu)" % (var, lo - at, mask << at)
        elif lo < at:
            t = "((%s << %d) & 0x%Xu)" % (var, at - lo, mask << at)
        else:
            t = "(%s & 0x%Xu)" % (var, mask << at)
        terms.append(t)
        at += width
    return " | ".join(reversed(terms))


A32_COND_KEY = ranges_mask(A32_COND_CELL)      # 0x0FF00FF0
A32_UNCOND_KEY = ranges_mask(A32_UNCOND_CELL)  # 0x0FF00F50 (bits 31-28 are 1111)
T32_KEY = ranges_mask(T32_KEY_RANGES)          # 0x1FF0FF00


class Row:
    __slots__ = ("name", "mask", "match", "ext", "excl", "callback", "call", "index_excl",
                 "path", "line", "number", "bits", "kind", "format")

    def __init__(self, name, mask, match, ext, excl, callback, call, index_excl, path, line, bits, kind, fmt):
        self.name, self.mask, self.match = name, mask, match
        self.ext, self.excl, self.callback, self.call = ext, excl, callback, call
        self.index_excl, self.path, self.line, self.bits = index_excl, path, line, bits
        self.kind, self.format = kind, fmt
        self.number = 0


def split_row(path, line, text):
    """The columns of a row line: white space separates them, except inside a shape call's
    parentheses and string literals; '#' outside a string starts a comment."""
    if "(" not in text and '"' not in text and ")" not in text:
        return text.split("#", 1)[0].split()
    fields, cur, depth, quote, i = [], "", 0, False, 0
    while i < len(text):
        ch = text[i]
        if quote:
            cur += ch
            if ch == "\\" and i + 1 < len(text):
                cur += text[i + 1]
                i += 1
            elif ch == '"':
                quote = False
        elif ch == '"':
            quote, cur = True, cur + ch
        elif ch == "#" and depth == 0:
            break
        elif ch.isspace() and depth == 0:
            if cur:
                fields.append(cur)
            cur = ""
        else:
            depth += (ch == "(") - (ch == ")")
            if depth < 0:
                raise GenError(path, line, "')' without its '('")
            cur += ch
        i += 1
    if quote or depth:
        raise GenError(path, line, "unterminated %s" % ("string" if quote else "call: '(' without its ')'"))
    if cur:
        fields.append(cur)
    return fields


def read_row_lines(path):
    """Like read_rows, for row files: a shape call keeps its spaces and a '#' in its texts."""
    try:
        with open(path, encoding="ascii") as f:
            for number, raw in enumerate(f, 1):
                fields = split_row(path, number, raw.strip())
                if fields:
                    yield number, fields
    except (OSError, UnicodeDecodeError) as e:
        raise GenError(path, 0, "cannot read the file: %s" % e)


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


def parse_reference_name(path, line, name, what, seen):
    if not REF_NAME.match(name) or name == "-":
        raise GenError(path, line, "%s name '%s' must start with a letter, digit or ! and hold only "
                       "letters, digits and _ . + ! / -" % (what, name))
    if name in seen:
        raise GenError(path, line, "%s '%s' is already defined at line %d" % (what, name, seen[name]))


def parse_exclusions(path):
    """Returns (array of u32 words, {offset: [(mask, match), ...]}, {offset: line},
    {name: offset}). The lists are packed in file order from word 1."""
    words = [0]
    lists, lines, offsets, seen = {}, {}, {"-": 0}, {}
    for line, fields in read_rows(path):
        name = fields[0]
        parse_reference_name(path, line, name, "exclusion list", seen)
        seen[name] = line
        if len(fields) < 2:
            raise GenError(path, line, "list '%s' has no mask:match pair" % name)
        pairs = [parse_pair(path, line, p) for p in fields[1:]]
        for mask, _ in pairs:
            if mask == 0:
                raise GenError(path, line, "a pair with mask 0 would end the list early")
        index = len(words)
        lists[index], lines[index], offsets[name] = pairs, line, index
        for mask, match in pairs:
            words += [mask, match]
        words.append(0)
    return words, lists, lines, offsets


def parse_extensions(path, properties):
    """Returns (list indexed by id of (required, forbidden, line, name), {name: id}). Id 0,
    written "-", has no condition; the file's conditions are ids 1, 2 ... in order."""
    conditions, ids, seen = [([], [], 0, "-")], {"-": 0}, {}
    for line, fields in read_rows(path):
        name = fields[0]
        parse_reference_name(path, line, name, "extension", seen)
        seen[name] = line
        if len(fields) < 2:
            raise GenError(path, line, "extension '%s' names no property" % name)
        required, forbidden = [], []
        for term in fields[1:]:
            prop = term[1:] if term.startswith("!") else term
            if properties is not None and prop not in properties:
                raise GenError(path, line, "unknown architecture property '%s'" % prop)
            (forbidden if term.startswith("!") else required).append(prop)
        ids[name] = len(conditions)
        conditions.append((required, forbidden, line, name))
    return conditions, ids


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


class Field:
    __slots__ = ("name", "ranges", "signed", "shift", "line")

    def __init__(self, name, ranges, signed, shift, line):
        self.name, self.ranges, self.signed, self.shift, self.line = name, ranges, signed, shift, line

    @property
    def width(self):
        return sum(hi - lo + 1 for hi, lo in self.ranges)

    def ctype(self):
        if self.width == 1 and not self.shift:
            return "bool"
        return "s32" if self.signed else "u32"

    def cpp(self):
        expr = concat_cpp(self.ranges)
        if self.ctype() == "bool":
            return "(%s) != 0" % expr
        if self.shift:
            expr = "(%s) << %d" % (expr, self.shift)
        if self.signed:
            top = self.width + self.shift
            if top >= 32:
                return "static_cast<s32>(%s)" % expr
            return "static_cast<s32>(((%s) ^ 0x%Xu) - 0x%Xu)" % (expr, 1 << (top - 1), 1 << (top - 1))
        return expr


def sectioned_rows(path, what, reader=read_rows):
    """The rows of a file whose [A32], [T16] and [T32] headings name the instruction set of
    the rows below them: yields (line, fields, kind, width)."""
    kind = width = None
    for line, fields in reader(path):
        if len(fields) == 1 and fields[0] in SECTIONS:
            kind, width = SECTIONS[fields[0]]
            continue
        if fields[0].startswith("["):
            raise GenError(path, line, "unknown heading '%s' (one of %s)" % (fields[0], ", ".join(SECTIONS)))
        if kind is None:
            raise GenError(path, line, "%s before the first [A32], [T16] or [T32] heading" % what)
        yield line, fields, kind, width


def parse_fields(path):
    """decode_fields.tbl: under a heading, '%name hi:lo [hi:lo ...] [signed] [<<n]' lines
    (fields; the first range is the most significant) and '@Name field ...' lines (formats).
    Returns {kind: ({name: Field}, {name: (fields, line)})}."""
    spaces = {kind: ({}, {}) for kind, _ in SECTIONS.values()}
    for line, fields, kind, width in sectioned_rows(path, "a field or format"):
        known, formats = spaces[kind]
        head = fields[0]
        if head.startswith("%"):
            name = head[1:]
            if not IDENT.match(name):
                raise GenError(path, line, "field name '%s' is not an identifier" % name)
            if name in known:
                raise GenError(path, line, "field '%s' is already defined at line %d" % (name, known[name].line))
            ranges, signed, shift = [], False, 0
            for term in fields[1:]:
                if term == "signed":
                    signed = True
                elif term.startswith("<<") and term[2:].isdigit():
                    shift = int(term[2:])
                else:
                    m = re.fullmatch(r"(\d+)(?::(\d+))?", term)
                    if not m:
                        raise GenError(path, line, "'%s' is not a bit range hi:lo, a bit, 'signed' or <<n" % term)
                    hi = int(m.group(1))
                    lo = int(m.group(2)) if m.group(2) is not None else hi
                    if hi < lo or hi >= width:
                        raise GenError(path, line, "bit range %s does not lie within bits %d-0" % (term, width - 1))
                    ranges.append((hi, lo))
            if not ranges:
                raise GenError(path, line, "field '%s' has no bit range" % name)
            f = Field(name, ranges, signed, shift, line)
            if f.width + shift > 32:
                raise GenError(path, line, "field '%s' is wider than 32 bits" % name)
            known[name] = f
        elif head.startswith("@"):
            name = head[1:]
            if not IDENT.match(name):
                raise GenError(path, line, "format name '%s' is not an identifier" % name)
            if name in formats:
                raise GenError(path, line, "format '%s' is already defined at line %d" % (name, formats[name][1]))
            if len(fields) < 2:
                raise GenError(path, line, "format '%s' names no field" % name)
            for fname in fields[1:]:
                if fname not in known:
                    raise GenError(path, line, "unknown field '%s' in format '%s'" % (fname, name))
            formats[name] = (fields[1:], line)
        else:
            raise GenError(path, line, "expected a %field line, an @format line or a heading")
    return spaces


def parse_rows(path, ext_ids, excl_offsets, field_spaces):
    """Parses one row file into rows of the instruction sets its headings name."""
    rows = []
    seen = {}
    for line, fields, kind, width in sectioned_rows(path, "a row", read_row_lines):
        fmt = None
        if len(fields) > 5 and fields[5].startswith("@"):
            fmt = fields[5][1:]
            fields = fields[:5] + fields[6:]
            if fmt not in field_spaces[kind][1]:
                raise GenError(path, line, "unknown format '@%s' (decode_fields.tbl, [%s])" % (fmt, kind.upper()))
        if len(fields) not in (5, 6):
            raise GenError(path, line, "expected 5 to 7 columns (form, encoding, extension, exclusion list, "
                           "callback[, @format][, index exclusions]), found %d" % len(fields))
        name, pattern, ext_text, excl_text, callback = fields[:5]
        if not IDENT.match(name):
            raise GenError(path, line, "form name '%s' is not an identifier" % name)
        key = (kind, name)
        if key in seen:
            raise GenError(path, line, "form '%s' already has a row at line %d" % (name, seen[key]))
        seen[key] = line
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
        if ext_text not in ext_ids:
            raise GenError(path, line, "unknown extension '%s' (decode_extensions.tbl)" % ext_text)
        if excl_text not in excl_offsets:
            raise GenError(path, line, "unknown exclusion list '%s' (decode_exclusions.tbl)" % excl_text)
        call = None
        m = SHAPE_CALL.match(callback)
        if m:
            if m.group(1).startswith("Decode_") or m.group(1) == NOT_SIMULATED:
                raise GenError(path, line, "'%s' is a callback of its own, not a shape to call" % m.group(1))
            call = (m.group(1), m.group(2).strip())
            callback = None
        elif not IDENT.match(callback):
            raise GenError(path, line, "callback '%s' is not an identifier or a shape call" % callback)
        elif callback != NOT_SIMULATED and not callback.startswith("Decode_"):
            raise GenError(path, line, "callback '%s' must be %s, start with Decode_ or call a shape "
                           "(Shape(arguments))" % (callback, NOT_SIMULATED))
        index_excl = []
        if len(fields) == 6:
            if fields[5] == "all":
                if kind != "t32":
                    raise GenError(path, line, "'all' (never a candidate) is only for 32-bit Thumb rows")
                index_excl = [(0, 0)]
            else:
                key_bits = {"a32": A32_COND_KEY | A32_UNCOND_KEY, "t16": 0xFFFF, "t32": T32_KEY}[kind]
                for text in fields[5].split(","):
                    pair = parse_pair(path, line, text)
                    if pair[0] & ~key_bits or pair[0] == 0:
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
        rows.append(Row(name, mask, match, ext_ids[ext_text], excl_offsets[excl_text], callback, call,
                        index_excl, path, line, width, kind, fmt))
    return rows


def parse_names(path):
    names = []
    for line, fields in read_rows(path):
        if len(fields) != 1 or not IDENT.match(fields[0]):
            raise GenError(path, line, "expected one form name")
        names.append((fields[0], line))
    return names


def find_callbacks(paths, callbacks, shapes=None):
    """The decode callbacks the sources define: {name: (path, line)}. A definition starts a
    line as 'int Decode_X(ARM32Simulator* ...'. The shapes (definitions that take the word
    and more) go to `shapes` as {name: [(path, line), ...]}."""
    written = {}
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                for number, text in enumerate(f, 1):
                    m = CALLBACK_DEFINITION.match(text)
                    if not m:
                        s = SHAPE_DEFINITION.match(text)
                        if s and shapes is not None:
                            shapes.setdefault(s.group(1), []).append((path, number))
                        continue
                    name = m.group(1)
                    if name in written:
                        raise GenError(path, number, "callback '%s' is already defined at %s:%d"
                                       % (name, os.path.basename(written[name][0]), written[name][1]))
                    if name not in callbacks:
                        raise GenError(path, number, "callback '%s' is named by no decode row" % name)
                    written[name] = (path, number)
        except (OSError, UnicodeDecodeError) as e:
            raise GenError(path, 0, "cannot read the file: %s" % e)
    return written


def source_stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def bind_calls(rows, shapes, written):
    """Gives each row that calls a shape the callback the generator writes for it, in the
    file that defines the shape: one callback per distinct call, named after the first of
    its rows. Returns {source path: [(name, shape, arguments, row), ...]}."""
    made, by_call, names = {}, {}, set()
    for r in rows:
        if r.call is None:
            continue
        shape, arguments = r.call
        where = shapes.get(shape, [])
        if not where:
            raise GenError(r.path, r.line, "shape '%s' of row %s is defined in no callback source" % (shape, r.name))
        # Overloads stand in one file; the same name in two files is no shape a row can name.
        if len({p for p, _ in where}) > 1:
            raise GenError(r.path, r.line, "shape '%s' of row %s is defined in more than one source (%s)" % (
                shape, r.name, ", ".join("%s:%d" % (os.path.basename(p), n) for p, n in where)))
        source = where[0][0]
        key = (source, shape, arguments)
        if key not in by_call:
            name = "Decode_" + r.name
            if name in written or name in names:
                name = "Decode_%s_%s" % (r.name, r.kind)
            if name in written or name in names:
                raise GenError(r.path, r.line, "the callback written for row %s, %s, is already defined" % (
                    r.name, name))
            by_call[key] = name
            names.add(name)
            made.setdefault(source, []).append((name, shape, arguments, r))
        r.callback = by_call[key]
    for source in made:
        with open(source, encoding="utf-8") as f:
            text = f.read()
        if (ROWS_INCLUDE % source_stem(source)) not in text:
            raise GenError(source, 0, "rows call its shapes (%s) but it does not include the callbacks "
                           "written for them: %s" % (made[source][0][1], ROWS_INCLUDE % source_stem(source)))
    return made


def rows_include(banner, source, calls):
    """The callbacks written for the rows that call the shapes of one source: the source
    includes this at its end, where its shapes and constants are in scope."""
    out = [banner, "// The callbacks of the rows that call shapes of %s." % os.path.basename(source)]
    for name, shape, arguments, r in sorted(calls, key=lambda c: name_key(c[0])):
        out.append("int %s(ARM32Simulator* sim, DecodedSlot* slot, u32 w) { return %s(sim, slot, w%s); }" % (
            name, shape, ", " + arguments if arguments else ""))
    return "\n".join(out) + "\n"


OVERLAP_WAYS = ("extension", "order")


def parse_overlaps(path):
    """decode_overlaps.tbl: under [A32] or [Thumb], 'first second how' lines. Returns
    {(set, frozenset(names)): (first, second, how, line)}."""
    entries = {}
    which = None
    for line, fields in read_rows(path):
        if len(fields) == 1 and fields[0] in ("[A32]", "[Thumb]"):
            which = fields[0][1:-1]
            continue
        if which is None:
            raise GenError(path, line, "an overlap before the first [A32] or [Thumb] heading")
        if len(fields) != 3:
            raise GenError(path, line, "expected first row, second row and how they are told apart")
        first, second, how = fields
        if how not in OVERLAP_WAYS:
            raise GenError(path, line, "'%s' is not a way to tell rows apart (one of %s)" % (how, ", ".join(OVERLAP_WAYS)))
        key = (which, frozenset((first, second)))
        if key in entries or first == second:
            raise GenError(path, line, "overlap %s / %s is declared twice" % (first, second))
        entries[key] = (first, second, how, line)
    return entries


def check_overlaps(which, table, lists, declared, path):
    """Rows of equal specificity (as many fixed bits) that can both accept one word are tried
    in an order no bit decides; every such pair must be declared with how it is told apart,
    and every declaration must still be such a pair."""
    found = {}
    buckets = {}
    for r in table:
        buckets.setdefault((r.bits, bin(r.mask).count("1")), []).append(r)
    for rows in buckets.values():
        for i, a in enumerate(rows):
            for b in rows[i + 1:]:
                if (a.match ^ b.match) & a.mask & b.mask == 0 and can_share_word(a, b, lists):
                    found[(which, frozenset((a.name, b.name)))] = (a, b)
    by_name = {r.name: r for r in table}
    for key, (a, b) in sorted(found.items(), key=lambda kv: (kv[1][1].path, kv[1][1].line)):
        if key not in declared:
            later = max(a, b, key=lambda r: (r.path, r.line))
            raise GenError(later.path, later.line, "%s and %s fix as many bits and can match the same word: "
                           "declare how they are told apart in %s [%s]"
                           % (a.name, b.name, os.path.basename(path), which))
    for key, (first, second, how, line) in declared.items():
        if key[0] != which:
            continue
        for n in (first, second):
            if n not in by_name:
                raise GenError(path, line, "overlap names '%s', which has no %s row" % (n, which))
        if key not in found:
            raise GenError(path, line, "stale overlap: %s and %s can no longer match the same word with "
                           "equal specificity" % (first, second))
        a, b = by_name[first], by_name[second]
        if how == "extension" and a.ext == b.ext:
            raise GenError(path, line, "%s and %s have the same extension condition" % (first, second))
        if how == "order" and order([a, b])[0] is not a:
            raise GenError(path, line, "%s is tried after %s, not before" % (first, second))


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
    if len(candidates) < 2:
        return candidates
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
                uncond[concat(w, A32_UNCOND_CELL)].append(r)
        else:
            fixed = r.match & r.mask & A32_COND_KEY
            for x in expand(A32_COND_KEY & ~r.mask):
                w = fixed | x
                if excluded(w, r.index_excl):
                    continue
                cond[concat(w, A32_COND_CELL)].append(r)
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
                key = concat(w, T32_KEY_RANGES)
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
        lines.append("    {%d, 0x%08X, 0x%08X, %d, %d, &%s},  // %d %s %s:%d" % (
            offsets[r.name], r.mask, r.match, r.ext, r.excl, r.callback, r.number, r.name,
            os.path.basename(r.path), r.line))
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


def fields_header(banner, field_spaces, fields_path):
    base = os.path.basename(fields_path)
    out = ["#pragma once", banner,
           "/// Operand fields of the ARM decode rows (%s): one accessor per field, taking the" % base,
           "/// instruction word as the decoder passes it (a 32-bit Thumb instruction with its first",
           "/// halfword in bits 31-16), and one struct per format with the fields it groups.", "",
           '#include "sim_types.h"', "", "namespace field {"]
    for kind in ("a32", "t16", "t32"):
        known, formats = field_spaces[kind]
        out += ["", "namespace %s {" % kind]
        for f in known.values():
            where = " ".join("%d:%d" % r if r[0] != r[1] else "%d" % r[0] for r in f.ranges)
            extra = (" signed" if f.signed else "") + (" <<%d" % f.shift if f.shift else "")
            out.append("/// %s: bits %s%s (%s:%d)" % (f.name, where, extra, base, f.line))
            out.append("constexpr %s %s(u32 w) { return %s; }" % (f.ctype(), f.name, f.cpp()))
        for name, (names, line) in formats.items():
            out.append("/// @%s (%s:%d)" % (name, base, line))
            out.append("struct %s {" % name)
            for n in names:
                out.append("    %s %s;" % (known[n].ctype(), n))
            out.append("    constexpr explicit %s(u32 w) : %s {}" % (
                name, ", ".join("%s(field::%s::%s(w))" % (n, kind, n) for n in names)))
            out.append("};")
        out.append("}  // namespace %s" % kind)
    out += ["", "}  // namespace field", ""]
    return "\n".join(out)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--rows", required=True, nargs="+", help="row files, one per encoding space")
    ap.add_argument("--fields", required=True)
    ap.add_argument("--exclusions", required=True)
    ap.add_argument("--extensions", required=True)
    ap.add_argument("--overlaps", required=True)
    ap.add_argument("--names", required=True)
    ap.add_argument("--callbacks", nargs="*", default=[], help="decode callback sources")
    ap.add_argument("--properties", help="ARM property table (tab-separated) to check property names")
    ap.add_argument("--out", required=True, help="output directory")
    args = ap.parse_args(argv)

    properties = parse_properties(args.properties) if args.properties else None
    words, lists, list_lines, excl_offsets = parse_exclusions(args.exclusions)
    conditions, ext_ids = parse_extensions(args.extensions, properties)
    field_spaces = parse_fields(args.fields)
    declared = parse_overlaps(args.overlaps)
    rows = []
    for path in args.rows:
        rows += parse_rows(path, ext_ids, excl_offsets, field_spaces)
    a32 = [r for r in rows if r.kind == "a32"]
    thumb = [r for r in rows if r.kind != "a32"]
    for table in (a32, thumb):
        seen = {}
        for r in table:
            if r.name in seen:
                other = seen[r.name]
                raise GenError(r.path, r.line, "form '%s' already has a %s row at %s:%d" % (
                    r.name, "Thumb" if r.kind != "a32" else "A32", os.path.basename(other.path), other.line))
            seen[r.name] = r
    extra = parse_names(args.names)

    a32.sort(key=lambda r: name_key(r.name))
    thumb.sort(key=lambda r: name_key(r.name))
    for i, r in enumerate(a32, 1):
        r.number = i
    for i, r in enumerate(thumb, 1):
        r.number = i
    if len(thumb) >= 0x8000 or len(a32) >= 0x8000:
        raise GenError(args.rows[0], 0, "row numbers must stay below 0x8000")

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

    shapes = {}
    written = find_callbacks(args.callbacks, {r.callback for r in a32 + thumb if r.callback not in (None, NOT_SIMULATED)},
                             shapes)
    made = bind_calls(a32 + thumb, shapes, written)

    # Every callback's rows agree on the fields it reads.
    formats = {}
    for r in a32 + thumb:
        if r.format is None or r.callback == NOT_SIMULATED:
            continue
        key = (r.callback, r.kind)
        if key in formats and formats[key][0] != r.format:
            raise GenError(r.path, r.line, "%s reads @%s here but @%s at %s:%d" % (
                r.callback, r.format, formats[key][0], os.path.basename(formats[key][1].path), formats[key][1].line))
        formats.setdefault(key, (r.format, r))

    # A row is either recognised only (NOT_SIMULATED) or decodes through its own callback.
    for r in a32 + thumb:
        if r.call is None and r.callback != NOT_SIMULATED and r.callback not in written:
            raise GenError(r.path, r.line, "callback '%s' of row %s is defined in no callback source"
                           % (r.callback, r.name))

    cond, uncond, a32_pool = build_a32_index(a32, args.rows[0], lists)
    t16_index, t32_index, thumb_pool = build_thumb_index(thumb, args.rows[0])
    for which, pool, table in (("A32", a32_pool, a32), ("Thumb", thumb_pool, thumb)):
        check_overlaps(which, table, lists, declared, args.overlaps)

    banner = "// Generated by gen_arm_decode.py from the decode row files; do not edit."
    out = args.out

    def key_function(name, ranges, comment):
        return ["/// %s" % comment, "constexpr u32 %s(u32 word) { return %s; }" % (name, concat_cpp(ranges, "word"))]

    header = [
        "#pragma once", banner,
        "/// The ARM decode tables: rows, form names, exclusion lists, extension conditions and",
        "/// the indexes that turn an instruction word into its candidate rows.", "",
        '#include "arm_decode_row.h"', '#include "property_set.h"', '#include "sim_types.h"', "",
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
        "extern const u16 ThumbCandidateLists[kThumbCandidateListSize];", ""]
    header += key_function("A32CondCell", A32_COND_CELL, "The A32CondIndex cell of a word whose bits 31-28 are not 1111.")
    header += key_function("A32UncondCell", A32_UNCOND_CELL, "The A32UncondIndex cell of a word whose bits 31-28 are 1111.")
    header += key_function("T32Key", T32_KEY_RANGES, "The T32 index key of a 32-bit Thumb word (first halfword in bits 31-16).")

    decls = ["#pragma once", banner,
             "/// Decode callbacks named by the ARM decode rows; the callback sources define each one.", "",
             '#include "arm_decode_row.h"', "",
             "/// Shared callback of the rows that are recognised but not simulated: returns -1.",
             "int %s(ARM32Simulator* sim, DecodedSlot* slot, u32 word);" % NOT_SIMULATED]
    for name in sorted(list(written) + [c[0] for calls in made.values() for c in calls], key=name_key):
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
    tested = sorted({n for req, forb, _, _ in conditions for n in req + forb})
    for n in tested:
        ext_lines.append("static_assert(%s < 192, \"%s lies beyond word 2\");" % (c_ident_property(n), n))
    ext_lines += ["", "const DecodeExtensionCondition DecodeExtension[kDecodeExtensionIds] = {"]
    base = os.path.basename(args.extensions)
    for i, (req, forb, line, name) in enumerate(conditions):
        ext_lines.append("    Condition(Bits(%s), Bits(%s)),  // %d %s %s:%d" % (
            ", ".join(c_ident_property(n) for n in req), ", ".join(c_ident_property(n) for n in forb),
            i, name if i else "always", base, line))
    ext_lines += ["};", "",
                  "const u32 DecodeExclusionList[kDecodeExclusionWords] = {"]
    base = os.path.basename(args.exclusions)
    list_names = {v: k for k, v in excl_offsets.items()}
    ext_lines.append("    0,")
    for index in sorted(lists):
        pairs = lists[index]
        ext_lines.append("    %s 0,  // %d %s, %s:%d" % (
            " ".join("0x%08X, 0x%08X," % p for p in pairs), index, list_names[index], base, list_lines[index]))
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

    outputs = {
        "arm_decode_tables.h": "\n".join(header) + "\n",
        "arm_decode_callbacks.h": "\n".join(decls) + "\n",
        "arm_decode_fields.h": fields_header(banner, field_spaces, args.fields),
        "a32_decode_table.cpp": row_source("A32DecodeTable", a32, offsets, written, banner),
        "thumb_decode_table.cpp": row_source("ThumbDecodeTable", thumb, offsets, written, banner),
        "arm_decode_data.cpp": "\n".join(ext_lines) + "\n",
        "arm_form_names.cpp": names_src,
        "a32_decode_index.cpp": a32_index_src,
        "t16_decode_index.cpp": t16_index_src,
        "t32_decode_index.cpp": t32_index_src,
    }
    for source in args.callbacks:
        if source.endswith(".cpp"):
            outputs[source_stem(source) + "_rows.inc"] = rows_include(banner, source, made.get(source, []))
    for name, text in outputs.items():
        write_if_changed(os.path.join(out, name), text)
    return 0


if __name__ == "__main__":
    run(main)
