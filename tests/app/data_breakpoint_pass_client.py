#!/usr/bin/env python3
"""Data breakpoints of every access size and kind against gdb-multiarch's
watch, rwatch and awatch: the program fixtures/watch_accesses.c stores and
loads beside, across and inside 1, 2 or 4 watched bytes, on QEMU's gdbstub
(netduinoplus2) and on kelvo-sim. For each case Kelvo (command line,
offscreen, unattended, its automation port) and gdb on a twin server run the
program from main to done() with one data breakpoint: the stops on the way,
each as (PC, the watched word after it), must be gdb's; a server that refuses
the watchpoint must make both refuse it. Sizes 1, 2 and 4 by address
(Break.SetOnData, `watch -l *(T*)addr`), "Automatic" by a symbol of each size
(Break.SetOnSymbol, `watch -l symbol`). Prints one "row" line a case (the
table), "ok <case>" or "FAIL <case>: <why>" and "N passed, N failed".

    data_breakpoint_pass_client.py <kelvo> <gdb> <qemu-system-arm> <kelvo-sim> <nm> <elf> <folder> <server>...
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import Port, start_empty  # noqa: E402
from data_breakpoint_halt_client import end_session, halts_logged  # noqa: E402
from session_setup_client import RESULTS, free_port, report  # noqa: E402

DEVICE = "STM32F401CB"
KINDS = {"write": ("AT_WRITE_ONLY", "watch"), "read": ("AT_READ_ONLY", "rwatch"), "access": ("AT_READ_WRITE", "awatch")}
WIDTHS = {1: ("AW_BYTE", "unsigned char", "area.b.byte"), 2: ("AW_HALF_WORD", "unsigned short", "area.h.half"),
          4: ("AW_WORD", "unsigned int", "area.w.word")}
CASES = [(size, auto, kind) for auto in (False, True) for size in WIDTHS for kind in KINDS]
MAX_STOPS = 20


def case_name(case):
    size, auto, kind = case
    return f"{kind} {'Automatic (' + WIDTHS[size][2] + ')' if auto else str(size) + ' bytes'}"


def symbols(nm, elf):
    out = subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


def server(kind, paths, elf, folder, port):
    """QEMU's gdbstub or kelvo-sim, halted at the program's reset, on the port."""
    if kind == "qemu":
        argv = [paths["qemu"], "-M", "netduinoplus2", "-S", "-gdb", f"tcp:127.0.0.1:{port}", "-kernel", elf,
                "-nographic", "-monitor", "none", "-serial", "none"]
    else:
        argv = [paths["sim"], "--port", str(port), "--TelnetPort", str(free_port()), "+", "arm-cortex-m4",
                "--mem", "RX,08000000,100000", "--mem", "RW,20000000,20000", elf]
    return subprocess.Popen(argv, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


GDB_SCRIPT = r'''
import gdb
main, done, watched, sp = {main}, {done}, {watched}, {sp}
for name, command, expression in {rows!r}:
    gdb.execute("delete")
    gdb.execute("set var $sp = %d" % sp)
    gdb.execute("set var $pc = %d" % main)
    for offset in range(0, 32, 4):
        gdb.execute("set var *(unsigned int*)%d = 0" % (watched - 8 + offset))
    gdb.execute("break *%d" % done)
    print("<<case %s>>" % name)
    try:
        gdb.execute("%s -l %s" % (command, expression), to_string=True)
        for _ in range({max_stops}):
            gdb.execute("continue", to_string=True)
            pc = int(gdb.parse_and_eval("$pc")) & 0xFFFFFFFF
            value = int(gdb.parse_and_eval("*(unsigned int*)%d" % watched)) & 0xFFFFFFFF
            print("<<stop %d %d>>" % (pc, value))
            if pc == done:
                break
    except gdb.error as error:
        print("<<refused %s>>" % str(error).replace("\n", " "))
print("<<end>>")
'''


def gdb_rows(paths, kind, elf, folder, syms, sp):
    """gdb's stops of every case, by name: a list of (pc, value), or "refused"."""
    port = free_port()
    twin = server(kind, paths, elf, folder, port)
    rows = [(case_name((size, auto, kind_name)), KINDS[kind_name][1],
             WIDTHS[size][2] if auto else f"*({WIDTHS[size][1]}*){syms['area'] + 8}")
            for size, auto, kind_name in CASES]
    script = os.path.join(folder, f"gdb_{kind}.py")
    with open(script, "w") as f:
        f.write(GDB_SCRIPT.format(main=syms["main"] & ~1, done=syms["done"] & ~1, watched=syms["area"] + 8, sp=sp,
                                  rows=rows, max_stops=MAX_STOPS))
    try:
        out = subprocess.run(["timeout", "-k", "5", "120", paths["gdb"], "-batch", "-nx", "-ex", f"file {elf}",
                              "-ex", f"target remote 127.0.0.1:{port}", "-ex", f"source {script}"],
                             capture_output=True, text=True).stdout
    finally:
        twin.kill()
        twin.wait()
    result, current = {}, None
    for m in re.finditer(r"<<(case|stop|refused|end) ?(.*?)>>", out):
        what, rest = m.groups()
        if what == "case":
            current = rest
            result[current] = []
        elif what == "stop":
            pc, value = rest.split()
            result[current].append((int(pc), int(value)))
        elif what == "refused":
            result[current] = "refused"
    return result, out


