#!/usr/bin/env python3
"""Steps and the Call Stack through interrupts, exceptions and C++ throws: the real
Kelvo through its automation port (and its keys on the main window) against
gdb-multiarch (`set backtrace past-main on`) on a twin target. Run inside xvfb-run:

    interrupt_steps_client.py [--qemu "<qemu and its board options>"] <kelvo> <kelvo-sim> <gdb> <objdump>
                              <folder> <program kind> <elf> <source folder>

The program kinds are those of tests/fixtures/interrupts: systick, two_tasks,
throw_catch (CASES). Each case goes to a line of the program's source marked
"// line: <name>" (binutils' decoded line table gives its address) by a breakpoint
there, taken the case's number of times, then acts: Step Out, Step Over or
Continue (by the port, or by its key on the main window: Shift+F11, F10), or
reads the Call Stack. gdb reaches the same place the same way, and gives what the
action must end at: the interrupted frame (`frame 2`, behind the handler's
"<signal handler called>"), its next, finish and continue, or its backtrace.
The constructor case sets its breakpoints before the session starts (gdb: before
its first continue). With --qemu, Kelvo attaches to one QEMU and gdb to a twin
(both count instructions for time, so interrupts come at the same places).

Prints "row\t<case>\t<Kelvo's end>\t<gdb's end>" a case, then "rows=N".
"""
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import (free_port, gdb_batch, gdb_server_link, simulator_session,  # noqa: E402
                                    start_qemu_gdbstub)
from guide_session_client import main_window, press  # noqa: E402
from run_control_client import kelvo_export  # noqa: E402

MARK = re.compile(r"// line: (.+)$")
ROW = re.compile(r"^(\S+)\s+(\d+)\s+(0x[0-9a-f]+)\s*(\d*)\s*(x?)\s*$")
FRAME = re.compile(r"^#(\d+)\s+(?:0x[0-9a-f]+ in )?(<signal handler called>|\S+)(?: \(.*?\))?(?: at (\S+):(\d+))?")
KEYS = {"step out": "shift+F11", "step over": "F10"}
# Cases that need the server to show the process stack pointer (kelvo-sim does,
# QEMU's gdbstub does not). The tick interrupts a task on its process stack
# (EXC_RETURN 0xFFFFFFED; gdb's finish lands in yield called by the task's
# queue_send, on the task's stack): gdb without that register reads the frame
# at SP, a stale one main left on the main stack, so its backtrace there is no
# reference. Nor is its finish: QEMU's SysTick follows the host's clock between
# instructions, so where the tick interrupts the task (even in which function)
# differs between Kelvo's QEMU and gdb's twin, and the ends of a step out of the
# handler are no pair (on kelvo-sim, which counts instructions, they are: there
# the step out's end is the interrupted frame).
NEEDS_PSP = {"tick call stack", "tick step out", "tick step out key"}
PORT = {"step out": "Debug.StepOut();", "step over": "Debug.StepOver();", "continue": "Debug.Continue();"}
# What gdb's action is for each of Kelvo's: where it ends.
GDB = {"step out": ["finish"], "step over": ["next"], "continue": ["continue"]}

# (case, mark, hits, action, what gdb gives for it, by key, further breakpoint marks)
# "frame 2": the interrupted frame behind the handler's exception frame is where a
# step out of (or over the end of) the handler ends; "gdb": gdb's own action.
CASES = {
    "systick": [
        ("handler step out", "handler first", 2, "step out", "frame 2", False),
        ("handler step out key", "handler first", 2, "step out", "frame 2", True),
        ("handler entry step out", "fn:SysTick_Handler", 2, "step out", "frame 2", False),
        ("handler end step over", "handler end", 2, "step over", "frame 2", False),
        ("handler end step over key", "handler end", 2, "step over", "frame 2", True),
        ("call in handler step out", "record body", 2, "step out", "gdb", False),
        ("handler call stack", "fn:SysTick_Handler", 3, "call stack", "bt", False),
    ],
    "two_tasks": [
        # SysTick interrupts a task on its process stack: the Call Stack goes on
        # through the exception frame into the task (the server shows psp), and
        # Step Out of the handler ends in the task.
        ("tick call stack", "tick", 2, "call stack", "bt", False),
        ("tick step out", "tick", 2, "step out", "frame 2", False),
        ("tick step out key", "tick", 2, "step out", "frame 2", True),
        ("switch call stack", "switch count", 3, "call stack", "bt", False),
        ("switch entry call stack", "fn:switch_context", 3, "call stack", "bt", False),
        ("task call stack", "producer after send", 2, "call stack", "bt", False),
        # The third send finds the queue full (on kelvo-sim, whose SysTick
        # counts cycles; on QEMU, whose SysTick follows the host's clock, it
        # may not): F10 over the call that blocks and hands the processor to
        # the other task, which runs the same line, ends in the task it began in
        # ("gdb sp": gdb's end and the stack pointer's change, nought on the
        # task's own stack, a stack's length to the other's).
        ("blocking call step over", "producer send", 3, "step over", "gdb sp", False),
        ("blocking call step over key", "producer send", 3, "step over", "gdb sp", True),
        # The fourth is task B's first send, which finds the queue full too: F10
        # over it ends on the next line in task B, after task A has run meanwhile.
        ("blocking call in task B step over", "producer send", 4, "step over", "gdb sp", False),
        ("blocking call in task B step over key", "producer send", 4, "step over", "gdb sp", True),
    ],
    "throw_catch": [
        ("throw step over", "throw", 3, "step over", "gdb", False),
        ("throw step over key", "throw", 3, "step over", "gdb", True),
        ("throw step out", "throw", 3, "step out", "gdb", False),
        ("throw step out key", "throw", 3, "step out", "gdb", True),
        ("call through a throw step over", "middle call", 3, "step over", "gdb", False),
        ("call into a throw step over", "guarded call", 3, "step over", "gdb", False),
        ("no throw step over", "throw", 2, "step over", "gdb", False),
        ("constructor breakpoint then continue", "ctor body", 1, "continue", "gdb", False, ["guarded call"]),
    ],
}


