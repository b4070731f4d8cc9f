#!/usr/bin/env python3
"""Run control from every kind of place, the real Kelvo through its automation
port against gdb-multiarch (its backtrace past main) on a twin kelvo-sim started
the same way. Run inside xvfb-run:

    run_control_client.py [--all-keys] [--sample N] [--qemu "<qemu and its board options>"] <kelvo> <kelvo-sim>
                          <gdb> <llvm-dwarfdump> <objdump> <folder> <elf> <device> <sim options> <source>

With --qemu the target is QEMU's gdbstub in place of kelvo-sim: Kelvo attaches to
one QEMU through its GDB-server interface, gdb to a twin QEMU; both reach the
reset entry by writing the PC (Kelvo's Debug.SetNextPC, gdb's set $pc); the key
rows are left out. With --sample a seeded sample of N rows runs (every row with
KELVO_FULL_SWEEP=1, KELVO_SWEEP_SEED another sample). With --all-keys every
action from every place runs once more by its key (KEYS), else a few (KEY_ROWS).

The places are found in the program: in run_control.c its source's lines marked
"// at: <name>" (binutils' decoded line table gives their rows), the inline
expansions the debug information lists (llvm-dwarfdump) and the program's entry
(places()); in a program of shapes the lines marked "// place: ..." with their
breakpoint in the way and the hit at which they are reached (marked_places()).
From each place every action of ACTIONS runs once without a breakpoint and once
with an enabled breakpoint "in the way" (the place's next row on the action's
path): gdb's step, next, finish, continue and advance (which also ends where the
frame it began in returns) (Kelvo's Step Into, Step Over, Step Out, Continue and Run To). Both reach the
place by a breakpoint there (the reset entry by a reset), and each reports the
end PC, frame 0's function, line and CFA, and every frame's level, function and
line (Kelvo's Call Stack window's export; gdb's info frame and bt). Prints one
"row\t<place>\t<action>\t<bp>\t<kelvo pc line function>\t<gdb pc line function>\t<note>\t<kelvo CFA>\t
<gdb CFA>\t<kelvo frames>\t<gdb frames>\t<facts>" line a row (the note "Kelvo shows the expansion" where
both end at one PC and Kelvo's frame is an inline expansion holding it; the facts
of facts()); then "locals\t<Kelvo's>\t<gdb's>": the inlined frame's arguments and
locals after a register it does not use was written (Kelvo's Local Data, gdb's
info args and info locals), "frames\t<Kelvo's>\t<gdb's>": the call stack at the
reset entry after the rounds (Kelvo's Call Stack, gdb's bt), and "rows=N".
"""
import collections
import csv
import functools
import os
import random
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import (free_port, gdb_batch, gdb_server_link, simulator_session,  # noqa: E402
                                    start_qemu_gdbstub)
from guide_session_client import main_window, press  # noqa: E402

ROW = re.compile(r"^(\S+)\s+(\d+)\s+(0x[0-9a-f]+)\s*(\d*)\s*(x?)\s*$")
MARK = re.compile(r"// at: (.+)$")

# Kelvo's command and gdb's for each action; Run To goes to the "after loop" line.
ACTIONS = {
    "step": ("Debug.StepInto();", ["step"]),
    "next": ("Debug.StepOver();", ["next"]),
    "finish": ("Debug.StepOut();", ["finish"]),
    "continue": ("Debug.Continue();", ["continue"]),
    "run to": ('Debug.RunTo("0x{target:X}");', ["advance *0x{target:x}"]),
}
# At the Cortex-M reset entry the caller's return address is the reset value of LR
# (0xffffffff), where gdb's advance cannot set its breakpoint and aborts; nothing
# returns from there: a temporary breakpoint's continue is the same run.
RUN_TO_OUTERMOST = ["tbreak *0x{target:x}", "continue"]
# Rows again with the keys pressed on the main window (xdotool) in place of the
# port's command (Run To Cursor on the source window's cursor, put on the Run To
# line): with --all-keys every action from every place, else a few, the place's
# name beginning with the first, the action the second.
KEYS = {"step": "F11", "next": "F10", "finish": "shift+F11", "continue": "F5", "run to": "ctrl+F10"}
KEY_ROWS = (("entry of inlined call", "step"), ("entry of inlined call", "next"), ("inside inlined frame", "finish"),
            ("call of inlined library call", "next"), ("call of inlined call", "next"), ("recursive call", "next"),
            ("mutual call back", "finish"), ("call through pointer", "step"), ("call that longjmps", "next"),
            ("one-line loop", "next"), ("two-level inline", "step"))


def line_rows(objdump, elf):
    """[(address, file base name, line)] of the statement rows, by address."""
    out = subprocess.run([objdump, "--dwarf=decodedline", elf], capture_output=True, text=True).stdout
    rows = []
    for text in out.splitlines():
        m = ROW.match(text)
        if m and m.group(5) == "x":  # the file by its name (clang's rows carry a folder, cut short)
            rows.append((int(m.group(3), 16), os.path.basename(m.group(1)), int(m.group(2))))
    return sorted(set(rows))


Expansion = collections.namedtuple("Expansion", "name ranges call_line depth")


def calls(objdump, elf):
    """[(address of a call instruction, the address after it)] by the disassembly."""
    out = subprocess.run([objdump, "-d", elf], capture_output=True, text=True).stdout
    code = [(int(m.group(1), 16), m.group(2)) for m in re.finditer(r"^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+)", out, re.M)]
    return [(a, code[n + 1][0]) for n, (a, op) in enumerate(code[:-1]) if op in ("bl", "blx", "jal", "call")]


