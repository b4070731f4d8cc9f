#!/usr/bin/env python3
"""Steps that must end in the frame they began in, the real Kelvo through its
automation port (and its keys on the main window) against gdb-multiarch on a
twin target. Run inside xvfb-run:

    frame_steps_client.py [--qemu "<qemu and its board options>"] <kelvo> <kelvo-sim> <gdb> <llvm-dwarfdump>
                          <objdump> <folder> <elf> <device> <sim options> <source>

The places (CASES) are found in the program: its source's lines marked
"// at: <name>" (their first statement row by binutils' decoded line table),
a function's first instruction, the first call instruction in a function. Each
case reaches its place anew: main's round line by a breakpoint, then the place
by a breakpoint there and as many continues as the case's hit says (a recursion
meets the place again in each deeper instance), then takes its action: gdb's
step, next, finish or nexti and Kelvo's Step Into, Step Over, Step Out or the
Disassembly window's Step Over, by the port's command or by its key. Both
then say where they stand: the PC, the stack pointer, frame 0's CFA and the
whole call stack, each frame's function and line (Kelvo's Call Stack window,
gdb's backtrace past main). Prints one "row\\t<case>\\t<Kelvo's>\\t<gdb's>"
line a case and "rows=N".
"""
import csv
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import free_port, gdb_server_link, simulator_session  # noqa: E402
from guide_session_client import main_window, press  # noqa: E402
from run_control_client import (end_server, expansions, gdb_batch, line_rows, returns_of_calls,  # noqa: E402
                                start_server)

MARK = re.compile(r"// at: (.+)$")

# Each program's cases: (place, how many times it is met before the action,
# action). A place is a marked line, "entry <function>" (its first instruction)
# or "call in <function>" (its first call instruction).
CASES = {
    "frame_steps.c": [
        ("fact step", 1, "next"),
        ("fact step", 1, "step"),
        ("fact step", 3, "finish"),
        ("is_odd step", 2, "next"),
        ("is_odd step", 2, "finish"),
        ("is_even step", 2, "next"),
        ("is_even step", 2, "step"),
        ("fib step", 1, "next"),
        ("fib step", 2, "finish"),
        ("entry fib", 1, "next"),
        ("entry fib", 2, "step"),
        ("call in fib", 1, "nexti"),
        ("blocking call", 2, "next"),
        ("send body", 2, "finish"),
        ("send body", 2, "next"),
        # The same by the keys a person presses.
        ("fact step", 1, "next key"),
        ("is_odd step", 2, "finish key"),
        ("fact step", 1, "step key"),
        ("call in fib", 1, "nexti key"),
        ("blocking call", 2, "next key"),
        # A call that leaves by longjmp: the step ends where the jump lands.
        ("jumping call", 1, "next"),
        ("jump body", 1, "finish"),
        ("jumping call", 1, "next key"),
    ],
    "frame_steps_inline.c": [
        ("loop call", 1, "next"),
        ("loop call", 1, "step"),
        ("one-line loop", 1, "next"),
        ("one-line loop", 1, "step"),
        ("after loop", 1, "next"),
        ("mix call", 1, "next"),
        ("mix call", 1, "step"),
        ("mix first", 1, "next"),
        ("mix first", 1, "step"),
        ("mix clamp", 1, "next"),
        ("mix clamp", 1, "step"),
        ("clamp first", 1, "next"),
        ("clamp first", 1, "finish"),
        ("switch", 1, "next"),
        ("switch", 1, "step"),
        ("switch", 1, "finish"),
        ("mix classify", 1, "next"),
        ("spin call", 1, "next"),
        ("spin call", 1, "step"),
        ("spin loop", 1, "next"),
        ("spin loop", 1, "finish"),
        ("classify call", 1, "next"),
        ("classify call", 1, "step"),
        ("one-line loop", 1, "next key"),
        ("loop call", 1, "next key"),
        ("spin loop", 1, "finish key"),
    ],
}

GDB_ACTION = {"step": "step", "next": "next", "finish": "finish", "nexti": "nexti"}
PORT_ACTION = {"step": "Debug.StepInto();", "next": "Debug.StepOver();", "finish": "Debug.StepOut();",
               "nexti": "Debug.StepOver();"}
KEYS = {"step": "F11", "next": "F10", "finish": "shift+F11", "nexti": "F10"}

def marks_of(source):
    marks = {}
    for n, text in enumerate(open(source), 1):
        m = MARK.search(text)
        if m and not text.lstrip().startswith("//"):
            marks[m.group(1).strip()] = n
    return marks