def marks(source):
    found = {}
    for n, text in enumerate(open(source), 1):
        m = MARK.search(text)
        if m:
            found[m.group(1).strip()] = n
    return found


def line_address(objdump, elf, base, line):
    """The first statement row of the source line (binutils' decoded line table)."""
    out = subprocess.run([objdump, "--dwarf=decodedline", elf], capture_output=True, text=True).stdout
    hits = [int(m.group(3), 16) for m in map(ROW.match, out.splitlines())
            if m and m.group(1) == base and int(m.group(2)) == line and m.group(5) == "x"]
    return min(hits) if hits else None


def frames(text):
    """[(function, "file:line")] of gdb's frame lines, the handler's signal frame
    named as Kelvo names an exception frame."""
    out = []
    for line in text.splitlines():
        m = FRAME.match(line)
        if m:
            name = "<exception frame>" if m.group(2) == "<signal handler called>" else m.group(2)
            out.append((name, f"{os.path.basename(m.group(3))}:{m.group(4)}" if m.group(3) else ""))
    return out


def between(text, first, last):
    at = text.find(first)
    return text[at + len(first):text.find(last, at)] if at >= 0 else ""


def start_server(sim, qemu, elf, port, folder):
    if qemu:
        return start_qemu_gdbstub(qemu, elf, port, folder)
    return subprocess.Popen([sim, "+arm-cortex-m4", "--mem", "RWX,0,400000", "--mem", "RWX,20000000,400000",
                             "--port", str(port), "--TelnetPort", str(free_port())],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True)


def end_server(server):
    os.killpg(server.pid, signal.SIGKILL)
    server.wait()


def gdb_ends(sim, gdb, folder, elf, cases, qemu):
    """Case name -> gdb's end: "0x<pc> <file:line> <function>", or the backtrace."""
    ends = {}
    for name, at, hits, action, expect, _key, *more in cases:
        port = free_port()
        server = start_server(sim, qemu, elf, port, folder)
        try:
            commands = ["set confirm off", "set pagination off", "set width 0", "set backtrace past-main on",
                        f"target remote 127.0.0.1:{port}"]
            if not qemu:  # gdb's load leaves the reset's stack pointer and state to it
                commands += ["load", "set $sp = *(unsigned int *)0", "set $xpsr = 0x01000000"]
            commands += [f"break *0x{at:x}"] + [f"break *0x{a:x}" for a in (more[0] if more else [])]
            commands += ["continue"] * hits
            if expect == "bt":
                commands += ["echo <<bt>>\\n", "bt", "echo <<end>>\\n"]
            elif expect == "frame 2":
                commands += ["echo <<end>>\\n", "frame 2", 'printf "<<pc=%u>>\\n", $pc']
            else:
                commands += ["delete"] if not more else []
                commands += ['printf "<<start sp=%u>>\\n", $sp'] if expect == "gdb sp" else []
                commands += GDB[action] + ["echo <<end>>\\n", "frame", 'printf "<<pc=%u>>\\n", $pc',
                                           'printf "<<sp=%u>>\\n", $sp']
            out = gdb_batch(gdb, elf, commands, 60, folder).stdout
        finally:
            end_server(server)
        if expect == "bt":
            ends[name] = " < ".join(f"{f} {line}".strip() for f, line in frames(between(out, "<<bt>>", "<<end>>")))
            continue
        tail = out[out.find("<<end>>"):] if "<<end>>" in out else ""
        pc = re.search(r"<<pc=(\d+)>>", tail)
        frame = frames(tail)
        sp, start = re.search(r"<<sp=(\d+)>>", tail), re.search(r"<<start sp=(\d+)>>", out)
        ends[name] = (f"0x{int(pc.group(1)):x} {frame[0][1]} {frame[0][0]}" if pc and frame
                      else "none: " + out[-1500:].replace("\n", " | "))
        if expect == "gdb sp" and sp and start:
            ends[name] += f" sp change {int(sp.group(1)) - int(start.group(1))}"
    return ends


