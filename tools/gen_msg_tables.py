#!/usr/bin/env python3
"""Turns the message tables into C++ initialisers.

  gen_msg_tables.py catalogue <msg_catalogue.tsv> <out.inc>
      rows of MSG_ENTRY, checked: 286 rows with ids 0..285 in order.
  gen_msg_tables.py parser <parser_codes.tsv> <out.inc>
      the parser codes 1..76: catalogue id per code and the parser's own texts.

Lines starting with '#' are comments. Errors name file and line.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed  # noqa: E402

CATALOGUE_ROWS = 286
PARSER_CODES = 76


def fail(path, line, msg):
    raise GenError(path, line, msg)


def c_string(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif 0x20 <= ord(ch) < 0x7F:
            out.append(ch)
        else:
            for b in ch.encode("utf-8"):
                out.append(f'\\x{b:02X}""')
    return '"' + "".join(out) + '"'


def rows(path):
    return read_rows(path, tabs=True, encoding="utf-8")


def catalogue(src, dst):
    out = [f"// Generated from {src.rsplit('/', 1)[-1]} by gen_msg_tables.py; do not edit."]
    expected = 0
    for number, cols in rows(src):
        if len(cols) != 6:
            fail(src, number, f"expected 6 columns, found {len(cols)}")
        ident, flags, message, description, cause, remedy = cols
        if not ident.isdigit() or int(ident) != expected:
            fail(src, number, f"id {ident!r} out of order, expected {expected}")
        try:
            flag_value = int(flags, 16)
        except ValueError:
            fail(src, number, f"flags {flags!r} are not hexadecimal")
        if not message:
            fail(src, number, "empty message")
        out.append(
            f"{{{expected}, 0x{flag_value:X}u, 0, {{}}, {c_string(message)}, {c_string(description)}, "
            f"{c_string(cause)}, {c_string(remedy)}}},  // {src.rsplit('/', 1)[-1]}:{number}"
        )
        expected += 1
    if expected != CATALOGUE_ROWS:
        fail(src, 0, f"{expected} rows, expected {CATALOGUE_ROWS}")
    write(dst, out)


def parser(src, dst):
    ids = []
    texts = []
    expected = 1
    for number, cols in rows(src):
        if len(cols) != 3:
            fail(src, number, f"expected 3 columns, found {len(cols)}")
        code, target, text = cols
        if not code.isdigit() or int(code) != expected:
            fail(src, number, f"code {code!r} out of order, expected {expected}")
        if target != "-" and not target.isdigit():
            fail(src, number, f"catalogue id {target!r} is neither a number nor '-'")
        if target != "-" and int(target) >= CATALOGUE_ROWS:
            fail(src, number, f"catalogue id {target} has no row")
        ids.append(f"{-1 if target == '-' else int(target)},  // code {expected}")
        texts.append(f"{c_string(text)},  // code {expected}")
        expected += 1
    if expected - 1 != PARSER_CODES:
        fail(src, 0, f"{expected - 1} codes, expected {PARSER_CODES}")
    out = [f"// Generated from {src.rsplit('/', 1)[-1]} by gen_msg_tables.py; do not edit.",
           "#define PARSER_CODE_COUNT 76",
           "static const int kParserCodeToCatalogue[PARSER_CODE_COUNT + 1] = {", "-1,  // code 0: log line"]
    out += ids
    out += ["};", "static const char* const kParserCodeText[PARSER_CODE_COUNT + 1] = {", '"",  // code 0']
    out += texts
    out += ["};"]
    write(dst, out)


def write(dst, lines):
    write_if_changed(dst, "\n".join(lines) + "\n", encoding="utf-8")


def main(argv):
    if len(argv) != 3 or argv[0] not in ("catalogue", "parser"):
        sys.stderr.write(__doc__)
        return 2
    {"catalogue": catalogue, "parser": parser}[argv[0]](argv[1], argv[2])
    return 0


if __name__ == "__main__":
    run(main)
