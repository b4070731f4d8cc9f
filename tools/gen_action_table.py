#!/usr/bin/env python3
"""Turns the action and command table and the enumeration names into C++.

  gen_action_table.py actions <action_table.tsv> <rows.inc> <api.inc>
      rows.inc: the initialisers of g_ActionTable (437 positions, ids 0..436)
      and, per row, the parameter facts read from its C prototype;
      api.inc: one script-API function per script-callable row, declared with
      the row's own C prototype, so the compiler checks each prototype too.
  gen_action_table.py enums <enum_names.tsv> <out.inc>
      the 200 built-in entries of the enumeration-name registry.

Every prototype is parsed here as a C declaration (return type, name,
parameters with their types) and checked: known types only, return type int,
parameter names unique, one command name per row. The parameter counts and
kinds per type are checked against the totals the table is known to hold.
Errors read `file:line: error: message`; nothing is written on an error.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed  # noqa: E402

ACTION_ROWS = 437
ENUM_ROWS = 200
SYSVAR_NONE = 128

FLAG_LETTERS = "crstxvaue"
FLAG_FIELDS = ["consoleListed", "repeatable", "notInStartupComplete", "rawTextArguments",
               "resetAfterRun", "echoResult", "echoAfterRun", "untypedArguments",
               "escapedArguments"]

# C type of a prototype parameter -> (type in the generated C++, string parameter)
PARAMETER_TYPES = {
    "const char*": ("const char*", True),
    "unsigned char*": ("unsigned char*", True),
    "int": ("int", False),
    "unsigned int": ("unsigned int", False),
    "unsigned char": ("unsigned char", False),
    "__int64": ("qint64", False),
    "__int32": ("qint32", False),
    "__int16": ("qint16", False),
    "__int8": ("qint8", False),
}

# Parameters per type over the whole table.
EXPECTED_TYPE_COUNTS = {
    "const char*": 155, "int": 54, "__int64": 45, "unsigned int": 37, "unsigned char": 22,
    "unsigned char*": 6, "__int32": 1, "__int16": 1, "__int8": 1,
}


# --- C text helpers ---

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
            raise ValueError(f"character U+{ord(ch):04X} is not plain ASCII")
    return '"' + "".join(out) + '"'


def qstring(text):
    return "QString()" if text == "" else f"QStringLiteral({c_string(text)})"


# --- prototype parsing ---

PROTOTYPE = re.compile(r"^__api__\s+(?P<ret>\w+)\s+(?P<name>[A-Za-z]\w*\.[A-Za-z]\w*)\s*"
                       r"\((?P<params>[^()]*)\)\s*(?P<semi>;?)$")
DECLARATION = re.compile(r"^(?P<type>.*?[\s*])(?P<name>[A-Za-z_]\w*)$")


def parse_prototype(path, line, text):
    """(command name, [(C type, parameter name)]) of a prototype text."""
    m = PROTOTYPE.match(text)
    if not m:
        raise GenError(path, line, f"prototype {text!r} is not '__api__ int Group.Name (parameters);'")
    if m.group("ret") != "int":
        raise GenError(path, line, f"return type {m.group('ret')!r}, expected int")
    params = m.group("params").strip()
    decls = []
    if params not in ("", "void"):
        for part in params.split(","):
            d = DECLARATION.match(part.strip())
            if not d:
                raise GenError(path, line, f"parameter {part.strip()!r} is not 'type name'")
            ctype = re.sub(r"\s+", " ", d.group("type").strip())
            ctype = re.sub(r"\s*\*", "*", ctype)
            if ctype not in PARAMETER_TYPES:
                raise GenError(path, line, f"parameter type {ctype!r} is not one of the known types")
            decls.append((ctype, d.group("name")))
    names = [n for _, n in decls]
    if len(set(names)) != len(names):
        raise GenError(path, line, "two parameters share a name")
    return m.group("name"), decls


# --- the action table ---

def read_actions(path):
    rows = []
    command_names = {}
    object_names = {}
    type_counts = {t: 0 for t in PARAMETER_TYPES}
    for line, cols in read_rows(path, tabs=True, encoding="utf-8"):
        position = len(rows)
        if not cols[0].isdigit() or int(cols[0]) != position:
            raise GenError(path, line, f"id {cols[0]!r} at position {position}: each row sits at its id")
        if len(cols) == 2 and cols[1] == "unused":
            rows.append(None)
            continue
        if len(cols) != 10:
            raise GenError(path, line, f"expected 10 columns, found {len(cols)}")
        ident, flags, binding, sysvar, obj, shortcut, proto, argnames, desc, tip = cols
        if not re.fullmatch("".join(f"[{c}-]" for c in FLAG_LETTERS), flags):
            raise GenError(path, line, f"flags {flags!r} are not nine of '{FLAG_LETTERS}' or '-'")
        if binding not in ("api", "sysvar", "-"):
            raise GenError(path, line, f"script binding {binding!r} is not api, sysvar or -")
        if not sysvar.isdigit() or int(sysvar) > SYSVAR_NONE:
            raise GenError(path, line, f"system variable {sysvar!r} is not 0..{SYSVAR_NONE}")
        if not obj:
            raise GenError(path, line, "empty object name")
        key = obj.lower()
        if key in object_names:
            raise GenError(path, line, f"object name {obj} repeats line {object_names[key]}")
        object_names[key] = line
        name, decls = None, []
        if proto:
            name, decls = parse_prototype(path, line, proto)
            key = name.lower()
            if key in command_names:
                raise GenError(path, line, f"command name {name} repeats line {command_names[key]}")
            command_names[key] = line
            for ctype, _ in decls:
                type_counts[ctype] += 1
        elif binding != "-":
            raise GenError(path, line, f"script binding {binding} on a row without prototype")
        for text in (shortcut, proto, argnames, desc, tip, obj):
            try:
                c_string(text)
            except ValueError as e:
                raise GenError(path, line, str(e))
        rows.append(dict(line=line, id=position, flags=flags, binding=binding, sysvar=int(sysvar),
                         obj=obj, shortcut=shortcut, proto=proto, argnames=argnames, desc=desc,
                         tip=tip, name=name, decls=decls))
    if len(rows) != ACTION_ROWS:
        raise GenError(path, 0, f"{len(rows)} rows, expected {ACTION_ROWS} (ids 0..{ACTION_ROWS - 1})")
    if type_counts != EXPECTED_TYPE_COUNTS:
        diff = ", ".join(f"{t} {type_counts[t]} (expected {EXPECTED_TYPE_COUNTS[t]})"
                         for t in PARAMETER_TYPES if type_counts[t] != EXPECTED_TYPE_COUNTS[t])
        raise GenError(path, 0, f"parameter types do not add up: {diff}")
    return rows


def api_function_name(command):
    group, word = command.split(".")
    return f"{group}{word}Gen"


def actions(src, rows_dst, api_dst):
    base = src.rsplit("/", 1)[-1]
    rows = read_actions(src)
    out = [f"// Generated from {base} by gen_action_table.py; do not edit."]
    facts = []
    for r in rows:
        if r is None:
            out.append("kUnusedActionRow,")
            facts.append("{-1, 0u},  // unused id")
            continue
        flags = ", ".join("1" if ch != "-" else "0" for ch in r["flags"])
        api = f"reinterpret_cast<ActionApiFunction>(&HAPI::{api_function_name(r['name'])})" \
            if r["binding"] != "-" else "nullptr"
        formatter = {"api": "&FormatApiArguments", "sysvar": "&FormatSysVarArguments", "-": "nullptr"}[r["binding"]]
        out.append(f"{{{r['id']}, {flags}, {api}, {formatter}, {qstring(r['shortcut'])}, "
                   f"{qstring(r['proto'])}, {qstring(r['argnames'])}, {qstring(r['desc'])}, "
                   f"{qstring(r['tip'])}, {qstring(r['obj'])}, nullptr, {r['sysvar']}}},  // {base}:{r['line']}")
        if r["proto"]:
            mask = sum(1 << i for i, (t, _) in enumerate(r["decls"]) if PARAMETER_TYPES[t][1])
            facts.append(f"{{{len(r['decls'])}, 0x{mask:X}u}},  // {r['name']}")
        else:
            facts.append("{-1, 0u},")
    # With KELVO_ACTION_PROTOTYPE_FACTS defined the file gives, in place of the
    # rows, the parameter count (-1: no prototype) and the string-parameter mask
    # per id as the generator read them from the C prototypes.
    out_rows = ["#ifndef KELVO_ACTION_PROTOTYPE_FACTS"] + out + ["#else"] + facts + ["#endif"]

    api = [f"// Generated from {base} by gen_action_table.py; do not edit.",
           "// One script-API function per script-callable row, with the row's C prototype."]
    decls_out = []
    for r in rows:
        if r is None or r["binding"] == "-":
            continue
        params = ", ".join(f"{PARAMETER_TYPES[t][0]} {n}" for t, n in r["decls"])
        fn = api_function_name(r["name"])
        decls_out.append(f"int {fn}({params});")
        body = [f"int HAPI::{fn}({params}) {{  // {base}:{r['line']}"]
        texts = [n for t, n in r["decls"] if PARAMETER_TYPES[t][1]]
        if texts:
            body.append(f"    if ({' || '.join(f'!{n}' for n in texts)}) return ApiInvalidText({r['id']});")
        args = [f"ApiText({n})" if PARAMETER_TYPES[t][1] else f"ApiValue({n})" for t, n in r["decls"]]
        body.append(f"    return ApiRun({r['id']}{''.join(', ' + a for a in args)});")
        body.append("}")
        api += body
    api_header = ["#ifdef KELVO_ACTION_API_DECLARATIONS", "namespace HAPI {"] + decls_out + ["}  // namespace HAPI", "#else"]
    write_if_changed(rows_dst, "\n".join(out_rows) + "\n")
    write_if_changed(api_dst, "\n".join(api_header + api + ["#endif"]) + "\n")


# --- enumeration names ---

def enums(src, dst):
    base = src.rsplit("/", 1)[-1]
    out = [f"// Generated from {base} by gen_action_table.py; do not edit."]
    count = 0
    for line, cols in read_rows(src, tabs=True, encoding="utf-8"):
        if len(cols) != 4:
            raise GenError(src, line, f"expected 4 columns, found {len(cols)}")
        name, value, display, kind = cols
        if not name:
            raise GenError(src, line, "empty name")
        if not re.fullmatch(r"-?\d+", value) or not -(1 << 63) <= int(value) < (1 << 63):
            raise GenError(src, line, f"value {value!r} is not a signed 64-bit number")
        if not kind.isdigit() or int(kind) > 15:
            raise GenError(src, line, f"kind {kind!r} is not 0..15")
        try:
            out.append(f"{{{int(value)}LL, {c_string(name)}, {c_string(display)}, {int(kind)}}},  "
                       f"// {count}: {base}:{line}")
        except ValueError as e:
            raise GenError(src, line, str(e))
        count += 1
    if count != ENUM_ROWS:
        raise GenError(src, 0, f"{count} entries, expected {ENUM_ROWS}")
    write_if_changed(dst, "\n".join(out) + "\n")


def main(argv):
    commands = {"actions": (actions, 4), "enums": (enums, 3)}
    if not argv or argv[0] not in commands or len(argv) != commands[argv[0]][1]:
        sys.stderr.write(__doc__)
        return 2
    commands[argv[0]][0](*argv[1:])
    return 0


if __name__ == "__main__":
    run(main)
