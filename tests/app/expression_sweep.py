"""The expression sweep of value_sweep_client.py. At each stop, expressions made
from frame 0's own variables (its arguments, the locals of the blocks that hold
the PC) and from the globals and file statics of the stop's source, of every
kind (integers, characters, enums, bit-fields, floats, doubles, pointers,
arrays, structures and their members): arithmetic with literals of every C form,
comparisons with negatives, pointer plus and minus an integer, pointer minus
pointer, `*(a + n)`, `&a[n]`, `a + n` of arrays, members through pointers, casts,
`sizeof` of expressions and types; and the names of the function's blocks that
do not hold the PC. gdb prints each (value and type); Kelvo reads each in
Watched Data (value and Type, the export) and through Elf.GetExprValue, and a few
become breakpoint conditions of the stop's line, whose halt is gdb's `break … if`.

Findings (value_sweep_summary.py classes them):
  "expr:<session>:<n>:<road>:<expression>:<kelvo>:<gdb>:<tag>:<kelvo's type>:<gdb's type>"
      a value differs; road "watch" (Watched Data) or "port" (Elf.GetExprValue); the
      expression's tag (GENERATOR's, or "wrap" where the values differ only in bits
      past C's result width, "derived" where a name in it has another value in
      Kelvo's Local Data than gdb's) says what decides it
  "exprtype:<session>:<n>:<expression>:<tag>:<kelvo's type>:<gdb's type>"  the
      value's type differs where the values agree
  "exprcond:<session>:<n>:<condition>:<kelvo's halt>:<gdb's halt>"  a condition
      halted elsewhere than gdb's (or never)
and the figures exprs= (expressions compared), expr_mismatches=, conds=,
cond_mismatches=.
"""
import os
import random
import re

