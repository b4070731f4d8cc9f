#!/usr/bin/env python3
"""How Kelvo's time and memory grow with the counts a file drives, at N and 10*N.

Each row writes a file at N and at 10*N from demofirm or from text (the tests'
hostile-file generator, tests/app/hostile_files.py, in its honest forms and in the
lies whose walks are bounded, or the generators below) and runs it in a Kelvo of its
own through the automation port (offscreen, the statements of the tests' client,
hostile_files_client.py): a program file opened with every window that analyses code
or data shown, an image or a program with a session started on the simulator, a
register description read by the Registers window, a structure watched and expanded, a
project's function that logs lines, a port client that does not read, a statement that the file
holds sent. A run's time is that of all its statements, each to the echo after it, and its memory
the peak resident size; what the file adds is each less the same statements on demofirm (an
image: on an image of 16 bytes; a description: on one of one register; a statement: on the same
of one escape). The row's ratios are those
additions at 10*N over N: a walk or an allocation linear in its count gives about 10,
and the bound is 12 (what N adds is taken as at least 50 ms and 4 MiB, a run's noise).
Every run is printed, then per row the medians and the ratios.

    bench/scaling_bench.py <kelvo> [row ...] --demofirm ELF [--cc arm-none-eabi-gcc] [--runs 3]
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "app"))
from hostile_files_client import (LOADED_SCRIPT, image_steps, members_steps, program_steps,  # noqa: E402
                                  project_open_step, run_kelvo, session_steps, svd_steps, unread_client)
from alternating_runs import alternating_runs  # noqa: E402

GENERATOR = HERE.parent / "tests" / "app" / "hostile_files.py"
BOUND = 12.0
# What N adds is taken as at least this much: below it a run's noise decides the ratio.
FLOORS = {"time": 0.05, "peak": 4.0}


def hostile(case, honest=False):
    def write(path, count, args):
        subprocess.run([sys.executable, str(GENERATOR), case, str(path), "--demofirm", args.demofirm, "--cc", args.cc,
                        "--count", str(count)] + (["--honest"] if honest else []), check=True)
    return write


def functions(path, count, args, nop=False, lines=True):
    """A program of count real two-byte functions (bx lr; with nop, each followed by a
    trailing NOP of its own), each with a line row (without lines: no debug information)."""
    loc = (lambda n: f"\t.loc 1 {n} 0\n") if lines else (lambda n: "")
    text = ['\t.syntax unified\n\t.thumb\n\t.text\n' + ('\t.file 1 "funcs.c"\n' if lines else ""),
            f"\t.global main\n\t.type main, %function\n\t.thumb_func\nmain:\n{loc(1)}\tb main\n\t.size main, .-main\n"]
    for n in range(count):
        text.append(f"\t.global f{n}\n\t.type f{n}, %function\n\t.thumb_func\nf{n}:\n{loc(n + 2)}"
                    "\tbx lr\n" + ("\tnop\n" if nop else "") + f"\t.size f{n}, .-f{n}\n")
    source = path.with_suffix(".s")
    source.write_text("".join(text))
    subprocess.run([args.cc, "-mcpu=cortex-m4", "-mthumb", "-nostdlib"] + (["-g"] if lines else []) +
                   ["-Wl,-Ttext=0x08000000", "-Wl,-e,main", str(source), "-o", str(path)], check=True)


def script_loop(path, count, args):
    """A project whose function Chatter logs count lines of 120 characters."""
    path.write_text(LOADED_SCRIPT + "\n"
                    f'void Chatter (void) {{ int i; i = 0; while (i < {count}) {{ Util.Log ("{"c" * 120}"); i = i + 1; }} }}\n')


def script_steps(path, kelvo=None):
    return [project_open_step(path), 'Script.Exec("Chatter");']


def count_file(path, count, args):
    path.write_text(str(count))


class PortUnread:
    """Runs a client that sends the file's count of statements of 10 KB without reading, then the
    next client (hostile_files_client.unread_client): its time to the next client's answer and
    the peak memory."""
    @staticmethod
    def run(kelvo, home, path):
        run = unread_client(kelvo, home, int(path.read_text()))
        return [("unread statements", run.get("seconds", 0.0))], run.get("peak", 0.0), run["error"], []


def svd(kind):
    def write(path, count, args):
        parts = ['<?xml version="1.0" encoding="utf-8"?>\n<device><name>BIG</name><width>32</width><peripherals>\n']
        if kind == "fields":
            parts.append("<peripheral><name>P0</name><baseAddress>0x40000000</baseAddress><registers><register>"
                         "<name>R</name><addressOffset>0</addressOffset><size>32</size><fields>\n")
            parts += [f"<field><name>F{i}</name><bitOffset>{i % 32}</bitOffset><bitWidth>1</bitWidth></field>\n"
                      for i in range(count)]
            parts.append("</fields></register></registers></peripheral>\n")
        else:
            field = "".join(f"<field><name>F{b}</name><bitOffset>{b}</bitOffset><bitWidth>1</bitWidth></field>"
                            for b in range(4))
            registers = "".join(f"<register><name>R{r}</name><addressOffset>{4 * r}</addressOffset><size>32</size>"
                                f"<fields>{field}</fields></register>" for r in range(4))
            parts += [f"<peripheral><name>P{p}</name><baseAddress>0x{0x40000000 + 0x100 * p:08X}</baseAddress>"
                      f"<registers>{registers}</registers></peripheral>\n" for p in range(count)]
        parts.append("</peripherals></device>\n")
        path.write_text("".join(parts))
    return write


def hex_records(path, count, args):
    """count Intel HEX data records of 16 bytes in one run from address 0."""
    from hostile_files import hex_line
    lines = []
    for n in range(count):
        at = 16 * n
        if at % 0x10000 == 0:
            lines.append(hex_line([2, 0, 0, 4], (at >> 16).to_bytes(2, "big")))
        lines.append(hex_line([16, (at >> 8) & 0xFF, at & 0xFF, 0], bytes((at + i) & 0xFF for i in range(16))))
    path.write_text("".join(lines) + ":00000001FF\n")


def escapes(path, count, args):
    """One statement, Util.Log of a text of count escaped backslashes."""
    path.write_text('Util.Log("<' + "\\\\" * count + '>");')


def statement_steps(path):
    return [path.read_text()]


def demofirm(path, count, args):
    path.write_bytes(pathlib.Path(args.demofirm).read_bytes())


# row: (what N counts, N, extension, writer, steps, baseline writer)
ROWS = {
    "symbols": ("data symbols", 20000, "elf", hostile("funcs_shared", honest=True), program_steps, demofirm),
    "symbols_sharing": ("function symbols over 222 halfwords", 20000, "elf", hostile("funcs_shared"), program_steps,
                        demofirm),
    "symbols_overlapping": ("function symbols each to the end of the last", 2000, "elf", hostile("funcs_overlapping"),
                            program_steps, demofirm),
    "functions": ("two-byte functions with a line row each", 20000, "elf", functions, program_steps, demofirm),
    "functions_nop": ("functions ending in a NOP (one coverage filter each)", 2000, "elf",
                      lambda path, count, args: functions(path, count, args, nop=True), program_steps, demofirm),
    "functions_no_lines": ("two-byte functions without debug information", 20000, "elf",
                           lambda path, count, args: functions(path, count, args, lines=False), program_steps, demofirm),
    "struct_members": ("members of a watched structure, all expanded", 20000, "elf", hostile("struct_members"),
                       members_steps, lambda path, count, args: hostile("struct_members")(path, 1, args)),
    "port_unread": ("statements of 10 KB a port client sends unread", 3000, "txt", count_file, PortUnread,
                    lambda path, count, args: count_file(path, 1, args)),
    "script_loop": ("lines a project function logs", 5000, "hdebug", script_loop, script_steps,
                    lambda path, count, args: script_loop(path, 1, args)),
    "sections": ("section headers over 8 pieces of .text", 6000, "elf", hostile("sections_shared"), program_steps,
                 demofirm),
    "zdebug_headers": ("section headers over one compressed blob, each a byte longer", 1000, "elf",
                       hostile("zdebug_growing"), program_steps, demofirm),
    "dies": ("lexical-block DIEs side by side", 10000, "elf", hostile("deep_dwarf", honest=True), program_steps,
             lambda path, count, args: hostile("deep_dwarf", honest=True)(path, 1, args)),
    "cfa": ("CFA instructions of one FDE", 100000, "elf", hostile("cfa_remember", honest=True), session_steps, demofirm),
    "cfa_remember": ("DW_CFA_remember_state of one FDE", 100000, "elf", hostile("cfa_remember"), session_steps,
                     demofirm),
    "svd_fields": ("fields of one register", 100000, "svd", svd("fields"), svd_steps,
                   lambda path, count, args: svd("fields")(path, 1, args)),
    "svd_peripherals": ("peripherals of 4 registers of 4 fields", 4000, "svd", svd("peripherals"), svd_steps,
                        lambda path, count, args: svd("peripherals")(path, 1, args)),
    "hex_records": ("Intel HEX records of 16 bytes", 10000, "hex", hex_records, image_steps,
                    lambda path, count, args: hex_records(path, 1, args)),
    "escapes": ("escaped backslashes in a statement", 300000, "txt", escapes, statement_steps,
                lambda path, count, args: escapes(path, 1, args)),
}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("kelvo")
    p.add_argument("rows", nargs="*", help=", ".join(ROWS))
    p.add_argument("--demofirm", required=True)
    p.add_argument("--cc", default="arm-none-eabi-gcc")
    p.add_argument("--runs", type=int, default=3)
    args = p.parse_args()
    kelvo = os.path.abspath(args.kelvo)
    table = []
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        for row in args.rows or list(ROWS):
            what, n, ext, write, steps, base = ROWS[row]
            files = {}
            for size, count in (("base", 1), ("N", n), ("10N", 10 * n)):
                files[size] = folder / f"{row}.{size}.{ext}"
                (base if size == "base" else write)(files[size], count, args)

            def run(size, i):
                home = folder / f"home.{row}.{size}.{i}"
                home.mkdir()
                times, peak, error, _ = (steps.run(kelvo, home, files[size]) if hasattr(steps, "run") else
                                         run_kelvo(kelvo, home, steps(files[size])))
                if error:
                    sys.exit(f"{row} {size}: {error}")
                slowest = max(times, key=lambda t: t[1])
                total = sum(t for _, t in times)
                print(f"{row:16} {size:4} run {i}: {1000 * total:8.0f} ms (slowest {slowest[0][:40]} "
                      f"{1000 * slowest[1]:.0f} ms), peak {peak:6.0f} MiB", flush=True)
                return {"time": total, "peak": peak}
            results = alternating_runs(["base", "N", "10N"], args.runs, run)
            med = {size: {k: statistics.median(r[k] for r in rs) for k in ("time", "peak")} for size, rs in results.items()}
            added = {size: {k: max(med[size][k] - med["base"][k], 1e-9) for k in ("time", "peak")} for size in ("N", "10N")}
            ratio = {k: added["10N"][k] / max(added["N"][k], FLOORS[k]) for k in ("time", "peak")}
            table.append((row, what, n, med, added, ratio))
    print(f"\nmedians of {args.runs} runs; added: less the baseline file's run; ratio: 10*N's addition over N's, "
          f"N's taken as at least {1000 * FLOORS['time']:.0f} ms and {FLOORS['peak']:g} MiB (bound {BOUND:g})")
    print(f"{'row':16} {'N':>8} {'time N':>9} {'time 10N':>9} {'ratio':>6} {'MiB N':>7} {'MiB 10N':>8} {'ratio':>6}  what N counts")
    worst = 0.0
    for row, what, n, med, added, ratio in table:
        print(f"{row:16} {n:8} {1000 * added['N']['time']:7.0f}ms {1000 * added['10N']['time']:7.0f}ms "
              f"{ratio['time']:6.1f} {added['N']['peak']:7.1f} {added['10N']['peak']:8.1f} {ratio['peak']:6.1f}  {what}"
              f" (peak {med['N']['peak']:.0f} / {med['10N']['peak']:.0f} MiB, baseline {med['base']['peak']:.0f})")
        worst = max(worst, ratio["time"], ratio["peak"])
    print(f"worst ratio {worst:.1f}" + ("" if worst <= BOUND else f": past the bound of {BOUND:g}"))


if __name__ == "__main__":
    main()