def symbols(objdump, elf):
    """name -> address of the program's functions (the Thumb bit cleared)."""
    out = subprocess.run([objdump, "-t", elf], capture_output=True, text=True).stdout
    found = {}
    for m in re.finditer(r"^([0-9a-f]+) .{6}F \S+\s+[0-9a-f]+ (\S+)$", out, re.M):
        found[m.group(2)] = int(m.group(1), 16) & ~1
    return found


def first_call_in(objdump, elf, function):
    """The address of the first call instruction in the function's disassembly."""
    out = subprocess.run([objdump, "-d", elf], capture_output=True, text=True).stdout
    body = re.search(rf"^[0-9a-f]+ <{re.escape(function)}>:\n(.*?)(?:\n\n|\Z)", out, re.M | re.S)
    for m in re.finditer(r"^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+)", body.group(1) if body else "", re.M):
        if m.group(2) in ("bl", "blx", "jal", "call"):
            return int(m.group(1), 16)
    return None


def place_addresses(objdump, elf, source, cases):
    rows = line_rows(objdump, elf)
    name = os.path.basename(source)
    funcs = symbols(objdump, elf)
    addresses = {}
    for mark, line in marks_of(source).items():
        # clang names the file by a relative path, which objdump cuts at the column's width.
        hits = [a for a, f, n in rows if os.path.basename(f) == name and n == line]
        if hits:
            addresses[mark] = hits[0]
    for place, _, _ in cases:
        if place.startswith("entry "):
            addresses[place] = funcs.get(place[6:])
        elif place.startswith("call in "):
            addresses[place] = first_call_in(objdump, elf, place[8:])
    return addresses


# gdb's frames as the client compares them: each frame's function, "file:line"
# and CFA ("info frame"'s "frame at"), the innermost first. A frame whose PC is 0
# (a task entered with no return address) is one gdb shows and Kelvo's Call
# Stack ends before: left out.
GDB_FRAMES = r"""
import os, re
def frame_steps_frames():
    f, level = gdb.newest_frame(), 0
    while f is not None and not (level > 0 and f.pc() == 0):
        sal = f.find_sal()
        place = f"{os.path.basename(sal.symtab.filename)}:{sal.line}" if sal.symtab else ":"
        info = gdb.execute(f"info frame level {level}", to_string=True)
        cfa = re.search(r"frame at (0x[0-9a-f]+)", info)
        print(f"<<frame {f.name() or '??'} {place} cfa={int(cfa.group(1), 16) if cfa else 0:#x}>>")
        f, level = f.older(), level + 1
"""


def gdb_rows(sim, gdb, folder, elf, sim_options, arm, addresses, qemu, cases):
    port = free_port()
    server = start_server(sim, sim_options, qemu, elf, port, folder)
    script = os.path.join(folder, "frame_steps_frames.py")
    with open(script, "w") as f:
        f.write(GDB_FRAMES)
    try:
        commands = ["set confirm off", "set pagination off", "set width 0", "set backtrace past-main on",
                    f"source {script}", f"target remote localhost:{port}"]
        commands += [] if qemu else ["load"]
        if arm:
            commands += ["set $sp = *(unsigned int *)0", "set $xpsr = 0x01000000"]
        for n, (place, hits, action) in enumerate(cases):
            commands += ["delete", f"break *0x{addresses['round']:x}", "continue", "delete",
                         f"break *0x{addresses[place]:x}"] + ["continue"] * hits + ["delete"]
            commands += [GDB_ACTION[action.removesuffix(" key")]]
            commands += [f"echo <<row {n}>>\\n", 'printf "<<pc=%u sp=%u>>\\n", $pc, $sp', "python frame_steps_frames()",
                         "echo <<end>>\\n"]
        commands += ["disconnect"]
        out = gdb_batch(gdb, elf, commands, 600, folder).stdout
    finally:
        end_server(server)
    ends = {}
    for n in range(len(cases)):
        at = out.find(f"<<row {n}>>")
        if at < 0:
            continue
        text = out[at:out.find("<<end>>", at)]
        m = re.search(r"<<pc=(\d+) sp=(\d+)>>", text)
        frames = re.findall(r"<<frame (.+?)>>", text)
        ends[n] = {"pc": int(m.group(1)), "sp": int(m.group(2)), "frames": frames} if m else {}
    return ends, out


