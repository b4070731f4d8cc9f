#!/usr/bin/env python3
"""Every local and argument of every frame as Kelvo shows it against gdb-multiarch,
at a seeded set of stops in the sweep's programs. Run inside xvfb-run:

    value_sweep_client.py <kelvo> <kelvo-sim> <gdb> <folder> <seed> <stops> <case file> [lines]

<case file> holds one session a line, tab-separated: a name, the program file,
its source file, Kelvo's device, then the twin kelvo-sim's options (spaces
between) and gdb's commands after its load (";" between, may be empty). A
source that is a folder (a library's sources: code with no "// S" marks) gives
the stops from its lines instead: the lines of the folder's files in the
program's line table (statement rows), a seeded sample of them, of which those
gdb's temporary breakpoints reach between the first and the second SweepTurnDone
(the second turn of the program's loop, which every later turn repeats; the first
runs first-use code too) are the candidates.

For each session the real Kelvo is started as a user does (the program, the
device, kelvo-sim), then at each of <stops> lines picked from the source's lines
ending in "// S" (seeded, no line twice in a row; or among [lines], "47,53") a line breakpoint is set and
run to; the Call Stack window is exported (after Window.WaitForUpdateComplete, or with
KELVO_SWEEP_EXPORT_AT_HALT=1 as soon as the halt is reported), then Local Data with each frame
picked in the Call Stack window by the keyboard. gdb-multiarch then runs the
same program on a second kelvo-sim to each stop's PC in turn (`tbreak *PC`: the
same hit, as the breakpoints before it were the same), and prints `bt` and, for
each frame, `frame N`, `info args` and `info locals`. It also prints the
addresses of its own `break <file>:<line>`.

Prints one line a finding:
  "stop:<session>:<n>:<line>:0x<pc>:<frames>"   a stop made
  "skip:<session>:<n>:<file>:<line>:<why>"       a stop not made
  "break:<session>:<n>:<line>:0x<pc>:<gdb's addresses>"  Kelvo's halt is none of them
  "frame:<session>:<n>:<frame>:<kelvo>:<gdb>"    a frame's function or line differs
  "cfa:<session>:<n>:<frame>:<function>:<kelvo>:<gdb>"  a frame's CFA differs
  "ahead:<session>:<n>:0x<return address>:<gdb's frame 1>"  frame 0's return address is
      still in the link register, whose store follows in the code ahead: gdb's frame
      rules (GCC's, which mark the prologue's saves at its first store) read the slot
      before it is written (gdb's frame 1 another function or line, or the same line
      at another address: the slot's stale return address of the call before); only
      frame 0 is compared
  "inlinecfa:<session>:<n>:<frame>:<function>:<kelvo>:<gdb>"  an inlined frame's Stack
      Frame shows the stack pointer of the function it was expanded in, where gdb
      gives that function's CFA, as Kelvo does (any other address is a "cfa:" finding)
  "tailcall:<session>:<n>:<frame>:<function> <line>"  gdb's frame of a function that
      left by a tail call, which Kelvo does not show (the frames below are compared
      each with its own)
  "member:<session>:<n>:<frame>:<function>:<expression>:<kelvo>:<gdb>"  a member of a
      structure, union or array (read in Watched Data, the frame picked) differs
  "global:<session>:<n>:<name>:<kelvo>:<gdb>"    a global or file static of the source
      (gdb's print of each variable of frame 0's unit defined there) differs from its
      Global Data row, or Global Data does not list it
  "unstored:<session>:<n>:<name>"                a global or file static the compiler kept
      no storage for (gdb's symbol is of the optimised-out class): Global Data lists none
  "line:<session>:<n>:<kelvo>:<gdb>"             frame 0's line differs (statement rows)
  "mismatch:<session>:<n>:<frame>:<function>:<name>:<kelvo>:<gdb>"
  "clobbered:<session>:<n>:<frame>:<function>:<name>:<register>:<gdb>"  unavailable in
      Kelvo, gdb showing the callee's value of a register a call may change
  "mismatch:<session>:<n>:<frame>:<function>:<name>#<i>:<kelvo>:<gdb>"  a name declared
      again in a nested block: its i-th value, innermost first, differs
  "mismatch:<session>:<n>:<frame>:<function>:<name>:one Scope for two blocks:<scopes>"
  "mismatch:<session>:<n>:<frame>:<function>:<name>:Scope <scope>:<function>"  a row's Scope names
      another function than the frame's
  "repeat:<session>:<n>:<frame>:<function>:<name>:<gdb>"  gdb's second listing of an
      expansion's variable (its abstract declaration, "<optimized out>")
  "inlinecfa:<session>:<n>:<frame>:<function>:<kelvo>:<gdb>"  an expansion's frame shows another CFA
      than gdb's (the function it lies in)
  "nocfa:<session>:<n>:<frame>:<function>:<gdb>"  a frame whose Stack Frame shows no CFA
  "entryframe:<session>:<n>:<frame>:<function>:<name>:<kelvo>:<gdb>:<gdb in the function's frame>"
      an expansion's variable whose location reads an entry value: gdb's value of it
      read in the frame of the function the expansion lies in is Kelvo's (there gdb
      takes the entry value from that function's caller; in the expansion's frame it
      evaluates the call site's value in the frame just outside the expansion)
  "abstractblock:<session>:<n>:<frame>:<function>:<name>:<gdb>:0x<pc>"  an expansion's variable
      Kelvo does not list and gdb shows unavailable: llvm-dwarfdump shows the function's
      abstract declaration of it in a lexical block without a range (whose variables
      gdb's reader takes into the scope around it) and no declaration of it in the
      function's code in scopes that all hold the PC
  "tailentry:<session>:<n>:<frame>:<function>:<name>:<kelvo>:<gdb>:<the tail-call frame's function>"
      a parameter at its entry value (gdb's `info address` there), unavailable in
      Kelvo, which gdb reads through the tail-call frame its bt shows just above
      (a caller Kelvo makes no frame for)
  "short:<session>:<n>:<gdb's last>:<frames>"    gdb's backtrace ends before main, Kelvo's goes on
  "cfirule:<session>:<n>:0x<resume>:<gdb's frame 1>:<kelvo's CFA>:<gdb's CFA>"  gdb's CFA of frame 0
      or its caller differs from Kelvo's, and the program stepped out under gdb (no
      unwinder asked) resumes at Kelvo's return address with Kelvo's CFA as its stack
      pointer, in Kelvo's frame 1 at its line: gdb followed frame rules the code has moved
      past; the frames above are compared with gdb's bt after the return, their values not
  "unitstatic:<session>:<n>:<frame>:<function>:<name>:<gdb>:0x<pc>"  a name gdb lists among frame 0's
      locals and Kelvo does not: a variable of the unit's own scope, where llvm-dwarfdump shows no
      function or expansion of the unit holding the PC (a function whose DIE has no address, its
      code named by the ELF symbol only: gdb lists the unit's static block as the frame's)
  "unreached:<session>:<why>"                    a library build none of whose sampled lines is reached
  "stack:<session>:<n>:<kelvo's functions>:<gdb's>"  the whole stack, where a frame differs
  "expansions:<session>:<n>:<frames>"            Kelvo's frames that are expansions
  "place:<session>:<n>:<frame>:<name>:<gdb's location there>"  after each mismatch
  "unplaced:<session>:<n>:<frame>:<function>:<name>:<kelvo>"  a Local Data row whose
      Location is empty (it names no place and no reason)
  "session:<session>:<figures>"                  each session's figures, as the figure line's
and at the end "figure:sessions=S stops=N frames=F compared=C mismatches=M clobbered=K lines=L cfas=A members=B
member_mismatches=D tailcalls=T constants=E aheads=H inline_cfas=I entry_frames=V abstract_blocks=X tail_entries=Y
stale_rules=R unit_statics=U globals=G global_mismatches=J unstored_globals=W unplaced=P" (G: globals and file statics compared, J:
"global:" findings, W: "unstored:" notes; P: "unplaced:" findings; R: "cfirule:" notes; U: "unitstatic:" notes; E: locals with a constant value, compared with gdb's print, which its info locals leaves out; I: "inlinecfa:" notes;
V: "entryframe:" notes; X: "abstractblock:" notes; Y: "tailentry:" notes). A difference of the shape of either of
the last two whose proof fails is a "mismatch:".
"""
import os
import random
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import free_port, gdb_batch, simulator_session  # noqa: E402
from register_values_client import export, pick_frame, run  # noqa: E402
import expression_sweep  # noqa: E402

STOP_MARK = "// S"
# KELVO_SWEEP_EXPORT_AT_HALT=1: the Call Stack (shown from the start) is exported
# as soon as Debug.IsHalted answers 1, with no wait for the windows before.
AT_HALT = os.environ.get("KELVO_SWEEP_EXPORT_AT_HALT") == "1"


def marked_lines(source):
    return [i + 1 for i, line in enumerate(open(source).read().splitlines()) if line.rstrip().endswith(STOP_MARK)]


def pick_stops(lines, count, rng):
    stops = []
    while len(stops) < count:
        line = rng.choice(lines)
        if not stops or stops[-1] != line or len(set(lines)) == 1:
            stops.append(line)
    return stops


