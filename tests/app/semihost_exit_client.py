#!/usr/bin/env python3
"""A program's exit code as Kelvo reports it: the same program returning 0 and 3
from main on the Cortex-M4 and the Cortex-A15 (newlib, rdimon) and on RV32
(picolibc), each started from the command line as the user guide starts a
session, run to its end, and compared with QEMU's exit status under QEMU's own
semihosting and with kelvo-sim --standalone's; the ARM programs also under gdb-multiarch on kelvo-sim
with "monitor semihosting enable", whose exit reply ($_exitcode) must carry QEMU's code too. No semihosting
operation of the C library's start-up or exit may fail. Kelvo runs offscreen and unattended with a home of
its own. Prints "ok <case>" or "FAIL <case>: <why>" and "N passed, N failed".

    semihost_exit_client.py <kelvo> <kelvo-sim> <folder> <qemu-system-arm> <qemu-system-riscv32> <gdb-multiarch>
                            (<core> <code> <elf>)...
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import SimServer, gdb_batch  # noqa: E402
from session_setup_client import RESULTS, Kelvo, free_port, report  # noqa: E402

QEMU_BOARDS = {
    "m4": ("arm", ["-M", "mps2-an386"]),
    "a15": ("arm", ["-M", "virt", "-cpu", "cortex-a15", "-nic", "none"]),
    "rv32": ("riscv32", ["-M", "virt", "-bios", "none"]),
}
DEVICES = {"m4": "Cortex-M4", "a15": "Cortex-A15", "rv32": "RV32"}
# kelvo-sim standalone with the memory each program is linked into.
SIMULATORS = {
    "m4": ["+arm-cortex-m4", "--mem", "RWX,0,400000", "--mem", "RW,20000000,400000"],
    "a15": ["+arm-cortex-a15", "--mem", "RWX,40000000,1000000"],
    "rv32": ["+RV32", "+m", "+a", "+c", "--mem", "RWX,80000000,400000"],
}


def standalone_status(kelvo_sim, core, elf):
    r = subprocess.run([kelvo_sim, "--standalone"] + SIMULATORS[core] + [elf], capture_output=True, text=True,
                       timeout=60)
    return r.returncode, r.stdout + r.stderr


# Memory at 0 of the A-profile core holds the breakpoint the server sets on the SVC vector.
GDB_SIMULATORS = {"m4": SIMULATORS["m4"], "a15": SIMULATORS["a15"] + ["--mem", "RWX,0,10000"]}


def gdb_status(gdb, kelvo_sim, folder, core, elf):
    """$_exitcode of the program run to its end by gdb-multiarch on kelvo-sim with the server's
    semihosting switched on (None when gdb saw no exit), and what gdb and the server said."""
    server = SimServer(kelvo_sim, GDB_SIMULATORS[core], folder)
    try:
        r = gdb_batch(gdb, elf, [f"target remote 127.0.0.1:{server.port}", "monitor semihosting enable",
                                 "monitor semihosting IOClient 2", "load", "continue", "print $_exitcode"], 60, folder)
    finally:
        server.stop()
    m = re.search(r"^\$1 = (\d+)$", r.stdout, re.M)
    return (int(m.group(1)) if m else None), r.stdout + r.stderr + server.output.decode(errors="replace")


def qemu_status(qemu, core, elf):
    _, board = QEMU_BOARDS[core]
    r = subprocess.run([qemu] + board + ["-nographic", "-monitor", "none", "-serial", "none",
                                         "-semihosting-config", "enable=on,target=native", "-kernel", elf],
                       capture_output=True, text=True, timeout=60)
    # QEMU writes what picolibc sends to ":tt" opened for appending on its standard error.
    return r.returncode, r.stdout + r.stderr


def kelvo_exit(kelvo, folder, core, code, elf):
    name = f"{core}-{code}"
    k = Kelvo(kelvo, ["-device", DEVICES[core], "-if", "JTAG", "-simulator", f"localhost:{free_port()}",
                      "-programfile", elf], folder, name)
    k.read_startup("File.Open: completed", 90)
    begun = len(k.text)
    k.call("Debug.Start();")
    failure = k.read_start(begun, 60)
    said = ""
    if failure is None:
        started = len(k.text)
        k.call("Debug.Continue();")
        k.read_until("exited with", 60)
        k.read_until("\n", 1)
        said = k.text[started:]
    # Kelvo's own account of the session, for a case that fails (a lost connection).
    with open(k.log, encoding="utf-8", errors="replace") as f:
        log_tail = "".join(f.readlines()[-40:])
    k.end()
    return failure, said, log_tail


def main(argv):
    kelvo, kelvo_sim, folder, qemu_arm, qemu_rv32, gdb = argv[1:7]
    qemus = {"arm": qemu_arm, "riscv32": qemu_rv32}
    cases = argv[7:]
    for i in range(0, len(cases), 3):
        core, code, elf = cases[i], int(cases[i + 1]), cases[i + 2]
        status, out = qemu_status(qemus[QEMU_BOARDS[core][0]], core, elf)
        report(f"{core} exit {code}: QEMU reports the program's code", status == code and f"returning {code}" in out,
               f"status {status}: {out}")
        sim_status, sim_out = standalone_status(kelvo_sim, core, elf)
        report(f"{core} exit {code}: kelvo-sim --standalone exits with QEMU's code", sim_status == status, sim_out)
        if core in GDB_SIMULATORS:
            gdb_code, gdb_out = gdb_status(gdb, kelvo_sim, folder, core, elf)
            report(f"{core} exit {code}: gdb on kelvo-sim sees QEMU's code", gdb_code == status, gdb_out[-2000:])
        failure, said, log_tail = kelvo_exit(kelvo, folder, core, code, elf)
        if failure is not None:
            report(f"{core} exit {code}: the session starts", False, failure + "\nthe end of Kelvo's log:\n" + log_tail)
            continue
        m = re.search(r"exited with (?:exit )?code \(0x([0-9A-Fa-f]+)\)", said)
        shown = int(m.group(1), 16) if m else None
        report(f"{core} exit {code}: Kelvo reports QEMU's code", shown == status,
               said[-1500:] + "\nthe end of Kelvo's log:\n" + log_tail)
        report(f"{core} exit {code}: no semihosting operation fails", " failed" not in said, said[-1500:])
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed")
    return 0 if RESULTS["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
