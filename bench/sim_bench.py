#!/usr/bin/env python3
"""kelvo-sim --standalone against QEMU with semihosting on compute-bound programs
(CRC-32 over a buffer, bench/sim/crc_bench.c; SHA-256 over a 16 KiB buffer, thousands of
rounds, bench/sim/sha256_bench.c; CoreMark, 20,000 iterations, when its sources were
found, on the Cortex-M4 also with SysTick interrupting every 10,000 cycles), in one run: the two programs alternate (kelvo-sim, QEMU, kelvo-sim, ...), every
run's wall time is printed, then the medians, their ratio and the instructions per second
kelvo-sim simulated. Then start-up time and peak memory of kelvo-sim with 1 GiB of
executable RAM added, on the CRC program without its work (sim_start_rv32.elf).

    bench/sim_bench.py <build dir> [repeats (default 5)] [name filter]

The build dir is a Release tree with kelvo-sim and the bench programs built:
    cmake --build build/release --target kelvo-sim bench_sim_crc_rv32 bench_sim_crc_rv64 bench_sim_start_rv32 bench_sim_crc_m4
        bench_sim_sha_m4 bench_sim_sha_a15arm bench_sim_sha_a15thumb bench_sim_sha_rv32 bench_sim_sha_rv64
        bench_coremark_m4 bench_coremark_systick_m4 bench_coremark_rv32 bench_coremark_rv64
Both simulators must print the same result (CoreMark: its four CRC lines) and end with the
same exit code. The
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

# QEMU's RISC-V semihosting console, written to its standard output (without a chardev it
# goes to the controlling terminal, never to the pipe).
QEMU_RISCV_CONSOLE = ["-chardev", "stdio,id=semihost", "-semihosting-config",
                      "enable=on,target=native,chardev=semihost", "-kernel"]

# name, ELF file in <build>/bench, kelvo-sim arguments, QEMU command (ELF appended)
TARGETS = [
    ("rv32imac", "sim_crc_rv32.elf",
     ["+RV32", "+m", "+a", "+c", "--mem", "RW,80200000,200000"],
     ["qemu-system-riscv32", "-M", "virt", "-bios", "none", "-display", "none", "-monitor", "none",
      "-serial", "none"] + QEMU_RISCV_CONSOLE),
    ("rv64imac", "sim_crc_rv64.elf",
     ["+RV64", "+m", "+a", "+c", "--mem", "RW,80200000,200000"],
     ["qemu-system-riscv64", "-M", "virt", "-bios", "none", "-display", "none", "-monitor", "none",
      "-serial", "none"] + QEMU_RISCV_CONSOLE),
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
    ("coremark m4", "coremark_m4.elf", TARGETS[2][2], TARGETS[2][3]),
    ("coremark m4 systick", "coremark_systick_m4.elf", TARGETS[2][2], TARGETS[2][3]),
    ("coremark rv32", "coremark_rv32.elf", TARGETS[0][2], TARGETS[0][3]),
    ("coremark rv64", "coremark_rv64.elf", TARGETS[1][2], TARGETS[1][3]),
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


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def crc_line(out):
    """The program's result (CRC or digest; CoreMark's CRC lines joined)."""
    m = re.search(r"^(crc32|sha256) ([0-9a-f]+)$", out, re.M)
    if m:
        return m.group(2)
    crcs = re.findall(r"^\[0\](crc\w+)\s*: (0x[0-9a-f]+)$", out, re.M)
    return " ".join(f"{k}={v}" for k, v in crcs) if len(crcs) == 4 else None


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    only = sys.argv[3] if len(sys.argv) > 3 else ""
    sim = os.path.join(build, "bin", "kelvo-sim")
    if not os.path.exists(sim):
        sys.exit(f"no kelvo-sim at {sim}")

    summary = []
    for name, elf_name, sim_args, qemu_cmd in TARGETS:
        if only not in name:
            continue
        elf = os.path.join(build, "bench", elf_name)
        if not os.path.exists(elf):
            why = " (no CoreMark sources: KELVO_COREMARK_DIR)" if "coremark" in name else ""
            print(f"{name:20} not built ({elf_name}){why}")
            continue
        have_qemu = shutil.which(qemu_cmd[0]) is not None
        k_times, q_times, failed = [], [], None
        count = None
        for _ in range(repeats):
            k_time, k_code, k_out, _ = run([sim, "--standalone"] + sim_args + [elf])
            k_crc = crc_line(k_out)
            m = re.search(r"^instructions (\d+)$", k_out, re.M)
            count = int(m.group(1)) if m else count
            q_time = q_code = q_crc = None
            if have_qemu:
                q_time, q_code, q_out, _ = run(qemu_cmd + [elf])
                q_crc = crc_line(q_out)
            if k_crc is None or (have_qemu and (q_crc != k_crc or q_code != k_code)):
                failed = f"results differ: kelvo-sim {k_crc} (exit {k_code}), QEMU {q_crc} (exit {q_code})\n{k_out}"
                break
            k_times.append(k_time)
            if have_qemu:
                q_times.append(q_time)
            print(f"{name:20} run {len(k_times)}: kelvo-sim {k_time:7.3f}s"
                  + (f"  QEMU {q_time:7.3f}s  ratio {k_time / q_time:5.2f}" if have_qemu else "  QEMU missing")
                  + (f"  [{k_crc}]" if len(k_times) == 1 else ""), flush=True)
        if failed:
            print(f"{name:20} {failed}")
            continue
        k_med = median(k_times)
        q_med = median(q_times) if q_times else None
        pair = median([k / q for k, q in zip(k_times, q_times)]) if q_times else None
        summary.append((name, k_med, q_med, pair, count))

    print()
    print(f"{'program':20} {'kelvo-sim':>10} {'QEMU':>10} {'ratio':>7} {'pairs':>7} {'instructions':>14} {'kelvo MIPS':>11}")
    for name, k_med, q_med, pair, count in summary:
        qemu = f"{q_med:9.3f}s" if q_med else f"{'missing':>10}"
        ratio = f"{k_med / q_med:7.2f}" if q_med else f"{'-':>7}"
        pairs = f"{pair:7.2f}" if pair else f"{'-':>7}"
        mips = f"{count / k_med / 1e6:11.1f}" if count else f"{'-':>11}"
        print(f"{name:20} {k_med:9.3f}s {qemu} {ratio} {pairs} {count or 0:14} {mips}")
    print(f"(medians of {repeats} alternating runs, whole-process wall time; 'pairs' is the median of the "
          "run-by-run ratios)")

    if only:
        return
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