def returns_of_calls(objdump, elf, function):
    """Where each call to the function returns to (the address after it)."""
    out = subprocess.run([objdump, "-d", elf], capture_output=True, text=True).stdout
    found = []
    for m in re.finditer(rf"^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+)\s+.*<{re.escape(function)}>$", out, re.M):
        after = re.search(r"^\s*([0-9a-f]+):", out[m.end():], re.M)
        if m.group(2) in ("bl", "blx", "jal", "jalr", "call") and after:
            found.append(int(after.group(1), 16))
    return found


def tail_calls(objdump, elf):
    """{(caller, callee)} of the functions that end by a jump to another function's
    entry (ARM's b/b.w, RISC-V's j/tail), by the disassembly."""
    out = subprocess.run([objdump, "-d", elf], capture_output=True, text=True).stdout
    edges, function = set(), None
    for text in out.splitlines():
        if m := re.match(r"^[0-9a-f]+ <([^>+]+)>:$", text):
            function = m.group(1)
        elif m := re.search(r"\t(?:b|b\.w|j|tail)\s+[0-9a-f]+ <([^>+]+)>$", text):
            if function and m.group(1) != function:
                edges.add((function, m.group(1)))
    return edges


def without_tail_frames(stack, edges):
    """gdb's frames less those it makes for a function that left by a tail call
    (from the caller's call-site records), renumbered."""
    kept = []
    for n, frame in enumerate(stack):
        if kept and n > 0 and (frame[1], kept[-1][1]) in edges:
            continue
        kept.append(frame)
    return [(level, function, line) for level, (_, function, line) in enumerate(kept)]


def gdb_lines(gdb, elf, addresses):
    """The addresses gdb gives a line (`info line *ADDR`): a row of line 0 has
    the line before it there, where addr2line gives none."""
    addresses = sorted(set(addresses))
    out = subprocess.run([gdb, "-batch", "-nx", *[a for x in addresses for a in ("-ex", f"info line *0x{x:x}")], elf],
                         capture_output=True, text=True).stdout
    said = [t for t in out.splitlines() if t.startswith(("Line ", "No line number"))]
    return {x for x, t in zip(addresses, said) if t.startswith("Line ")} if len(said) == len(addresses) else set()


@functools.lru_cache(maxsize=None)
def has_line(addr2line, elf, address):
    out = subprocess.run([addr2line, "-e", elf, f"0x{address:x}"], capture_output=True, text=True).stdout
    m = re.search(r":(\d+)", out)  # "file:?" or "??:0" where no line holds the address
    return bool(m and int(m.group(1)))


def expansions(dwarfdump, elf):
    """The inlined subroutines: origin name, [(low, high)], call line, nesting (1: in a function)."""
    out = subprocess.run([dwarfdump, "--debug-info", elf], capture_output=True, text=True).stdout
    found, cur, base = [], None, None
    for text in out.splitlines():
        tag = re.match(r"^0x[0-9a-f]+:(\s+)(DW_TAG_\w+)", text)
        if tag:
            if cur:
                found.append(cur)
            cur = None
            if tag.group(2) == "DW_TAG_subprogram":
                base = len(tag.group(1))
            if tag.group(2) == "DW_TAG_inlined_subroutine" and base is not None:
                cur = {"indent": len(tag.group(1)), "ranges": [], "name": "", "line": 0}
            continue
        if not cur:
            continue
        if m := re.search(r'DW_AT_abstract_origin\s+\(0x[0-9a-f]+ "([^"]+)"\)', text):
            cur["name"] = m.group(1)
        elif m := re.search(r"DW_AT_low_pc\s+\((0x[0-9a-f]+)\)", text):
            cur["low"] = int(m.group(1), 16)
        elif m := re.search(r"DW_AT_high_pc\s+\((0x[0-9a-f]+)\)", text):
            cur["ranges"].append((cur["low"], int(m.group(1), 16)))
        elif m := re.search(r"DW_AT_call_line\s+\((\d+)\)", text):
            cur["line"] = int(m.group(1))
        elif "DW_AT_ranges" in text or re.match(r"^\s+\[0x", text):
            cur["ranges"] += [(int(a, 16), int(b, 16)) for a, b in re.findall(r"\[(0x[0-9a-f]+), (0x[0-9a-f]+)\)", text)]
    if cur:
        found.append(cur)
    # Nesting from the ranges: an expansion inside another's code is one level deeper.
    result = []
    for e in found:
        if not e["ranges"]:
            continue
        lo = min(a for a, _ in e["ranges"])
        depth = 1 + sum(1 for o in found if o is not e and o["ranges"] and
                        any(a <= lo < b for a, b in o["ranges"]) and o["indent"] < e["indent"])
        result.append(Expansion(e["name"], sorted(e["ranges"]), e["line"], depth))
    return result


def inside(expansion, address):
    return any(a <= address < b for a, b in expansion.ranges)


def rows_in(rows, expansion, deeper):
    """The rows of the expansion's code, those of expansions inside it left out."""
    return [r for r in rows if inside(expansion, r[0]) and not any(inside(d, r[0]) for d in deeper)]


