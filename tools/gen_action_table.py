#!/usr/bin/env python3
"""Turns the action and command table and the enumeration names into C++.

  gen_action_table.py actions <action_table.tsv> <device_job.h> <rows.inc> <api.inc> <action_ids.h>
      rows.inc: the initialisers of g_ActionTable (437 positions, ids 0..436)
      and, per row, the parameter facts read from its C prototype;
      action_ids.h: the enum ActionId, one name per row, made from its object
      name (actionWindowShow -> ID_WINDOW_SHOW): the only place an id is
      written as a number (tools/check_action_ids.py fails on any other);
      api.inc: per script-callable row a typed function declared with the
      row's own C prototype (argument texts, run, waits, result as its codes,
      waits, result and extras columns say) and the adapter the interpreter
      calls, which reads each argument word at its parameter's width.
      device_job.h names the job types a wait may name.
  gen_action_table.py enums <enum_names.tsv> <out.inc>
      the 200 built-in entries of the enumeration-name registry.
  gen_action_table.py reference <action_table.tsv> <device_job.h> <enum_names.tsv> <notes.tsv> <out.md>
      the user guide's command reference: every script command with its
      parameters, result, description, what it waits for and the notes the
      notes table adds to it, the constants a command's parameter takes by
      name, then the actions that only menus, tool bars and shortcuts reach.
      notes.tsv says in words what each wait of the action table waits for:
      every wait a command has needs its row there.

Every prototype is parsed here as a C declaration (return type, name,
parameters with their types) and checked: known types only, return type int,
parameter names unique, one command name per row. The parameter counts and
kinds per type are checked against the totals the table is known to hold; each
argument code must fit its parameter's type, one code per parameter.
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

# C type of a prototype parameter -> (type in the generated C++, string parameter,
# the unsigned type of its width)
PARAMETER_TYPES = {
    "const char*": ("const char*", True, None),
    "unsigned char*": ("unsigned char*", True, None),
    "int": ("int", False, "quint32"),
    "unsigned int": ("unsigned int", False, "quint32"),
    "unsigned char": ("unsigned char", False, "quint8"),
    "__int64": ("qint64", False, "quint64"),
    "__int32": ("qint32", False, "quint32"),
    "__int16": ("qint16", False, "quint16"),
    "__int8": ("qint8", False, "quint8"),
}

STRINGS = ("const char*", "unsigned char*")
NUMBERS = ("int", "unsigned int", "unsigned char", "__int64", "__int32", "__int16", "__int8")
# Argument code -> the parameter types it may stand for.
CODE_TYPES = {
    "T": STRINGS, "T*": STRINGS, "P": STRINGS, "P*": STRINGS,
    "D": ("int",), "D8": ("int",), "U": ("int", "unsigned int"), "Q": ("__int64",),
    "A": ("__int64",), "H": NUMBERS, "H8": ("unsigned int",), "HA": ("unsigned int",),
    "1/0": ("int",),
}
ENUM_SETS = ("AT", "AW", "BP_TYPE", "TP_OP", "RM", "CM", "FONT", "COLOR")
RESULT_RULES = {"int": "int", "64": "qint64", "sext": "int", "stored": "int",
                "stored-unless-negative": "int", "wait": "int"}
NAMED_WAITS = {"halted": "ApiWaitHalted();", "bpwin": "ApiWaitBreakpointWindow();", "stopped": "ApiWaitStopped();"}
# The shared routines a row may run through: the parameter types they take.
ROUTINES = {
    "EditPreference": ("int", "__int64"),
    "EditSysVar": ("int", "__int64"),
    "DebugReset": (),
    "ReadTargetValue": ("__int64",),
    "WriteTargetValue": ("__int64", None),
    "ExecuteReadMemAction": ("__int64", "unsigned int"),
    "FillTargetMemory": ("__int64", "unsigned int", "unsigned char"),
    "FillTargetMemoryEx": ("__int64", "unsigned int", "unsigned char", "__int64"),
    "SaveTargetMemory": ("const char*", "__int64", "unsigned int"),
    "LoadTargetMemory": ("const char*", "__int64"),
    "WriteTargetRegister": ("const char*", "unsigned int"),
    "ReadTargetRegister": ("const char*",),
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

# Word breaks of an object name: lower case or digit before upper case, and the
# end of an acronym (the last capital of a run when lower case follows), except
# an acronym's plural ("NOPs" stays one word).
ID_WORD_BREAK = re.compile(r"(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-rt-z])|(?<=[A-Z])(?=[A-Z]s[a-z])")


def action_id_name(path, line, obj):
    """The id's name in the generated enum: actionShowPCLine -> ID_SHOW_PC_LINE."""
    if not re.fullmatch(r"action[A-Z][A-Za-z0-9]*", obj):
        raise GenError(path, line, f"object name {obj} is not 'action' and a capitalised name")
    return "ID_" + ID_WORD_BREAK.sub("_", obj[len("action"):]).upper()