def csv_rows(text):
    """The rows of an export, each a list of fields (quotes taken off)."""
    rows = []
    for line in text.splitlines()[1:]:
        fields, field, quoted, i = [], "", False, 0
        while i < len(line):
            c = line[i]
            if quoted:
                if c == '"' and i + 1 < len(line) and line[i + 1] == '"':
                    field += '"'
                    i += 1
                elif c == '"':
                    quoted = False
                else:
                    field += c
            elif c == '"':
                quoted = True
            elif c == ",":
                fields.append(field)
                field = ""
            else:
                field += c
            i += 1
        fields.append(field)
        rows.append(fields)
    return rows


def kelvo_frames(callstack):
    """(function, source, CFA or None, return column, (size, address) or None) of each
    frame of the Call Stack export (its Stack Frame "size @ CFA"), outermost last; an
    inlined frame's CFA is None (it has none of its own: its Stack Frame is "0 @ SP",
    the stack pointer of the function it was expanded in)."""
    frames = []
    for row in csv_rows(callstack):
        if len(row) < 4 or row[1].startswith("Top of stack"):
            continue
        cfa = re.search(r"^\s*(\d+)\s*@\s*(?:0x)?([0-9A-Fa-f]+)", row[2])
        inline = len(row) > 5 and row[5].startswith("<inline>")
        frames.append((row[1].split(" (")[0].strip(), row[3].strip(), int(cfa.group(2), 16) if cfa and not inline else None,
                       row[5].strip() if len(row) > 5 else "",
                       (int(cfa.group(1)), int(cfa.group(2), 16)) if cfa else None))
    return frames


def inline_frame_finding(where, frames, k, gcfa):
    """Kelvo's frame k, inlined, against gdb's CFA of that frame: its Stack Frame
    is "0 @" the CFA of the function it was expanded in, which gdb gives the
    expansion's frame too. Returns a "cfa:" finding when the address is another
    (an "inlinecfa:" note when it is that function's stack pointer, as an earlier
    build showed it), else None."""
    shown = frames[k][4]
    if shown is None or gcfa is None:
        return None
    if shown == (0, gcfa):
        return None
    outer = next((frames[j] for j in range(k + 1, len(frames)) if not frames[j][3].startswith("<inline>")), None)
    if outer is not None and outer[4] is not None and shown == (0, outer[4][1] - outer[4][0]):
        return f"inlinecfa:{where}:{hex(shown[1])}:{hex(gcfa)}"
    return f"cfa:{where}:{shown[0]} @ {hex(shown[1])}:0 @ {hex(gcfa)} (the CFA of the function it is expanded in)"


class Frames(list):
    """Each frame's Listed values; `globals`, the Global Data rows of the stop."""
    globals = {}


class Listed(dict):
    """name -> the first value of that name, and every row in the window's order:
    `rows`, [(name, value, scope)] (scope "" where the list has none)."""
    rows = ()


def kelvo_values(locals_text):
    """name -> value of the top-level rows of a Local Data export; one without a
    value shows why in its location ("<outofscope>")."""
    values = Listed()
    rows = []
    unplaced = []
    for row in csv_rows(locals_text):
        if len(row) >= 4 and row[0].strip() == "0":
            value = row[3] if not row[2] and row[3].startswith("<") else row[2]
            values.setdefault(row[1], value)
            rows.append((row[1], value, row[6] if len(row) > 6 else ""))
            if not row[3].strip():
                unplaced.append((row[1], row[2]))
    values.rows = rows
    values.unplaced = unplaced
    return values


def kelvo_session(kelvo, sim, folder, name, elf, device, stops, members=None, ported=None):
    """Kelvo's stops: [(line, pc, frames, [values of each frame])], and the skipped ones.
    With `members` ({stop: {frame: [expressions]}}, from gdb's view of the same
    stops), the expressions are read in Watched Data in their frames instead,
    each stop's frames picked as before, and `ported` ({stop: [expressions]})
    through Elf.GetExprValue in frame 0: the stops are [(line, pc, {frame:
    {expression: value}}, {frame: {expression: type}}, {expression: (port's
    value or None, its error)})]."""
    made, skipped = [], []
    with simulator_session(kelvo, folder, elf, device, name) as (k, _):
        run(k, "Edit.Preference(PREF_CALLSTACK_SHOW_PARAM_NAMES, 1);")
        run(k, "Debug.Start();")
        k.wait_for_start()
        pc = k.wait_halt()
        if AT_HALT:
            run(k, 'Window.Show("Call Stack");')
        for n, (src, line) in enumerate(stops):
            if n:  # none is set before the first (the command is disabled then)
                run(k, "Break.ClearAll();")
            run(k, f'Break.SetOnSrc("{src}:{line}");')
            run(k, "Debug.Continue();")
            try:
                # Debug.IsHalted answers 0 from the Continue until the target halts
                # again, so this is the next halt even at the PC of the last (two
                # lines that start at one address, a loop that comes back to it).
                pc = k.wait_halt(timeout=20)
            except TimeoutError:
                # The program ran on past where gdb's hits would follow: the
                # session's stops end here.
                skipped.append((n, f"{src}:{line}", "not reached"))
                run(k, "Debug.Halt();")
                k.wait_halt()
                break
            if members is not None and not members.get(n):
                made.append((n, line, pc, {}, {}, {}))
                continue
            if not AT_HALT:
                run(k, 'Window.Show("Call Stack");')
                run(k, "Window.WaitForUpdateComplete(5000);")
            callstack = export(k, "Call Stack", os.path.join(folder, f"{name}-{n}-callstack.csv"))
            frames = kelvo_frames(callstack)
            values, shown, watched, types, answered = Frames(), None, {}, {}, {}
            # Every frame to main's (a stack Kelvo could not unwind to main: 16 at most).
            reach = next((i + 1 for i, frame in enumerate(frames) if frame[0] == "main"), min(len(frames), 16))
            for f in range(reach):
                path = os.path.join(folder, f"{name}-{n}-{f}.csv")
                if f > 0:
                    pick_frame(k, f, shown, path)
                run(k, 'Window.Show("Local Data");')
                run(k, "Window.WaitForUpdateComplete(5000);")
                shown = export(k, "Local Data", path)
                values.append(kelvo_values(shown))
                expressions = (members or {}).get(n, {}).get(f, [])
                if expressions:
                    watched[f] = watch(k, expressions, os.path.join(folder, f"{name}-{n}-{f}-watch.csv"))
                    types[f] = {row[0]: row[2] for row in watched[f].rows}
                if f == 0:
                    answered = {e: expression_sweep.port_value(k, e) for e in (ported or {}).get(n, [])}
            if members is None:
                # The program's globals and file statics as Global Data shows them.
                run(k, 'Window.Show("Global Data");')
                run(k, "Window.WaitForUpdateComplete(5000);")
                shown_globals = kelvo_values(export(k, "Global Data", os.path.join(folder, f"{name}-{n}-globals.csv")))
                # An aggregate's row there has no value of its own: read in Watched
                # Data (a character array's text; a structure's row stays empty).
                blank = [var for var, value in shown_globals.items() if not value.strip()]
                if blank:
                    shown_globals.update(watch(k, blank, os.path.join(folder, f"{name}-{n}-globals-watch.csv")))
                values.globals = shown_globals
            made.append((n, line, pc, watched, types, answered) if members is not None else
                        (n, line, pc, frames, values))
        run(k, "Break.ClearAll();")
    return made, skipped


def watch(k, expressions, path):
    """expression -> value of the expressions read in Watched Data in the frame
    picked, the window's rows taken off again after."""
    for expression in expressions:
        run(k, f'Watch.Add("{expression}");')
    # The first Watched Data window by its full name: "Watched Data" alone opens another.
    run(k, 'Window.Show("Watched Data 1");')
    run(k, "Window.WaitForUpdateComplete(5000);")
    values = kelvo_values(export(k, "Watched Data 1", path))
    for expression in expressions:
        run(k, f'Watch.Remove("{expression}");')
    return values