# Where a row begins (reached by a breakpoint there, then with prelude one next),
# its breakpoint in the way and its run-to target; with `hit` the start is the
# breakpoint's hit-th halt after the round's start (`anchor`), which is a
# breakpoint of every row too: no run goes past the next round.
Place = collections.namedtuple("Place", "start way target prelude hit anchor", defaults=(0, None))
PLACE_MARK = re.compile(r"// place: (.+)$")


def marked_places(source, rows, source_name):
    """name -> Place for the lines marked "// place: <name>[; way: <mark>][; hit: <n>]"
    (a program of shapes: "// at: round" its round's start, the run-to target the
    mark "after loop")."""
    marks, placed = {}, []
    for n, text in enumerate(open(source), 1):
        if text.lstrip().startswith("//"):
            continue
        if m := MARK.search(text):
            marks[m.group(1).strip()] = n
        if m := PLACE_MARK.search(text):
            fields = [f.strip() for f in m.group(1).split(";")]
            attrs = dict(f.split(": ", 1) for f in fields[1:])
            placed.append((fields[0], n, attrs))

    def row_of(line):
        hits = [r[0] for r in rows if r[1] == source_name and r[2] == line]
        return hits[0] if hits else None

    anchor, target = row_of(marks.get("round")), row_of(marks.get("after loop"))
    out = {}
    for name, line, attrs in placed:
        start, way = row_of(line), row_of(marks.get(attrs.get("way")))
        if None not in (start, way, anchor) and start != way:
            out[name] = Place(start, way, target, False, int(attrs.get("hit", "1")), anchor)
    return out


def line0_place(objdump, elf, rows, marked):
    """A place at the first row of line 0 (code the compiler gave no line: clang's
    between statements) inside a function a marked place runs in each round,
    reached at its first hit; its way the next statement row. None without one."""
    out = subprocess.run([objdump, "--dwarf=decodedline", elf], capture_output=True, text=True).stdout
    zero = sorted(int(m.group(3), 16) for m in map(ROW.match, out.splitlines()) if m and m.group(2) == "0")
    symbols = subprocess.run([objdump, "-t", elf], capture_output=True, text=True).stdout
    functions = [(int(a, 16) & ~1, int(n, 16)) for a, n in
                 re.findall(r"^([0-9a-f]+) \S+\s+F \.text\s+([0-9a-f]+) ", symbols, re.M)]
    starts = {p.start for p in marked.values()}
    anchor = next(iter(marked.values())).anchor if marked else None
    for at in zero:
        holder = next(((a, n) for a, n in functions if a <= at < a + n), None)
        later = [r[0] for r in rows if r[0] > at]
        if holder and later and any(holder[0] <= s < holder[0] + holder[1] for s in starts):
            return Place(at, min(later), next(iter(marked.values())).target, False, 1, anchor)
    return None


def places(source, rows, found, entry, source_name, calls):
    """name -> Place."""
    marks = {}
    for n, text in enumerate(open(source), 1):
        m = MARK.search(text)
        if m and not text.lstrip().startswith("//"):
            marks[m.group(1).strip()] = n

    def row_of(mark):
        hits = [r[0] for r in rows if r[1] == source_name and r[2] == marks.get(mark)]
        return hits[0] if hits else None

    def nth_line_row(expansion, n):
        """The first row of the expansion's n-th distinct line (0: its first), by address."""
        deeper = [d for d in found if d is not expansion and d.depth > expansion.depth and
                  any(inside(expansion, a) for a, _ in d.ranges)]
        seen, lines = [], []
        for r in rows_in(rows, expansion, deeper):
            if (r[1], r[2]) not in lines:
                lines.append((r[1], r[2]))
                seen.append(r[0])
        return seen[n] if n < len(seen) else None

    def expansion_at(mark, depth=1, name=None):
        line = marks.get(mark)
        hits = [e for e in found if e.depth == depth and (name is None or e.name == name) and
                (depth > 1 or e.call_line == line)]
        if depth > 1:  # the one inside the expansion called from the mark's line
            outer = expansion_at(mark)
            hits = [e for e in hits if outer and any(inside(outer, a) for a, _ in e.ranges)]
        return min(hits, key=lambda e: e.ranges[0][0]) if hits else None

    target = row_of("after loop")
    call_row = row_of("real call")
    later = [r[0] for r in rows if r[0] > call_row] if call_row is not None else []
    return_address = next((after for at, after in calls if call_row <= at < min(later, default=at + 1)), None)
    callee = row_of("add_one body")
    out = {}

    def add(name, start, way, prelude=False):
        if start is not None and way is not None and start != way:
            out[name] = Place(start, way, target, prelude)

    add("plain line", row_of("plain line"), row_of("real call"))
    # A next over the call meets the breakpoint on its return address, where the
    # step's own hidden one goes too.
    add("return of a real call", row_of("real call"), return_address)
    add("line with a real call", row_of("real call"), callee)
    for label, mark in (("inlined call", "inlined call"), ("library inlined call", "library inlined call"),
                        ("two-level inlined call", "two-level inlined call")):
        e = expansion_at(mark)
        if e:
            add(f"entry of {label} ({e.name})", e.ranges[0][0], nth_line_row(e, 1))
    one = expansion_at("inlined call")
    if one:
        add(f"inside inlined frame ({one.name})", nth_line_row(one, 1), nth_line_row(one, 2))
    lib = [e for e in found if e.call_line == marks.get("library inlined call") and e.depth == 1]
    if lib:
        last = max(lib, key=lambda e: e.ranges[0][0])
        add(f"inside inlined library frame ({last.name})", nth_line_row(last, 1) or last.ranges[0][0],
            nth_line_row(last, 2) or row_of("two-level inlined call"))
    two = expansion_at("two-level inlined call", 2)
    if two:
        add(f"inside two inlined levels ({two.name})", nth_line_row(two, 1), nth_line_row(two, 2))
    add("tail call", row_of("tail call"), callee)
    loop = [r[0] for r in rows if r[1] == source_name and r[2] == marks.get("loop on one line")]
    if len(loop) > 1:
        add("loop on one line", loop[0], loop[2] if len(loop) > 2 else loop[1])
    add("reset entry", entry, row_of("plain line"))
    # An inline expansion's entry reached by a step from the line before its
    # call's: gdb stands at the call, in the caller's frame.
    if one:
        add(f"call of inlined call ({one.name}) after a next", row_of("real call"), nth_line_row(one, 1), True)
    if lib:
        first = min(lib, key=lambda e: e.ranges[0][0])
        add(f"call of inlined library call ({first.name}) after a next", row_of("inlined call"),
            nth_line_row(first, 1), True)
    return out