def read_actions(path, jobs):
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
        if len(cols) > 2 and cols[2] not in ("api", "sysvar", "-"):
            raise GenError(path, line, f"script binding {cols[2]!r} is not api, sysvar or -")
        script = len(cols) > 2 and cols[2] != "-"
        if len(cols) != (14 if script else 10):
            raise GenError(path, line, f"expected {14 if script else 10} columns, found {len(cols)}")
        ident, flags, binding, sysvar, obj, shortcut, proto, argnames, desc, tip = cols[:10]
        if not re.fullmatch("".join(f"[{c}-]" for c in FLAG_LETTERS), flags):
            raise GenError(path, line, f"flags {flags!r} are not nine of '{FLAG_LETTERS}' or '-'")
        if not sysvar.isdigit() or int(sysvar) > SYSVAR_NONE:
            raise GenError(path, line, f"system variable {sysvar!r} is not 0..{SYSVAR_NONE}")
        if not obj:
            raise GenError(path, line, "empty object name")
        key = obj.lower()
        if key in object_names:
            raise GenError(path, line, f"object name {obj} repeats line {object_names[key]}")
        object_names[key] = line
        # Unique as the object names are: the name only gains word breaks and upper case.
        id_name = action_id_name(path, line, obj)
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
        row = dict(line=line, id=position, flags=flags, binding=binding, sysvar=int(sysvar),
                   obj=obj, shortcut=shortcut, proto=proto, argnames=argnames, desc=desc,
                   tip=tip, name=name, decls=decls, id_name=id_name)
        if script:
            read_script_columns(path, line, row, cols[10:], jobs)
        rows.append(row)
    if len(rows) != ACTION_ROWS:
        raise GenError(path, 0, f"{len(rows)} rows, expected {ACTION_ROWS} (ids 0..{ACTION_ROWS - 1})")
    if type_counts != EXPECTED_TYPE_COUNTS:
        diff = ", ".join(f"{t} {type_counts[t]} (expected {EXPECTED_TYPE_COUNTS[t]})"
                         for t in PARAMETER_TYPES if type_counts[t] != EXPECTED_TYPE_COUNTS[t])
        raise GenError(path, 0, f"parameter types do not add up: {diff}")
    return rows


def read_job_types(path):
    """The HT_ job type names of the device job header."""
    with open(path, encoding="utf-8") as f:
        return set(re.findall(r"^\s*(HT_\w+)\s*=", f.read(), re.M))


def parse_codes(path, line, text, decls):
    """[(code, parameter index or None)]: one code per parameter, each fitting its type."""
    codes = [] if text == "-" else text.split(",")
    if len([c for c in codes if c != "F"]) != len(decls):
        raise GenError(path, line, f"{len([c for c in codes if c != 'F'])} argument codes for "
                                   f"{len(decls)} parameters")
    out, i = [], 0
    for code in codes:
        if code == "F":
            out.append((code, None))
            continue
        ctype, pname = decls[i]
        if code.startswith(("E:", "E8:")):
            if code.split(":", 1)[1] not in ENUM_SETS:
                raise GenError(path, line, f"argument code {code!r} names no enumeration of {', '.join(ENUM_SETS)}")
            allowed = ("int", "unsigned char")
        elif code in CODE_TYPES:
            allowed = CODE_TYPES[code]
        else:
            raise GenError(path, line, f"argument code {code!r} is unknown")
        if ctype not in allowed:
            raise GenError(path, line, f"argument code {code} does not fit parameter {pname} of type {ctype}")
        out.append((code, i))
        i += 1
    return out