# The members of the frame's aggregates (structures, unions and arrays among its
# arguments and locals whose value gdb shows): each member that holds no
# aggregate itself, two levels deep, the first three elements of an array, at
# most 12 a variable; after a member of an enumeration, each of its enumerators
# as a number ("GREEN + 0"). Prints "<expression> = <value>" a member.
MEMBERS = """
import gdb, os
def sweep_members(source=None):
    # With `source` (frame 0), the members of the globals and file statics of
    # the frame's unit defined in that file too, after the frame's own.
    def leaves(expr, t, depth):
        t = t.strip_typedefs()
        if t.code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION) and depth < 2:
            for f in t.fields():
                if f.name and not f.is_base_class:
                    yield from leaves(f"{expr}.{f.name}", f.type, depth + 1)
        elif t.code == gdb.TYPE_CODE_ARRAY and depth < 2:
            lo, hi = t.range()
            for i in range(lo, min(hi, lo + 2) + 1):
                yield from leaves(f"{expr}[{i}]", t.target(), depth + 1)
        elif depth > 0 and t.code not in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION, gdb.TYPE_CODE_ARRAY):
            yield expr
            if t.code == gdb.TYPE_CODE_ENUM:
                # The enumeration's enumerators in an expression of their own, once a frame.
                for f in t.fields():
                    if f.name and f.name not in enumerators:
                        enumerators.add(f.name)
                        yield f"{f.name} + 0"
    frame = gdb.selected_frame()
    try:
        block = frame.block()
    except RuntimeError:
        return
    seen, enumerators = set(), set()
    scopes = []
    while block is not None and not block.is_global and not block.is_static:
        scopes.append(block)
        block = None if block.function else block.superblock
    if source is not None:
        unit = frame.block()
        scopes += [unit.global_block, unit.static_block]
    for block in scopes:
        for sym in block:
            if not sym.is_variable and not sym.is_argument or sym.name in seen:
                continue
            if (block.is_global or block.is_static) and (
                    sym.symtab is None or os.path.basename(sym.symtab.filename) != source or
                    sym.addr_class == gdb.SYMBOL_LOC_OPTIMIZED_OUT):
                continue  # another file's, or one kept in no storage ("unstored:")
            seen.add(sym.name)
            try:
                value = sym.value(frame)
                # A structure of which only some members are optimised out still has members to compare.
                if (value.is_optimized_out and str(value).strip() == "<optimized out>") or value.type.strip_typedefs().code not in (
                        gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION, gdb.TYPE_CODE_ARRAY):
                    continue
                value.fetch_lazy()
            except gdb.error:
                continue
            for expr in list(leaves(sym.name, sym.type, 0))[:12]:
                try:
                    text = str(gdb.parse_and_eval(expr)).replace(chr(10), " ")
                except gdb.error as e:
                    text = "<" + str(e) + ">"
                print(f"{expr} = {text}")


def sweep_hosted():
    # An expansion's variables read in the frame of the function it lies in
    # (the first frame outward that is no expansion: the same registers, the
    # same code address). There gdb takes an entry value from the call site in
    # that function's caller; in the expansion's own frame it evaluates the
    # call site's value in the frame just outside the expansion. Prints
    # "<name> = <value>", innermost block first, each name once.
    frame = gdb.selected_frame()
    if frame.type() != gdb.INLINE_FRAME:
        return
    host = frame
    while host is not None and host.type() == gdb.INLINE_FRAME:
        host = host.older()
    if host is None:
        return
    block = frame.block()
    seen = set()
    while block is not None and not block.is_global and not block.is_static:
        for sym in block:
            if not sym.is_variable and not sym.is_argument or sym.name in seen:
                continue
            seen.add(sym.name)
            try:
                text = str(sym.value(host)).replace(chr(10), " ")
            except gdb.error as e:
                text = "<" + str(e) + ">"
            print(f"{sym.name} = {text}")
        block = None if block.function else block.superblock


def sweep_globals(source):
    # The variables of frame 0's unit defined in the source (file name `source`):
    # its globals, then its file-static ones. Prints "<name> = <value>" of each.
    frame = gdb.selected_frame()
    block = frame.block()
    for b in (block.global_block, block.static_block):
        for sym in b:
            if not sym.is_variable or sym.symtab is None or os.path.basename(sym.symtab.filename) != source:
                continue
            if sym.addr_class == gdb.SYMBOL_LOC_OPTIMIZED_OUT:
                print(f"{sym.name} = <no location>")  # the compiler kept no storage for it
                continue
            try:
                text = str(sym.value(frame)).replace(chr(10), ' ')
            except gdb.error as e:
                text = "<" + str(e) + ">"
            print(f"{sym.name} = {text}")


def sweep_consts(names):
    # The frame's locals that hold a constant (DW_AT_const_value): gdb's info
    # locals leaves them out. Prints "<name> = <value>" of each such name.
    block = gdb.selected_frame().block()
    for name in names.split():
        sym = gdb.lookup_symbol(name, block, gdb.SYMBOL_VAR_DOMAIN)[0]
        if sym is not None and sym.addr_class in (gdb.SYMBOL_LOC_CONST, gdb.SYMBOL_LOC_CONST_BYTES):
            print(f"{name} = {str(sym.value(gdb.selected_frame())).replace(chr(10), ' ')}")
"""


FRAME_LINE = re.compile(r"^#(\d+)\s+(?:0x[0-9a-fA-F]+ in )?(\S+) \(.*?\)(?: at (\S+):(\d+))?")


# The frame's labels (names of its blocks that are no variable). gdb's reader
# gives a label without an address (one the optimiser removed) the class of an
# optimised-out variable, and `info locals` lists it so: "loop = <optimized out>".
# A label is no local datum; it is left out of gdb's locals.
LABELS = ("python exec(\"b = gdb.selected_frame().block()\\nnames = []\\n"
          "while b is not None and not b.is_static and not b.is_global:\\n"
          "    names += [s.name for s in b]\\n    b = None if b.function else b.superblock\\n"
          "inner = gdb.selected_frame().block()\\n"
          "print(' '.join(x for x in names if gdb.lookup_symbol(x, inner, gdb.SYMBOL_VAR_DOMAIN)[0] is None))\")")


def gdb_session(sim, gdb, folder, elf, sim_options, gdb_start, sources, stops):
    """gdb's view of each stop Kelvo made: {n: (frames, [(args, locals) of each frame], break addresses,
    registers, CFAs)}; `sources` gives each stop's source file by its number."""
    port = free_port()
    server = subprocess.Popen([sim, *sim_options, "--port", str(port), "--TelnetPort", str(free_port())],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True)
    try:
        commands = ["set confirm off", "set pagination off", "set width 0", "set print frame-arguments scalars",
                    "set print pretty off", "set backtrace past-main off", f"target remote localhost:{port}", "load"]
        commands += [c for c in gdb_start if c]
        script = os.path.join(folder, "members.py")
        with open(script, "w") as f:
            f.write(MEMBERS + expression_sweep.GENERATOR)
        commands.append(f"source {script}")
        for n, line, pc, frames, values in stops:
            commands += [f"echo <<break {n}>>\\n", f"break {sources[n]}:{line}", "info breakpoints", "delete",
                         "echo <<end>>\\n", f"tbreak *0x{pc:x}", "continue",
                         # gdb moves a breakpoint inside a Thumb IT block to the IT
                         # instruction (its "Breakpoint address adjusted"): it
                         # steps on from there to Kelvo's PC.
                         "python [gdb.execute('stepi', to_string=True) for _ in range(16) "
                         f"if int(gdb.parse_and_eval('$pc')) != 0x{pc:x}]",
                         f"echo <<bt {n}>>\\n", "bt",
                         "echo <<end>>\\n",
                         # The source's globals and file statics, frame 0 selected.
                         f"echo <<globals {n}>>\\n", f"python sweep_globals({os.path.basename(sources[n])!r})",
                         "echo <<end>>\\n",
                         # The expressions of frame 0's own values and the source's globals.
                         *expression_sweep.gdb_commands(n, sources[n], pc),
                         # The live link register and the code ahead of the PC:
                         # whether the return address is still in the register.
                         f"echo <<link {n}>>\\n", f"p/x ${'ra' if architecture(elf) == 'riscv' else 'lr'}",
                         "x/12i $pc", "echo <<end>>\\n"]
            for f in range(len(frames) + 1):
                commands += [f"frame {f}", f"echo <<args {n} {f}>>\\n", "info args", "echo <<end>>\\n",
                             f"echo <<locals {n} {f}>>\\n", "info locals", "echo <<end>>\\n",
                             f"echo <<labels {n} {f}>>\\n", LABELS, "echo <<end>>\\n",
                             f"echo <<cfa {n} {f}>>\\n", "info frame", "echo <<end>>\\n",
                             f"echo <<members {n} {f}>>\\n",
                             f"python sweep_members({os.path.basename(sources[n]) if f == 0 else None!r})",
                             "echo <<end>>\\n",
                             f"echo <<hosted {n} {f}>>\\n", "python sweep_hosted()", "echo <<end>>\\n"]
                if f < len(values) and values[f]:
                    commands += [f"echo <<consts {n} {f}>>\\n", f"python sweep_consts({' '.join(values[f])!r})",
                                 "echo <<end>>\\n"]
                # Where gdb reads each name: what Kelvo has no value for in a
                # caller's frame, and the location a difference is classed by.
                for var in (values[f] if f < len(values) else []):
                    commands += [f"echo <<address {n} {f} {var}>>\\n", f"info address {var}", "echo <<end>>\\n"]
        commands += ["echo sweep-done\\n", "disconnect"]
        result = gdb_batch(gdb, elf, commands, 600, folder)
        out = result.stdout + result.stderr
    finally:
        os.killpg(server.pid, signal.SIGKILL)
        server.wait()
    with open(os.path.join(folder, "gdb.txt"), "a") as log:
        log.write(out)
    blocks, key, body = {}, None, []
    for line in out.splitlines():
        m = re.match(r"<<(\w+ [\d ]+(?:\w+)?)>>", line)
        if m:
            key, body = m.group(1), []
            continue
        if line.startswith("<<end>>") and key:
            blocks[key] = body
            key = None
            continue
        if key:
            body.append(line)
    views = {}
    for n, line, pc, frames, _ in stops:
        gframes = []
        for l in blocks.get(f"bt {n}", []):
            m = FRAME_LINE.match(l)
            if m:
                gframes.append((m.group(2), f"{os.path.basename(m.group(3))}:{m.group(4)}" if m.group(3) else ""))
        values = []
        for f in range(len(gframes)):
            local = named_values(blocks.get(f"locals {n} {f}", []))
            for label in " ".join(blocks.get(f"labels {n} {f}", [])).split():
                local.pop(label, None)
            consts = named_values(blocks.get(f"consts {n} {f}", []))
            values.append((named_values(blocks.get(f"args {n} {f}", [])), local, consts))
        addresses = [int(a, 16) for a in re.findall(r"\s(0x[0-9a-fA-F]+)\s+in ", "\n".join(blocks.get(f"break {n}", [])))]
        registers, places = {}, {}
        for key, body in blocks.items():
            parts = key.split()
            if parts[0] == "address" and parts[1] == str(n):
                places[(int(parts[2]), parts[3])] = body
                m = re.search(r"is a variable in \$(\w+)", " ".join(body))
                if m:
                    registers[(int(parts[2]), parts[3])] = m.group(1)
        cfas, tails, pcs = [], set(), []
        for f in range(len(gframes)):
            frame = " ".join(blocks.get(f"cfa {n} {f}", []))
            m = re.search(r"frame at (0x[0-9a-fA-F]+)", frame)
            cfas.append(int(m.group(1), 16) if m else None)
            m = re.search(r"\bpc = (0x[0-9a-fA-F]+)", frame)
            pcs.append(int(m.group(1), 16) if m else None)
            if "tail call frame" in frame:
                tails.add(f)
        gglobals = named_values(blocks.get(f"globals {n}", []))
        members, hosted = {}, {}
        for f in range(len(gframes)):
            hosted[f] = named_values(blocks.get(f"hosted {n} {f}", []))
            for l in blocks.get(f"members {n} {f}", []):
                expr, sep, value = l.partition(" = ")
                if sep:
                    members.setdefault(f, {})[expr] = value
        # The return address still in the link register though gdb's frame
        # rules have it saved: the register's store follows in the code ahead
        # (before any branch), where GCC's frame rules mark it at the prologue's first store.
        link, ahead = None, False
        body = blocks.get(f"link {n}", [])
        if body:
            m = re.search(r"= (0x[0-9a-f]+)", body[0])
            link = int(m.group(1), 16) if m else None
            for row in body[1:]:
                ins = row.split(":", 1)[-1]
                if re.search(r"\b(b|bl|blx|bx|j|jal|jalr|ret|beq|bne|cbz|cbnz|pop)\b", ins) and "=>" not in row:
                    break
                if re.search(r"\b(str|strd|stm\w*|push|sd|sw|stp)\b[^;@#]*\b(lr|ra)\b", ins):
                    ahead = True
                    break
        # Each name's location where the frame's code is (a caller's: its call, the return address less one;
        # an expansion's caller shares the PC of the frame below).
        located = {(f, var): place_at(body, pcs[f] - (f > 0 and pcs[f] != pcs[f - 1])
                                      if f < len(pcs) and pcs[f] is not None else None)
                   for (f, var), body in places.items()}
        views[n] = (gframes, values, addresses, registers, cfas, members, tails, link if ahead else None, located,
                    hosted, [pc - (f > 0 and pc != pcs[f - 1]) if pc is not None else None for f, pc in enumerate(pcs)],
                    gglobals, expression_sweep.gdb_expressions(blocks.get(f"exprs {n}", [])))
    return views