def kelvo_frames(k, folder, n):
    """The Call Stack window's frames as gdb_rows gives gdb's: "function
    file:line cfa=0x..." (its Stack Frame column: size @ CFA); an inline
    expansion's frame (its return address "<inline>") takes the CFA of the
    frame holding it, as gdb's do. An expansion's frame ends in " inline"."""
    path = os.path.join(folder, f"callstack-{n}.csv")
    k.call('Window.Show("Call Stack");')
    k.call("Window.WaitForUpdateComplete(5000);")
    k.call(f'Window.Export("Call Stack", "{path}");')
    rows = [r for r in (list(csv.reader(open(path, newline="")))[1:] if os.path.exists(path) else [])
            if len(r) >= 6 and not r[1].startswith("Top of stack")]
    frames = []
    for n, row in enumerate(rows):
        holder = next((r for r in rows[n:] if not r[5].startswith("<inline>")), row)
        cfa = re.search(r"@\s*(0x[0-9A-Fa-f]+)", holder[2])
        inline = " inline" if row[5].startswith("<inline>") else ""
        frames.append(f"{row[1].strip()} {os.path.basename(row[3].strip())} "
                      f"cfa={int(cfa.group(1), 16) if cfa else 0:#x}{inline}")
    return frames


def kelvo_rows(kelvo, folder, elf, device, addresses, qemu, cases):
    ends = {}
    port = None
    server = None
    if qemu:
        port = free_port()
        server = start_server(None, None, qemu, elf, port, folder)
    try:
        with simulator_session(kelvo, folder, elf, device, link=gdb_server_link(port) if qemu else None) as (k, _):
            kelvo_session_rows(k, folder, addresses, bool(qemu), ends, cases)
    finally:
        if server:
            end_server(server)
    return ends


def continue_to(k, address, pc, rounds_at):
    """Continues until the target halts at the address (a breakpoint there), a
    round of main later when it stands there already."""
    before = k.read(f"Target.ReadU32(0x{rounds_at:X});") if pc == address else None
    while True:
        k.call("Debug.Continue();")
        pc = k.wait_halt()
        if pc == address and (before is None or k.read(f"Target.ReadU32(0x{rounds_at:X});") != before):
            return pc


def kelvo_session_rows(k, folder, addresses, on_gdbstub, ends, cases):
    if on_gdbstub:
        k.call("Debug.SetConnectMode(CM_ATTACH_HALT);")
    k.call("Debug.Start();")
    k.wait_for_start()
    pc = k.wait_halt()
    k.fenced(['Window.Show("Call Stack");', 'Window.Show("Source");'])
    rounds_at = k.call('Elf.GetExprValue("&rounds");')
    window = None
    for n, (place, hits, action) in enumerate(cases):
        k.fenced(["Break.ClearAll();", f"Break.Set(0x{addresses['round']:X});"])
        pc = continue_to(k, addresses["round"], pc, rounds_at)
        k.fenced(["Break.ClearAll();", f"Break.Set(0x{addresses[place]:X});"])
        for _ in range(hits):
            k.call("Debug.Continue();")
            pc = k.wait_halt()
        k.fenced("Break.ClearAll();")
        if pc != addresses[place]:
            ends[n] = {"pc": pc, "sp": 0, "frames": ["(place not reached)"]}
            continue
        base = action.removesuffix(" key")
        # The instruction step over is the Disassembly window's: it takes the
        # step once the window is the code window in use.
        code_window = "Disassembly" if base == "nexti" else "Source"
        k.fenced(f'Window.Show("{code_window}");')
        if action.endswith(" key"):
            window = window or main_window()
            press(k, window, KEYS[base])
        else:
            k.call(PORT_ACTION[base])
        try:
            pc = k.wait_halt(timeout=60)
        except TimeoutError:
            k.call("Debug.Halt();")
            pc = k.wait_halt()
            ends[n] = {"pc": pc, "sp": 0, "frames": ["(ran on)"]}
            continue
        sp = k.call('Target.GetReg("SP");')
        ends[n] = {"pc": pc, "sp": sp, "frames": kelvo_frames(k, folder, n)}
        if code_window != "Source":
            k.fenced('Window.Show("Source");')


def own_frames(frames):
    """The frames of the program's own code: those outside main (the start-up
    code's, its entry without a function's symbol) are not this test's."""
    return frames[:next((n + 1 for n, f in enumerate(frames) if f.split(" ")[0] == "main"), len(frames))]


def shown(end, drop=0):
    """The end as compared: PC, stack pointer, frame 0's CFA and each frame's
    function and line; `drop` innermost frames left out."""
    if not end:
        return "none"
    own = own_frames(end["frames"][drop:])
    frames = [re.sub(r" cfa=\S+( inline)?$", "", f) for f in own]
    cfa = re.search(r"cfa=(\S+?)( inline)?$", end["frames"][drop]) if len(end["frames"]) > drop else None
    return f"pc=0x{end['pc']:x} sp=0x{end['sp']:x} cfa={cfa.group(1) if cfa else '?'} | " + " < ".join(frames)


