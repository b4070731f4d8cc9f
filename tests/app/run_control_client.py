#!/usr/bin/env python3
"""Run control from every kind of place, the real Kelvo through its automation
port against gdb-multiarch on a twin kelvo-sim started the same way. Run inside
xvfb-run:

    run_control_client.py [--all-keys] [--qemu "<qemu and its board options>"] <kelvo> <kelvo-sim> <gdb>
                          <llvm-dwarfdump> <objdump> <folder> <elf> <device> <sim options> <source>

With --qemu the target is QEMU's gdbstub in place of kelvo-sim: Kelvo attaches to
one QEMU through its GDB-server interface, gdb to a twin QEMU; the gdbstub cannot
reset, so both reach the reset entry by writing the PC (Kelvo's Debug.SetNextPC,
gdb's set $pc); the key rows are left out and a seeded sample of the rows runs
(every row with KELVO_FULL_SWEEP=1, KELVO_SWEEP_SEED another sample). With
--all-keys every action from every place runs once more by its key (KEYS), else
a few (KEY_ROWS).

The places (PLACES) are found in the program: its source's lines marked
"// at: <name>" (binutils' decoded line table gives their rows), the inline
expansions the debug information lists (llvm-dwarfdump) and the program's entry.
From each place every action of ACTIONS runs once without a breakpoint and once
with an enabled breakpoint "in the way" (the place's next row on the action's
path): gdb's step, next, finish, continue and a temporary breakpoint's continue
(Kelvo's Step Into, Step Over, Step Out, Continue and Run To). Both reach the
place by a breakpoint there (the reset entry by a reset), and each reports the
end PC and frame 0's function and line (Kelvo's Call Stack window, gdb's frame).
Prints one "row\t<place>\t<action>\t<bp>\t<kelvo pc line frame>\t<gdb pc line frame>\t<note>"
line a row (the note "Kelvo shows the expansion" where both end at one PC and
Kelvo's frame is an inline expansion holding it); then "locals\t<Kelvo's>\t<gdb's>": the inlined frame's
arguments and locals after a register it does not use was written (Kelvo's
Local Data, gdb's info args and info locals), "frames\t<Kelvo's>\t<gdb's>": the
call stack at the reset entry after the rounds (Kelvo's Call Stack, gdb's bt),
and "rows=N".
"""
import collections
import csv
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
from guide_session_client import main_window, xdotool  # noqa: E402

ROW = re.compile(r"^(\S+)\s+(\d+)\s+(0x[0-9a-f]+)\s*(\d*)\s*(x?)\s*$")
MARK = re.compile(r"// at: (.+)$")

# Kelvo's command and gdb's for each action; Run To goes to the "after loop" line.
ACTIONS = {
    "step": ("Debug.StepInto();", ["step"]),
    "next": ("Debug.StepOver();", ["next"]),
    "finish": ("Debug.StepOut();", ["finish"]),
    "continue": ("Debug.Continue();", ["continue"]),
    "run to": ('Debug.RunTo("0x{target:X}");', ["tbreak *0x{target:x}", "continue"]),
}
# Rows again with the keys pressed on the main window (xdotool) in place of the
# port's command (Run To Cursor on the source window's cursor, put on the Run To
# line): with --all-keys every action from every place, else a few, the place's
# name beginning with the first, the action the second.
KEYS = {"step": "F11", "next": "F10", "finish": "shift+F11", "continue": "F5", "run to": "ctrl+F10"}
KEY_ROWS = (("entry of inlined call", "step"), ("entry of inlined call", "next"), ("inside inlined frame", "finish"),
            ("call of inlined library call", "next"), ("call of inlined call", "next"))


def line_rows(objdump, elf):
    """[(address, file base name, line)] of the statement rows, by address."""
    out = subprocess.run([objdump, "--dwarf=decodedline", elf], capture_output=True, text=True).stdout
    rows = []
    for text in out.splitlines():
        m = ROW.match(text)
        if m and m.group(5) == "x":
            rows.append((int(m.group(3), 16), m.group(1), int(m.group(2))))
    return sorted(set(rows))