WAIT = re.compile(r"(?P<job>HT_\w+)(?P<gui>\+gui)?(?:\?(?P<neg>!?)(?P<cond>\w+)(?:=(?P<value>\d+))?)?")


def parse_waits(path, line, text, decls, jobs):
    """(always, [C++ statement per wait, in order])."""
    always, waits = False, []
    names = [n for _, n in decls]
    for item in ([] if text == "-" else text.split(",")):
        if item == "always":
            always = True
        elif item in NAMED_WAITS or item == "startup":
            waits.append(item)
        else:
            m = WAIT.fullmatch(item)
            if not m:
                raise GenError(path, line, f"wait {item!r} is not a job type, halted, bpwin, stopped, startup or always")
            if m.group("job") not in jobs:
                raise GenError(path, line, f"wait {item!r}: {m.group('job')} is not a device job type")
            statement = f"ApiWaitJob({m.group('job')}, {'true' if m.group('gui') else 'false'});"
            cond = m.group("cond")
            if cond and m.group("value") is not None:
                if not cond.startswith("VAR_") or m.group("neg"):
                    raise GenError(path, line, f"wait {item!r}: only a system variable VAR_... is compared")
                statement = f"if (ApiSysVar(\"{cond}\") == {m.group('value')}u) {statement}"
            elif cond:
                if cond not in names:
                    raise GenError(path, line, f"wait {item!r}: {cond} is not a parameter")
                statement = f"if ({cond} {'==' if m.group('neg') else '!='} 0) {statement}"
            waits.append(statement)
    return always, waits


def read_script_columns(path, line, row, cols, jobs):
    codes, waits, result, extras = cols
    row["codes"] = parse_codes(path, line, codes, row["decls"])
    row["always"], row["waits"] = parse_waits(path, line, waits, row["decls"], jobs)
    # As written, for the reference's words.
    row["wait_items"] = [w for w in ([] if waits == "-" else waits.split(",")) if w != "always"]
    if result not in RESULT_RULES:
        raise GenError(path, line, f"result {result!r} is not one of {', '.join(RESULT_RULES)}")
    if (result == "wait") != ("startup" in row["waits"]):
        raise GenError(path, line, "the start-up wait and the result 'wait' go together")
    row["result"] = result
    row["stored_first"], row["short"], row["via"] = False, None, None
    for extra in ([] if extras == "-" else extras.split(",")):
        key, _, value = extra.partition(":")
        if extra == "stored-first":
            row["stored_first"] = True
        elif key == "name" and re.fullmatch(r"[A-Z]\w*", value):
            row["short"] = value
        elif key == "via" and value in ROUTINES:
            row["via"] = value
        else:
            raise GenError(path, line, f"extra {extra!r} is not stored-first, name:<Name> or via:<routine>")
    if row["via"]:
        wanted = ROUTINES[row["via"]]
        types = tuple(t for t, _ in row["decls"])
        if len(types) != len(wanted) or any(w and w != t for w, t in zip(wanted, types)):
            raise GenError(path, line, f"{row['via']} takes ({', '.join(w or 'a number' for w in wanted)})")
        if row["waits"] or row["stored_first"]:
            raise GenError(path, line, f"{row['via']} waits itself and stores nothing first")
    if row["stored_first"] and any(c == "F" for c, _ in row["codes"]):
        raise GenError(path, line, "stored-first takes no F")


def api_function_name(row):
    if row.get("short"):
        return row["short"] + "Gen"
    group, word = row["name"].split(".")
    return f"{group}{word}Gen"


def argument_text(code, ctype, pname):
    """The C++ expression of the text that `code` makes of a parameter."""
    width = PARAMETER_TYPES[ctype][2] if ctype else None
    if code in ("T", "T*", "P", "P*"):
        return f"ApiText({pname})"
    if code.startswith(("E:", "E8:")):
        kind = code.split(":", 1)[1]
        value = f"int({pname}) & 0xFF" if code.startswith("E8") else f"int({pname})"
        return f"ApiEnumName(ApiEnumSet::{kind}, {value})"
    return {
        "D": f"QString::number(int({pname}))",
        "D8": f"QString::number(int({pname}) & 0xFF)",
        "U": f"QString::number(quint32({pname}))",
        "Q": f"QString::number(quint64({pname}))",
        "A": f"ApiAddress(quint64({pname}))",
        "H": f"ApiHex(quint64({width}({pname})), 0)",
        "H8": f"ApiHex(quint64({pname}), 8)",
        "HA": f"ApiAddress(quint64({pname}))",
        "1/0": f"ApiFlag({pname} != 0)",
        "F": "QVariant(false)",
    }[code]


