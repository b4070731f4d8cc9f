#!/usr/bin/env python3
"""The value sweep's summary: the lines value_sweep_client.py printed for each
test (kept one file a test, "<suite>.<test>.log", by value_sweep_e2e_test.cpp
in the build tree's sweep-summary folder) made into one table to paste:

    value_sweep_summary.py <folder>     writes <folder>/summary.md and prints it
    value_sweep_summary.py --unexplained <log>
                                        prints the log's findings no class explains
                                        (and those of a class mended since)

Per core and build: the sessions, the stops made, the frames, values and
members compared, the differences. Then every difference and every stop, frame
or value the sweep excuses or leaves out, counted by its class with the reason
(a difference no class explains is "unexplained").
"""
import glob
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from expression_sweep import normal_type  # noqa: E402

CORES = ("rv32", "rv64", "a15", "a15t", "m4f", "m3")
LEVELS = ("O0", "O1", "O2", "Os", "O3")

# class -> (kind, reason). Kinds: "open" a difference that is Kelvo's, known and
# named; "fixed" Kelvo's, mended since (a run of an older build still shows it);
# "peer" gdb's or the compiler's; "noted" no difference of values, a stop or a
# comparison the sweep leaves out or takes elsewhere; "unexplained".
CLASSES = {
    "riscv-fp-entry-value": (
        "open", "an argument at DW_OP_entry_value(DW_OP_regval_type fa<n>): Kelvo reads other bits than the "
                "caller's floating-point register held at the call (a frame above the first read four bytes of the "
                "f register: mended with fp-register-half-read; those left are <optimized out>)"),
    "inline-frame-repeated": (
        "open", "an expansion's frame listed again and again up to the depth limit instead of its caller's (one "
                "shape mended: an expansion outside the ranges of the function it lies in, sweep_outside.c; a frame "
                "that repeats its callee's PC, SP and function now ends the walk)"),
    "watch-pointer-array-element": (
        "open", "Watched Data of an element of an array of function pointers (sweep_calls.c's static ops[]) shows "
                "<outofscope>, in every frame on every core (first seen in an outer frame on the Cortex-A15 in Thumb "
                "state): the element loses its pointer level (names[0] of const char*[8] is typed \"const char\"); in an "
                "expression too (\"*(ops + 1)\", and \"&ops[2]\" typed \"int(int, int)**\" (spelt \"int (**)(int, int)\"), where gdb gives \"const Op *\")"),
    "inline-frame-cfa": (
        "fixed", "an expansion's frame showed \"0 @ SP\" of the function it is in, where gdb shows that function's "
                 "CFA: it shows the CFA now"),
    "tail-call-frame": (
        "open", "gdb makes a frame for a function that left by a tail call (from the caller's DW_TAG_call_site); "
                "Kelvo shows none (the frames below are compared each with its own)"),
    "tail-call-entry-value": (
        "open", "a parameter at its entry value in a function a tail call entered: gdb reads it at the call site of "
                "the function that left by the tail call (its tail-call frame); Kelvo, with no such frame, shows "
                "<optimized out> (\"tailentry:\", only where gdb's bt shows the tail-call frame just above)"),
    "gdb-abstract-block-variable": (
        "peer", "gdb lists an expansion's variable of a block that does not hold the PC: the expansion's block for it "
                "lies inside the body block GCC emits without an origin, which gdb's reader does not look into, so "
                "it reads the abstract function's block (no range) into the expansion's scope; Kelvo lists the "
                "variables of the blocks that hold the PC (\"abstractblock:\", only where llvm-dwarfdump shows the "
                "abstract block without a range and no declaration of the name in scopes that hold the PC)"),
    "entry-value-in-expansion": (
        "fixed", "a variable of an expansion whose location reads an entry value (DW_OP_entry_value(r0/a0) of the "
                 "function the expansion lies in, nested_*_O3): above frame 0 Kelvo showed <optimized out> (fixed: "
                 "the entry values of the function the expansion lies in, from the call its caller made)"),
    "gdb-entry-value-frame": (
        "peer", "a variable of an expansion whose location reads an entry value: gdb evaluates the caller's call-site "
                "value in the frame just outside the expansion (the function it lies in, or an outer expansion), not "
                "in that function's caller, so a DW_OP_fbreg value is off by the caller's frame size and a register's "
                "is the callee's; gdb's own value of the variable read in the frame of the function the expansion "
                "lies in is Kelvo's"),
    "fp-register-half-read": (
        "fixed", "a double in an f register of RV32 read in a frame above the first through a typed expression: "
                 "the frame read four bytes, as wide as the general registers (fixed: the register's own width)"),
    "backslash-unescaped": (
        "fixed", "a character text with a backslash before a byte shown by its code: the backslash was shown as "
                 "itself, so the text read as an escaped backslash (fixed: shown escaped)"),
    "clobbered": (
        "peer", "a caller's value in a register a call may change: Kelvo shows none, gdb the callee's register"),
    "line-statement-rows": (
        "peer", "frame 0's line: Kelvo takes the line map's statement rows, gdb every row at the PC"),
    "link-register-ahead": (
        "peer", "the return address is still in the link register, its store just ahead: gdb's frame rules read "
                "the slot not yet written, whose stale return address may be the same function's call before on the "
                "same line (gdb's caller there reads its values at that call's locations; only frame 0 compared)"),
    "gdb-stale-frame-rules": (
        "peer", "gdb's CFA of frame 0 or its caller is not the program's: the compiler's frame rules keep an offset "
                "the code has moved past (GCC's in an epilogue after its stack adjustment, Thumb -O2: CFA=SP+12 after "
                "`add sp,#8`), gdb reads its return address from the wrong slot; stepped out under gdb, the program "
                "resumes at Kelvo's return address with Kelvo's CFA as its stack pointer, in Kelvo's caller at its "
                "line (\"cfirule:\", only where that proof holds; the frames above compared with gdb's bt after the "
                "return, their values not)"),
    "gdb-unit-static-block": (
        "peer", "gdb lists a variable of the unit's own scope among frame 0's locals where no function DIE holds "
                "the PC (GCC's -O3 __tz_unlock: its DIE has no address, its code only the ELF symbol's): gdb takes "
                "the unit's static block for the frame's; Kelvo lists the frame's locals (\"unitstatic:\", only "
                "where llvm-dwarfdump shows no function or expansion of the unit holding the PC and the variable at "
                "the unit's level)"),
    "abstract-repeat": (
        "peer", "gdb lists an expansion's variable a second time from its abstract declaration (<optimized out>)"),
    "expr-operators": (
        "open", "an expression whose literal types, usual arithmetic conversions, array decay or pointer "
                "difference decide its value (an integer literal is unsigned long long, a floating one a float, "
                "whatever its suffix; `a + n` of an array keeps the array's type, which shows no value and takes no "
                "`->`; `p - n` and `p - q` are not scaled by the object's size; an unsigned int's sum is carried on in 64 "
                "bits, not wrapped): the operators', not how the "
                "function's own variables reach the evaluator"),
    "expr-of-a-differing-value": (
        "noted", "an expression of a name whose own value in Kelvo's Local Data is not gdb's (an entry value below "
                 "a tail call Kelvo has none of, an expansion's entry value gdb reads in another frame): that row is "
                 "compared and classed by the value sweep, the expression follows it"),
    "bit-field-type-range": (
        "noted", "a bit-field's type in Watched Data carries its bit range (\"unsigned int[6:4]\"), gdb's ptype none"),
    "gdb-type-sizeof": (
        "peer", "gdb types `sizeof` as int; C's type is size_t (Kelvo's unsigned int, unsigned long on RV64GC)"),
    "gdb-type-qualifiers": (
        "peer", "gdb keeps an operand's const or volatile on the result of arithmetic; C's result has none"),
    "gdb-type-promotion": (
        "peer", "where int and long are one size, gdb's promotion gives int for `v * 2l` and unsigned int for "
                "`v - 1u` of a long, and long for a pointer difference; C gives long, unsigned long and ptrdiff_t "
                "(int)"),
    "expr-type": (
        "open", "an expression's type differs from C's (gdb's ptype) where the values agree: the operators' result "
                "types (literal types, usual arithmetic conversions, array decay)"),
    "break-address": (
        "noted", "Kelvo's line breakpoint halted at an address where the line starts that gdb's break of the line "
                 "does not name (values compared at Kelvo's halt all the same)"),
    "global-without-storage": (
        "noted", "a global or file static the compiler kept no storage for (gdb's symbol of the optimised-out "
                 "class, its value <optimized out>): Global Data lists none (\"unstored:\")"),
    "stop-not-reached": ("noted", "a stop the program did not reach within 20 s: the session's stops end there"),
    "session-unreached": ("noted", "a library build whose sampled lines its second turn never reaches: no stops"),
    "cfa-not-shown": ("unexplained", "a real frame whose Stack Frame shows no CFA"),
    "gdb-backtrace-short": ("unexplained", "gdb's backtrace ends before main where Kelvo's goes on"),
    "unexplained": ("unexplained", "no class explains it"),
}


