#!/usr/bin/env python3
"""Run To from a line the PC is already on and to places the run may not come
back to, the real Kelvo through its automation port (and Ctrl+F10 on the source
window's cursor) against gdb-multiarch's advance on a twin kelvo-sim started the
same way. Run inside xvfb-run:

    run_to_lines_client.py <kelvo> <kelvo-sim> <gdb> <objdump> <folder> <elf> <device> <sim options> <source>

Each case of CASES starts from a reset: a breakpoint on its start (the first row
of a marked line, or the instruction after it while that is still the line's),
reached at its n-th hit; then Kelvo's Run To the case's target (a line as
"file:line", or an address) and gdb's advance there. gdb's advance stops where
the target is reached, in any frame, or where the frame it began in returns.
Prints one "row\t<case>\t<how>\t<kelvo pc line function>\t<gdb pc line function>\t
<kelvo frames>\t<gdb frames>\t<same>" line a case (the frames: the Call Stack
window's export, gdb's bt, down to the start-up code's frame), "left\t<case>\t<why>"
for a case the build has no place for, and "rows=N".
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import free_port, gdb_batch, simulator_session  # noqa: E402
from guide_session_client import main_window, press  # noqa: E402
from run_control_client import (BT, between, end_server, halts_logged, kelvo_end, line_rows,  # noqa: E402
                                same_frames, shown, shown_stack, start_server, wait_new_halt)

MARK = re.compile(r"// at: (.+)$")
STARTUP_FILE = "bare_start.h"  # the entry's frame, where both stacks are cut

# (case, start mark, "first" row or its "middle", hit, "line" or "address" target, target mark, by key)
CASES = (
    ("own line at its first address", "straight store", "first", 1, "line", "straight store", False),
    ("own line in its middle", "straight first", "middle", 1, "line", "straight first", False),
    ("own line of a loop", "loop line", "first", 2, "line", "loop line", False),
    ("own line of a loop by key", "loop line", "first", 2, "line", "loop line", True),
    ("own line at the deepest call of a recursion", "down base", "first", 4, "line", "down base", False),
    ("own line of a recursive call", "down call", "first", 2, "line", "down call", False),
    ("own line inside an inlined frame", "clamp first", "first", 1, "line", "clamp first", False),
    ("own line in its middle inside an inlined frame", "clamp first", "middle", 1, "line", "clamp first", False),
    ("own line of main's loop", "round", "first", 1, "line", "round", False),
    ("line in a called function", "caller call", "first", 1, "line", "helper body", False),
    ("address before the PC", "straight last", "first", 1, "address", "straight first", False),
    ("line before the PC by key", "straight last", "first", 1, "line", "straight first", True),
)


def marks_of(source):
    found = {}
    for n, text in enumerate(open(source), 1):
        if (m := MARK.search(text)) and not text.lstrip().startswith("//"):
            found[m.group(1).strip()] = n
    return found


def instructions(objdump, elf):
    out = subprocess.run([objdump, "-d", elf], capture_output=True, text=True).stdout
    return [int(m.group(1), 16) for m in re.finditer(r"^\s*([0-9a-f]+):\t[0-9a-f ]+\t", out, re.M)]


def start_of(rows, code, source_name, line, kind):
    """The case's start: the line's first row, or the instruction after it while
    no row of another line begins there or before it (None where there is none)."""
    own = [a for a, f, n in rows if f == source_name and n == line]
    if not own:
        return None
    first = own[0]
    if kind == "first":
        return first
    after = next((a for a in code if a > first), None)
    nxt = next((a for a, f, n in rows if a > first and (f, n) != (source_name, line)), None)
    return after if after is not None and (nxt is None or after < nxt) else None


def gdb_ends(sim, gdb, folder, elf, sim_options, arm, entry, cases):
    port = free_port()
    server = start_server(sim, sim_options, None, elf, port, folder)
    try:
        entry_regs = ["set $sp = *(unsigned int *)0", "set $xpsr = 0x01000000"] if arm else []
        commands = ["set confirm off", "set pagination off", "set width 0", "set backtrace past-main on",
                    f"target remote localhost:{port}", "load"]
        for n, (start, hit, target) in enumerate(cases):
            commands += ["delete", f"set $pc = 0x{entry:x}"] + entry_regs
            commands += [f"break *0x{start:x}"] + ["continue"] * hit + ["delete"]
            commands += [f'printf "<<reach {n}=%u>>\\n", $pc', f"advance {target}"]
            commands += [f"echo <<row {n}>>\\n", 'printf "<<pc=%u>>\\n", $pc', "bt", "echo <<end>>\\n"]
        commands += ["disconnect"]
        out = gdb_batch(gdb, elf, commands, 240, folder).stdout
    finally:
        end_server(server)
    ends = {}
    for n in range(len(cases)):
        said = between(out, f"<<row {n}>>", "<<end>>")
        end = {}
        if m := re.search(rf"<<reach {n}=(\d+)>>", out):
            end["reach"] = int(m.group(1))
        if m := re.search(r"<<pc=(\d+)>>", said):
            end["pc"] = int(m.group(1))
        stack = [(int(level), function, f"{os.path.basename(path)}:{line}" if path else "")
                 for level, function, path, line in BT.findall(said)]
        if stack:
            end["frame"], end["line"], end["stack"] = stack[0][1], stack[0][2], stack
        ends[n] = end
    return ends, out


def kelvo_ends(kelvo, folder, elf, device, cases):
    ends = {}
    with simulator_session(kelvo, folder, elf, device) as (k, _):
        k.call("Debug.Start();")
        k.wait_for_start()
        k.wait_halt()
        k.call('Window.Show("Call Stack");')
        window = None
        for n, (start, hit, target, key_line) in enumerate(cases):
            k.fenced(["Break.ClearAll();", "Debug.SetResetMode(RM_RESET_HALT);", "Debug.Reset();"])
            pc = k.wait_halt()
            k.fenced(f"Break.Set(0x{start:X});")
            try:
                for _ in range(hit):
                    before = halts_logged(k)
                    k.call("Debug.Continue();")
                    pc = wait_new_halt(k, before)
            except TimeoutError:
                k.call("Debug.Halt();")
                pc = k.wait_halt()
            k.fenced("Break.ClearAll();")
            if pc != start:
                ends[n] = {"pc": pc, "frame": "(not reached)", "line": ""}
                continue
            before = halts_logged(k)
            if key_line:  # the source window's cursor on the line, the keys' focus there
                k.fenced([f'Show.Source("{key_line}");', 'Window.Show("Source");'])
                window = window or main_window()
                press(k, window, "ctrl+F10")
            else:
                k.call(f'Debug.RunTo("{target}");')
            try:
                pc = wait_new_halt(k, before)
            except TimeoutError:  # the case's finding: halted to go on with the next
                k.call("Debug.Halt();")
                pc = k.wait_halt()
                ends[n] = {"pc": pc, "frame": "(ran on)", "line": ""}
                continue
            ends[n] = kelvo_end(k, folder, n, pc)
    return ends


def main():
    kelvo, sim, gdb, objdump, folder, elf, device, sim_options, source = sys.argv[1:10]
    header = subprocess.run([objdump, "-f", elf], capture_output=True, text=True).stdout
    entry = int(re.search(r"start address (0x[0-9a-f]+)", header).group(1), 16) & ~1
    arm = "arm" in header
    rows = line_rows(objdump, elf)
    code = instructions(objdump, elf)
    name = os.path.basename(source)
    marks = marks_of(source)
    taken = []
    for case, mark, kind, hit, target_kind, target_mark, by_key in CASES:
        start = start_of(rows, code, name, marks[mark], kind)
        target_row = start_of(rows, code, name, marks[target_mark], "first")
        if start is None or target_row is None:
            print(f"left\t{case}\tno {kind} row of line {marks[mark]}", flush=True)
            continue
        line = f"{name}:{marks[target_mark]}"
        if target_kind == "line":
            taken.append((case, start, hit, line, line, line if by_key else None))
        else:
            taken.append((case, start, hit, f"0x{target_row:X}", f"*0x{target_row:x}", None))
    theirs, out = gdb_ends(sim, gdb, folder, elf, sim_options.split(), arm, entry,
                           [(s, h, g) for _, s, h, _, g, _ in taken])
    ours = kelvo_ends(kelvo, folder, elf, device, [(s, h, t, kl) for _, s, h, t, _, kl in taken])
    for n, (case, start, _, target, _, key_line) in enumerate(taken):
        mine, gdbs = ours.get(n, {}), theirs.get(n, {})
        if gdbs.get("reach") != start:
            print(f"left\t{case}\tgdb did not reach 0x{start:x}", flush=True)
            continue
        same = mine.get("pc") == gdbs.get("pc") and same_frames(mine, gdbs, STARTUP_FILE)
        how = f"{'ctrl+F10 on ' if key_line else 'run to '}{target} from 0x{start:x}"
        print(f"row\t{case}\t{how}\t{shown(mine)}\t{shown(gdbs)}\t{shown_stack(mine, STARTUP_FILE)}\t"
              f"{shown_stack(gdbs, STARTUP_FILE)}\t{'same' if same else 'differs'}", flush=True)
    if not theirs or all("pc" not in theirs[n] for n in theirs):
        print(out[-3000:], flush=True)
    print(f"rows={len(taken)}", flush=True)


if __name__ == "__main__":
    main()