# Places in main's own frame (gdb's frame at an inline expansion's entry reached
# by a next is main's too), and the entry of the start-up code: a finish from
# main runs to its return into the start-up code (gdb's with backtrace past-main
# on), which main's endless loop never reaches; at the entry gdb's finish is "not
# meaningful in the outermost frame" and the target stays.
OUTERMOST = ("plain line", "line with a real call", "return of a real call", "loop on one line", "reset entry",
             "call of inlined")


def needs_breakpoint(place, action, arm, anchored=False):
    """A continue, and a finish from an outermost place, end only at a breakpoint;
    so too a next from the Cortex-M reset entry, whose line is the call of main.
    A place of a program of shapes needs none: the round's start ends every run."""
    if anchored:
        return False
    return action == "continue" or (action == "finish" and place.startswith(OUTERMOST)) or \
        (action == "next" and place == "reset entry" and arm)


def table(found, arm, keys="few"):
    """[(place, action, with a breakpoint in the way)] for the places (name ->
    Place, in order); the key rows' action is "<action> key", without a
    breakpoint where the action ends without one (`keys`: "all", "few" or "none")."""
    names = list(found)

    def needs(p, a):
        return needs_breakpoint(p, a, arm, found[p].anchor is not None)

    rows = [(p, a, bp) for p in names for a in ACTIONS for bp in (False, True) if bp or not needs(p, a)]
    if keys == "all":
        return rows + [(p, f"{a} key", needs(p, a)) for p in names for a in ACTIONS]
    return rows + [(p, f"{a} key", False) for p in names for start, a in KEY_ROWS if keys == "few" and p.startswith(start)]


def start_server(sim, sim_options, qemu, elf, port, folder):
    """The twin target on the port: QEMU holding the program (`qemu`, its argv) or kelvo-sim."""
    if qemu:
        return start_qemu_gdbstub(qemu, elf, port, folder)
    return subprocess.Popen([sim, *sim_options, "--port", str(port), "--TelnetPort", str(free_port())],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True)


def end_server(server):
    """Ends the twin target and what it started."""
    os.killpg(server.pid, signal.SIGKILL)
    server.wait()


def gdb_reach(place, found, entry_regs):
    """gdb's commands that bring the target to the place's start."""
    p = found[place]
    if place == "reset entry":
        return ["delete", f"set $pc = 0x{p.start:x}"] + entry_regs
    if p.hit:  # from the round's start, the hit-th halt at the start (or the next round's start)
        return ["delete", f"break *0x{p.anchor:x}", "continue", f"break *0x{p.start:x}"] + \
            ["continue"] * p.hit + ["delete"]
    return ["delete", f"break *0x{p.start:x}", "continue", "delete"] + (["next"] if p.prelude else [])


BT = re.compile(r"^#(\d+)\s+(?:0x[0-9a-f]+ in )?(\S+) \(.*?\)(?: at (\S+):(\d+))?", re.M)
# A step or finish that left the PC where the row began runs once more (gdb's
# "again_<action> <row>"), and says where that one ended: at an inline
# expansion's entry gdb's first step only shows the expansion's frame.
AGAIN = """define again_{0}
  if $pc == $rc_start
    {0}
    printf "<<again %d=%u>>\\n", $arg0, $pc
  end
end
"""
FRAME_AT = re.compile(r"^Stack level 0, frame at (0x[0-9a-f]+)", re.M)