def via_call(row):
    """The statements of a row that runs through a shared routine."""
    # Padded, so that every routine's statements can be written out (one is chosen).
    p = [n for _, n in row["decls"]] + ["0"] * 4
    t = [c for c, _ in row["decls"]] + ["int"] * 4
    via = row["via"]
    size = int(re.search(r"(\d+)$", row["name"]).group(1)) // 8 if via.endswith("TargetValue") else 0
    ret = RESULT_RULES[row["result"]]
    return {
        "EditPreference": [f"return ApiHost().editPreference({p[0]}, {p[1]});"],
        "EditSysVar": [f"return int(ApiHost().editSysVar({p[0]}, quint64({p[1]})));"],
        "DebugReset": ["return int(ApiHost().debugReset());"],
        "ReadTargetValue": ["quint8 bytes[8] = {};",
                            f"const qint64 r = ApiHost().readTargetValue(quint64({p[0]}), {size}, bytes, false);",
                            f"return {ret}(ApiHost().scriptReadValue({size}, r, bytes));"],
        "WriteTargetValue": [f"return int(ApiHost().writeTargetValue(quint64({p[0]}), {size}, "
                             f"quint64({PARAMETER_TYPES[t[1]][2]}({p[1]})), false));"],
        "ExecuteReadMemAction": [f"return int(ApiReadMemory(quint64({p[0]}), {p[1]}));"],
        "FillTargetMemory": [f"return int(ApiHost().fillTargetMemory(quint64({p[0]}), {p[1]}, {p[2]}));"],
        "FillTargetMemoryEx": [f"return int(ApiHost().fillTargetMemoryEx(quint64({p[0]}), {p[1]}, {p[2]}, "
                               f"quint64({p[3]})));"],
        "SaveTargetMemory": [f"return int(ApiHost().saveTargetMemory({p[0]}, quint64({p[1]}), {p[2]}));"],
        "LoadTargetMemory": [f"return int(ApiHost().loadTargetMemory({p[0]}, quint64({p[1]})));"],
        "WriteTargetRegister": [f"return int(ApiHost().writeTargetRegister({p[0]}, quint64({p[1]}), false));"],
        "ReadTargetRegister": [f"return qint64(ApiHost().readTargetRegister({p[0]}, false));"],
    }[via]


def api_function(row, base):
    """(declaration, definition lines) of a row's typed function and its adapter."""
    fn = api_function_name(row)
    ret = RESULT_RULES[row["result"]]
    params = ", ".join(f"{PARAMETER_TYPES[t][0]} {n}" for t, n in row["decls"])
    body = [f"{ret} HAPI::{fn}({params}) {{  // {base}:{row['line']}"]
    checked = {i for c, i in row["codes"] if c in ("T", "P")}
    for i, (t, n) in enumerate(row["decls"]):
        if i in checked:
            body.append(f"    if (!ApiCheckString({n}, \"HAPI::{fn}\")) return -1;")
    ident = row["id"]
    if row["via"]:
        body += ["    " + s for s in via_call(row)]
    else:
        texts = [argument_text(c, row["decls"][i][0] if i is not None else None,
                               row["decls"][i][1] if i is not None else None) for c, i in row["codes"]]
        if row["stored_first"]:
            body.append(f"    SetActionArguments({ident}, {', '.join(texts)});")
            texts = []
        body.append(f"    const ActionOutcome r = ApiRun({ident}, {{{', '.join(texts)}}});")
        waits = [w for w in row["waits"] if w != "startup"]
        waits = [NAMED_WAITS.get(w, w) for w in waits]
        if waits:
            cond = "" if row["always"] else "if (ApiSucceeded(r)) "
            body.append(f"    {cond}{{")
            body += ["        " + w for w in waits]
            body.append("    }")
        body.append("    " + {
            "int": "return int(r.value);",
            "64": "return r.value;",
            "sext": "return int(r.value);",
            "stored": f"return r.ran ? int(GetActionResult({ident})) : -1;",
            "stored-unless-negative": f"return int(r.value < 0 ? r.value : GetActionResult({ident}));",
            "wait": "return r.value < 0 ? int(r.value) : ApiWaitStartup();",
        }[row["result"]])
    body.append("}")
    args = []
    for i, (t, n) in enumerate(row["decls"]):
        cpp = PARAMETER_TYPES[t][0]
        args.append(f"reinterpret_cast<{cpp}>(uintptr_t(a[{i}]))" if PARAMETER_TYPES[t][1]
                    else f"static_cast<{cpp}>(a[{i}])")
    call = f"HAPI::{fn}({', '.join(args)})"
    if row["via"] == "WriteTargetRegister":
        # The value reaches the register's write check whole: a value past the
        # prototype's 32 bits is refused there, not cut to its low bits first.
        call = (f"(ApiCheckString({args[0]}, \"HAPI::{fn}\") ? int(ApiHost().writeTargetRegister({args[0]}, "
                f"ApiWideUnsigned(a[1]), false)) : -1)")
    result = {"int": f"int64_t(uint32_t({call}))", "64": f"int64_t({call})",
              "sext": f"int64_t(int32_t({call}))"}.get(row["result"], f"int64_t(uint32_t({call}))")
    body.append(f"int64_t HAPI::Native::{fn}(const uint64_t* a, int) {{ return {result}; }}")
    return f"{ret} {fn}({params});", fn, body