# Steps the program out of frame 0's function, one instruction at a time, with
# no unwinder's help: the first PC outside that function with the stack pointer
# above the stop's is where the program really resumes, the stack pointer then
# the frame's real CFA. Prints "resume=0x<pc> sp=0x<sp>" and the caller there
# ("caller=<function> <file>:<line>", the line of the address before, as a
# caller's), or "resume=none".
STEP_OUT = """
import gdb, os
def sweep_step_out(limit=20000):
    def function():
        frame = gdb.newest_frame()
        while frame is not None and frame.type() == gdb.INLINE_FRAME:
            frame = frame.older()
        f = frame.function() if frame is not None else None
        return f.name if f is not None else None
    def reg(name):
        return int(gdb.parse_and_eval(f'(unsigned long)${name}'))
    sp0, fn0 = reg('sp'), function()
    for _ in range(limit):
        gdb.execute('stepi', to_string=True)
        if reg('sp') > sp0 and function() != fn0:
            pc = reg('pc')
            block = gdb.block_for_pc(pc - 1)
            while block is not None and block.function is None:
                block = block.superblock
            sal = gdb.find_pc_line(pc - 1)
            where = f'{os.path.basename(sal.symtab.filename)}:{sal.line}' if sal.symtab else ''
            print(f'resume=0x{pc:x} sp=0x{reg("sp"):x}')
            print(f'caller={block.function.name if block is not None else "??"} {where}')
            return
    print('resume=none')
"""


def gdb_on_twin(sim, gdb, folder, elf, sim_options, gdb_start, commands, seconds, log):
    """gdb's output of `commands` run on the program loaded into a kelvo-sim of its
    own (after `gdb_start`), also appended to the folder's `log`."""
    port = free_port()
    server = subprocess.Popen([sim, *sim_options, "--port", str(port), "--TelnetPort", str(free_port())],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True)
    try:
        preamble = ["set confirm off", "set pagination off", "set width 0", "set backtrace past-main off",
                    f"target remote localhost:{port}", "load"] + [c for c in gdb_start if c]
        out = gdb_batch(gdb, elf, preamble + commands + ["disconnect"], seconds, folder)
        text = out.stdout + out.stderr
    finally:
        os.killpg(server.pid, signal.SIGKILL)
        server.wait()
    with open(os.path.join(folder, log), "a") as f:
        f.write(text)
    return text


def gdb_blocks(text):
    """{key: [lines]} of gdb's output between "<<key>>" and "<<end>>" lines."""
    blocks, key, body = {}, None, []
    for line in text.splitlines():
        m = re.match(r"<<(\w+(?: \d+)?)>>", line)
        if m and m.group(1) != "end":
            key, body = m.group(1), []
        elif line.startswith("<<end>>") and key:
            blocks[key], key = body, None
        elif key:
            body.append(line)
    return blocks


def stepped_out(sim, gdb, folder, elf, sim_options, gdb_start, pcs):
    """The program run by gdb to the stops at `pcs` in turn (the same hits), then
    stepped out of the last stop's function (STEP_OUT): (resume PC, stack
    pointer, caller function, caller line, [(function, line) of gdb's bt from
    there], [their CFAs]), or None where it never left."""
    script = os.path.join(folder, "step_out.py")
    with open(script, "w") as f:
        f.write(STEP_OUT)
    commands = [f"source {script}"]
    for pc in pcs:
        commands += [f"tbreak *0x{pc:x}", "continue",
                     "python [gdb.execute('stepi', to_string=True) for _ in range(16) "
                     f"if int(gdb.parse_and_eval('$pc')) != 0x{pc:x}]"]
    commands += ["echo <<out>>\\n", "python sweep_step_out()", "echo <<end>>\\n", "echo <<bt>>\\n", "bt",
                 "echo <<end>>\\n"]
    for f in range(16):
        commands += [f"echo <<cfa {f}>>\\n", f"frame {f}", "info frame", "echo <<end>>\\n"]
    blocks = gdb_blocks(gdb_on_twin(sim, gdb, folder, elf, sim_options, gdb_start, commands, 300, "gdb-step-out.txt"))
    out = "\n".join(blocks.get("out", []))
    m = re.search(r"resume=(0x[0-9a-f]+) sp=(0x[0-9a-f]+)\s+caller=(\S+) ?(\S*)", out)
    if not m:
        return None
    frames, cfas = [], []
    for l in blocks.get("bt", []):
        fm = FRAME_LINE.match(l)
        if fm:
            frames.append((fm.group(2), f"{os.path.basename(fm.group(3))}:{fm.group(4)}" if fm.group(3) else ""))
    for f in range(len(frames)):
        cm = re.search(r"frame at (0x[0-9a-fA-F]+)", " ".join(blocks.get(f"cfa {f}", [])))
        cfas.append(int(cm.group(1), 16) if cm else None)
    return int(m.group(1), 16), int(m.group(2), 16), m.group(3), m.group(4), frames, cfas


def stale_frame_rules(frames, gframes, gcfas, proof):
    """Whether gdb's caller of frame 0 is wrong by its frame rules and Kelvo's
    right, by the program's own return (`proof`, stepped_out's): the program
    resumes at the return address Kelvo's frame 0 names, with Kelvo's CFA as
    its stack pointer, in Kelvo's frame 1's function at its line; gdb's CFA or
    its frame 1 is another. Returns gdb's frames and CFAs made from the
    program's return (frame 0 as before, its caller where it resumed, the
    frames above by gdb's bt there), or None."""
    if proof is None or len(frames) < 2 or frames[0][2] is None:
        return None
    resume, sp, caller, line, after, after_cfas = proof
    named = re.search(r"(0x[0-9A-Fa-f]+)\s*$", frames[0][3])
    if not named or int(named.group(1), 16) & ~1 != resume or frames[0][2] != sp:
        return None
    if frames[1][:2] != (caller, line) or not after or after[0][0] != caller:
        return None
    if gcfas and gcfas[0] == sp and len(gframes) > 1 and tuple(gframes[1]) == (caller, line):
        return None  # gdb's frames are the program's: a difference is no frame rule's
    return [gframes[0], (caller, line)] + after[1:], [sp] + after_cfas