def kelvo_frame0(k, folder, n):
    for row in kelvo_export(k, "Call Stack", os.path.join(folder, f"callstack-{n}.csv")):
        if len(row) >= 4 and not row[1].startswith("Top of stack"):
            return row[1].split(" (")[0].strip(), os.path.basename(row[3].strip())
    return "", ""


def kelvo_stack(k, folder, n):
    rows = kelvo_export(k, "Call Stack", os.path.join(folder, f"stack-{n}.csv"))
    return " < ".join(f"{r[1].split(' (')[0].strip()} {os.path.basename(r[3].strip())}".strip()
                      for r in rows if len(r) >= 4 and not r[1].startswith("Top of stack"))


def kelvo_ends(kelvo, folder, elf, cases, qemu):
    ends = {}
    window = None
    for n, (name, at, hits, action, expect, key, *more) in enumerate(cases):
        port = free_port()
        server = start_server(None, qemu, elf, port, folder) if qemu else None
        link = gdb_server_link(port) if qemu else None
        try:
            with simulator_session(kelvo, folder, elf, "Cortex-M4", name=f"kelvo-{n}", link=link) as (k, _):
                window = None
                if qemu:  # QEMU's gdbstub cannot reset: the session attaches to the halted target
                    k.call("Debug.SetConnectMode(CM_ATTACH_HALT);")
                before = ["Break.ClearAll();", f"Break.Set(0x{at:X});"] + [f"Break.Set(0x{a:X});" for a in
                                                                           (more[0] if more else [])]
                if more:  # a breakpoint before main: set before the session starts
                    k.fenced(before)
                k.call("Debug.Start();")
                try:
                    k.wait_for_start(timeout=30 if more else 60)
                except TimeoutError:  # the case's finding: the session stays halted where it is
                    ends[name] = "start-up not complete at the breakpoint"
                    continue
                pc = k.wait_halt()
                k.fenced('Window.Show("Call Stack");')
                if not more:
                    k.fenced(before)
                for i in range(hits - (1 if more else 0)):
                    k.call("Debug.Continue();")
                    pc = k.wait_halt(differs_from=pc if pc != at else None)
                    while k.call("Debug.IsHalted();") != 1:
                        pass
                if pc != at:
                    ends[name] = f"0x{pc:x} (the place was not reached)"
                    continue
                if expect == "bt":
                    ends[name] = kelvo_stack(k, folder, n)
                    continue
                if not more:
                    k.fenced("Break.ClearAll();")
                start_sp = k.call('Target.GetReg("SP");') if expect == "gdb sp" else None
                if key:
                    k.fenced('Window.Show("Source");')
                    window = window or main_window()
                    press(k, window, KEYS[action])
                else:
                    k.call(PORT[action])
                try:
                    pc = k.wait_halt(differs_from=at, timeout=20)
                except TimeoutError:
                    k.call("Debug.Halt();")
                    ends[name] = f"0x{k.wait_halt():x} (ran on)"
                    continue
                function, line = kelvo_frame0(k, folder, n)
                ends[name] = f"0x{pc:x} {line} {function}"
                if expect == "gdb sp":
                    end_sp = k.call('Target.GetReg("SP");')
                    ends[name] += f" sp change {end_sp - start_sp}"
        finally:
            if server:
                end_server(server)
    return ends


def main():
    args = sys.argv[1:]
    qemu = None
    if args[0] == "--qemu":
        qemu, args = args[1].split(), args[2:]
    kelvo, sim, gdb, objdump, folder, kind, elf, sources = args[:8]
    source = os.path.join(sources, {"throw_catch": "throw_catch.cpp"}.get(kind, f"{kind}.c"))
    lines = marks(source)
    base = os.path.basename(source)

    symbols = subprocess.run([objdump, "-t", elf], capture_output=True, text=True).stdout

    def where(mark):
        """The address of a marked line's first statement row, or of a function
        ("fn:<name>"); None where the build left the line no code."""
        if mark.startswith("fn:"):
            m = re.search(rf"^([0-9a-f]+) .*\s{re.escape(mark[3:])}$", symbols, re.M)
            return int(m.group(1), 16) & ~1 if m else None
        return line_address(objdump, elf, base, lines[mark])

    cases = []
    for name, mark, hits, action, expect, key, *more in CASES[kind]:
        places = [where(mark)] + [where(m) for m in (more[0] if more else [])]
        if (key or name in NEEDS_PSP) and qemu:
            continue
        if None in places:  # the build left the line no code of its own
            print(f"skip\t{name}\t{mark}: no code", flush=True)
            continue
        cases.append((name, places[0], hits, action, expect, key, *([places[1:]] if more else [])))
    theirs = gdb_ends(sim, gdb, folder, elf, cases, qemu)
    ours = kelvo_ends(kelvo, folder, elf, cases, qemu)
    for name, *_ in cases:
        print(f"row\t{name}\t{ours.get(name, 'none')}\t{theirs.get(name, 'none')}", flush=True)
    print(f"rows={len(cases)}", flush=True)


if __name__ == "__main__":
    main()