def gdb_rows(sim, gdb, folder, elf, sim_options, arm, found, rows, qemu):
    port = free_port()
    server = start_server(sim, sim_options, qemu, elf, port, folder)
    try:
        # QEMU holds the program already; kelvo-sim is loaded as Kelvo's session loads it.
        commands = ["set confirm off", "set pagination off", "set width 0", "set backtrace past-main on",
                    f"target remote localhost:{port}"]
        commands += [] if qemu else ["load"]
        entry_regs = ["set $sp = *(unsigned int *)0", "set $xpsr = 0x01000000"] if arm else []
        commands += entry_regs
        defs = os.path.join(folder, "again.gdb")
        with open(defs, "w") as f:
            f.write(AGAIN.format("step") + AGAIN.format("finish"))
        commands.insert(0, f"source {defs}")
        for n, (place, action, bp) in enumerate(rows):
            p = found[place]
            commands += gdb_reach(place, found, entry_regs) + [f'printf "<<reach {n}=%u>>\\n", $pc',
                                                               "set $rc_start = $pc"]
            if bp:
                commands += [f"break *0x{p.way:x}"]
            if p.anchor is not None:
                commands += [f"break *0x{p.anchor:x}"]
            said = RUN_TO_OUTERMOST if place == "reset entry" and action.startswith("run to") else \
                ACTIONS[action.removesuffix(" key")][1]
            commands += [c.format(target=p.target) for c in said]
            commands += [f"echo <<row {n}>>\\n", 'printf "<<pc=%u>>\\n", $pc', "info frame", "bt",
                         "echo <<end>>\\n"]
            if action.removesuffix(" key") in ("step", "finish"):
                commands += [f"again_{action.removesuffix(' key')} {n}"]
        inside = next((found[p].start for p in found if p.startswith("inside inlined frame")), None)
        if inside is not None:
            commands += ["delete", f"break *0x{inside:x}", "continue", "delete", "echo <<locals>>\\n", "info args",
                         "info locals", "echo <<end>>\\n"]
        commands += ["delete", f"set $pc = 0x{found['reset entry'].start:x}"] + entry_regs
        commands += ["echo <<bt>>\\n", "bt", "echo <<end>>\\n", "disconnect"]
        out = gdb_batch(gdb, elf, commands, 240, folder).stdout
    finally:
        end_server(server)
    ends = {}
    # A value gdb has optimized out is one Kelvo's Local Data shows none of.
    ends["locals"] = sorted({(name, "" if value == "<optimized out>" else value) for name, value in
                            re.findall(r"^(\w+) = (.+)$", between(out, "<<locals>>", "<<end>>"), re.M)})
    ends["frames"] = re.findall(r"^#\d+\s+(?:0x[0-9a-f]+ in )?(\S+) \(", between(out, "<<bt>>", "<<end>>"), re.M)
    for n in range(len(rows)):
        said = between(out, f"<<row {n}>>", "<<end>>")
        end = {}
        if m := re.search(rf"<<reach {n}=(\d+)>>", out):
            end["reach"] = int(m.group(1))
        if m := re.search(rf"<<again {n}=(\d+)>>", out):
            end["again"] = int(m.group(1))
        if m := re.search(r"<<pc=(\d+)>>", said):
            end["pc"] = int(m.group(1))
        stack = [(int(level), function, f"{os.path.basename(path)}:{line}" if path else "")
                 for level, function, path, line in BT.findall(said)]
        if stack:
            end["frame"], end["line"] = stack[0][1], stack[0][2]
            end["stack"] = stack
        if m := FRAME_AT.search(said):
            end["cfa"] = int(m.group(1), 16)
        ends[n] = end
    return ends, out


def between(text, first, last):
    at = text.find(first)
    return text[at:text.find(last, at)] if at >= 0 else ""


def kelvo_export(k, window, path):
    """The rows of the window's export (its header left out), once its update is complete."""
    k.call(f'Window.Show("{window}");')
    k.call("Window.WaitForUpdateComplete(5000);")
    k.call(f'Window.Export("{window}", "{path}");')
    return list(csv.reader(open(path, newline="")))[1:] if os.path.exists(path) else []


def kelvo_end(k, folder, n, pc):
    """The row's end as the Call Stack window's export shows it: frame 0's function,
    its "file:line" and CFA (its Stack Frame "size @ address"), and every frame as
    (level, function, "file:line")."""
    end = {"pc": pc, "frame": "", "line": "", "stack": []}
    for row in kelvo_export(k, "Call Stack", os.path.join(folder, f"callstack-{n}.csv")):
        if len(row) < 4 or row[1].startswith("Top of stack"):
            continue
        level = int(row[0]) if row[0].strip().isdigit() else -1
        frame = (level, row[1].split(" (")[0].strip(), os.path.basename(row[3].strip()))
        if not end["stack"]:
            end["frame"], end["line"] = frame[1], frame[2]
            if m := re.search(r"@ (0x[0-9A-Fa-f]+)", row[2]):
                end["cfa"] = int(m.group(1), 16)
        end["stack"].append(frame)
    return end


def wait_round(k, sink, before, timeout=20.0):
    """The PC of the halt after main's loop has gone round (the word at sink, the
    high word of the double each round stores a new value to, changed)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if k.call("Debug.IsHalted();") == 1 and k.read(f"Target.ReadU32(0x{sink:X});") != before:
            return k.call('Target.GetReg("PC");')
    raise TimeoutError("the target did not halt a round later")


def to_entry(k, entry, arm, on_gdbstub):
    """The target at the program's entry: a reset; on QEMU's gdbstub, whose reset
    leads into its boot code on RISC-V (run_control_commands_e2e_test.cpp resets
    it), the PC written (Debug.SetNextPC) as gdb sets it, the Cortex-M's stack and
    state first: the windows follow the PC's write."""
    if on_gdbstub:
        regs = [f'Target.SetReg("SP", 0x{k.read("Target.ReadU32(0x0);"):X});', 'Target.SetReg("XPSR", 0x01000000);'] \
            if arm else []
        k.fenced(regs + [f"Debug.SetNextPC(0x{entry:X});"])
    else:
        k.fenced(["Debug.SetResetMode(RM_RESET_HALT);", "Debug.Reset();"])
    return k.wait_halt()


HALTED = b"Target has halted at "


def halts_logged(k):
    """How many halts Kelvo's log has told (written through, "-loginterval 0")."""
    with open(k.said_in, "rb") as f:
        return f.read().count(HALTED)