# The DWARF reader the proof of an abstract block's variable asks (binutils'
# readelf prints no scopes' ranges resolved).
DWARFDUMP = "/usr/bin/llvm-dwarfdump-14"
SCOPE_TAGS = ("DW_TAG_subprogram", "DW_TAG_inlined_subroutine", "DW_TAG_lexical_block")
_units = {}


def debug_unit(elf, pc):
    """The DIEs of the compilation unit that holds `pc`, as llvm-dwarfdump
    prints them: [(depth, tag, name or its origin's name, [(low, high)] or None
    where the DIE has no address attribute)]."""
    lookup = subprocess.run([DWARFDUMP, f"--lookup=0x{pc:x}", elf], capture_output=True, text=True).stdout
    m = re.search(r"^(0x[0-9a-f]+):\s+DW_TAG_compile_unit", lookup, re.M)
    if not m:
        return []
    key = (elf, m.group(1))
    if key not in _units:
        text = subprocess.run([DWARFDUMP, f"--debug-info={m.group(1)}", "--show-children", elf],
                              capture_output=True, text=True).stdout
        dies, attribute = [], None
        for line in text.splitlines():
            head = re.match(r"^0x[0-9a-f]+:( +)(DW_TAG_\w+|NULL)", line)
            if head:
                dies.append([len(head.group(1)), head.group(2), None, None, None])
                attribute = None
                continue
            if not dies:
                continue
            die = dies[-1]
            at = re.match(r"^\s+(DW_AT_\w+)\s+\((.*)", line)
            if at:
                attribute, value = at.groups()
                name = re.match(r'^(?:0x[0-9a-f]+ )?"([^"]*)"\)', value)
                if attribute in ("DW_AT_name", "DW_AT_abstract_origin") and name and die[2] is None:
                    die[2] = name.group(1)
                elif attribute == "DW_AT_low_pc":
                    die[4] = int(value.rstrip(")"), 16)
                elif attribute == "DW_AT_high_pc" and die[4] is not None:
                    die[3] = [(die[4], int(value.rstrip(")"), 16))]
                elif attribute == "DW_AT_ranges":
                    die[3] = []
            if attribute == "DW_AT_ranges":
                die[3] += [(int(a, 16), int(b, 16)) for a, b in re.findall(r"\[(0x[0-9a-f]+), (0x[0-9a-f]+)\)", line)]
        _units[key] = [(d[0], d[1], d[2], d[3]) for d in dies if d[1] != "NULL"]
    return _units[key]


def abstract_block_variable(elf, pc, function, name):
    """Whether gdb's listing of `name` in an expansion of `function` at `pc`
    comes from a block that does not hold the PC: the function's abstract
    declaration of it lies in a lexical block without an address range (gdb's
    reader takes such a block's variables into the scope around it), and no
    declaration of it in the function's code lies in scopes that all hold the
    PC. The DWARF is read by llvm-dwarfdump."""
    if pc is None or not os.path.exists(DWARFDUMP):
        return False
    stack, abstract, held = [], False, False
    for depth, tag, die_name, ranges in debug_unit(elf, pc):
        while stack and stack[-1][0] >= depth:
            stack.pop()
        if tag in SCOPE_TAGS:
            stack.append((depth, tag, die_name, ranges))
            continue
        if tag not in ("DW_TAG_variable", "DW_TAG_formal_parameter") or die_name != name:
            continue
        subroutine = next((s for s in reversed(stack) if s[1] != "DW_TAG_lexical_block"), None)
        if subroutine is None or subroutine[2] != function:
            continue
        scopes = stack[stack.index(subroutine):]
        if scopes[-1][1] == "DW_TAG_lexical_block" and scopes[-1][3] is None:
            abstract = True
        if all(s[3] and any(a <= pc < b for a, b in s[3]) for s in scopes):
            held = True
    return abstract and not held


def unit_static_variable(elf, pc, name):
    """Whether gdb's local `name` at `pc` is a variable of the unit's own scope
    and no function's code holds the PC: llvm-dwarfdump shows no function or
    expansion of the unit whose ranges hold it (gdb then takes the unit's static
    block for the frame's, and its info locals lists that block's variables)."""
    if pc is None or not os.path.exists(DWARFDUMP):
        return False
    stack, unit_level, held = [], False, False
    for depth, tag, die_name, ranges in debug_unit(elf, pc):
        while stack and stack[-1][0] >= depth:
            stack.pop()
        if tag in SCOPE_TAGS:
            stack.append((depth, tag, die_name, ranges))
            if tag != "DW_TAG_lexical_block" and ranges and any(a <= pc < b for a, b in ranges):
                held = True
            continue
        if tag == "DW_TAG_variable" and die_name == name and not stack:
            unit_level = True
    return unit_level and not held


RANGE = re.compile(r"Range (0x[0-9a-fA-F]+)-(0x[0-9a-fA-F]+):")


def place_at(body, pc):
    """gdb's `info address` of a name, the part that holds at `pc` (a location
    list gives one part a range), on one line."""
    text = " ".join(l.strip() for l in body)
    parts = list(RANGE.finditer(text))
    if not parts or pc is None:
        return text
    for i, m in enumerate(parts):
        if int(m.group(1), 16) <= pc < int(m.group(2), 16):
            return text[m.end():parts[i + 1].start() if i + 1 < len(parts) else len(text)].strip()
    return "no range at 0x%x" % pc


def statement_lines(elf, folder):
    """(file name, line) of the statement rows of the program's line table whose
    file lies in `folder`."""
    out = subprocess.run(["readelf", "-W", "--debug-dump=decodedline", elf], capture_output=True, text=True).stdout
    lines, inside = set(), False
    root = os.path.realpath(folder) + os.sep
    for row in out.splitlines():
        if row.endswith(":") and (row.startswith("CU: ") or row.startswith("/")):
            path = row[4:] if row.startswith("CU: ") else row
            inside = os.path.realpath(path[:-1]).startswith(root)
            continue
        fields = row.split()
        if inside and len(fields) >= 4 and fields[-1] == "x" and fields[1].isdigit():
            lines.add((fields[0], int(fields[1])))
    return sorted(lines)


def reached_lines(sim, gdb, folder, elf, sim_options, gdb_start, candidates):
    """The candidates gdb's temporary breakpoints reach in one turn of the
    program (its second: the first runs code for first use too), in the order
    they are reached."""
    port = free_port()
    server = subprocess.Popen([sim, *sim_options, "--port", str(port), "--TelnetPort", str(free_port())],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True)
    script = os.path.join(folder, "reach.py")
    with open(script, "w") as f:
        f.write("import gdb\n"
                f"candidates = {candidates!r}\n"
                "done = gdb.Breakpoint('SweepTurnDone')\n"
                # The first turn fills the library's caches (its big numbers'
                # free lists, powers of five): its first-use code runs once.
                "gdb.execute('continue', to_string=True)\n"
                "points = {}\n"
                "for file, line in candidates:\n"
                "    try:\n"
                "        points[gdb.Breakpoint(f'{file}:{line}', temporary=True).number] = (file, line)\n"
                "    except gdb.error:\n"
                "        pass\n"
                "hits = []\n"
                "def stopped(event):\n"
                "    for b in getattr(event, 'breakpoints', []):\n"
                "        if b.number in points:\n"
                "            hits.append(points[b.number])\n"
                "gdb.events.stop.connect(stopped)\n"
                "for _ in range(len(points) + 1):\n"
                "    gdb.execute('continue', to_string=True)\n"
                "    if gdb.selected_frame().name() == 'SweepTurnDone':\n"
                "        break\n"
                "print('<<reached>>')\n"
                "for file, line in hits:\n"
                "    print(f'{file}:{line}')\n"
                "print('<<end>>')\n")
    try:
        commands = ["set confirm off", "set pagination off", "set breakpoint always-inserted on",
                    f"target remote localhost:{port}", "load"]
        commands += [c for c in gdb_start if c]
        commands += [f"source {script}", "disconnect"]
        out = gdb_batch(gdb, elf, commands, 600, folder).stdout
    finally:
        os.killpg(server.pid, signal.SIGKILL)
        server.wait()
    body = out.split("<<reached>>", 1)[-1].split("<<end>>", 1)[0]
    reached = []
    for row in body.split():
        file, _, line = row.rpartition(":")
        if file and line.isdigit() and (file, int(line)) not in reached:
            reached.append((file, int(line)))
    return reached


# The registers a call may change, by gdb's names: a caller's value there is
# lost unless the callee's frame rules restore it. gdb reads such a register as
# the callee has it (DWARF's "same value" for a register its frame rules do not
# mention): it shows the callee's value as the caller's variable there, which
# Kelvo shows as unavailable.
CLOBBERED = {
    "arm": {f"r{i}" for i in range(4)} | {"r12"} | {f"s{i}" for i in range(16)} | {f"d{i}" for i in range(8)} |
           {f"d{i}" for i in range(16, 32)},
    "riscv": {f"a{i}" for i in range(8)} | {f"t{i}" for i in range(7)} | {f"fa{i}" for i in range(8)} |
             {f"ft{i}" for i in range(12)},
}


