#!/usr/bin/env python3
"""A halt at a valid vector instruction whose form kelvo-sim does not carry out, as the
user meets it: a Cortex-M55 program (fixtures/vector_form_m55.c) on kelvo-sim started as
a GDB server of its own, with gdb-multiarch and with Kelvo attached through its
GDB-server host interface (offscreen, unattended, a home of its own). objdump decodes
the instruction; gdb and Kelvo's console must both say that its form is not simulated,
at objdump's address, and Kelvo must not call it an illegal instruction. Prints
"ok <case>" or "FAIL <case>: <why>" and "N passed, N failed".

    not_simulated_halt_client.py <kelvo> <kelvo-sim> <gdb> <objdump> <folder> <elf>
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import SimServer, gdb_batch  # noqa: E402
from session_setup_client import RESULTS, Kelvo, report  # noqa: E402

SIMULATOR = ["+arm-cortex-m55", "--mem", "RWX,0,400000", "--mem", "RWX,20000000,400000"]


def decoded_form(objdump, elf):
    """objdump's address and word of the half-precision fused multiply-add."""
    out = subprocess.run([objdump, "-d", elf], capture_output=True, text=True, check=True).stdout
    m = re.search(r"^\s*([0-9a-f]+):\s+([0-9a-f]{4}) ([0-9a-f]{4})\s+vfma\.f16\s", out, re.M)
    return (int(m.group(1), 16), (m.group(2) + m.group(3)).upper()) if m else (None, None)


def notice(word, address):
    return f"MVE VFMA.F16 is not simulated: instruction {word} (PC @ {address:08X})"


def gdb_case(gdb, sim, elf, folder, address, word):
    server = SimServer(sim, [*SIMULATOR, elf], folder)
    try:
        # The run halts there, and so does a step of the same instruction.
        out = gdb_batch(gdb, elf, ["set confirm off", "set pagination off", f"target remote localhost:{server.port}",
                                   "continue", "output/x $pc", "echo \\n", "stepi", "output/x $pc", "echo \\n",
                                   "disconnect"], 120, folder)
    finally:
        server.stop()
    text = out.stdout + out.stderr
    report("gdb prints that the form is not simulated, after the run and the step",
           text.count(notice(word, address)) == 2, text[-1500:])
    pcs = re.findall(r"^0x([0-9a-f]+)$", out.stdout, re.M)
    report("gdb halts at objdump's address", [int(p, 16) for p in pcs] == [address, address], text[-800:])


def kelvo_case(kelvo, sim, elf, folder, address, word):
    server = SimServer(sim, [*SIMULATOR, elf], folder)
    k = None
    try:
        k = Kelvo(kelvo, ["-device", "Cortex-M55", "-if", "SWD", "-gdb_server", f"127.0.0.1:{server.port}",
                          "-programfile", elf], folder, "kelvo")
        k.read_startup("File.Open: completed", 90)
        begun = len(k.text)
        k.call("Debug.Start();")
        failure = k.read_start(begun, 60)
        if failure is not None:
            report("the session starts", False, failure)
            return
        ran = len(k.text)
        k.call("Debug.Continue();")
        end = time.monotonic() + 60
        while "returns 0x1" not in k.call("Debug.IsHalted();") and time.monotonic() < end:
            pass
        said = k.text[ran:]
        pc = k.call('Target.GetReg("PC");')
        report("Kelvo's console says that the form is not simulated", notice(word, address) in said, said[-1500:])
        report("Kelvo does not call it an illegal instruction", "llegal instruction" not in said, said[-1500:])
        m = re.search(r"returns 0x([0-9A-Fa-f]+)", pc)
        report("Kelvo halts at objdump's address", m is not None and int(m.group(1), 16) == address, pc)
    finally:
        if k:
            k.end()
        server.stop()


def main(argv):
    kelvo, sim, gdb, objdump, folder, elf = argv[1:7]
    address, word = decoded_form(objdump, elf)
    report("objdump decodes a vfma.f16", address is not None, elf)
    if address is not None:
        gdb_case(gdb, sim, elf, folder, address, word)
        kelvo_case(kelvo, sim, elf, folder, address, word)
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed")
    return 0 if RESULTS["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
