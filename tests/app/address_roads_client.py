#!/usr/bin/env python3
"""64-bit RISC-V addresses on every road of the real Kelvo (offscreen, unattended,
its automation port), against gdb-multiarch on a twin target:

  sim   the RV64GC guide program on kelvo-sim, given RAM past 4 GiB
        (Project.SetSimulatorMemory): a word and a doubleword written at
        0x180000000 land there and nowhere else (the code at 0x80000000 keeps its
        bytes), an expression reads them, memory past 4 GiB that is not there fails;
        Kelvo started again shows the Memory window where it was left, past 4 GiB;
  qemu  far_code.c on QEMU's virt board with 5 GiB of RAM (RAM to 0x1C0000000): a
        breakpoint on the function at 0x100000100 halts there, a write past 4 GiB
        lands;
  rv32  the RV32 guide program: an address past 4 GiB is refused by name, never cut
        to the 32 bits of the core, by the memory and breakpoint commands and the
        Memory and Disassembly windows (the code at 0x80000000 keeps its bytes).

Prints one "ok <case>" or "FAIL <case>: <why>" a row and "failed=<n>".

    address_roads_client.py <kelvo> <kelvo-sim> <gdb> <qemu-system-riscv64> <folder>
                            <rv64 elf> <far elf> <rv32 elf>
"""
import contextlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import (SimServer, free_port, gdb_batch, gdb_server_link,  # noqa: E402
                                    run_cases, simulator_session, start_qemu_gdbstub)