# The expressions, made and printed by gdb at frame 0: one line each,
# "X\t<expression>\t<gdb's print>\t<its type>\t<its 64-bit value or none>\t<tag>\t<the type's size>".
GENERATOR = r'''
import gdb, os, random, re

def _sweep_forms(e, t, depth, value=None):
    # (expression, tag): "var" where only how the function's own values reach the
    # evaluator decides the result; "lit" where literal types and the usual
    # arithmetic conversions do too, "decay" an array's sum (its type a pointer),
    # "ptrsub" pointer minus integer or pointer.
    t = t.strip_typedefs()
    c = t.code
    ints = (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR, gdb.TYPE_CODE_BOOL, gdb.TYPE_CODE_ENUM)
    if c in ints:
        return [(f"{e} + 1", "var"), (f"{e} + 0x10", "var"), (f"{e} + 'a'", "var"), (f"(char){e}", "var"),
                (f"(unsigned short){e}", "var"), (f"sizeof({e})", "var"), (f"{e} == {e}", "var"),
                (f"{e} - 1u", "lit"), (f"{e} * 2l", "lit"), (f"{e} + 0.5", "lit"), (f"{e} * 0.5f", "lit"),
                (f"{e} + 1e3", "lit"), (f"{e} < -1", "lit"), (f"-1 < {e}", "lit"), (f"sizeof({e} + 1)", "lit")]
    if c == gdb.TYPE_CODE_FLT:
        out = [(f"{e} + 1", "var"), (f"{e} > -1", "var"), (f"sizeof({e})", "var"), (f"{e} * 0.5", "lit"),
               (f"{e} + 0.1f", "lit")]
        # A floating value no int holds (a NaN among them) has no C conversion.
        try:
            real = float(value)
            if abs(real) < 2.0 ** 31:
                out.append((f"(int){e}", "var"))
        except (TypeError, ValueError, gdb.error):
            pass
        return out
    if c == gdb.TYPE_CODE_PTR:
        target = t.target().strip_typedefs()
        # An implicit pointer (DW_OP_implicit_pointer) has no address: gdb computes
        # with it as with 0 ("p == 0" is 1, "p + 1" a <synthetic pointer>).
        try:
            synthetic = value is not None and "<synthetic pointer>" in str(value)
        except gdb.error:
            synthetic = False
        if synthetic:
            return [(f"sizeof({e})", "var")] + ([] if target.code == gdb.TYPE_CODE_VOID else [(f"sizeof(*{e})", "var")])
        if target.code == gdb.TYPE_CODE_FUNC:
            return [(f"{e} == 0", "var")]
        out = [(f"{e} == 0", "var"), (f"(char *){e} + 1", "var"), (f"sizeof({e})", "var")]
        if target.code == gdb.TYPE_CODE_VOID:
            return out
        out += [(f"{e} + 1", "var"), (f"sizeof(*{e})", "var"), (f"{e} - 1", "ptrsub"), (f"{e} + 1 - {e}", "ptrsub")]
        # Past a null pointer lies the memory of a device map, which Kelvo's
        # device and the twin's options give alike only where the program is.
        try:
            if value is not None and int(value) == 0:
                return out
        except gdb.error:
            return out
        if target.code in ints or target.code == gdb.TYPE_CODE_FLT:
            out += [(f"*{e}", "var"), (f"*({e} + 1)", "var")]
        elif target.code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION) and depth < 1:
            for m in _sweep_members(target)[:2]:
                out += [(f"{e}->{m}", "var"), (f"({e} + 1)->{m}", "var")]
        return out
    if c == gdb.TYPE_CODE_ARRAY:
        lo, hi = t.range()
        n = hi - lo + 1
        element = t.target().strip_typedefs()
        out = [(f"sizeof({e})", "var"), (f"sizeof({e}[0])", "var"), (f"*{e}", "var"), (f"&{e}[{n - 1}]", "var")]
        if n > 1:
            out += [(f"*({e} + 1)", "var"), (f"{e}[{n - 1}]", "var"), (f"{e} + 1", "decay"),
                    (f"&{e}[1] - {e}", "ptrsub")]
        if element.code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION) and n > 1 and depth < 1:
            for m in _sweep_members(element)[:2]:
                out += [(f"{e}[1].{m}", "var"), (f"({e} + 1)->{m}", "decay")]
        return out
    if c in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
        out = [(f"sizeof({e})", "var")]
        for m in _sweep_members(t)[:3]:
            out += [(f"{e}.{m}", "var"), (f"(&{e})->{m}", "var"), (f"{e}.{m} + 1", "var")]
        return out
    return []

def _sweep_members(t):
    # The members of a structure or union that hold no aggregate themselves.
    names = []
    for f in t.fields():
        if f.name and not f.is_base_class:
            ft = f.type.strip_typedefs()
            if ft.code not in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION, gdb.TYPE_CODE_ARRAY):
                names.append(f.name)
    return names

def _sweep_print(e, tag):
    try:
        v = gdb.parse_and_eval(e)
        text = str(v).replace(chr(10), " ")
        kind = str(v.type.strip_typedefs())
    except gdb.error as err:
        return f"X\t{e}\t<error: {err}>\t\tnone\t{tag}\t0"
    value = "none"
    try:
        code = v.type.strip_typedefs().code
        if code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR, gdb.TYPE_CODE_BOOL, gdb.TYPE_CODE_ENUM, gdb.TYPE_CODE_PTR):
            value = hex(int(v) & 0xFFFFFFFFFFFFFFFF)
    except (gdb.error, ValueError):
        pass
    return f"X\t{e}\t{text}\t{kind}\t{value}\t{tag}\t{v.type.sizeof}"

def sweep_exprs(source, limit, seed):
    frame = gdb.selected_frame()
    try:
        block = frame.block()
    except RuntimeError:
        return
    names, seen = [], set()
    b = block
    while b is not None and not b.is_global and not b.is_static:
        for sym in b:
            if (sym.is_variable or sym.is_argument) and sym.name not in seen:
                seen.add(sym.name)
                names.append(sym)
        b = None if b.function else b.superblock
    for gb in (block.global_block, block.static_block):
        for sym in gb:
            if (sym.is_variable and sym.name not in seen and sym.symtab is not None and
                    os.path.basename(sym.symtab.filename) == source and
                    sym.addr_class != gdb.SYMBOL_LOC_OPTIMIZED_OUT):
                seen.add(sym.name)
                names.append(sym)
    forms, kinds = [], set()
    for sym in names:
        try:
            v = sym.value(frame)
            if v.is_optimized_out:
                continue
            # gdb 13 stops with an internal error on arithmetic with a value of a
            # memory piece and a register piece, and on integer arithmetic with
            # an integer of register pieces (a 64-bit one in a register pair):
            # such a value is not asked.
            where = gdb.execute(f"info address {sym.name}", to_string=True)
            if "piece" in where and re.search(r"DW_OP_|frame base|offset|address", where):
                continue
            integers = (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR, gdb.TYPE_CODE_BOOL, gdb.TYPE_CODE_ENUM)
            if "piece" in where and sym.type.strip_typedefs().code in integers:
                continue
        except gdb.error:
            continue
        forms += _sweep_forms(sym.name, sym.type, 0, v)
        t = sym.type.strip_typedefs()
        if t.code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION) and t.tag:
            kinds.add(("struct " if t.code == gdb.TYPE_CODE_STRUCT else "union ") + t.tag)
    rng = random.Random(seed)
    rng.shuffle(forms)
    forms = (forms[:limit] + [(f"sizeof({k})", "var") for k in sorted(kinds)][:2] +
             [("sizeof(int)", "lit"), ("sizeof(long long)", "var")])
    # Names of the function's blocks that do not hold the PC: no symbol here.
    function = block
    while function is not None and function.function is None:
        function = function.superblock
    if function is not None:
        listed = gdb.execute(f"info scope *{function.start:#x}", to_string=True)
        gone = [n for n in dict.fromkeys(re.findall(r"^Symbol (\w+) is (?!.*\b(?:function|label)\b)", listed, re.M))
                if gdb.lookup_symbol(n, block, gdb.SYMBOL_VAR_DOMAIN)[0] is None][:3]
        forms += [(n, "scope") for n in gone] + [(f"{n} + 1", "scope") for n in gone[:1]]
    for e, tag in forms:
        print(_sweep_print(e, tag))
'''