def architecture(elf):
    with open(elf, "rb") as f:
        header = f.read(20)
    return "riscv" if int.from_bytes(header[18:20], "little") == 0xF3 else "arm"


def named_values(lines):
    """name -> value of gdb's "name = value" lines, the first of a name (the innermost block's);
    `rows` holds every one in gdb's order, [(name, value, "")]."""
    values = Listed()
    rows = []
    current = None
    for line in lines:
        m = re.match(r"^([A-Za-z_]\w*) = (.*)$", line)
        if m:
            current = m.group(1)
            first = current not in values
            values.setdefault(current, m.group(2))
            rows.append([current, m.group(2), first])
        elif current and line.startswith(" ") and values.get(current) is not None:
            rows[-1][1] += " " + line.strip()
            if rows[-1][2]:
                values[current] += " " + line.strip()
    values.rows = [(name, value, "") for name, value, _ in rows]
    return values


def shadowed_findings(where, shown, gargs, glocals):
    """The names declared again in a nested block, in a frame: gdb lists each
    block's, innermost first, then the argument; Kelvo's rows of the name are
    the same values in the same order, each with a Scope text of its own.
    Returns (the names, [findings], compared)."""
    gdb, kelvo = {}, {}
    for name, value, _ in list(glocals.rows) + list(gargs.rows):
        if name in glocals or name in gargs:  # a label is left out of both
            gdb.setdefault(name, []).append(value)
    for name, value, scope in shown.rows:
        kelvo.setdefault(name, []).append((value, scope))
    names = {n for n in set(gdb) | set(kelvo) if len(gdb.get(n, ())) > 1 or len(kelvo.get(n, ())) > 1}
    findings, compared = [], 0
    for name in sorted(names):
        want, got = gdb.get(name, []), kelvo.get(name, [])
        # gdb reads an expansion's variable again from its abstract function
        # when GCC's copy keeps it in the expansion's body block: a last
        # "<optimized out>" that is no block's variable of its own.
        while len(want) > len(got) and unavailable(want[-1]):
            findings.append(f"repeat:{where}:{name}:{want.pop()}")
        for i, gv in enumerate(want):
            compared += 1
            kv = got[i][0] if i < len(got) else None
            if kv is None or not same_value(kv, gv):
                findings.append(f"mismatch:{where}:{name}#{i}:{'(missing)' if kv is None else kv}:{gv}")
        for kv, _ in got[len(want):]:
            findings.append(f"mismatch:{where}:{name}#extra:{kv}:(not listed)")
        scopes = [scope for _, scope in got]
        if len(set(scopes)) != len(scopes):
            findings.append(f"mismatch:{where}:{name}:one Scope for two blocks:{' | '.join(scopes)}")
    return names, findings, compared


def gdb_entry_frame(kelvo, place, hosted):
    """Whether a difference in an expansion's variable is gdb's reading of an
    entry value: the name's location at the PC reads one (DW_OP_entry_value,
    DW_OP_GNU_entry_value), and gdb's own value of it read in the frame of the
    function the expansion lies in (`hosted`, where gdb resolves the entry value
    from that function's caller) is Kelvo's. In the expansion's frame gdb
    evaluates the caller's call-site value in the frame just outside the
    expansion instead, with that frame's CFA and registers."""
    return ("entry_value" in place and hosted is not None and not unavailable(hosted) and
            kelvo is not None and same_value(kelvo, hosted))


def scope_findings(where, shown, function):
    """A frame's Local Data rows are its function's: each row's Scope names that
    function (gdb's function of the frame) after its unit, before its blocks."""
    findings = []
    for var, _, scope in shown.rows:
        parts = [p for p in scope.split("::") if p and not p.startswith("{")]
        if len(parts) >= 2 and parts[-1] != function:
            findings.append(f"mismatch:{where}:{var}:Scope {scope}:{function}")
    return findings


def unavailable(text):
    t = text.strip()
    return t == "" or t.startswith("<") or t.startswith("???") or "optimized out" in t


NUMBER = re.compile(r"^[-+]?(0x[0-9a-fA-F]+|\d+\.?\d*(?:[eE][-+]?\d+)?|inf|nan)", re.I)


def leading_number(text):
    t = text.strip()
    t = re.sub(r"^\([^)]*\)\s*", "", t)  # gdb's "(type *) 0x..." prefix
    m = NUMBER.match(t)
    return m.group(0) if m else None


STRING_PART = re.compile(r'"((?:[^"\\]|\\.)*)"|\'(\\[0-7]{1,3}|\\.|[^\\])\' <repeats (\d+) times>')
ESCAPES = {"a": 7, "b": 8, "t": 9, "n": 10, "v": 11, "f": 12, "r": 13, "e": 27}


def c_bytes(text):
    """The bytes a C string literal's body stands for (gdb prints what is no
    escape in the host's UTF-8)."""
    out, i = bytearray(), 0
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 == len(text):
            out += c.encode("utf-8", "surrogateescape")
            i += 1
            continue
        e = text[i + 1]
        octal = re.match(r"[0-7]{1,3}", text[i + 1:])
        hexa = re.match(r"x([0-9a-fA-F]+)", text[i + 1:])
        if octal:
            out.append(int(octal.group(0), 8) & 0xFF)
            i += 1 + len(octal.group(0))
        elif hexa:
            out.append(int(hexa.group(1), 16) & 0xFF)
            i += 1 + len(hexa.group(0))
        else:
            out.append(ESCAPES.get(e, ord(e)))
            i += 2
    return bytes(out)


def char_array(text):
    """The bytes of a character array as gdb or Kelvo shows it ("ab\\000",
    '\\000' <repeats 9 times>, "c"), or None for another value."""
    t = text.strip()
    if not t.startswith(("\"", "'")):
        return None
    parts, end = bytearray(), 0
    for m in STRING_PART.finditer(t):
        if t[end:m.start()].strip(" ,"):
            return None
        parts += c_bytes(m.group(1)) if m.group(1) is not None else c_bytes(m.group(2)) * int(m.group(3))
        end = m.end()
    return bytes(parts) if end else None


def same_chars(kelvo, gdb):
    """A character array: Kelvo shows it as a C string, to its first NUL and cut
    at its display length with "...", gdb the whole array."""
    shown = kelvo.strip()
    cut = shown.endswith('..."') or shown.endswith("...")
    if shown.endswith('..."'):
        shown = shown[:-4] + '"'
    elif cut:
        shown = shown[:-3]
    g = char_array(gdb)
    if g is not None and not shown:
        return g.split(b"\0")[0] == b""  # an array that starts with its NUL: Kelvo's text is empty
    k = char_array(shown)
    if k is None or g is None:
        return None
    g = g.split(b"\0")[0]
    return g.startswith(k) if cut else g == k.split(b"\0")[0]


def same_value(kelvo, gdb):
    chars = same_chars(kelvo, gdb)
    if chars is not None:
        return chars
    named = re.match(r"^\S+ \((0x[0-9A-Fa-f]+)\)$", kelvo.strip())
    if named:
        kelvo = named.group(1)  # a function or array by its name and address: "Add (0x080001D1)"
    if gdb.startswith("{") and not kelvo.strip().startswith("<"):
        return True  # an aggregate, listed by both: its members are rows of their own, not compared here
    if kelvo.strip() == "<outofscope>":
        return False  # a name listed in its frame, or read there, is in scope: at most unavailable
    if unavailable(kelvo) or unavailable(gdb):
        return unavailable(kelvo) and unavailable(gdb)
    if gdb.strip() in ("true", "false"):
        return kelvo.strip() == ("1" if gdb.strip() == "true" else "0")  # a _Bool: Kelvo shows its number
    if re.match(r"^[A-Za-z_]\w*$", gdb.strip()):
        return kelvo.split()[0] == gdb.strip()  # an enumerator: Kelvo adds its value, "RED (1)"
    k, g = leading_number(kelvo.replace(" ", "") if kelvo.strip().startswith("0x") else kelvo), leading_number(gdb)
    if k is None or g is None:
        return kelvo.strip() == gdb.strip()
    try:
        kv = int(k, 16) if k.lower().startswith("0x") else float(k)
        gv = int(g, 16) if g.lower().startswith("0x") else float(g)
    except ValueError:
        return k.lower() == g.lower()
    if isinstance(kv, int) or isinstance(gv, int):
        return float(kv) == float(gv)
    if kv != kv or gv != gv:
        return kv != kv and gv != gv and k.startswith("-") == g.startswith("-")
    return abs(kv - gv) <= 1e-6 * max(1.0, abs(gv))


class Tee:
    """Standard output, written through to a file of the run's folder as well:
    the findings so far of a run that is stopped before its end."""

    def __init__(self, stream, path):
        self.stream, self.file = stream, open(path, "a")

    def write(self, text):
        self.file.write(text)
        return self.stream.write(text)

    def flush(self):
        self.file.flush()
        self.stream.flush()


