#!/usr/bin/env python3
"""A write data breakpoint's halt on QEMU's gdbstub as gdb-multiarch's `watch`
reports it: a program on a QEMU board, Kelvo attached through its GDB-server host
interface (command line, offscreen, unattended), run to a breakpoint where gdb's
`break` puts it, the data breakpoint set on a global (its size) and the program
continued until the value changes (gdb's watch reports changes only); then
Kelvo's PC, the source line of frame 0 in the Call Stack window and the value
before and after, against gdb on a twin QEMU ("Old value", "New value", the
frame's line, $pc). A variable gdb sees no change of within its time is left
out. Prints "ok <case>" or "FAIL <case>: <why>", "data-breakpoints=N" and
"N passed, N failed".

    data_breakpoint_halt_client.py <kelvo> <gdb> <qemu-system-arm> <folder>
                                   (<board> <device> <elf> <variable> <break at>)...
"""
import csv
import os
import re
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import Port, start_empty, start_qemu_gdbstub  # noqa: E402
from session_setup_client import RESULTS, free_port, report  # noqa: E402


def qemu(qemu_path, board, elf, port, folder):
    return start_qemu_gdbstub([qemu_path, "-M", board], elf, port, folder)


def gdb_watch(gdb, qemu_path, board, elf, folder, variable, where):
    """gdb's report of the first change of `variable` after a breakpoint at `where`."""
    port = free_port()
    q = qemu(qemu_path, board, elf, port, folder)
    try:
        out = subprocess.run(["timeout", "-k", "5", "30", gdb, "-batch", "-nx", "-ex", f"file {elf}",
                              "-ex", f"target remote 127.0.0.1:{port}", "-ex", f"break {where}",
                              "-ex", "continue", "-ex", f'printf "<<size=%u>>\\n", sizeof({variable})', "-ex", "delete",
                              "-ex", f"watch {variable}", "-ex", "continue", "-ex", 'printf "<<pc=%u>>\\n", $pc'],
                             capture_output=True, text=True).stdout
    finally:
        q.kill()
        q.wait()
    old = re.search(r"^Old value = (\S+)", out, re.M)
    new = re.search(r"^New value = (\S+)", out, re.M)
    at = re.search(r"^(?:0x[0-9a-f]+ in )?\S+ \(.*\) at (\S+):(\d+)$", out[new.end():] if new else "", re.M)
    pc = re.search(r"<<pc=(\d+)>>", out)
    size = re.search(r"<<size=(\d+)>>", out)
    brk = re.search(r"^Breakpoint 1 at (0x[0-9a-f]+)", out, re.M)
    if not (old and new and at and pc and size and brk):
        return None, out
    return {"old": number(old.group(1)), "new": number(new.group(1)), "source": os.path.basename(at.group(1)),
            "line": int(at.group(2)), "pc": int(pc.group(1)), "size": int(size.group(1)),
            "break": int(brk.group(1), 16)}, out


def number(text):
    """gdb's value as Kelvo's expression value gives it: integers as such, a float by its bits."""
    try:
        return int(text, 0)
    except ValueError:
        return struct.unpack("<I", struct.pack("<f", float(text)))[0]


def call_stack_line(k, folder, source):
    """The line of frame 0 in the Call Stack window's export (its source column "file:line")."""
    path = os.path.join(folder, "callstack.csv")
    if os.path.exists(path):
        os.remove(path)
    k.call('Window.Show("Call Stack");')
    k.call("Window.WaitForUpdateComplete(5000);")
    k.call(f'Window.Export("Call Stack", "{path}");')
    if not os.path.exists(path):
        return None
    for row in csv.reader(open(path)):
        for cell in row:
            m = re.search(re.escape(source) + r":(\d+)", cell)
            if m:
                return int(m.group(1))
    return None


ACCESS_SIZES = {1: "AW_BYTE", 2: "AW_HALF_WORD", 4: "AW_WORD"}