def core_and_level(session):
    """The session's core and build from its name ("newlib-rv32-O2",
    "large_switch_loop_a15_O2", "qsort-rv64": build "fixed")."""
    parts = re.split(r"[-_]", session)
    core = next((p for p in reversed(parts) if p in CORES), "?")
    level = parts[-1] if parts[-1] in LEVELS else "fixed"
    return core, level


# The compiler and debugging format of a session's program, by the program's name
# (the sweep's CMake builds): clang-14's default, GCC's with the flags named; GCC 12
# writes DWARF 5 unless told otherwise.
COMPILERS = (("clang", "clang-14, DWARF 5"), ("types", "GCC, DWARF 5 type units"), ("d5", "GCC, -gdwarf-5"),
             ("split", "GCC, DWARF 5 split functions"), ("entrygnu", "GCC, DWARF 4"), ("bitunitsgnu", "GCC, DWARF 4"))


def compiler(session):
    """The compiler and DWARF column of the session's program."""
    program = session.split("-")[0].split("_")[0]
    return next((text for prefix, text in COMPILERS if program.startswith(prefix)), "GCC, DWARF 5")


def classify(kind, fields, stacks, places, expansions=frozenset(), aheads=frozenset(), watched=None):
    """The class of one finding line (its prefix and its fields after it)."""
    session = fields[0]
    core, _ = core_and_level(session)
    if kind == "tailcall":
        return "tail-call-frame"
    if kind == "inlinecfa":
        return "inline-frame-cfa"
    if kind == "nocfa":
        return "cfa-not-shown"
    if kind == "short":
        # Where frame 0's return address was still in the link register only frame 0 is compared.
        return "link-register-ahead" if (session, fields[1]) in aheads else "gdb-backtrace-short"
    if kind == "clobbered":
        return "clobbered"
    if kind == "line":
        return "line-statement-rows"
    if kind == "ahead":
        return "link-register-ahead"
    if kind == "cfirule":
        return "gdb-stale-frame-rules"
    if kind == "unitstatic":
        return "gdb-unit-static-block"
    if kind == "repeat":
        return "abstract-repeat"
    if kind == "entryframe":
        return "gdb-entry-value-frame"
    if kind == "abstractblock":
        return "gdb-abstract-block-variable"
    if kind == "tailentry":
        return "tail-call-entry-value"
    if kind == "break":
        return "break-address"
    if kind == "unstored":
        return "global-without-storage"
    if kind == "skip":
        return "stop-not-reached"
    if kind == "unreached":
        return "session-unreached"
    if kind == "frame":
        kelvo = stacks.get((session, fields[1]), ("", ""))[0].split(" > ")
        runs, longest = 1, 1
        for a, b in zip(kelvo, kelvo[1:]):
            runs = runs + 1 if a == b and a else 1
            longest = max(longest, runs)
        if longest >= 3:
            return "inline-frame-repeated"
        return "unexplained"
    if kind == "mismatch":
        place = places.get((session, fields[1], fields[2], fields[4].split("#")[0]), "")
        if core.startswith("rv") and "entry_value" in place and "regval_type" in place and re.search(r"\bf[at]?\d", place):
            return "riscv-fp-entry-value"
        # A tail call's entry value and gdb's variable of an abstract block are
        # notes of their own where the run proved them: a mismatch of that
        # shape is one whose proof failed.
        if "entry_value" in place and (session, fields[1], fields[2]) in expansions:
            return "entry-value-in-expansion"
        if (core == "rv32" and fields[2] != "0" and "entry_value" not in place and
                re.search(r"regval_type<double[^>]*> \[\$f", place)):
            return "fp-register-half-read"
        if "\\\\" in ":".join(fields[6:]) and fields[5].startswith('"'):
            return "backslash-unescaped"
        return "unexplained"
    if kind == "expr":
        # expr:<session>:<n>:<road>:<expression>:<kelvo>:<gdb>:<tag>:<kelvo's type>:<gdb's type>. Literal
        # types, conversions, array decay and pointer differences are the operators'; a
        # function's own value ("var") and a name out of scope ("scope") are not.
        if len(fields) >= 9 and fields[-3] in ("lit", "decay", "ptrsub", "wrap"):
            return "expr-operators"
        if len(fields) >= 9 and fields[-3] == "derived":
            return "expr-of-a-differing-value"
        # The port's answer where Watched Data's of the same expression has a class: that class.
        if fields[2] == "port" and (watched or {}).get((session, fields[1], fields[3]), "unexplained") != "unexplained":
            return watched[(session, fields[1], fields[3])]
        value = ":".join(fields[5:-3])
        if len(fields) >= 9 and ((fields[4] == "<outofscope>" and re.match(r"^0x[0-9a-fA-F]+ <\w+>$", value)) or
                                 re.search(r"\)\s*\*\*$|\(\*\*\)\s*\(", fields[-2])):
            return "watch-pointer-array-element"
        return "unexplained"
    if kind == "exprtype":
        # exprtype:<session>:<n>:<expression>:<tag>:<kelvo's type>:<gdb's type>
        ktype, gtype = normal_type(fields[-2]), normal_type(fields[-1])
        if fields[2].startswith("sizeof"):
            return "gdb-type-sizeof"
        if normal_type(fields[-2], False) == normal_type(fields[-1], False):
            return "gdb-type-qualifiers"
        if re.sub(r"\[\d+;\d+\]$", "", ktype) == gtype and ktype != gtype:
            return "bit-field-type-range"
        narrow = {ktype, gtype} in ({"int", "long"}, {"unsignedint", "unsignedlong"})
        if narrow and core != "rv64":
            return "gdb-type-promotion"
        return "expr-type"
    if kind == "exprcond":
        # A condition whose terms the operators read otherwise than C: their class.
        terms = re.findall(r"\((.+?)\) == ", ":".join(fields[2:-2]))
        operated = [(watched or {}).get((session, fields[1], t)) == "expr-operators" for t in terms]
        return "expr-operators" if any(operated) else "unexplained"
    if kind == "member":
        value = ":".join(fields[6:])
        if len(fields) > 6 and fields[5] == "<outofscope>" and re.match(r"^0x[0-9a-fA-F]+ <\w+>$", value):
            return "watch-pointer-array-element"
        return "unexplained"
    return "unexplained"