def action_ids(base, rows):
    out = ["#pragma once", f"// Generated from {base} by gen_action_table.py; do not edit.",
           "/// The ids of the action table's rows, named after their object names. An",
           "/// unscoped enum: an id passes wherever the command layer takes an int.",
           "enum ActionId : int {"]
    for r in rows:
        if r is not None:
            out.append(f"    {r['id_name']} = {r['id']},  // {base}:{r['line']} {r['obj']}")
    return "\n".join(out + ["};"]) + "\n"


def actions(src, jobs_header, rows_dst, api_dst, ids_dst):
    base = src.rsplit("/", 1)[-1]
    rows = read_actions(src, read_job_types(jobs_header))
    out = [f"// Generated from {base} by gen_action_table.py; do not edit."]
    facts = []
    for r in rows:
        if r is None:
            out.append("kUnusedActionRow,")
            facts.append("{-1, 0u},  // unused id")
            continue
        flags = ", ".join("1" if ch != "-" else "0" for ch in r["flags"])
        api = f"&HAPI::Native::{api_function_name(r)}" if r["binding"] != "-" else "nullptr"
        # A console command without a script function still echoes its arguments.
        formatter = {"api": "&FormatApiArguments", "sysvar": "&FormatSysVarArguments",
                     "-": "&FormatApiArguments" if r["proto"] else "nullptr"}[r["binding"]]
        enums = sum(1 << i for code, i in r.get("codes", []) if i is not None and code.startswith(("E:", "E8:")))
        out.append(f"{{{r['id']}, {flags}, {api}, {formatter}, {qstring(r['shortcut'])}, "
                   f"{qstring(r['proto'])}, {qstring(r['argnames'])}, {qstring(r['desc'])}, "
                   f"{qstring(r['tip'])}, {qstring(r['obj'])}, nullptr, {r['sysvar']}, 0x{enums:X}u}},  "
                   f"// {base}:{r['line']}")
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
           "// Per script-callable row: its typed function, then the interpreter's adapter."]
    decls_out, natives = [], []
    for r in rows:
        if r is None or r["binding"] == "-":
            continue
        decl, fn, body = api_function(r, base)
        decls_out.append(decl)
        natives.append(f"int64_t {fn}(const uint64_t* args, int count);")
        api += body
    # The waits of a command run from outside a script (the automation port):
    # those that depend on no parameter, in the row's order.
    api += ["void HAPI::WaitAfterCommand(int id) {", "    switch (id) {"]
    for r in rows:
        if r is None or r["binding"] == "-" or r["via"]:
            continue
        waits = []
        for w in r["waits"]:
            if w == "startup":
                waits.append("ApiWaitStartup();")
            elif w in NAMED_WAITS:
                waits.append(NAMED_WAITS[w])
            elif not w.startswith("if ("):
                waits.append(w)
        if waits:
            api.append(f"    case {r['id']}:  // {r['name']}")
            api += ["        " + w for w in waits]
            api.append("        break;")
    api += ["    default: break;", "    }", "}"]
    # The rows whose one wait is the start-up: an outside caller may wait for
    # it without holding the GUI (the automation port polls it).
    startup_only = [r for r in rows if r is not None and r["binding"] != "-" and not r["via"] and
                    r["waits"] == ["startup"]]
    api += ["bool HAPI::WaitsOnlyForStartup(int id) {", "    switch (id) {"]
    api += [f"    case {r['id']}:  // {r['name']}" for r in startup_only]
    if startup_only:
        api.append("        return true;")
    api += ["    default: return false;", "    }", "}"]
    # The rows that wait for the target to stop where their run ends (steps, run-to).
    stopping = [r for r in rows if r is not None and r["binding"] != "-" and "stopped" in r["waits"]]
    api += ["bool HAPI::WaitsForStop(int id) {", "    switch (id) {"]
    api += [f"    case {r['id']}:  // {r['name']}" for r in stopping]
    if stopping:
        api.append("        return true;")
    api += ["    default: return false;", "    }", "}"]
    decls_out.append("/// Whether the row of `id` waits for the target to stop where its run ends.")
    decls_out.append("bool WaitsForStop(int id);")
    decls_out.append("/// Whether the one wait of the row of `id` is the session's start-up.")
    decls_out.append("bool WaitsOnlyForStartup(int id);")
    decls_out.append("/// After a command ran from outside a script: the waits its row names that")
    decls_out.append("/// depend on no parameter (a step's end, the breakpoint window, the start-up...).")
    decls_out.append("void WaitAfterCommand(int id);")
    api_header = (["#ifdef KELVO_ACTION_API_DECLARATIONS", "namespace HAPI {"] + decls_out +
                  ["namespace Native {"] + natives + ["}  // namespace Native", "}  // namespace HAPI", "#else"])
    write_if_changed(rows_dst, "\n".join(out_rows) + "\n")
    write_if_changed(api_dst, "\n".join(api_header + api + ["#endif"]) + "\n")
    write_if_changed(ids_dst, action_ids(base, rows))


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


