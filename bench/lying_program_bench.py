#!/usr/bin/env python3
"""The wall time a user waits for Kelvo on programs whose headers lie about their sizes.

The test of those programs (tests/app/automation/automation_test.cpp, the case
ProgramsThatLieAboutTheirSizesOpenAndEveryWindowShows) bounds Kelvo's processor
time, which a loaded machine does not move; this measures the wall time. Writes
the demofirm ELF given and two lies made of it (the DMA1_Stream5_IRQHandler
symbol's size set to 2 GiB; section header 0 made a NULL section flagged WAX at
address 1, 128 MiB long), then alternates, run by run, over the three: Kelvo
offscreen with the device (STM32F401CB) and its simulator, `File.Open("<elf>");`
with a `Debug.IsHalted();` behind it, timed from the send to the open's echo and
from the echo to the answer, then `Window.Show("<window>");` of every window the test shows, each timed to the
echo of a `Debug.IsHalted();` behind it. Every run is printed (the answer, the
slowest window and which), then the medians and each lie's ratio to the honest
program.

    bench/lying_program_bench.py <kelvo binary> <demofirm elf> [--runs N]
"""
import argparse
import os
import shutil
import struct
import sys
import tempfile
import time

from alternating_runs import alternating_runs, median_of
from program_open_bench import kelvo_session

WINDOWS = ["Call Stack", "Source Files", "Disassembly", "Break & Tracepoints", "Global Data", "Local Data",
           "Functions", "Call Graph", "Memory Usage", "Code Profile", "Instruction Trace", "Terminal",
           "Data Sampling", "Power Sampling", "Timeline", "Find Results", "Console", "RTOS"]


def section_headers(data):
    shoff, = struct.unpack_from("<I", data, 32)
    count, = struct.unpack_from("<H", data, 48)
    return shoff, [struct.unpack_from("<10I", data, shoff + 40 * i) for i in range(count)]


def lying_handler(data):
    """The handler's symbol claims 2 GiB."""
    out = bytearray(data)
    _, headers = section_headers(data)
    for header in headers:
        if header[1] != 2:  # SHT_SYMTAB
            continue
        symbols, size, link = header[4], header[5], header[6]
        strings = headers[link][4]
        for at in range(symbols, symbols + size, 16):
            name, = struct.unpack_from("<I", data, at)
            end = data.index(b"\0", strings + name)
            if data[strings + name:end] == b"DMA1_Stream5_IRQHandler":
                struct.pack_into("<I", out, at + 8, 0x80000002)
                return bytes(out)
    sys.exit("no DMA1_Stream5_IRQHandler symbol in the program")


def lying_null_section(data):
    """Section header 0: type NULL, flags WAX, address 1, 128 MiB."""
    out = bytearray(data)
    shoff, _ = section_headers(data)
    struct.pack_into("<10I", out, shoff, 0, 0, 7, 1, 0, 128 << 20, 0, 0, 0, 0)
    return bytes(out)


def until_answer(p, name, timeout=600.0):
    """The time the echo of the statement called `name` arrived (its lines skipped)."""
    stamp, _ = p.until_echo(name, timeout)
    return stamp


def kelvo_run(kelvo, elf):
    with kelvo_session(kelvo, True) as (_, p):
        sent = time.perf_counter()
        p.send(f'File.Open("{elf}");')
        p.send("Debug.IsHalted();")
        opened = until_answer(p, b"File.Open")
        answered = until_answer(p, b"Debug.IsHalted") - opened
        windows = {}
        for window in WINDOWS:
            asked = time.perf_counter()
            p.send(f'Window.Show("{window}");')
            p.send("Debug.IsHalted();")
            windows[window] = until_answer(p, b"Debug.IsHalted") - asked
    slowest = max(windows, key=windows.get)
    return {"open": opened - sent, "answer": answered, "slowest": windows[slowest], "window": slowest}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("kelvo")
    ap.add_argument("demofirm")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    with open(args.demofirm, "rb") as f:
        honest = f.read()
    folder = tempfile.mkdtemp(prefix="kelvo-lying-program-")
    try:
        files = {}
        for name, data in (("honest", honest), ("handler", lying_handler(honest)), ("nullsection", lying_null_section(honest))):
            files[name] = os.path.join(folder, name + ".elf")
            with open(files[name], "wb") as f:
                f.write(data)
        print(f"{'run':>4} {'program':>12} {'open s':>7} {'answer s':>9} {'slowest window s':>17}  window", flush=True)

        def show(i, ran):
            for name, r in ran:
                print(f"{i:>4} {name:>12} {r['open']:>7.3f} {r['answer']:>9.3f} {r['slowest']:>17.3f}  {r['window']}", flush=True)

        results = alternating_runs(list(files), args.runs, lambda name, _: kelvo_run(args.kelvo, files[name]), show)
        print(f"\nmedian of {args.runs} runs")
        honest_open, honest_slowest = median_of(results["honest"], "open"), median_of(results["honest"], "slowest")
        for name in files:
            opened, answer, slowest = (median_of(results[name], k) for k in ("open", "answer", "slowest"))
            ratio = "" if name == "honest" else \
                f"  (open x{opened / honest_open:.2f}, slowest window x{slowest / honest_slowest:.2f} of the honest program's)"
            print(f"  {name:>12}: open {opened:.3f} s, answer after its echo {answer:.3f} s, slowest window {slowest:.3f} s{ratio}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
