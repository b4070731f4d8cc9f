#!/usr/bin/env python3
"""Turns the message tables into C++ initialisers.

  gen_msg_tables.py catalogue <msg_catalogue.tsv> <out.inc>
      rows of MSG_ENTRY, checked: ids 0, 1, 2 ... in order. Beside out.inc it
      writes msg_catalogue_count.h with MSG_COUNT, the number of rows.
  gen_msg_tables.py parser <parser_codes.tsv> <out.inc> [<msg_catalogue.tsv>]
      the parser codes 1, 2 ... in order: catalogue id per code (checked against
      the catalogue's rows when it is given) and the parser's own texts;
      PARSER_CODE_COUNT is the number of codes.

Lines starting with '#' are comments. Errors name file and line.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed  # noqa: E402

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
    if expected == 0:
        fail(src, 0, "no rows")
    write(dst, out)
    write(os.path.join(os.path.dirname(dst), "msg_catalogue_count.h"), [
        "#pragma once",
        f"// Generated from {src.rsplit('/', 1)[-1]} by gen_msg_tables.py; do not edit.",
        "/// Number of catalogue rows; row i has id i.",
        f"constexpr int MSG_COUNT = {expected};"])


def parser(src, dst, catalogue_src=None):
    catalogue_count = sum(1 for _ in rows(catalogue_src)) if catalogue_src else None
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
        if target != "-" and catalogue_count is not None and int(target) >= catalogue_count:
            fail(src, number, f"catalogue id {target} has no row")
        ids.append(f"{-1 if target == '-' else int(target)},  // code {expected}")
        texts.append(f"{c_string(text)},  // code {expected}")
        expected += 1
    if expected == 1:
        fail(src, 0, "no codes")
    out = [f"// Generated from {src.rsplit('/', 1)[-1]} by gen_msg_tables.py; do not edit.",
           f"#define PARSER_CODE_COUNT {expected - 1}",
           "static const int kParserCodeToCatalogue[PARSER_CODE_COUNT + 1] = {", "-1,  // code 0: log line"]
    out += ids
    out += ["};", "static const char* const kParserCodeText[PARSER_CODE_COUNT + 1] = {", '"",  // code 0']
    out += texts
    out += ["};"]
    write(dst, out)


def write(dst, lines):
    write_if_changed(dst, "\n".join(lines) + "\n", encoding="utf-8")


def main(argv):
    arity = {"catalogue": (3,), "parser": (3, 4)}
    if not argv or len(argv) not in arity.get(argv[0], ()):
        sys.stderr.write(__doc__)
        return 2
    {"catalogue": catalogue, "parser": parser}[argv[0]](*argv[1:])
    return 0


if __name__ == "__main__":
    run(main)