def expansions_shown(end):
    """How many inline expansions' frames Kelvo's call stack begins with."""
    frames = (end or {}).get("frames", [])
    return next((n for n, f in enumerate(frames) if not f.endswith(" inline")), len(frames))


def followed_no_longjmp(mine, gdbs, landings, returns):
    """gdb follows a longjmp only where its architecture reads the jmp_buf
    (ARM under QEMU's target description; not RISC-V, nor ARM under
    kelvo-sim's): elsewhere its next and finish end where the call's return
    address is met again, on the line after the setjmp's. Kelvo ends where the
    jump lands, as gdb does where it follows it: at setjmp's return, in the
    frame gdb ends in."""
    if not mine or not gdbs or mine["sp"] != gdbs["sp"] or mine["pc"] not in landings or gdbs["pc"] not in returns:
        return False
    names = [own_frames([f.split(" ")[0] for f in e["frames"]]) for e in (mine, gdbs)]
    return names[0] == names[1]


def left_at_next_range(mine, gdbs, inlined):
    """gdb's finish out of an expansion whose code lies in several ranges ends
    at the start of a later range of it, where gdb hides its frame as at its
    first instruction; Kelvo's has left the expansion in the same frame (the
    same functions, stack pointer and CFA)."""
    if not mine or not gdbs or mine["sp"] != gdbs["sp"] or any(f.endswith(" inline") for f in mine["frames"][:1]):
        return False
    names = [own_frames([f.split(" ")[0] for f in e["frames"]]) for e in (mine, gdbs)]
    cfas = [re.search(r"cfa=(\S+)", e["frames"][0]).group(1) if e["frames"] else "" for e in (mine, gdbs)]
    return names[0] == names[1] and cfas[0] == cfas[1] and any(
        gdbs["pc"] in [a for a, _ in e.ranges[1:]] and not inside_expansion(e, mine["pc"]) for e in inlined)


def inside_expansion(expansion, address):
    return any(a <= address < b for a, b in expansion.ranges)


def main():
    args = sys.argv[1:]
    qemu = None
    if args[0] == "--qemu":
        qemu, args = args[1].split(), args[2:]
    kelvo, sim, gdb, dwarfdump, objdump, folder, elf, device, sim_options, source = args[:10]
    header = subprocess.run([objdump, "-f", elf], capture_output=True, text=True).stdout
    arm = "arm" in header
    cases = CASES[os.path.basename(source)]
    addresses = place_addresses(objdump, elf, source, cases)
    if addresses.get("round") is None:
        print("places not found: round", flush=True)
        return 1
    # A build may leave a line without a statement row of its own (clang
    # folds some lines into their neighbours'): its cases are left out.
    missing = sorted({p for p, _, _ in cases if addresses.get(p) is None})
    if missing:
        print(f"places without a statement row here: {', '.join(missing)}", flush=True)
    cases = [c for c in cases if addresses.get(c[0]) is not None]
    inlined = expansions(dwarfdump, elf)
    landings, jumps = returns_of_calls(objdump, elf, "setjmp"), returns_of_calls(objdump, elf, "leave_by_jump")
    theirs, out = gdb_rows(sim, gdb, folder, elf, sim_options.split(), arm, addresses, qemu, cases)
    ours = kelvo_rows(kelvo, folder, elf, device, addresses, qemu, cases)
    for n, (place, hits, action) in enumerate(cases):
        mine, gdbs = ours.get(n), theirs.get(n)
        # At the start of an expansion's code (its first instruction, or the
        # first of another of its ranges) gdb hides the expansion's frame and
        # shows its caller at the call's line; Kelvo shows the expansion.
        hidden = next((d for d in range(1, expansions_shown(mine) + 1) if shown(mine, d) == shown(gdbs)), 0)
        note = "Kelvo shows the expansion" if hidden and shown(mine) != shown(gdbs) else ""
        if not note and action.startswith("finish") and left_at_next_range(mine, gdbs, inlined):
            note = "gdb's finish ends at the start of the expansion's next range"
        if not note and place in ("jumping call", "jump body") and followed_no_longjmp(mine, gdbs, landings, jumps):
            note = "gdb follows no longjmp here: it ends where the call's return is met again"
        print(f"row\t{place} #{hits} / {action}\t{shown(mine)}\t{shown(gdbs)}\t{note}", flush=True)
    print(f"rows={len(cases)}", flush=True)
    if not theirs:
        print(out[-3000:], flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