RV64_SIM = ["+RV64", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei"]
RV64_MEMORY = "RWX,80000000,8000000;RW,180000000,10000"
QEMU_5G = ["-M", "virt", "-bios", "none", "-m", "5G"]
FAR = 0x100000100
WORD, DOUBLE = 0xDEADBEEF, 0x1122334455667788


def gdb_values(gdb, elf, port, folder, commands):
    """gdb-multiarch's answers to the commands (each printed as "<<name=value>>")."""
    out = gdb_batch(gdb, elf, ["set confirm off", f"target remote 127.0.0.1:{port}", *commands, "disconnect"], 90,
                    folder)
    said = dict(re.findall(r"<<(\w+)=(0x[0-9a-f]+|\w+)>>", out.stdout))
    return said, out.stdout + out.stderr


def said_error(lines, name):
    """The error line Kelvo printed for a command, "" when none."""
    for line in lines:
        if line.startswith(name) and "): " in line:
            return line
    return ""


def kelvo_sim_side(kelvo, folder, elf):
    with simulator_session(kelvo, folder, elf, "RV64", name="kelvo-sim64", platform="offscreen") as (k, _):
        k.call(f'Project.SetSimulatorMemory("{RV64_MEMORY}");')
        k.call("Debug.Start();")
        k.wait_for_start()
        k.wait_halt()
        k.fenced([f"Target.WriteU32(0x180000000, 0x{WORD:X});", f"Target.WriteU64(0x180000008, 0x{DOUBLE:X});"])
        ours = {"word": k.read("Target.ReadU32(0x180000000);"), "double": k.read("Target.ReadU64(0x180000008);"),
                "code": k.read("Target.ReadU32(0x80000000);"),
                "expr": k.call('Elf.GetExprValue("*(long*)0x180000008");'),
                "unmapped": k.call("Target.ReadU32(0x200000000);")}
        k.call("Show.Memory(0x180000000);")
    # Kelvo again (its settings kept): the Memory window where it was left, past 4 GiB.
    with simulator_session(kelvo, folder, elf, "RV64", name="kelvo-sim64-again", platform="offscreen") as (k, _):
        k.call(f'Project.SetSimulatorMemory("{RV64_MEMORY}");')
        k.call("Debug.Start();")
        k.wait_for_start()
        k.wait_halt()
        path = os.path.join(folder, "memory.csv")
        k.call('Window.Show("Memory 1");')
        k.call(f'Window.Export("Memory 1", "{path}");')
        rows = open(path).read().splitlines() if os.path.exists(path) else []
        ours["restored"] = int(rows[1].split(",")[0], 16) if len(rows) > 1 else None
    return ours


def gdb_sim_side(sim, gdb, folder, elf):
    server = SimServer(sim, [*RV64_SIM, "--mem", "RWX,80000000,8000000", "--mem", "RW,180000000,10000"], folder)
    try:
        return gdb_values(gdb, elf, server.port, folder, [
            "load", f"set *(unsigned int*)0x180000000 = 0x{WORD:x}",
            f"set *(unsigned long long*)0x180000008 = 0x{DOUBLE:x}",
            'printf "<<word=0x%x>>\\n", *(unsigned int*)0x180000000',
            'printf "<<double=0x%lx>>\\n", *(unsigned long long*)0x180000008',
            'printf "<<code=0x%x>>\\n", *(unsigned int*)0x80000000',
            'printf "<<expr=0x%lx>>\\n", *(long*)0x180000008',
            "x/xw 0x200000000"])
    finally:
        server.stop()


@contextlib.contextmanager
def qemu(qemu_path, elf, folder):
    port = free_port()
    process = start_qemu_gdbstub([qemu_path, *QEMU_5G], elf, port, folder)
    try:
        yield port
    finally:
        process.kill()
        process.wait()


def kelvo_qemu_side(kelvo, qemu_path, folder, elf):
    with qemu(qemu_path, elf, folder) as port, \
            simulator_session(kelvo, folder, elf, "RV64", name="kelvo-qemu", link=gdb_server_link(port),
                              platform="offscreen") as (k, _):
        k.call("Debug.Start();")
        k.wait_for_start()
        start = k.wait_halt()
        lines = k.fenced(f"Break.Set(0x{FAR:X});")
        k.call("Debug.Continue();")
        halted = k.wait_halt(differs_from=start)
        # Back in main, with a second breakpoint 4 GiB above the first (RAM there too):
        # set, it must leave the first one in the target.
        ra = k.call('Target.GetReg("ra");')
        k.fenced(["Break.ClearAll();", f"Break.Set(0x{ra:X});", f"Break.Set(0x{ra + 0x100000000:X});"])
        k.call("Debug.Continue();")
        try:
            back = k.wait_halt(differs_from=halted)
        except TimeoutError:
            back = None
            k.call("Debug.Halt();")
            k.wait_halt()
        k.fenced(f"Target.WriteU32(0x180000000, 0x{WORD:X});")
        return {"halt": halted, "back": back, "word": k.read("Target.ReadU32(0x180000000);"),
                "code": k.read("Target.ReadU32(0x80000000);"), "set": said_error(lines, "Break.Set")}


def gdb_qemu_side(gdb, qemu_path, folder, elf):
    with qemu(qemu_path, elf, folder) as port:
        return gdb_values(gdb, elf, port, folder, [
            f"break *0x{FAR:x}", "continue", 'printf "<<halt=0x%lx>>\\n", $pc',
            "delete", "tbreak *$ra", "continue", 'printf "<<back=0x%lx>>\\n", $pc',
            f"set *(unsigned int*)0x180000000 = 0x{WORD:x}",
            'printf "<<word=0x%x>>\\n", *(unsigned int*)0x180000000',
            'printf "<<code=0x%x>>\\n", *(unsigned int*)0x80000000'])


def kelvo_rv32_side(kelvo, folder, elf):
    with simulator_session(kelvo, folder, elf, "RV32", name="kelvo-rv32", platform="offscreen") as (k, _):
        k.call("Debug.Start();")
        k.wait_for_start()
        k.wait_halt()
        write = k.fenced("Target.WriteU32(0x180000000, 0x12345678);")
        read = k.fenced("Target.ReadU32(0x180000000);")
        brk = k.fenced("Break.Set(0x18000002A);")
        memory = k.fenced("Show.Memory(0x180000000);")
        disassembly = k.fenced('Show.Disassembly("0x180000000");')
        return {"write": said_error(write, "Target.WriteU32"), "read": said_error(read, "Target.ReadU32"),
                "break": said_error(brk, "Break.Set"), "memory": said_error(memory, "Show.Memory"),
                "disassembly": said_error(disassembly, "Show.Disassembly"),
                "code": k.read("Target.ReadU32(0x80000000);")}


def gdb_rv32_side(sim, gdb, folder, elf):
    server = SimServer(sim, ["+RV32", "+m", "+a", "+c", "--mem", "RWX,80000000,8000000"], folder)
    try:
        return gdb_values(gdb, elf, server.port, folder, ["load", 'printf "<<code=0x%x>>\\n", *(unsigned int*)0x80000000'])
    finally:
        server.stop()


def main():
    kelvo, sim, gdb, qemu_path, folder, rv64, far, rv32 = sys.argv[1:9]
    ours = kelvo_sim_side(kelvo, folder, rv64)
    theirs, said = gdb_sim_side(sim, gdb, folder, rv64)
    ours_q = kelvo_qemu_side(kelvo, qemu_path, folder, far)
    theirs_q, said_q = gdb_qemu_side(gdb, qemu_path, folder, far)
    ours_32 = kelvo_rv32_side(kelvo, folder, rv32)
    theirs_32, said_32 = gdb_rv32_side(sim, gdb, folder, rv32)
    refused = "address 0x{:X} does not fit the core's 32-bit addresses"

    def same(mine, key, peer, peer_said):
        value = peer.get(key)
        if value is None or mine is None or mine != int(value, 16):
            return f"Kelvo {mine if mine is None else hex(mine)}, gdb {value}\n{peer_said[-1500:]}"
        return ""

    cases = {
        "sim: a word written past 4 GiB lands there": lambda: same(ours["word"], "word", theirs, said),
        "sim: a doubleword written past 4 GiB lands there": lambda: same(ours["double"], "double", theirs, said),
        "sim: the code at 0x80000000 keeps its bytes": lambda: same(ours["code"], "code", theirs, said),
        "sim: *(long*)0x180000008 reads the doubleword": lambda: same(ours["expr"], "expr", theirs, said),
        "sim: the Memory window comes back past 4 GiB after a restart": lambda: (
            "" if ours["restored"] == 0x180000000 else f"Kelvo {ours['restored']}"),
        "sim: memory past 4 GiB that is not there fails": lambda: (
            "" if ours["unmapped"] is None and "Cannot access memory at address 0x200000000" in said
            else f"Kelvo {ours['unmapped']}\n{said[-800:]}"),
        "qemu: a breakpoint past 4 GiB halts there": lambda: (
            ours_q["set"] + same(ours_q["halt"], "halt", theirs_q, said_q)),
        "qemu: a breakpoint 4 GiB above another leaves it set": lambda: same(ours_q["back"], "back", theirs_q, said_q),
        "qemu: a word written past 4 GiB lands there": lambda: same(ours_q["word"], "word", theirs_q, said_q),
        "qemu: the code at 0x80000000 keeps its bytes": lambda: same(ours_q["code"], "code", theirs_q, said_q),
        "rv32: a write past 4 GiB is refused, not cut": lambda: (
            "" if refused.format(0x180000000) in ours_32["write"] else repr(ours_32)),
        "rv32: a read past 4 GiB is refused, not cut": lambda: (
            "" if refused.format(0x180000000) in ours_32["read"] else repr(ours_32)),
        "rv32: a breakpoint past 4 GiB is refused, not cut": lambda: (
            "" if refused.format(0x18000002A) in ours_32["break"] else repr(ours_32)),
        "rv32: the Memory window refuses an address past 4 GiB, not cut": lambda: (
            "" if refused.format(0x180000000) in ours_32["memory"] else repr(ours_32)),
        "rv32: the Disassembly window refuses an address past 4 GiB, not cut": lambda: (
            "" if refused.format(0x180000000) in ours_32["disassembly"] else repr(ours_32)),
        "rv32: the code at 0x80000000 keeps its bytes": lambda: same(ours_32["code"], "code", theirs_32, said_32),
    }
    return run_cases(list(cases), lambda case: cases[case]())


if __name__ == "__main__":
    sys.exit(main())