FINDINGS = ("mismatch", "frame", "cfa", "member", "tailcall", "inlinecfa", "nocfa", "clobbered", "line", "ahead",
            "repeat", "break", "skip", "unreached", "short", "entryframe", "abstractblock", "tailentry", "cfirule",
            "unitstatic", "global", "unstored", "error", "expr", "exprtype", "exprcond")


def read_logs(folder):
    """[(test, mode, [lines])] of the kept logs."""
    runs = []
    for path in sorted(glob.glob(os.path.join(folder, "*.log"))):
        lines = open(path, errors="replace").read().splitlines()
        head = lines[0].split(":") if lines and lines[0].startswith("run:") else ["run", os.path.basename(path), "?"]
        runs.append((head[1], head[2], lines[1:]))
    return runs


def classified(lines):
    """[(line, class)] of one run's finding lines, each classed with what the
    run's other lines tell (its stacks, the places of its values, its expansions)."""
    stacks, places, expansions, aheads, watched = {}, {}, set(), set(), {}
    for line in lines:
        kind, _, rest = line.partition(":")
        if kind == "expr":
            f = rest.split(":")
            if len(f) >= 9 and f[2] == "watch":
                watched[(f[0], f[1], f[3])] = classify(kind, f, {}, {})
        if kind == "inlinecfa":
            f = rest.split(":")
            expansions.add((f[0], f[1], f[2]))
        elif kind == "ahead":
            f = rest.split(":")
            aheads.add((f[0], f[1]))
        elif kind == "expansions":
            f = rest.split(":")
            expansions.update((f[0], f[1], i) for i in f[2].split())
        elif kind == "stack":
            f = rest.split(":")
            stacks[(f[0], f[1])] = (f[2], f[3] if len(f) > 3 else "")
        elif kind == "place":
            f = rest.split(":", 4)
            if len(f) == 5:
                places[(f[0], f[1], f[2], f[3])] = f[4]
    out = []
    for line in lines:
        kind, _, rest = line.partition(":")
        if kind in FINDINGS:
            fields = rest.split(":")
            out.append((line, "unexplained" if kind == "error" else
                        classify(kind, fields, stacks, places, expansions, aheads, watched)))
    return out