# Expressions a stop asks (before the out-of-scope names and the sizes of types),
# and the stops of a session (its first) whose conditions a third run takes: the
# sweep's cost in the suite stays a few minutes.
LIMIT = 16
CONDITION_STOPS = 2


def gdb_commands(n, source, pc):
    """gdb's commands for stop n, frame 0 selected."""
    return [f"echo <<exprs {n}>>\\n", f"python sweep_exprs({os.path.basename(source)!r}, {LIMIT}, {pc})",
            "echo <<end>>\\n"]


def gdb_expressions(body):
    """{expression: (gdb's print, its type, its 64-bit value or None, its tag, its type's size)} of a
    stop's block."""
    found = {}
    for line in body:
        fields = line.split("\t")
        if len(fields) == 7 and fields[0] == "X":
            found[fields[1]] = (fields[2], fields[3], None if fields[4] == "none" else int(fields[4], 16), fields[5],
                                int(fields[6]))
    return found


def port_value(k, expression):
    """Elf.GetExprValue's answer: its value (a number) or None, with the error line."""
    from automation_road_client import RETURNS
    for line in k.fenced(f'Elf.GetExprValue("{expression}");'):
        if not line.startswith("Elf.GetExprValue"):
            continue
        m = RETURNS.search(line.encode())
        if m and m.group(1) != b"-1":
            return int(m.group(1), 16), ""
        return None, line.strip()
    return None, "no echo"