Expansion = collections.namedtuple("Expansion", "name ranges call_line depth")


def calls(objdump, elf):
    """[(address of a call instruction, the address after it)] by the disassembly."""
    out = subprocess.run([objdump, "-d", elf], capture_output=True, text=True).stdout
    code = [(int(m.group(1), 16), m.group(2)) for m in re.finditer(r"^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+)", out, re.M)]
    return [(a, code[n + 1][0]) for n, (a, op) in enumerate(code[:-1]) if op in ("bl", "blx", "jal", "call")]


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
# its breakpoint in the way and its run-to target.
Place = collections.namedtuple("Place", "start way target prelude")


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


# Places in main's own frame, and the entry of the start-up code: gdb's backtrace
# ends at main and at the entry, so its finish there is "not meaningful in the
# outermost frame" and the target stays; Kelvo's Step Out from main runs to its
# return into the start-up code, which main's endless loop never reaches.
OUTERMOST = ("plain line", "line with a real call", "return of a real call", "loop on one line", "reset entry")


def needs_breakpoint(place, action, arm):
    """A continue, and a finish from an outermost place, end only at a breakpoint;
    so too a next from the Cortex-M reset entry, whose line is the call of main."""
    return action == "continue" or (action == "finish" and place in OUTERMOST) or \
        (action == "next" and place == "reset entry" and arm)


def table(names, arm, keys="few"):
    """[(place, action, with a breakpoint in the way)]; the key rows' action is
    "<action> key", without a breakpoint where the action ends without one
    (`keys`: "all", "few" or "none")."""
    rows = [(p, a, bp) for p in names for a in ACTIONS for bp in (False, True) if bp or not needs_breakpoint(p, a, arm)]
    if keys == "all":
        return rows + [(p, f"{a} key", needs_breakpoint(p, a, arm)) for p in names for a in ACTIONS]
    return rows + [(p, f"{a} key", False) for p in names for start, a in KEY_ROWS if keys == "few" and p.startswith(start)]


FRAME = re.compile(r"^#0\s+(?:0x[0-9a-f]+ in )?(\S+) \(.*?\)(?: at (\S+):(\d+))?")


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


def gdb_rows(sim, gdb, folder, elf, sim_options, arm, found, rows, qemu):
    port = free_port()
    server = start_server(sim, sim_options, qemu, elf, port, folder)
    try:
        # QEMU holds the program already; kelvo-sim is loaded as Kelvo's session loads it.
        commands = ["set confirm off", "set pagination off", "set width 0", f"target remote localhost:{port}"]
        commands += [] if qemu else ["load"]
        entry_regs = ["set $sp = *(unsigned int *)0", "set $xpsr = 0x01000000"] if arm else []
        commands += entry_regs
        for n, (place, action, bp) in enumerate(rows):
            start, way, target, prelude = found[place]
            if place == "reset entry":
                commands += ["delete", f"set $pc = 0x{start:x}"] + entry_regs
            else:
                commands += ["delete", f"break *0x{start:x}", "continue", "delete"] + (["next"] if prelude else [])
            if bp:
                commands += [f"break *0x{way:x}"]
            commands += [c.format(target=target) for c in ACTIONS[action.removesuffix(" key")][1]]
            commands += [f"echo <<row {n}>>\\n", 'printf "<<pc=%u>>\\n", $pc', "frame"]
        inside = next((found[p].start for p in found if p.startswith("inside inlined frame")), None)
        if inside is not None:
            commands += ["delete", f"break *0x{inside:x}", "continue", "delete", "echo <<locals>>\\n", "info args",
                         "info locals", "echo <<end>>\\n"]
        commands += ["delete", f"set $pc = 0x{found['reset entry'].start:x}"] + entry_regs
        commands += ["echo <<bt>>\\n", "bt", "echo <<end>>\\n", "disconnect"]
        out = gdb_batch(gdb, elf, commands, 120, folder).stdout
    finally:
        end_server(server)
    ends, cur = {}, None
    # A value gdb has optimized out is one Kelvo's Local Data shows none of.
    ends["locals"] = sorted({(name, "" if value == "<optimized out>" else value) for name, value in
                            re.findall(r"^(\w+) = (.+)$", between(out, "<<locals>>", "<<end>>"), re.M)})
    ends["frames"] = re.findall(r"^#\d+\s+(?:0x[0-9a-f]+ in )?(\S+) \(", between(out, "<<bt>>", "<<end>>"), re.M)
    for text in out.splitlines():
        if m := re.match(r"<<row (\d+)>>", text):
            cur = int(m.group(1))
            ends[cur] = {}
        elif cur is not None and (m := re.match(r"<<pc=(\d+)>>", text)):
            ends[cur]["pc"] = int(m.group(1))
        elif cur is not None and "frame" not in ends[cur] and (m := FRAME.match(text)):
            ends[cur]["frame"] = m.group(1)
            ends[cur]["line"] = f"{os.path.basename(m.group(2))}:{m.group(3)}" if m.group(2) else ""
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