def kelvo_rows(paths, kind, elf, folder, syms):
    """Kelvo's stops of every case, as gdb_rows gives gdb's; and the initial SP."""
    port = free_port()
    twin = server(kind, paths, elf, folder, port) if kind == "qemu" else None
    log = os.path.join(folder, f"kelvo_{kind}.log")
    start_empty(log)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(folder, f"config_{kind}"))
    automation = free_port()
    target = ["-gdb_server", f"127.0.0.1:{port}"] if twin else ["-simulator", f"localhost:{port}"]
    proc = subprocess.Popen([paths["kelvo"], "-device", DEVICE, "-if", "SWD", *target, "-programfile", elf,
                             "-unattended", "-port", str(automation), "-logfile", log, "-loginterval", "0"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    k = None
    result = {}
    try:
        k = Port(automation, log, process=proc)
        k.wait_for_startup(b"File.Open: completed in", log)
        if twin:  # QEMU's gdbstub cannot reset: the session attaches to the halted target
            k.call("Debug.SetConnectMode(CM_ATTACH_HALT);")
        # The server may still be starting: the session starts again until it is up.
        for attempt in range(20):
            k.call("Debug.Start();")
            try:
                k.wait_for_start()
                break
            except RuntimeError:
                if attempt == 19:
                    raise
        k.wait_halt()
        sp = k.call('Target.GetReg("SP");')
        watched = syms["area"] + 8
        for case in CASES:
            size, auto, kind_name = case
            name = case_name(case)
            k.fenced(["Break.ClearAll();", "Break.ClearAllOnData();"])  # refused when there are none
            for offset in range(0, 32, 4):
                k.call(f"Target.WriteU32(0x{watched - 8 + offset:X}, 0);")
            k.call(f'Target.SetReg("SP", 0x{sp:X});')
            k.call(f'Target.SetReg("PC", 0x{syms["main"] & ~1:X});')
            k.call(f"Break.Set(0x{syms['done'] & ~1:X});")
            access = KINDS[kind_name][0]
            if auto:
                command = f'Break.SetOnSymbol("{WIDTHS[size][2]}", {access}, AW_ANY, 0, 0xFFFFFFFF);'
            else:
                command = f"Break.SetOnData(0x{watched:X}, 0, {access}, {WIDTHS[size][0]}, 0, 0xFFFFFFFF);"
            # A command that fails prints its call again, followed by ": " and the error.
            failed = [line for line in k.fenced(command) if line.startswith(command.split("(")[0]) and "): " in line]
            if failed:
                print(f"note {kind} {name}: {failed[0]}", flush=True)
                result[name] = "refused"
                continue
            stops = []
            pc = None
            while len(stops) < MAX_STOPS and pc != syms["done"] & ~1:
                halts = halts_logged(log)
                k.call("Debug.Continue();")
                # The same PC may stop again: the log's next halt line tells a new stop.
                end = time.monotonic() + 40
                while halts_logged(log) == halts and time.monotonic() < end:
                    k.call("Debug.IsHalted();")
                pc = k.wait_halt()
                stops.append((pc, k.read(f"Target.ReadU32(0x{watched:X});")))
            result[name] = stops
        return result, sp
    finally:
        end_session(k, proc, twin)


def text(stops):
    return stops if isinstance(stops, str) else " ".join(f"{pc:#x}={value:#x}" for pc, value in stops)


def main(argv):
    kelvo, gdb, qemu, sim, nm, elf, folder = argv[1:8]
    paths = {"kelvo": kelvo, "gdb": gdb, "qemu": qemu, "sim": sim}
    syms = symbols(nm, elf)
    for kind in argv[8:]:
        got, sp = kelvo_rows(paths, kind, elf, folder, syms)
        want, out = gdb_rows(paths, kind, elf, folder, syms, sp)
        for case in CASES:
            name = case_name(case)
            k, g = got.get(name), want.get(name)
            print(f"row {kind} | {name} | Kelvo {text(k) if k is not None else '-'} | gdb "
                  f"{text(g) if g is not None else '-'}", flush=True)
            report(f"{kind} {name}", g is not None and k == g, f"Kelvo {k!r}, gdb {g!r}" + ("" if g else out[-2000:]))
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 1 if RESULTS["failed"] or not RESULTS["passed"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