def normal_type(text, qualifiers=True):
    """A type text in one spelling: the integer specifiers in C's order ("long
    unsigned int" is "unsigned long"), no blanks; without the qualifiers of the
    type itself when asked (a pointer's target keeps its own)."""
    t = text.replace("{...}", "").strip()
    cut = min([i for i in (t.find("*"), t.find("["), t.find("(")) if i >= 0] or [len(t)])
    words, rest = t[:cut].split(), t[cut:]
    quals = sorted(w for w in words if w in ("const", "volatile"))
    kind = [w for w in words if w not in ("const", "volatile")]
    if kind and all(w in ("signed", "unsigned", "long", "short", "int", "char") for w in kind):
        width = ("char" if "char" in kind else "short" if "short" in kind else
                 "long long" if kind.count("long") == 2 else "long" if "long" in kind else "int")
        sign = "unsigned " if "unsigned" in kind else "signed " if "signed" in kind and width == "char" else ""
        kind = [sign + width]
    if not qualifiers and not rest.strip():
        quals = []
    return re.sub(r"\s+", "", " ".join(quals + kind) + rest)


FLOATING = re.compile(r"^(float|double|longdouble)$")


def wrapped(kelvo, gdb, size):
    """Whether two integer texts differ only in bits past C's result of `size` bytes
    (an unsigned int's sum that Kelvo carries on in 64 bits: the usual conversions)."""
    try:
        k, g = int(kelvo.split()[0], 0), int(gdb.split()[0], 0)
    except (ValueError, IndexError):
        return False
    return 0 < size < 8 and k != g and (k - g) % (1 << (8 * size)) == 0


# gdb prints a value of an enumeration whose enumerators are each one bit by its
# bits ("(GREEN | BLUE | unknown: 0xf0)"); Kelvo shows the number (246).
FLAG_ENUM = re.compile(r"^\((?:\w+ \| )*(?:\w+|unknown: 0x[0-9a-f]+)\)$")


def same_flags(kelvo, gdb, gvalue):
    """Whether Kelvo's number is gdb's value of a flag enumeration printed by its bits."""
    if kelvo is None or gvalue is None or not FLAG_ENUM.match(gdb.strip()):
        return False
    try:
        return int(kelvo.split()[0], 0) & 0xFFFFFFFFFFFFFFFF == gvalue
    except (ValueError, IndexError):
        return False


def compare(where, expressions, watched, types, ported, same_value, unavailable, tally, differing=frozenset()):
    """The findings of one stop: each expression in Watched Data and through the port
    against gdb's. `watched`/`types`: the Watched Data rows; `ported`: {expression:
    (value or None, error)}; `differing`: the names whose own value in Kelvo's Local
    Data is not gdb's (the value sweep compares and classes those rows): an
    expression of them is tagged "derived"."""
    findings = []
    for e, (gtext, gtype, gvalue, tag, size) in expressions.items():
        tally("exprs")
        gtype = gtype.replace(":", ";")  # a bit-field's range ("[6:4]") would split the finding's fields
        if tag != "scope" and set(re.findall(r"[A-Za-z_]\w*", e)) & set(differing):
            tag = "derived"
        if tag == "var" and wrapped(watched.get(e) or "", gtext, size):
            tag = "wrap"
        ktext = watched.get(e)
        ktype = types.get(e, "").replace(":", ";")
        gone = gtext.startswith("<error: No symbol")
        if gone:
            # A name of a block that does not hold the PC: no value, out of scope.
            if ktext is None or not (ktext.strip() == "<outofscope>" or (e.endswith("+ 1") and unavailable(ktext))):
                findings.append(f"expr:{where}:watch:{e}:{ktext}:{gtext}:{tag}:{ktype}:")
            if ported.get(e, (None, ""))[0] is not None:
                findings.append(f"expr:{where}:port:{e}:{hex(ported[e][0])}:{gtext}:{tag}:{ktype}:")
            continue
        if gtext.startswith("<error:"):
            gtext = "<unavailable>"  # gdb cannot read it (memory, a register): neither can Kelvo
        if ktext is None or not (same_value(ktext, gtext) or same_flags(ktext, gtext, gvalue)):
            findings.append(f"expr:{where}:watch:{e}:{ktext}:{gtext}:{tag}:{ktype}:{gtype}")
        elif gtype and normal_type(ktype) != normal_type(gtype):
            findings.append(f"exprtype:{where}:{e}:{tag}:{ktype}:{gtype}")
        if gvalue is not None and not FLOATING.match(normal_type(ktype)):
            kvalue, error = ported.get(e, (None, "not read"))
            if kvalue != gvalue:
                shown = hex(kvalue) if kvalue is not None else error.replace(":", ";")
                findings.append(f"expr:{where}:port:{e}:{shown}:{hex(gvalue)}:{tag}:{ktype}:{gtype}")
    for f in findings:
        if f.startswith("expr:"):
            tally("expr_mismatches")
    return findings