def kelvo_frame(k, folder, n):
    """Frame 0's function and its "file:line" in the Call Stack window's export."""
    for row in kelvo_export(k, "Call Stack", os.path.join(folder, f"callstack-{n}.csv")):
        if len(row) < 4 or row[1].startswith("Top of stack"):
            continue
        return row[1].split(" (")[0].strip(), os.path.basename(row[3].strip())
    return "", ""


def wait_round(k, sink, before, timeout=20.0):
    """The PC of the halt after main's loop has gone round (the word at sink, the
    high word of the double each round stores a new value to, changed)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if k.call("Debug.IsHalted();") == 1 and k.read(f"Target.ReadU32(0x{sink:X});") != before:
            return k.call('Target.GetReg("PC");')
    raise TimeoutError("the target did not halt a round later")


def to_entry(k, entry, arm, on_gdbstub):
    """The target at the program's entry: a reset; on a gdbstub, which cannot reset,
    the PC written (Debug.SetNextPC) as gdb sets it, the Cortex-M's stack and state
    first: the windows follow the PC's write."""
    if on_gdbstub:
        regs = [f'Target.SetReg("SP", 0x{k.read("Target.ReadU32(0x0);"):X});', 'Target.SetReg("XPSR", 0x01000000);'] \
            if arm else []
        k.fenced(regs + [f"Debug.SetNextPC(0x{entry:X});"])
    else:
        k.fenced(["Debug.SetResetMode(RM_RESET_HALT);", "Debug.Reset();"])
    return k.wait_halt()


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
    if on_gdbstub:  # QEMU's gdbstub cannot reset: the session attaches to the halted target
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
        start, way, target, prelude = found[place]
        k.fenced("Break.ClearAll();")
        if place == "reset entry":
            pc = to_entry(k, start, arm, on_gdbstub)
        else:
            k.fenced(f"Break.Set(0x{start:X});")
            for _ in range(4):  # the loop comes round to it
                if pc == start:
                    break
                k.call("Debug.Continue();")
                pc = k.wait_halt(differs_from=pc)
            k.fenced("Break.ClearAll();")
        if pc != start:
            ends[n] = {"pc": pc, "frame": "(not reached)", "line": ""}
            continue
        if prelude:
            k.call("Debug.StepOver();")
            pc = k.wait_halt()
            start = pc
        if bp:
            k.fenced(f"Break.Set(0x{way:X});")
        if action.endswith(" key"):
            if action == "run to key":  # the source window's cursor on the line, the keys' focus there
                k.fenced([f'Show.Source("{target_line}");', 'Window.Show("Source");'])
            window = window or main_window()  # one main window for the session
            # No window manager gives the focus: the keys go where the X server's focus is.
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "--window", window, "--clearmodifiers", KEYS[action.removesuffix(" key")])
            try:
                pc = k.wait_halt(differs_from=start, timeout=20)
            except TimeoutError:  # the key did nothing, or the run went on
                k.call("Debug.Halt();")
                ends[n] = {"pc": k.wait_halt(), "frame": "(key: no halt)", "line": ""}
                continue
            frame, line = kelvo_frame(k, folder, n)
            ends[n] = {"pc": pc, "frame": frame, "line": line}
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
        frame, line = kelvo_frame(k, folder, n)
        ends[n] = {"pc": pc, "frame": frame, "line": line}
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


