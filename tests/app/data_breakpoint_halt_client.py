#!/usr/bin/env python3
"""A write data breakpoint's halt on QEMU's gdbstub as gdb-multiarch's `watch`
reports it: demofirm on netduinoplus2, Kelvo attached through its GDB-server
host interface (command line, offscreen, unattended), run to a line that writes
the variable, the data breakpoint set on it and the program continued; then
Kelvo's PC, the source line of frame 0 in the Call Stack window and the
variable's value before and after, against gdb on a twin QEMU halted at the same
line with `watch` on the variable ("Old value", "New value", the frame's line,
$pc). Prints "ok <case>" or "FAIL <case>: <why>" and "N passed, N failed".

    data_breakpoint_halt_client.py <kelvo> <gdb> <qemu-system-arm> <folder> <elf> (<variable> <line>)...
"""
import csv
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import Port, start_empty  # noqa: E402
from session_setup_client import RESULTS, free_port, report  # noqa: E402


def qemu(qemu_path, elf, port, folder):
    return subprocess.Popen([qemu_path, "-M", "netduinoplus2", "-S", "-gdb", f"tcp:127.0.0.1:{port}", "-kernel", elf,
                             "-nographic", "-monitor", "none", "-serial", "none"],
                            cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def gdb_watch(gdb, qemu_path, elf, folder, variable, source, line):
    """gdb's report of the first change of `variable` after a breakpoint on the line."""
    port = free_port()
    q = qemu(qemu_path, elf, port, folder)
    try:
        out = subprocess.run(["timeout", "-k", "5", "60", gdb, "-batch", "-nx", "-ex", f"file {elf}",
                              "-ex", f"target remote 127.0.0.1:{port}", "-ex", f"break {source}:{line}",
                              "-ex", "continue", "-ex", "delete", "-ex", f"watch {variable}", "-ex", "continue",
                              "-ex", 'printf "<<pc=%u>>\\n", $pc'],
                             capture_output=True, text=True).stdout
    finally:
        q.kill()
        q.wait()
    old = re.search(r"^Old value = (\S+)", out, re.M)
    new = re.search(r"^New value = (\S+)", out, re.M)
    at = re.search(r"^(?:0x[0-9a-f]+ in )?\S+ \(.*\) at \S+:(\d+)$", out[new.end():] if new else "", re.M)
    pc = re.search(r"<<pc=(\d+)>>", out)
    where = re.search(r"^Breakpoint 1 at (0x[0-9a-f]+)", out, re.M)
    if not (old and new and at and pc and where):
        return None, out
    return {"old": int(old.group(1), 0), "new": int(new.group(1), 0), "line": int(at.group(1)),
            "pc": int(pc.group(1)), "break": int(where.group(1), 16)}, out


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


def kelvo_watch(kelvo, qemu_path, elf, folder, name, variable, source, line, at):
    port = free_port()
    q = qemu(qemu_path, elf, port, folder)
    log = os.path.join(folder, f"{name}.log")
    start_empty(log)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"))
    automation = free_port()
    proc = subprocess.Popen([kelvo, "-device", "STM32F401CB", "-if", "SWD", "-gdb_server", f"127.0.0.1:{port}",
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
        k.wait_for(b"Startup complete")
        k.call(f'Break.SetOnSrc("{source}:{line}");')
        # The start halts on its way (the attach, main); on to the line's breakpoint, where gdb's is.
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
        k.call(f'Break.SetOnSymbol("{variable}", AT_WRITE_ONLY, AW_WORD, 0, 0xFFFFFFFF);')
        k.call("Debug.Continue();")
        pc = k.wait_halt(differs_from=pc)
        after = k.call(f'Elf.GetExprValue("{variable}");')
        return {"old": before, "new": after, "pc": k.call('Target.GetReg("PC");'),
                "line": call_stack_line(k, folder, source)}
    finally:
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
        q.kill()
        q.wait()


def main(argv):
    kelvo, gdb, qemu_path, folder, elf = argv[1:6]
    source = os.path.basename(elf).replace(".elf", ".c")
    cases = argv[6:]
    for i in range(0, len(cases), 2):
        variable, line = cases[i], int(cases[i + 1])
        name = f"{variable}@{line}"
        reference, out = gdb_watch(gdb, qemu_path, elf, folder, variable, source, line)
        if reference is None:
            report(f"{name}: gdb's watch reports the change", False, out[-2000:])
            continue
        got = kelvo_watch(kelvo, qemu_path, elf, folder, f"kelvo{i}", variable, source, line, reference["break"])
        for key in ("pc", "line", "old", "new"):
            report(f"{name}: {key} as gdb's watch", got[key] == reference[key],
                   f"Kelvo {got[key]!r}, gdb {reference[key]!r}")
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 1 if RESULTS["failed"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