def main():
    kelvo, sim, gdb, folder, seed, stop_count, case_file = sys.argv[1:8]
    sys.stdout = Tee(sys.stdout, os.path.join(folder, "findings.txt"))
    # The stops' lines, when given, instead of the seeded ones ("47,53").
    fixed = [int(l) for l in sys.argv[8].split(",")] if len(sys.argv) > 8 else None
    rng = random.Random(int(seed))
    totals = dict(sessions=0, stops=0, frames=0, compared=0, mismatches=0, clobbered=0, lines=0, cfas=0, members=0,
                  member_mismatches=0, tailcalls=0, constants=0, aheads=0, skipped=0, unreached=0, breaks=0,
                  repeats=0, inline_cfas=0, unshown_cfas=0, gdb_short=0, entry_frames=0,
                  abstract_blocks=0, tail_entries=0, stale_rules=0, unit_statics=0, globals=0, global_mismatches=0,
                  unstored_globals=0, unplaced=0, exprs=0, expr_mismatches=0, conds=0, cond_mismatches=0)
    session = {}

    def tally(key, n=1):
        totals[key] += n
        session[key] += n
    for case in open(case_file).read().splitlines():
        if not case.strip():
            continue
        name, elf, source, device, sim_options, gdb_start = (case.split("\t") + [""] * 6)[:6]
        session_folder = os.path.join(folder, name)
        os.makedirs(session_folder, exist_ok=True)
        session = dict.fromkeys(totals, 0)
        tally("sessions")
        if os.path.isdir(source):
            # A library's code: a sample of its statement lines, those one turn reaches.
            candidates = statement_lines(elf, source)
            candidates = rng.sample(candidates, min(len(candidates), max(40, 6 * int(stop_count))))
            reached = reached_lines(sim, gdb, session_folder, elf, sim_options.split(), gdb_start.split(";"),
                                    candidates)
            print(f"reached:{name}:{len(reached)} of {len(candidates)}", flush=True)
            if not reached:
                tally("unreached")
                print(f"unreached:{name}:none of {len(candidates)} lines", flush=True)
                print(f"session:{name}:" + " ".join(f"{k}={v}" for k, v in session.items()), flush=True)
                continue
            stops = pick_stops(reached, int(stop_count), rng)
        else:
            src = os.path.basename(source)
            stops = [(src, l) for l in pick_stops(fixed or marked_lines(source), int(stop_count), rng)]
        made, skipped = kelvo_session(kelvo, sim, session_folder, name, elf, device, stops)
        for n, line, why in skipped:
            tally("skipped")
            print(f"skip:{name}:{n}:{line}:{why}", flush=True)
        sources = {n: stops[n][0] for n in range(len(stops))}
        views = gdb_session(sim, gdb, session_folder, elf, sim_options.split(), gdb_start.split(";"), sources, made)
        wanted, functions, expressions = {}, {}, {}
        for n, line, pc, frames, values in made:
            tally("stops")
            print(f"stop:{name}:{n}:{line}:0x{pc:X}:{len(frames)}", flush=True)
            inline = [str(i) for i, kf in enumerate(frames) if kf[2] is None and kf[4] is not None]
            if inline:
                print(f"expansions:{name}:{n}:{' '.join(inline)}", flush=True)
            (gframes, gvalues, addresses, registers, gcfas, _, tails, link, located, hosted, gpcs, gglobals,
             gexprs) = views.get(n, ([], [], [], {}, [], {}, set(), None, {}, {}, [], {}, {}))
            if gexprs:
                expressions[n] = gexprs
            # Every global and file static of the source as gdb prints it, in Global Data.
            for var, gv in gglobals.items():
                kv = values.globals.get(var)
                if kv is None and gv == "<no location>":
                    # A variable the compiler kept no storage for: Global Data lists none.
                    tally("unstored_globals")
                    print(f"unstored:{name}:{n}:{var}", flush=True)
                    continue
                tally("globals")
                if kv is None or not same_value(kv, gv):
                    tally("global_mismatches")
                    print(f"global:{name}:{n}:{var}:{'(missing)' if kv is None else kv}:{gv}", flush=True)
            kept_link = re.search(r"^(?:LR|RA|ra|lr|x1|r14):\s*(0x[0-9A-Fa-f]+)$", frames[0][3]) if frames else None
            differs = len(gframes) > 1 and (len(frames) < 2 or frames[1][:2] != tuple(gframes[1]))
            # gdb's frame 1 resumes elsewhere than the live link register says, though
            # at the same function and line (the slot's stale return address is the
            # function's call before, on the same line).
            resumes_elsewhere = (link is not None and len(gpcs) > 1 and gpcs[1] is not None and
                                 gpcs[1] != gpcs[0] and gpcs[1] + 1 != link & ~1)
            if (link is not None and kept_link and int(kept_link.group(1), 16) == link & ~1 and
                    (differs or resumes_elsewhere)):
                # Kelvo unwinds frame 0 by its live link register, gdb by its frame
                # rules from a slot not written yet: the frames above differ by gdb's.
                tally("aheads")
                print(f"ahead:{name}:{n}:0x{link:X}:{gframes[1][0] if len(gframes) > 1 else ''}", flush=True)
                gframes = gframes[:1]
                trimmed = True
            else:
                trimmed = False
            # gdb's CFA of frame 0 or its caller differs from Kelvo's: where the
            # program's own return (stepped out under gdb) proves Kelvo's frame and
            # gdb's frame rules wrong, the frames above are compared with gdb's bt
            # after the return, their values not (gdb has none of its own there).
            unvalued = set()
            cfa_differs = bool(frames and gcfas and frames[0][2] is not None and gcfas[0] is not None and
                               frames[0][2] != gcfas[0])
            # (gdb's frame 1 made for a tail call is no frame rule's: "tailcall:".)
            if (not trimmed and len(frames) > 1 and frames[0][2] is not None and 1 not in tails and
                    (differs or cfa_differs)):
                proof = stepped_out(sim, gdb, session_folder, elf, sim_options.split(), gdb_start.split(";"),
                                    [p for m, _, p, _, _ in made if m <= n])
                rebuilt = stale_frame_rules(frames, gframes, gcfas, proof)
                if rebuilt:
                    tally("stale_rules")
                    print(f"cfirule:{name}:{n}:0x{proof[0]:X}:{gframes[1][0] if len(gframes) > 1 else ''}:"
                          f"{hex(frames[0][2])}:{hex(gcfas[0]) if gcfas and gcfas[0] is not None else 'N/A'}",
                          flush=True)
                    gframes, gcfas = rebuilt
                    unvalued = set(range(1, len(gframes)))
            if any(kf[0] != gf[0] for kf, gf in zip(frames, gframes)) or len(frames) < len(gframes):
                # The whole stack where a frame differs: what a difference is classed by.
                print(f"stack:{name}:{n}:{' > '.join(kf[0] for kf in frames)}:{' > '.join(g[0] for g in gframes)}",
                      flush=True)
            if not trimmed and gframes and gframes[-1][0] != "main" and len(frames) > len(gframes):
                # gdb's backtrace ends before main: Kelvo's frames above its last are compared with nothing.
                tally("gdb_short")
                print(f"short:{name}:{n}:{gframes[-1][0]}:{len(frames) - len(gframes)}", flush=True)
            if addresses and pc not in addresses:
                tally("breaks")
                print(f"break:{name}:{n}:{sources[n]}:{line}:0x{pc:X}:{' '.join(hex(a) for a in addresses)}",
                      flush=True)
            k = -1  # Kelvo's frame compared with gdb's frame f
            for f, (gfunction, gline) in enumerate(gframes):
                tally("frames")
                k += 1
                kf = frames[k] if k < len(frames) else ("", "", None, "", None)
                if f in tails and kf[0] != gfunction:
                    # gdb's frame of a function that ended in a tail call (made
                    # from the caller's DW_TAG_call_site): no frame on the stack.
                    tally("tailcalls")
                    print(f"tailcall:{name}:{n}:{f}:{gfunction} {gline}", flush=True)
                    k -= 1
                    continue
                if (kf[0] == gfunction and f < len(gcfas) and gcfas[f] is not None and kf[2] is not None
                        and kf[2] != gcfas[f]):
                    tally("cfas")
                    print(f"cfa:{name}:{n}:{f}:{gfunction}:{'N/A' if kf[2] is None else hex(kf[2])}:{hex(gcfas[f])}",
                          flush=True)
                if (kf[0] == gfunction and kf[2] is None and len(kf) > 4 and kf[3].startswith("<inline>")
                        and f < len(gcfas) and gcfas[f] is not None):
                    # An expansion's frame shows "0 @" the CFA of the function it lies in, as
                    # gdb's; a frame that shows none is counted too.
                    if kf[4] is None:
                        tally("unshown_cfas")
                        print(f"nocfa:{name}:{n}:{f}:{gfunction}:{hex(gcfas[f])}", flush=True)
                    else:
                        finding = inline_frame_finding(f"{name}:{n}:{f}:{gfunction}", frames, k, gcfas[f])
                        if finding:
                            tally("cfas" if finding.startswith("cfa:") else "inline_cfas")
                            print(finding, flush=True)
                if f == 0 and kf[0] == gfunction and gline and kf[1] != gline:
                    # Frame 0's line at its PC: the line map keeps statement rows
                    # only (when the program has them), gdb reads the others too.
                    tally("lines")
                    print(f"line:{name}:{n}:{kf[1]}:{gline}", flush=True)
                elif kf[0] != gfunction or (gline and kf[1] != gline):
                    print(f"frame:{name}:{n}:{f}:{kf[0]} {kf[1]}:{gfunction} {gline}", flush=True)
                    tally("mismatches")
                    continue
                if f in unvalued:
                    continue
                shown = values[k] if k < len(values) else Listed()
                for var, value in getattr(shown, "unplaced", []):
                    # Every row names its place or why it has none.
                    tally("unplaced")
                    print(f"unplaced:{name}:{n}:{f}:{gfunction}:{var}:{value}", flush=True)
                gargs, glocals, gconsts = gvalues[f]
                shadowed, findings, compared = shadowed_findings(f"{name}:{n}:{f}:{gfunction}", shown, gargs, glocals)
                findings += scope_findings(f"{name}:{n}:{f}:{gfunction}", shown, gfunction)
                tally("compared", compared)
                for finding in findings:
                    if finding.startswith("repeat:"):
                        tally("repeats")
                    if finding.startswith("mismatch:"):
                        fields = finding.split(":")
                        var, index = (fields[5].split("#") + [""])[:2]
                        if index == "0" and gdb_entry_frame(fields[6], located.get((f, var), ""),
                                                            hosted.get(f, {}).get(var)):
                            tally("entry_frames")
                            print(f"entryframe:{name}:{n}:{f}:{gfunction}:{var}:{fields[6]}:{':'.join(fields[7:])}:"
                                  f"{hosted[f][var]}", flush=True)
                            continue
                        tally("mismatches")
                    print(finding, flush=True)
                    if finding.startswith("mismatch:"):
                        print(f"place:{name}:{n}:{f}:{var}:{located.get((f, var), '')}", flush=True)
                for var, gv in list(gargs.items()) + list(glocals.items()):
                    if var in shadowed:
                        continue
                    tally("compared")
                    kv = shown.get(var)
                    if (kv is not None and f > 0 and unavailable(kv) and not unavailable(gv) and
                            registers.get((f, var)) in CLOBBERED[architecture(elf)]):
                        tally("clobbered")
                        print(f"clobbered:{name}:{n}:{f}:{gfunction}:{var}:{registers[(f, var)]}:{gv}", flush=True)
                        continue
                    if (kv is not None and not same_value(kv, gv) and
                            gdb_entry_frame(kv, located.get((f, var), ""), hosted.get(f, {}).get(var))):
                        tally("entry_frames")
                        print(f"entryframe:{name}:{n}:{f}:{gfunction}:{var}:{kv}:{gv}:{hosted[f][var]}", flush=True)
                        continue
                    expansion = kf[2] is None and kf[4] is not None
                    if (kv is None and expansion and unavailable(gv) and
                            abstract_block_variable(elf, gpcs[f] if f < len(gpcs) else None, gfunction, var)):
                        tally("abstract_blocks")
                        print(f"abstractblock:{name}:{n}:{f}:{gfunction}:{var}:{gv}:0x{gpcs[f]:X}", flush=True)
                        continue
                    if kv is None and f == 0 and not expansion and unit_static_variable(elf, pc, var):
                        tally("unit_statics")
                        print(f"unitstatic:{name}:{n}:{f}:{gfunction}:{var}:{gv}:0x{pc:X}", flush=True)
                        continue
                    if (kv is not None and unavailable(kv) and not unavailable(gv) and (f + 1) in tails and
                            "entry_value" in located.get((f, var), "")):
                        tally("tail_entries")
                        print(f"tailentry:{name}:{n}:{f}:{gfunction}:{var}:{kv}:{gv}:{gframes[f + 1][0]}", flush=True)
                        continue
                    if kv is None or not same_value(kv, gv):
                        tally("mismatches")
                        print(f"mismatch:{name}:{n}:{f}:{gfunction}:{var}:{'(missing)' if kv is None else kv}:{gv}",
                              flush=True)
                        # A name Kelvo does not list has no place of gdb's asked: the frame's kind instead.
                        place = located.get((f, var), "expansion frame" if expansion else "")
                        print(f"place:{name}:{n}:{f}:{var}:{place}", flush=True)
                for var, kv in shown.items():
                    if var not in gargs and var not in glocals and var in gconsts:
                        # A constant local gdb's info locals leaves out: its value as gdb prints it.
                        tally("compared")
                        tally("constants")
                        if not same_value(kv, gconsts[var]):
                            tally("mismatches")
                            print(f"mismatch:{name}:{n}:{f}:{gfunction}:{var}:{kv}:{gconsts[var]}", flush=True)
                    elif var not in gargs and var not in glocals and var not in shadowed:
                        tally("mismatches")
                        print(f"mismatch:{name}:{n}:{f}:{gfunction}:{var}:{kv}:(not listed)", flush=True)
                if views[n][5].get(f):
                    wanted.setdefault(n, {})[k] = views[n][5][f]
                    functions[(n, k)] = gfunction
        # The members and frame 0's expressions, read in Watched Data (and the
        # expressions through the port) on a second run to the same stops.
        asked = {n: {f: list(m) for f, m in fm.items()} for n, fm in wanted.items()}
        differs = {}
        for n, gexprs in expressions.items():
            asked.setdefault(n, {}).setdefault(0, []).extend(e for e in gexprs if e not in asked[n].get(0, []))
        if asked:
            last = max(asked)
            again, _ = kelvo_session(kelvo, sim, session_folder, name + "-members", elf, device, stops[:last + 1],
                                     asked, {n: list(gexprs) for n, gexprs in expressions.items()})
            by_stop = {n: (pc, watched, types, answered) for n, _, pc, watched, types, answered in again}
            for n, gexprs in expressions.items():
                first_pc = next(pc for m, _, pc, _, _ in made if m == n)
                pc, watched, types, answered = by_stop.get(n, (None, {}, {}, {}))
                if pc != first_pc:
                    tally("expr_mismatches", len(gexprs))
                    print(f"expr:{name}:{n}:the second run halted at {pc}, not 0x{first_pc:X}", flush=True)
                    continue
                # frame 0's names whose own value is not gdb's (compared and classed above).
                shown = next((v[0] for m, _, _, _, v in made if m == n and v), Listed())
                gvalues = views.get(n, [[], [({}, {}, {})]])[1]
                gshown = dict(gvalues[0][0], **gvalues[0][1]) if gvalues else {}
                differing = {var for var, gv in gshown.items() if var not in shown or not same_value(shown[var], gv)}
                differs[n] = differing
                for finding in expression_sweep.compare(f"{name}:{n}", gexprs, watched.get(0, {}), types.get(0, {}),
                                                        answered, same_value, unavailable, tally, differing):
                    print(finding, flush=True)
            for n, fm in wanted.items():
                first_pc = next(pc for m, _, pc, _, _ in made if m == n)
                pc, watched, _, _ = by_stop.get(n, (None, {}, {}, {}))
                if pc != first_pc:
                    tally("member_mismatches", sum(len(m) for m in fm.values()))
                    print(f"member:{name}:{n}:the second run halted at {pc}, not 0x{first_pc:X}", flush=True)
                    continue
                for f, gmembers in fm.items():
                    function = functions[(n, f)]
                    for expr, gv in gmembers.items():
                        tally("members")
                        kv = watched.get(f, {}).get(expr)
                        if kv is None or not same_value(kv, gv):
                            tally("member_mismatches")
                            print(f"member:{name}:{n}:{f}:{function}:{expr}:{'(missing)' if kv is None else kv}:{gv}",
                                  flush=True)
        # Conditions true at each stop, on a third run: the halt is gdb's `break … if`.
        conds = {n: expression_sweep.conditions(gexprs, random.Random(n), differing=differs.get(n, set()))
                 for n, gexprs in expressions.items() if n < expression_sweep.CONDITION_STOPS}
        if any(conds.values()):
            last = max(n for n, c in conds.items() if c)
            cond_stops = [pc for m, _, pc, _, _ in made if m <= last]
            halts = expression_sweep.kelvo_condition_halts(kelvo, session_folder, name + "-conditions", elf, device,
                                                           cond_stops, conds, simulator_session, run)
            said = gdb_on_twin(sim, gdb, session_folder, elf, sim_options.split(), gdb_start.split(";"),
                               expression_sweep.gdb_condition_commands(cond_stops, conds), 300, "gdb-conditions.txt")
            ghalts = expression_sweep.gdb_condition_halts(said, gdb_blocks(said), cond_stops)
            for n in range(len(cond_stops)):
                if not conds.get(n):
                    continue
                tally("conds")
                if halts.get(n) != ghalts.get(n):
                    tally("cond_mismatches")
                    shown = lambda pc: "none" if pc is None else f"0x{pc:X}"  # noqa: E731
                    print(f"exprcond:{name}:{n}:{conds[n]}:{shown(halts.get(n))}:{shown(ghalts.get(n))}", flush=True)
                if halts.get(n) is None:
                    break  # Kelvo's run ended there
        print(f"session:{name}:" + " ".join(f"{k}={v}" for k, v in session.items()), flush=True)
    print("figure:" + " ".join(f"{k}={v}" for k, v in totals.items()), flush=True)


if __name__ == "__main__":
    main()