# --- the user guide's command reference ---

RESULT_TEXTS = {
    "int": "0 when done, negative on failure",
    "64": "the 64-bit value",
    "sext": "the 32-bit value, sign-extended",
    "stored": "the value the command gives",
    "stored-unless-negative": "the value the command gives, or a negative error",
    "wait": "0 once the session has started, negative on failure",
}

NOTE_KINDS = ("wait", "command")


def read_notes(path, rows, jobs):
    """({wait: words}, {command: Markdown}) of the notes table, every key checked."""
    commands = {r["name"]: r for r in rows if r["name"]}
    waits, notes = {}, {}
    for line, cols in read_rows(path, tabs=True, encoding="utf-8"):
        if len(cols) != 3:
            raise GenError(path, line, f"expected 3 columns, found {len(cols)}")
        kind, key, text = cols
        if kind not in NOTE_KINDS:
            raise GenError(path, line, f"kind {kind!r} is not {' or '.join(NOTE_KINDS)}")
        if not text.strip() or "|" in text:
            raise GenError(path, line, "the text is empty or holds a '|', which would end its table cell")
        table = waits if kind == "wait" else notes
        if key in table:
            raise GenError(path, line, f"{kind} {key} has a row already")
        if kind == "wait" and key not in jobs and key not in NAMED_WAITS and key != "startup":
            raise GenError(path, line, f"wait {key} is not a job type, halted, bpwin, stopped or startup")
        if kind == "command" and key not in commands:
            raise GenError(path, line, f"{key} is no command of the action table")
        table[key] = text
    return waits, notes


def wait_words(path, row, item, waits):
    """What a command waits for, in words: the wait's text and the condition it has."""
    m = WAIT.fullmatch(item)
    key = m.group("job") if m else item
    if key not in waits:
        raise GenError(path, row["line"], f"{row['name']} waits for {key}, which the notes do not put into words")
    words = waits[key]
    if m and m.group("value") is not None:
        words += f" when {m.group('cond')} is {m.group('value')}"
    elif m and m.group("cond"):
        words += f" when {m.group('cond')} is {'0' if m.group('neg') else 'not 0'}"
    return words