def halts_logged(log):
    with open(log, errors="replace") as f:
        return f.read().count("Target has halted at")


def kelvo_watch(kelvo, qemu_path, board, device, elf, folder, name, variable, reference):
    port = free_port()
    q = qemu(qemu_path, board, elf, port, folder)
    log = os.path.join(folder, f"{name}.log")
    start_empty(log)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(folder, "config"))
    automation = free_port()
    proc = subprocess.Popen([kelvo, "-device", device, "-if", "SWD", "-gdb_server", f"127.0.0.1:{port}",
                             "-programfile", elf, "-unattended", "-port", str(automation), "-logfile", log,
                             "-loginterval", "0"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    k = None
    try:
        k = Port(automation, log)
        k.wait_for_startup(b"File.Open: completed in", log)
        # QEMU's gdbstub cannot reset: the session attaches to the halted target.
        k.call("Debug.SetConnectMode(CM_ATTACH_HALT);")
        k.call("Debug.Start();")
        k.wait_for_start()
        at = reference["break"]
        k.call(f"Break.Set(0x{at:X});")
        # The start halts at the attach; on to the breakpoint, where gdb's is.
        pc = k.wait_halt()
        for _ in range(5):
            if pc == at:
                break
            k.call("Debug.Continue();")
            pc = k.wait_halt(differs_from=pc)
        if pc != at:
            return {"old": None, "new": None, "pc": pc, "line": None}
        k.call("Break.ClearAll();")
        before = k.call(f'Elf.GetExprValue("{variable}");')
        k.call(f'Break.SetOnSymbol("{variable}", AT_WRITE_ONLY, {ACCESS_SIZES[reference["size"]]}, 0, 0xFFFFFFFF);')
        # A data breakpoint halts at every write; gdb's watch reports a change.
        after = before
        for _ in range(50):
            halts = halts_logged(log)
            k.call("Debug.Continue();")
            # The same store may halt again at the same PC: the log's next halt line tells.
            end = time.monotonic() + 40
            while halts_logged(log) == halts and time.monotonic() < end:
                k.call("Debug.IsHalted();")  # each look at the log follows an answer of Kelvo's
            pc = k.wait_halt()
            after = k.call(f'Elf.GetExprValue("{variable}");')
            if after != before:
                break
        return {"old": before, "new": after, "pc": k.call('Target.GetReg("PC");'),
                "line": call_stack_line(k, folder, reference["source"])}
    finally:
        end_session(k, proc, q)


def end_session(k, proc, server):
    """Asks Kelvo (its Port, when it answered) to exit, ends it if it does not, and
    ends the GDB server (when one was started)."""
    try:
        if k:
            k.call("File.Exit();")
    except RuntimeError:  # the session may be gone already
        pass
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, 9)
        proc.wait()
    if server:
        server.kill()
        server.wait()


def main(argv):
    kelvo, gdb, qemu_path, folder = argv[1:5]
    cases = argv[5:]
    compared = 0
    for i in range(0, len(cases), 5):
        board, device, elf, variable, where = cases[i:i + 5]
        name = f"{os.path.basename(elf)}:{variable}@{where}"
        reference, out = gdb_watch(gdb, qemu_path, board, elf, folder, variable, where)
        if reference is None:
            print(f"skip {name}: gdb's watch reports no change", flush=True)
            continue
        if reference["size"] not in ACCESS_SIZES:
            print(f"skip {name}: {reference['size']} bytes", flush=True)
            continue
        got = kelvo_watch(kelvo, qemu_path, board, device, elf, folder, f"kelvo{i // 5}", variable, reference)
        compared += 1
        for key in ("pc", "line", "old", "new"):
            report(f"{name}: {key} as gdb's watch", got[key] == reference[key],
                   f"Kelvo {got[key]!r}, gdb {reference[key]!r}")
    print(f"data-breakpoints={compared}", flush=True)
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 1 if RESULTS["failed"] or not compared else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