def unexplained(lines):
    """The finding lines no class explains, and those of a class mended since
    (a fault that came back)."""
    return [line for line, cls in classified(lines) if CLASSES[cls][0] in ("unexplained", "fixed")]


def summarise(folder):
    figures = {}  # (core, level) -> {figure: n}
    classes = {}  # class -> [count, examples]
    tests = []
    for test, mode, lines in read_logs(folder):
        tests.append(f"{test} ({mode})")
        for line in lines:
            kind, _, rest = line.partition(":")
            if kind == "session":
                name, _, numbers = rest.partition(":")
                cell = figures.setdefault((compiler(name),) + core_and_level(name), {})
                for pair in numbers.split():
                    key, _, value = pair.partition("=")
                    cell[key] = cell.get(key, 0) + int(value)
        for line, cls in classified(lines):
            entry = classes.setdefault(cls, [0, []])
            entry[0] += 1
            if len(entry[1]) < 3:
                entry[1].append(f"{test}: {line}"[:300])
    out = ["# Value sweep against gdb", "", "Tests: " + ", ".join(tests), "",
           "| compiler | core | build | sessions | stops | frames | values | members | globals | differences | "
           "expressions | conditions | their differences |",
           "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    total = {}
    order = {c: i for i, c in enumerate(CORES + ("?",))}
    lorder = {l: i for i, l in enumerate(LEVELS + ("fixed",))}
    def differences(cell):
        return cell.get('mismatches', 0) + cell.get('member_mismatches', 0) + cell.get('global_mismatches', 0)

    def expression_columns(cell):
        return (f"{cell.get('exprs', 0)} | {cell.get('conds', 0)} | "
                f"{cell.get('expr_mismatches', 0) + cell.get('cond_mismatches', 0)} |")
    for (tool, core, level) in sorted(figures, key=lambda k: (k[0], order.get(k[1], 9), lorder.get(k[2], 9))):
        cell = figures[(tool, core, level)]
        for key, value in cell.items():
            total[key] = total.get(key, 0) + value
        out.append(f"| {tool} | {core} | {level} | {cell.get('sessions', 0)} | {cell.get('stops', 0)} | "
                   f"{cell.get('frames', 0)} | {cell.get('compared', 0)} | {cell.get('members', 0)} | "
                   f"{cell.get('globals', 0)} | {differences(cell)} | {expression_columns(cell)}")
    out.append(f"| all | | | {total.get('sessions', 0)} | {total.get('stops', 0)} | {total.get('frames', 0)} | "
               f"{total.get('compared', 0)} | {total.get('members', 0)} | {total.get('globals', 0)} | "
               f"{differences(total)} | {expression_columns(total)}")
    out += ["", "Values: every argument and local gdb lists in every frame to main (and constant locals, "
            f"{total.get('constants', 0)}, by gdb's print); members: of every structure, union and array, two levels, "
            "the first three elements of an array, at most 12 a variable, read in Watched Data; globals: every global "
            "and file static of the stop's source as gdb prints it, in Global Data; expressions: made from frame 0's "
            "own values and the source's globals (expression_sweep.py), each in Watched Data and through "
            "Elf.GetExprValue against gdb's print and type; conditions: some of them, true at the stop, as its "
            "breakpoint's condition, halting where gdb's `break ... if` halts.", "",
            "| class | kind | count | reason | first seen |", "|---|---|---:|---|---|"]
    kinds = dict.fromkeys(("open", "fixed", "peer", "noted", "unexplained"), 0)
    for cls, (kind, reason) in CLASSES.items():
        count, examples = classes.get(cls, [0, []])
        kinds[kind] += count
        out.append(f"| {cls} | {kind} | {count} | {reason} | {'<br>'.join(e.replace('|', '/') for e in examples)} |")
    out += ["", f"Kelvo's, known (open): {kinds['open']}; mended since (fixed): {kinds['fixed']}; gdb's or the "
            f"compiler's (peer): {kinds['peer']}; noted: {kinds['noted']}", "",
            f"Unexplained: {kinds['unexplained']}", ""]
    return "\n".join(out)


def main():
    if sys.argv[1] == "--unexplained":
        # One run's lines (a test's output): those it must fail on, one a line.
        for line in unexplained(open(sys.argv[2], errors="replace").read().splitlines()):
            print(line)
        return
    folder = sys.argv[1]
    text = summarise(folder)
    path = os.path.join(folder, "summary.md")
    # Tests that run side by side each write the table: the last one whole.
    with open(path + f".{os.getpid()}", "w") as f:
        f.write(text)
    os.replace(path + f".{os.getpid()}", path)
    print(text)


if __name__ == "__main__":
    main()