def listed(items):
    return items[0] if len(items) == 1 else ", ".join(items[:-1]) + " and " + items[-1]


def markdown_cell(text):
    """Plain text in a table cell: Markdown's own characters escaped, line breaks folded."""
    text = " ".join(text.replace("\\n", " ").split())
    return re.sub(r"([\\`*_\[\]<>|#!])", r"\\\1", text) or " "


def markdown_code(text):
    return "`" + text.strip().replace("|", "\\|") + "`"


# Commands whose numeric parameter takes one enumeration's constants by name or
# display text (call_format.cpp's GetParameterEnumKind): command -> (kind, heading).
PARAMETER_ENUMS = {"Project.SetSimulatorCore": (15, "Simulator cores")}


def reference(src, jobs_header, enum_src, notes_src, dst):
    jobs = read_job_types(jobs_header)
    rows = [r for r in read_actions(src, jobs) if r is not None]
    wait_texts, notes = read_notes(notes_src, rows, jobs)
    script = [r for r in rows if r["name"]]
    groups = {}
    for r in script:
        groups.setdefault(r["name"].split(".")[0], []).append(r)
    out = ["# Command reference", "",
           f"The {len(script)} commands below run from project scripts, the console and the automation "
           "port; most are also menu entries. Unless its entry says otherwise, a command returns 0 "
           "when it is done and a negative value when it failed. A command that waits returns after "
           "what it waits for has happened, so the next statement sees its effect.", ""]
    for group in sorted(groups):
        out += [f"## {group}", "", "| Command | What it does |", "|---|---|"]
        for r in sorted(groups[group], key=lambda r: r["name"].lower()):
            params = ", ".join(markdown_code(f"{t} {n}") for t, n in r["decls"])
            command = f"{markdown_code(r['name'])} ({params})" if params else markdown_code(r["name"] + " ()")
            text = markdown_cell(r["desc"]).rstrip(".") + "."
            if r.get("result", "int") != "int":
                text += f" Returns {RESULT_TEXTS[r['result']]}."
            waits = [wait_words(src, r, w, wait_texts) for w in r.get("wait_items", [])]
            if waits:
                text += " Waits for " + markdown_cell(listed(waits)) + "."
            if r["shortcut"]:
                text += f" Key: {markdown_cell(r['shortcut'])}."
            if r["name"] in notes:
                text += " " + notes[r["name"]]
            out.append(f"| {command} | {text} |")
        out.append("")
    constants = {}
    for line, cols in read_rows(enum_src, tabs=True, encoding="utf-8"):
        if len(cols) == 4:
            constants.setdefault(int(cols[3]), []).append(cols)
    for name, (kind, heading) in sorted(PARAMETER_ENUMS.items()):
        entries = constants.get(kind, [])
        if not entries:
            raise GenError(enum_src, 0, f"no constants of kind {kind} for {name}")
        out += [f"## {heading}", "",
                f"The {len(entries)} values `{name}` takes; in a project script write the name (a constant "
                "of the script language), in the console or on the automation port the name or the "
                "display text.", "", "| Name | Display text | Value |", "|---|---|---|"]
        for constant, value, display, _ in entries:
            out.append(f"| {markdown_code(constant)} | {markdown_cell(display)} | 0x{int(value):X} |")
        out.append("")
    menu = [r for r in rows if not r["name"]]
    out += ["## Menu-only actions", "",
            f"These {len(menu)} actions are reached from menus, tool bars and shortcuts only.", "",
            "| Action | Key | What it does |", "|---|---|---|"]
    for r in sorted(menu, key=lambda r: r["obj"].lower()):
        out.append("| " + " | ".join([markdown_code(r["obj"])] + [markdown_cell(x) for x in (
            r["shortcut"] or "-", r["desc"] or r["tip"])]) + " |")
    write_if_changed(dst, "\n".join(out) + "\n", encoding="utf-8")

def main(argv):
    commands = {"actions": (actions, 6), "enums": (enums, 3), "reference": (reference, 6)}
    if not argv or argv[0] not in commands or len(argv) != commands[argv[0]][1]:
        sys.stderr.write(__doc__)
        return 2
    commands[argv[0]][0](*argv[1:])
    return 0


if __name__ == "__main__":
    run(main)