def sample(rows, qemu):
    """The rows a QEMU run takes: a seeded sample unless KELVO_FULL_SWEEP=1, the
    reset entry's first (gdb's session begins there)."""
    if not qemu or os.environ.get("KELVO_FULL_SWEEP") == "1":
        return rows
    rng = random.Random(int(os.environ.get("KELVO_SWEEP_SEED", "20261231")))
    entry = [r for r in rows if r[0] == "reset entry"]
    rest = [r for r in rows if r[0] != "reset entry"]
    return [rng.choice(entry)] * bool(entry) + sorted(rng.sample(rest, min(len(rest), QEMU_SAMPLE)), key=rows.index)


# Rows a QEMU run takes besides the reset entry's first one (KELVO_FULL_SWEEP=1: all).
QEMU_SAMPLE = 15


def main():
    args = sys.argv[1:]
    all_keys = args[0] == "--all-keys"
    args = args[1:] if all_keys else args
    qemu = args[1].split() if args[0] == "--qemu" else None
    if qemu:
        args = args[2:]
    kelvo, sim, gdb, dwarfdump, objdump, folder, elf, device, sim_options, source = args[:10]
    header = subprocess.run([objdump, "-f", elf], capture_output=True, text=True).stdout
    entry = int(re.search(r"start address (0x[0-9a-f]+)", header).group(1), 16)
    arm = "arm" in header
    rows = line_rows(objdump, elf)
    inlined = expansions(dwarfdump, elf)
    found = places(source, rows, inlined, entry & ~1, os.path.basename(source), calls(objdump, elf))

    def in_expansion(end):
        """Kelvo's end shows an inlined frame of its PC, which gdb ends at too."""
        return any(e.name == end.get("frame") and inside(e, end.get("pc", -1)) for e in inlined)

    # The reset entry first: gdb's session begins there.
    names = sorted(found, key=lambda p: p != "reset entry")
    table_rows = sample(table(names, arm, "none" if qemu else "all" if all_keys else "few"), qemu)
    theirs, out = gdb_rows(sim, gdb, folder, elf, sim_options.split(), arm, found, table_rows, qemu)
    symbols = subprocess.run([objdump, "-t", elf], capture_output=True, text=True).stdout
    # The high word of the double (both cores little-endian): -2.0, -3.0 ... differ there.
    sink = int(re.search(r"^([0-9a-f]+) .*\bsink$", symbols, re.M).group(1), 16) + 4
    # The Run To line as the source window names it ("file:line").
    target_line = next(f"{f}:{n}" for a, f, n in rows if a == found["reset entry"].target)
    ours = kelvo_rows(kelvo, folder, elf, device, found, table_rows, "R12" if arm else "t2", sink, arm, qemu,
                      target_line)
    for n, (place, action, bp) in enumerate(table_rows):
        start, way = found[place].start, found[place].way
        mine, gdbs = ours.get(n, {}), theirs.get(n, {})
        note = "Kelvo shows the expansion" if mine.get("pc") == gdbs.get("pc") and in_expansion(mine) else ""
        print(f"row\t{place} @0x{start:x}\t{action}\t{'bp 0x%x' % way if bp else '-'}\t{shown(ours.get(n))}\t"
              f"{shown(theirs.get(n))}\t{note}", flush=True)
    said = {"locals": lambda v: " ".join(f"{n}={x}" for n, x in v), "frames": " < ".join}
    for check, text in said.items():
        print(f"{check}\t{text(ours.get(check, []))}\t{text(theirs.get(check, []))}", flush=True)
    print(f"rows={len(table_rows)}", flush=True)
    if not theirs:
        print(out[-3000:], flush=True)


if __name__ == "__main__":
    main()