def conditions(expressions, rng, count=2, differing=frozenset()):
    """A condition true at the stop: up to `count` of its integer expressions of the
    function's own values, each equal to gdb's value there ("" when none serves);
    none of the names whose own value in Kelvo's Local Data is not gdb's."""
    terms = []
    for e, (gtext, gtype, gvalue, tag, _) in expressions.items():
        if set(re.findall(r"[A-Za-z_]\w*", e)) & set(differing):
            continue
        if tag != "var" or gvalue is None or "sizeof" in e or "<error" in gtext or "'" in e or "." in e.replace("->", ""):
            continue
        number = re.match(r"^(?:\([^)]*\)\s*)?(-?\d+|0x[0-9a-fA-F]+)(?:\s|$)", gtext)
        if number and not re.search(r"\b(float|double|bool|_Bool)\b", gtype) and "enum" not in gtype:
            terms.append(f"({e}) == {number.group(1)}")
    rng.shuffle(terms)
    return " && ".join(terms[:count])


def kelvo_condition_halts(kelvo, folder, name, elf, device, stops, conds, session, run):
    """Kelvo's halts at the stops' addresses (`stops`: [PC]) with their conditions
    (`conds`, by stop; a stop without one is plain): {n: PC or None (not halted
    within 20 s)}. Address breakpoints: a line's would halt where its line
    starts, which gdb's break of the line need not."""
    halts = {}
    with session(kelvo, folder, elf, device, name) as (k, _):
        run(k, "Debug.Start();")
        k.wait_for_start()
        k.wait_halt()
        for n, pc in enumerate(stops):
            if n:
                run(k, "Break.ClearAll();")
            run(k, f"Break.Set(0x{pc:X});")
            if conds.get(n):
                run(k, f'Break.Edit("0x{pc:X}", "{conds[n]}", 0, 0, "", "", "");')
            run(k, "Debug.Continue();")
            try:
                halts[n] = k.wait_halt(timeout=20)
            except TimeoutError:
                halts[n] = None
                run(k, "Debug.Halt();")
                k.wait_halt()
                break
        run(k, "Break.ClearAll();")
    return halts


def gdb_condition_commands(stops, conds):
    """gdb's runs to the same stops, each `break *<PC> if <condition>`, printing the PC."""
    commands = []
    for n, pc in enumerate(stops):
        cond = f" if {conds[n]}" if conds.get(n) else ""
        commands += [f"break *0x{pc:x}{cond}", "continue", f"echo <<cond {n}>>\\n", "p/x $pc", "echo <<end>>\\n",
                     "delete"]
    return commands


def gdb_condition_halts(text, blocks, stops):
    """{n: PC} of gdb's halts (gdb_condition_commands' output and its blocks). gdb
    moves a breakpoint inside a Thumb IT block to the IT instruction: a halt there
    counts as one at the address asked."""
    moved = {int(to, 16): int(asked, 16)
             for asked, to in re.findall(r"Breakpoint address adjusted from (0x[0-9a-fA-F]+) to (0x[0-9a-fA-F]+)", text)}
    halts = {}
    for n in range(len(stops)):
        m = re.search(r"= (0x[0-9a-fA-F]+)", " ".join(blocks.get(f"cond {n}", [])))
        halts[n] = moved.get(int(m.group(1), 16), int(m.group(1), 16)) if m else None
    return halts