def wait_new_halt(k, before, timeout=20.0):
    """The PC of the halt after a Continue when `before` halts had been logged:
    a halt at the same place as the last (a loop's next round) is a new one too."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        # The echo of each question is the wait: it comes once Kelvo has taken up
        # what came before it (the halt's report among it).
        halted = k.call("Debug.IsHalted();") == 1
        if halted and halts_logged(k) > before:
            return k.call('Target.GetReg("PC");')
    raise TimeoutError("the target did not halt")


def kelvo_reach(k, p, pc):
    """Brings the target to the place's start (a breakpoint there; from the round's
    start its hit-th halt there): the PC where it halted."""
    if p.hit:  # as gdb_reach
        k.fenced(f"Break.Set(0x{p.anchor:X});")
        for _ in range(2):
            if pc == p.anchor:
                break
            k.call("Debug.Continue();")
            pc = k.wait_halt(differs_from=pc)
        k.fenced(f"Break.Set(0x{p.start:X});")
        try:
            for _ in range(p.hit):
                before = halts_logged(k)
                k.call("Debug.Continue();")
                pc = wait_new_halt(k, before)
        except TimeoutError:  # not reached: halted to go on with the next row
            k.call("Debug.Halt();")
            pc = k.wait_halt()
        k.fenced("Break.ClearAll();")
        return pc
    k.fenced(f"Break.Set(0x{p.start:X});")
    for _ in range(4):  # the loop comes round to it
        if pc == p.start:
            break
        k.call("Debug.Continue();")
        pc = k.wait_halt(differs_from=pc)
    k.fenced("Break.ClearAll();")
    return pc


def call_stack_functions(k, folder):
    rows = kelvo_export(k, "Call Stack", os.path.join(folder, "callstack-reset.csv"))
    return [r[1].split(" (")[0].strip() for r in rows if len(r) > 4 and not r[1].startswith("Top of stack")]


def kelvo_rows(kelvo, folder, elf, device, found, rows, scratch, sink, arm, qemu, target_line):
    ends = {}
    port = free_port()
    server = start_server(None, None, qemu, elf, port, folder) if qemu else None
    link = gdb_server_link(port) if qemu else None
    try:
        with simulator_session(kelvo, folder, elf, device, link=link) as (k, _):
            kelvo_session_rows(k, folder, found, rows, scratch, sink, arm, bool(qemu), ends, target_line)
    finally:
        if server:
            end_server(server)
    return ends


def kelvo_session_rows(k, folder, found, rows, scratch, sink, arm, on_gdbstub, ends, target_line):
    if on_gdbstub:  # the session attaches to the halted QEMU, as gdb's target remote does
        k.call("Debug.SetConnectMode(CM_ATTACH_HALT);")
    k.call("Debug.Start();")
    k.wait_for_start()
    pc = k.wait_halt()
    k.call('Window.Show("Call Stack");')
    window = None
    if on_gdbstub:
        # The attach halted where no source is (QEMU's boot ROM): the disassembly
        # window took the steps, instruction by instruction. The source window
        # takes them back as the user brings it up.
        k.fenced('Window.Show("Source");')
    for n, (place, action, bp) in enumerate(rows):
        p = found[place]
        start, way, target = p.start, p.way, p.target
        k.fenced("Break.ClearAll();")
        if place == "reset entry":
            pc = to_entry(k, start, arm, on_gdbstub)
        else:
            pc = kelvo_reach(k, p, pc)
        if pc != start:
            ends[n] = {"pc": pc, "frame": "(not reached)", "line": ""}
            continue
        if place == "line-0 row":
            # Halted by an address breakpoint inside a line, the Disassembly
            # window takes the steps: the user brings up the source to step lines.
            k.fenced('Window.Show("Source");')
        if p.prelude:
            k.call("Debug.StepOver();")
            pc = k.wait_halt()
            start = pc
        if bp:
            k.fenced(f"Break.Set(0x{way:X});")
        if p.anchor is not None and p.anchor != way:
            k.fenced(f"Break.Set(0x{p.anchor:X});")
        if action.endswith(" key"):
            if action == "run to key":  # the source window's cursor on the line, the keys' focus there
                k.fenced([f'Show.Source("{target_line}");', 'Window.Show("Source");'])
            window = window or main_window()  # one main window for the session
            press(k, window, KEYS[action.removesuffix(" key")])
            try:
                pc = k.wait_halt(differs_from=start, timeout=20)
            except TimeoutError:  # the key did nothing, or the run went on
                k.call("Debug.Halt();")
                pc = k.wait_halt()
                # Refused where it stood (Step Out of the outermost frame, as gdb's finish), or halted elsewhere.
                ends[n] = kelvo_end(k, folder, n, pc) if pc == start else {"pc": pc, "frame": "(key: no halt)",
                                                                           "line": ""}
                continue
            ends[n] = kelvo_end(k, folder, n, pc)
            continue
        # A continue whose breakpoint in the way is where it starts halts there
        # again a round later: the round is told by main's store to sink.
        round_before = k.read(f"Target.ReadU32(0x{sink:X});") if action == "continue" and way == start else None
        k.call(ACTIONS[action][0].format(target=target))
        # A step's end is seen by the next statement; a run's by its halt.
        try:
            if round_before is not None:
                pc = wait_round(k, sink, round_before)
            else:
                pc = k.wait_halt(differs_from=start if action in ("continue", "run to") else None, timeout=20)
        except TimeoutError:  # the row's finding: halted to go on with the next
            k.call("Debug.Halt();")
            pc = k.wait_halt()
            ends[n] = {"pc": pc, "frame": "(ran on)", "line": ""}
            continue
        ends[n] = kelvo_end(k, folder, n, pc)
    # A register the frame does not use written in an inlined frame: its
    # locals keep their values.
    inside = next((found[p].start for p in found if p.startswith("inside inlined frame")), None)
    if inside is not None:
        k.fenced(["Break.ClearAll();", f"Break.Set(0x{inside:X});"])
        if pc != inside:
            k.call("Debug.Continue();")
            k.wait_halt(differs_from=pc)
        k.fenced(["Break.ClearAll();", f'Target.SetReg("{scratch}", 5);'])
        rows = kelvo_export(k, "Local Data", os.path.join(folder, "locals.csv"))
        ends["locals"] = sorted({(r[1].strip(), r[2].strip()) for r in rows if len(r) > 2 and r[0].strip() == "0"})
    # Reset where the stack holds the rounds' return addresses.
    to_entry(k, found["reset entry"].start, arm, on_gdbstub)
    ends["frames"] = call_stack_functions(k, folder)


def shown(end):
    if not end or "pc" not in end:
        return "none"
    return f"0x{end['pc']:x} {end.get('line', '')} {end.get('frame', '')}".strip()


def shown_stack(end, startup_file):
    """Every frame as "<level> <function> <file:line>", innermost first, up to the
    first frame of the start-up code (the file of the program's entry): what its
    callers seem to be is whatever the stack and registers held before the
    program started, on each side its own (not compared)."""
    frames = []
    for level, function, line in end.get("stack", []):
        frames.append(f"{level} {function} {line}".strip())
        if line.split(":")[0] == startup_file:
            break
    return " < ".join(frames)


def same_frames(mine, gdbs, startup_file):
    """Whether the stacks are the same, a frame Kelvo names by its address ("@ ...",
    no function covers it) taken for gdb's frame without a line (its label)."""
    ours = [f.split(" ", 2) for f in shown_stack(mine, startup_file).split(" < ")]
    theirs = [f.split(" ", 2) for f in shown_stack(gdbs, startup_file).split(" < ")]
    return len(ours) == len(theirs) and all(
        k == g or (len(k) > 1 and k[1] == "@" and len(g) == 2 and k[0] == g[0]) for k, g in zip(ours, theirs))


def shown_cfa(end):
    return f"0x{end['cfa']:x}" if "cfa" in end else "-"


# Rows every sample holds besides its seeded ones (place, action): a Run To that a
# longjmp crosses, which gdb's advance follows where it reads the jmp_buf.
SAMPLED_ALWAYS = (("call that longjmps", "run to"),)


def sample(rows, size):
    """The rows a run takes: with a size, a seeded sample of that many rows besides
    the reset entry's first (gdb's session begins there) and those of
    SAMPLED_ALWAYS, unless KELVO_FULL_SWEEP=1 (KELVO_SWEEP_SEED another sample);
    without one, every row."""
    if not size or os.environ.get("KELVO_FULL_SWEEP") == "1":
        return rows
    rng = random.Random(int(os.environ.get("KELVO_SWEEP_SEED", "20261231")))
    entry = [r for r in rows if r[0] == "reset entry"]
    rest = [r for r in rows if r[0] != "reset entry"]
    first = [rng.choice(entry)] * bool(entry)
    taken = set(rng.sample(rest, min(len(rest), size))) | {r for r in rest if r[:2] in SAMPLED_ALWAYS}
    return first + sorted(taken, key=rows.index)


def facts(mine, gdbs, start, way, expansion_holding, tails, start_has_line, startup_file, landings=(), passed=()):
    """What a row's ends show, by which the test checks that a deliberate
    difference is its case: "gdb-stayed" / "kelvo-stayed" (the PC is the start's),
    "gdb-outermost" (gdb stayed with one frame: its finish refused the outermost
    frame), "kelvo-at-way" (Kelvo halted at the breakpoint in the way),
    "gdb-again-at-kelvo" (gdb stayed, and its action once more ended at Kelvo's
    PC), "kelvo-expansion" / "gdb-expansion" (frame 0 is an inline expansion holding
    the PC), "gdb-at-caller" (gdb's frame 0 is the function Kelvo's expansion is
    inlined into: Kelvo's frame 1), "start-without-line" (no line holds the
    start), "gdb-tail-frames" (gdb's frames less those of functions that left by a
    tail call are Kelvo's), "kelvo-at-longjmp-landing" (Kelvo's PC is where a
    call of setjmp returns: where a longjmp lands), "gdb-past-longjmp" (gdb's PC
    is where a call of the function that longjmps returns, met again, where a
    call of the function holding the setjmp returns, or the round's start: where
    gdb's next or advance ends when it does not follow the jump)."""
    said = []
    if gdbs.get("pc") == start:
        said.append("gdb-stayed")
        if len(gdbs.get("stack", [])) == 1:
            said.append("gdb-outermost")
    if mine.get("pc") == start:
        said.append("kelvo-stayed")
    if mine.get("pc") == way:
        said.append("kelvo-at-way")
    if expansion_holding(mine):
        said.append("kelvo-expansion")
        stack = mine.get("stack", [])
        if len(stack) > 1 and stack[1][1] == gdbs.get("frame"):
            said.append("gdb-at-caller")
    if expansion_holding(gdbs):
        said.append("gdb-expansion")
    if not start_has_line:
        said.append("start-without-line")
    if "again" in gdbs and gdbs["again"] == mine.get("pc"):
        said.append("gdb-again-at-kelvo")
    if mine.get("pc") in landings:
        said.append("kelvo-at-longjmp-landing")
    if gdbs.get("pc") in passed:
        said.append("gdb-past-longjmp")
    if "stack" in gdbs:
        reduced = dict(gdbs, stack=without_tail_frames(gdbs["stack"], tails))
        if reduced["stack"] != gdbs["stack"] and same_frames(mine, reduced, startup_file):
            said.append("gdb-tail-frames")
    return said


def main():
    args = sys.argv[1:]
    all_keys = args[0] == "--all-keys"
    args = args[1:] if all_keys else args
    size = int(args[1]) if args[0] == "--sample" else 0
    args = args[2:] if size else args
    qemu = args[1].split() if args[0] == "--qemu" else None
    if qemu:
        args = args[2:]
    kelvo, sim, gdb, dwarfdump, objdump, folder, elf, device, sim_options, source = args[:10]
    header = subprocess.run([objdump, "-f", elf], capture_output=True, text=True).stdout
    entry = int(re.search(r"start address (0x[0-9a-f]+)", header).group(1), 16)
    arm = "arm" in header
    rows = line_rows(objdump, elf)
    inlined = expansions(dwarfdump, elf)
    source_name = os.path.basename(source)
    with open(source) as f:
        own_places = "// at: plain line" in f.read()
    found = places(source, rows, inlined, entry & ~1, source_name, calls(objdump, elf)) if own_places else {}
    marked = marked_places(source, rows, source_name)
    if marked and "reset entry" not in found:
        first = next(iter(marked.values()))
        found["reset entry"] = Place(entry & ~1, first.anchor, first.target, False)
    found.update(marked)
    if marked and (zero := line0_place(objdump, elf, rows, marked)):
        found["line-0 row"] = zero

    def expansion_holding(end):
        """The inline expansion frame 0 shows, holding its PC; None when it shows none."""
        return next((e for e in inlined if e.name == end.get("frame") and inside(e, end.get("pc", -1))), None)

    # The reset entry first: gdb's session begins there.
    found = dict(sorted(found.items(), key=lambda item: item[0] != "reset entry"))
    table_rows = sample(table(found, arm, "none" if qemu else "all" if all_keys else "few"), size)
    theirs, out = gdb_rows(sim, gdb, folder, elf, sim_options.split(), arm, found, table_rows, qemu)
    symbols = subprocess.run([objdump, "-t", elf], capture_output=True, text=True).stdout
    # The high word of the double (both cores little-endian): -2.0, -3.0 ... differ there.
    sink = int(re.search(r"^([0-9a-f]+) .*\bsink$", symbols, re.M).group(1), 16) + (0 if marked else 4)
    # The Run To line as the source window names it ("file:line").
    target_line = next(f"{f}:{n}" for a, f, n in rows if a == found["reset entry"].target)
    ours = kelvo_rows(kelvo, folder, elf, device, found, table_rows, "R12" if arm else "t2", sink, arm, qemu,
                      target_line)
    startup_file = next((f for a, f, _ in rows if a == entry & ~1), "")
    tails = tail_calls(objdump, elf)
    landings = set(returns_of_calls(objdump, elf, "setjmp"))
    rounds = {p.anchor for p in found.values() if p.anchor is not None}
    passed = set(returns_of_calls(objdump, elf, "jumper")) | set(returns_of_calls(objdump, elf, "jumps")) | rounds
    addr2line = objdump.replace("objdump", "addr2line")
    with_line = gdb_lines(gdb, elf, [found[place].start for place, _, _ in table_rows])
    for n, (place, action, bp) in enumerate(table_rows):
        start, way = found[place].start, found[place].way
        mine, gdbs = ours.get(n, {}), theirs.get(n, {})
        if found[place].hit and gdbs.get("reach", start) != start:  # gdb's run did not come there: no row
            print(f"unreached\t{place} @0x{start:x}\t{action}\t{'bp 0x%x' % way if bp else '-'}", flush=True)
            continue
        note = "Kelvo shows the expansion" if mine.get("pc") == gdbs.get("pc") and expansion_holding(mine) else ""
        # The facts from where the row began: after a place's prelude, where gdb's run came.
        seen = ",".join(facts(mine, gdbs, gdbs.get("reach", start), way, expansion_holding, tails,
                              has_line(addr2line, elf, start) or start in with_line, startup_file, landings,
                              passed))
        print(f"row\t{place} @0x{start:x}\t{action}\t{'bp 0x%x' % way if bp else '-'}\t{shown(mine)}\t"
              f"{shown(gdbs)}\t{note}\t{shown_cfa(mine)}\t{shown_cfa(gdbs)}\t{shown_stack(mine, startup_file)}\t"
              f"{shown_stack(gdbs, startup_file)}\t{seen}", flush=True)
    said = {"locals": lambda v: " ".join(f"{n}={x}" for n, x in v), "frames": " < ".join}
    for check, text in said.items():
        print(f"{check}\t{text(ours.get(check, []))}\t{text(theirs.get(check, []))}", flush=True)
    print(f"rows={len(table_rows)}", flush=True)
    if not theirs:
        print(out[-3000:], flush=True)


if __name__ == "__main__":
    main()
