#!/usr/bin/env python3
"""kelvo-sim --standalone against QEMU with semihosting on compute-bound programs
(CRC-32 over a buffer, bench/sim/crc_bench.c; SHA-256 over a 16 KiB buffer, thousands of
rounds, bench/sim/sha256_bench.c), in one run: wall time of each, their ratio, and the
instructions per second kelvo-sim simulated. Then start-up time and peak memory of
kelvo-sim with 1 GiB of executable RAM added, on the CRC program without its work
(sim_start_rv32.elf).

    bench/sim_bench.py <build dir> [repeats]

The build dir is a Release tree with kelvo-sim and the bench programs built:
    cmake --build build/release --target kelvo-sim bench_sim_crc_rv32 bench_sim_crc_rv64 bench_sim_start_rv32 bench_sim_crc_m4
        bench_sim_sha_m4 bench_sim_sha_a15arm bench_sim_sha_a15thumb bench_sim_sha_rv32 bench_sim_sha_rv64
Both simulators must print the same result and end with the same exit code. The
instruction count is the one the program reads from kelvo-sim's counter (instret on
RISC-V, DWT CYCCNT on Cortex-M, the MRRC p15 c14 counter on Cortex-A, which kelvo-sim
counts in instructions)."""
import os
import re
import resource
import shutil
import subprocess
import sys
import time

# name, ELF file in <build>/bench, kelvo-sim arguments, QEMU command (ELF appended)
TARGETS = [
    ("rv32imac", "sim_crc_rv32.elf",
     ["+RV32", "+m", "+a", "+c", "--mem", "RW,80200000,200000"],
     ["qemu-system-riscv32", "-M", "virt", "-bios", "none", "-nographic", "-monitor", "none",
      "-serial", "none", "-semihosting-config", "enable=on,target=native", "-kernel"]),
    ("rv64imac", "sim_crc_rv64.elf",
     ["+RV64", "+m", "+a", "+c", "--mem", "RW,80200000,200000"],
     ["qemu-system-riscv64", "-M", "virt", "-bios", "none", "-nographic", "-monitor", "none",
      "-serial", "none", "-semihosting-config", "enable=on,target=native", "-kernel"]),
    ("cortex-m4", "sim_crc_m4.elf",
     ["+arm-cortex-m4", "--mem", "RWX,0,400000", "--mem", "RW,20000000,400000"],
     ["qemu-system-arm", "-M", "mps2-an386", "-nographic", "-monitor", "none", "-serial", "none",
      "-semihosting-config", "enable=on,target=native", "-kernel"]),
]
QEMU_VIRT_A15 = ["qemu-system-arm", "-M", "virt", "-cpu", "cortex-a15", "-nic", "none", "-nographic", "-monitor",
                 "none", "-serial", "none", "-semihosting-config", "enable=on,target=native", "-kernel"]
TARGETS += [
    ("sha m4", "sim_sha_m4.elf", TARGETS[2][2], TARGETS[2][3]),
    ("sha a15 A32", "sim_sha_a15arm.elf", ["+arm-cortex-a15", "--mem", "RWX,40000000,1000000"], QEMU_VIRT_A15),
    ("sha a15 T32", "sim_sha_a15thumb.elf", ["+arm-cortex-a15", "--mem", "RWX,40000000,1000000"], QEMU_VIRT_A15),
    ("sha rv32", "sim_sha_rv32.elf", TARGETS[0][2], TARGETS[0][3]),
    ("sha rv64", "sim_sha_rv64.elf", TARGETS[1][2], TARGETS[1][3]),
]


def run(cmd):
    """Runs cmd once: (wall seconds, exit code, stdout, peak resident KiB of the child)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    out = proc.stdout.read()
    proc.stdout.close()
    proc.stderr.close()
    return elapsed, proc.returncode, out, usage.ru_maxrss


def best(cmd, repeats):
    results = [run(cmd) for _ in range(repeats)]
    return min(results, key=lambda r: r[0])


def crc_line(out):
    """The program's result line (CRC or digest)."""
    m = re.search(r"^(crc32|sha256) ([0-9a-f]+)$", out, re.M)
    return m.group(2) if m else None


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    sim = os.path.join(build, "bin", "kelvo-sim")
    if not os.path.exists(sim):
        sys.exit(f"no kelvo-sim at {sim}")

    print(f"{'program':12} {'kelvo-sim':>11} {'QEMU':>11} {'ratio':>7} {'instructions':>14} {'kelvo MIPS':>11}")
    for name, elf_name, sim_args, qemu_cmd in TARGETS:
        elf = os.path.join(build, "bench", elf_name)
        if not os.path.exists(elf):
            print(f"{name:12} not built ({elf_name})")
            continue
        k_time, k_code, k_out, _ = best([sim, "--standalone"] + sim_args + [elf], repeats)
        k_crc = crc_line(k_out)
        m = re.search(r"^instructions (\d+)$", k_out, re.M)
        count = int(m.group(1)) if m else None
        q_time = q_code = q_crc = None
        if shutil.which(qemu_cmd[0]):
            q_time, q_code, q_out, _ = best(qemu_cmd + [elf], repeats)
            q_crc = crc_line(q_out)
        if k_crc is None or (q_crc is not None and (q_crc != k_crc or q_code != k_code)):
            print(f"{name:12} results differ: kelvo-sim {k_crc} (exit {k_code}), QEMU {q_crc} (exit {q_code})")
            print(k_out)
            continue
        ratio = f"{k_time / q_time:7.2f}" if q_time else f"{'-':>7}"
        qemu = f"{q_time * 1000:9.1f}ms" if q_time else f"{'missing':>11}"
        mips = f"{count / k_time / 1e6:11.1f}" if count else f"{'-':>11}"
        print(f"{name:12} {k_time * 1000:9.1f}ms {qemu} {ratio} {count or 0:14} {mips}")

    # Start-up: the program without its work, with 1 GiB of executable RAM added where
    # nothing runs.
    elf = os.path.join(build, "bench", "sim_start_rv32.elf")
    if not os.path.exists(elf):
        return
    sim_args = TARGETS[0][2]
    print()
    print(f"{'start-up':32} {'wall':>10} {'peak RSS':>10}")
    for label, extra in [("program memory only", []),
                         ("plus 1 GiB executable RAM", ["--mem", "RWX,C0000000,40000000"])]:
        t, code, out, rss = best([sim, "--standalone"] + sim_args + extra + [elf], repeats)
        status = "" if crc_line(out) else f"   failed (exit {code})"
        print(f"{label:32} {t * 1000:8.1f}ms {rss / 1024:8.1f}MB{status}")


if __name__ == "__main__":
    main()
