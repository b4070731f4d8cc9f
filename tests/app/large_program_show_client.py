#!/usr/bin/env python3
"""Showing the Code Profile and the Call Graph on a large program (N real two-byte
functions, each with a line row, built by arm-none-eabi-gcc) in the real Kelvo
(offscreen, unattended, a free port and a home of its own). Each case opens the
program, shows the window and, once the show is answered, sends Debug.IsHalted():
its answer comes while the window's rows are still being built (the GUI thread
spends less processor time up to it than from it until the rows are in). Then
Window.Export of the window equals, byte for byte, the export a second Kelvo
writes of the window never shown (whose rows the export builds at once), and its
top-level function names are readelf's function symbols of the program. The "reopen" cases open a second
program while the first one's rows are being built (they are checked for the
rows only): the rows are the second's.
(The export waits for the rows; a second export, of rows that are in, gives the
export's own processor time, which the first one's is taken less.)
The "wait" cases send Window.WaitForUpdateComplete(0) after the show, on a program
where every tenth function ends with a NOP: the Code Profile's report of the NOPs left out of
the coverage comes before the next statement's echo, and an export after the wait
costs about what a second export costs (the rows were in).
Prints "ok <case>" or "FAIL <case>: <why>", each case's figures, and "failed=N".

    large_program_show_client.py <kelvo> <arm-none-eabi-gcc> <arm-none-eabi-readelf> <dir> [case ...]
"""
import csv
import os
import pathlib
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import Port, free_port, run_cases  # noqa: E402

FUNCTIONS = 20000  # about a second of the build under AddressSanitizer
NOP_EVERY = 10  # the wait cases' functions with a trailing NOP (one filter each, applied in slices)
SECOND = 5000  # the program a reopen case opens instead
TIMEOUT = 300.0

# case: (window, open the second program once the show is answered)
CASES = {
    "code_profile": ("Code Profile", False),
    "call_graph": ("Call Graph", False),
    "code_profile_reopen": ("Code Profile", True),
    "call_graph_reopen": ("Call Graph", True),
}

# case: window, whose wait (Window.WaitForUpdateComplete(0) after the show) ends
# once the rows are in and, for the Code Profile, the trailing NOPs of the
# program's functions are left out of the coverage.
WAIT_CASES = {
    "code_profile_wait": "Code Profile",
    "call_graph_wait": "Call Graph",
}


def write_program(cc, path, count, prefix, nop_every=0, lines=True):
    """count global two-byte functions (bx lr; every nop_every-th one with a trailing nop) and a main,
    one line row each (without lines: no debug information)."""
    loc = (lambda n: f"\t.loc 1 {n} 0\n") if lines else (lambda n: "")
    text = ['\t.syntax unified\n\t.thumb\n\t.text\n' + ('\t.file 1 "funcs.c"\n' if lines else ""),
            f"\t.global main\n\t.type main, %function\n\t.thumb_func\nmain:\n{loc(1)}\tb main\n\t.size main, .-main\n"]
    for n in range(count):
        name = f"{prefix}{n}"
        text.append(f"\t.global {name}\n\t.type {name}, %function\n\t.thumb_func\n{name}:\n{loc(n + 2)}"
                    "\tbx lr\n" + ("\tnop\n" if nop_every and n % nop_every == 0 else "") +
                    f"\t.size {name}, .-{name}\n")
    source = path.with_suffix(".s")
    source.write_text("".join(text))
    subprocess.run([cc, "-mcpu=cortex-m4", "-mthumb", "-nostdlib"] + (["-g"] if lines else []) +
                   ["-Wl,-Ttext=0x08000000", "-Wl,-e,main", str(source), "-o", str(path)], check=True)


def readelf_functions(readelf, path):
    """The names of the program's function symbols (readelf -s: Num, Value, Size, Type, Bind, Vis, Ndx, Name)."""
    out = subprocess.run([readelf, "-sW", str(path)], capture_output=True, text=True, check=True).stdout
    return {f[7] for f in (line.split() for line in out.splitlines()) if len(f) == 8 and f[3] == "FUNC"}


def exported_functions(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))[1:]
    # A function reads "f0()": its name and an empty parameter list (no debug types).
    return {r[1].strip().removesuffix("()") for r in rows
            if len(r) > 1 and r[0].strip() == "0" and not r[1].strip().startswith("[")}


def process_cpu_s(pid):
    """The processor time of all the process's threads so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def gui_thread_cpu_s(pid):
    """The processor time of the process's first thread (the GUI thread) so far."""
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Kelvo:
    def __init__(self, kelvo, home):
        home.mkdir(exist_ok=True)
        port = free_port()
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"), QT_QPA_PLATFORM="offscreen")
        said = home / "kelvo.stderr"
        self.proc = subprocess.Popen([kelvo, "-unattended", "-port", str(port)], env=env, stdout=subprocess.DEVNULL,
                                     stderr=open(said, "wb"), start_new_session=True)
        self.p = Port(port, said, process=self.proc)

    def run(self, statement):
        """Sends the statement and waits for its echo; the lines before it."""
        name = statement[:statement.index("(")].encode()
        self.p.sock.sendall(statement.encode() + b"\n")
        lines = []
        # The echo is the name and its arguments ("File.Open: ..." lines are the command's log).
        while not ((line := self.p.next_line(TIMEOUT)).startswith(name) and line[len(name):].lstrip().startswith(b"(")):
            lines.append(line)
        return lines

    def open(self, elf):
        self.run('Project.SetDevice("STM32F401CB");')
        self.run(f'File.Open("{elf}");')

    def cpu(self):
        return gui_thread_cpu_s(self.proc.pid)

    def close(self):
        try:
            self.p.sock.sendall(b"File.Exit();\n")
            self.proc.wait(timeout=60)
        finally:
            if self.proc.poll() is None:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


def reference_export(kelvo, folder, window, elf, name):
    """The export of the window never shown: the export builds the rows at once."""
    k = Kelvo(kelvo, folder / f"{name}.home")
    try:
        k.open(elf)
        path = folder / f"{name}.csv"
        k.run(f'Window.Export("{window}", "{path}");')
    finally:
        k.close()
    return path.read_bytes()


def run_case(kelvo, readelf, folder, case, programs):
    window, reopen = CASES[case]
    first, second = programs
    shown = second if reopen else first
    k = Kelvo(kelvo, folder / f"{case}.home")
    try:
        k.open(first)
        k.run(f'Window.Show("{window}");')
        if reopen:
            k.run(f'File.Open("{second}");')
        start = k.cpu()
        k.run("Debug.IsHalted();")
        answered = k.cpu()
        # The export waits for the rows; a second one, of rows that are in, is the
        # export's own cost.
        path, again = folder / f"{case}.csv", folder / f"{case}.again.csv"
        k.run(f'Window.Export("{window}", "{path}");')
        built = k.cpu()
        k.run(f'Window.Export("{window}", "{again}");')
        export = k.cpu() - built
        exported = path.read_bytes()
    finally:
        k.close()
    before, after = answered - start, built - answered - export
    print(f"{case}: {1000 * before:.0f} ms of the GUI thread's processor time up to the answer, "
          f"{1000 * after:.0f} ms after it until the rows were in (an export: {1000 * export:.0f} ms)", flush=True)
    if not reopen and before >= after:
        return (f"the port answered after {1000 * before:.0f} ms of the GUI thread's processor time, "
                f"the rows took {1000 * after:.0f} ms more: the build held the port")
    if again.read_bytes() != exported:
        return "a second export differs from the first"

    reference = reference_export(kelvo, folder, window, shown, f"{case}.reference")
    if exported != reference:
        return f"the export ({len(exported)} bytes) differs from the never-shown window's ({len(reference)} bytes)"
    names, expected = exported_functions(path), readelf_functions(readelf, shown)
    if names != expected:
        return (f"{len(names)} functions exported, readelf lists {len(expected)}: missing {sorted(expected - names)[:5]}, "
                f"not in the file {sorted(names - expected)[:5]}")
    return ""


def run_wait_case(kelvo, folder, case, program):
    """Show, wait, then two exports. A command's echo comes when it starts: each
    figure is taken at the echo of the statement sent after the command."""
    window = WAIT_CASES[case]
    k = Kelvo(kelvo, folder / f"{case}.home")

    def done(statement):
        k.run(statement)
        return k.run("Debug.IsHalted();"), k.cpu()

    try:
        k.open(program)
        k.run(f'Window.Show("{window}");')
        said, waited = done("Window.WaitForUpdateComplete(0);")
        path, again = folder / f"{case}.csv", folder / f"{case}.again.csv"
        _, first = done(f'Window.Export("{window}", "{path}");')
        _, second = done(f'Window.Export("{window}", "{again}");')
    finally:
        k.close()
    export, rest = second - first, first - waited
    print(f"{case}: the export after the wait {1000 * rest:.0f} ms of the GUI thread's processor time, "
          f"a second one {1000 * export:.0f} ms", flush=True)
    # Half an export's cost: far less than the build's (several exports).
    if rest > 1.5 * export + 0.05:
        return (f"the export after the wait took {1000 * rest:.0f} ms, a second one {1000 * export:.0f} ms: "
                "the wait ended before the rows were in")
    nops = len(range(0, FUNCTIONS, NOP_EVERY))
    report = f"filtered {nops} NOP instructions from the code coverage statistic".encode()
    if window == "Code Profile" and not any(report in line for line in said):
        return (f'the wait ended before the trailing NOPs were left out: no "{report.decode()}" '
                "before the next statement")
    if again.read_bytes() != path.read_bytes():
        return "a second export differs from the first"
    return ""


# The scaling case: programs of N and 8*N functions, each with a trailing NOP
# (one filter each); the show and its wait grow with the count, not its square.
SCALE_N = 1000
SCALE_FACTOR = 8
SCALE_BOUND = 12.0  # 8*N may cost at most this many times N (linear: about 8)


def run_scale_case(kelvo, cc, folder, case):
    costs = []
    for n in (SCALE_N, SCALE_FACTOR * SCALE_N):
        program = folder / f"nops{n}.elf"
        write_program(cc, program, n, "n", nop_every=1)
        k = Kelvo(kelvo, folder / f"{case}.{n}.home")
        try:
            k.open(program)
            k.run("Debug.IsHalted();")
            start = k.cpu()
            k.run('Window.Show("Code Profile");')
            k.run("Window.WaitForUpdateComplete(0);")
            said = k.run("Debug.IsHalted();")
            costs.append(k.cpu() - start)
        finally:
            k.close()
        report = f"filtered {n} NOP instructions from the code coverage statistic".encode()
        if not any(report in line for line in said):
            return f'{n} functions: no "{report.decode()}" before the statement after the wait'
    ratio = costs[1] / max(costs[0], 0.01)
    print(f"{case}: {SCALE_N} functions {1000 * costs[0]:.0f} ms, {SCALE_FACTOR * SCALE_N} functions "
          f"{1000 * costs[1]:.0f} ms of the GUI thread's processor time (ratio {ratio:.1f})", flush=True)
    if ratio > SCALE_BOUND:
        return f"{SCALE_FACTOR} times the functions cost {ratio:.1f} times the processor time (at most {SCALE_BOUND})"
    return ""


# The scaling case of functions without debug information: programs of N and 10*N,
# opened with every window that analyses code shown; the open, the shows and the wait
# for their rows cost the Kelvo process's threads (the program's reading is beside
# the GUI) about 10 times the processor time, not the growth of a walk per resize
# or of a sort's text comparisons reaching ever further into memory.
LINELESS_N = 2000
LINELESS_FACTOR = 10
LINELESS_BOUND = 12.0
LINELESS_WINDOWS = ["Code Profile", "Functions", "Source Files", "Call Graph", "Memory Usage", "Timeline",
                    "Disassembly"]


def run_lineless_scale_case(kelvo, cc, readelf, folder, case):
    costs = []
    for n in (LINELESS_N, LINELESS_FACTOR * LINELESS_N):
        program = folder / f"lineless{n}.elf"
        write_program(cc, program, n, "u", lines=False)
        k = Kelvo(kelvo, folder / f"{case}.{n}.home")
        try:
            k.run('Project.SetDevice("STM32F401CB");')
            k.run("Debug.IsHalted();")
            start = process_cpu_s(k.proc.pid)
            k.run(f'File.Open("{program}");')
            for window in LINELESS_WINDOWS:
                k.run(f'Window.Show("{window}");')
            k.run("Window.WaitForUpdateComplete(0);")
            k.run("Debug.IsHalted();")
            costs.append(process_cpu_s(k.proc.pid) - start)
            path = folder / f"{case}.{n}.csv"
            k.run(f'Window.Export("Code Profile", "{path}");')
        finally:
            k.close()
        names, expected = exported_functions(path), readelf_functions(readelf, program)
        if names != expected:
            return (f"{n} functions: {len(names)} exported, readelf lists {len(expected)}: "
                    f"missing {sorted(expected - names)[:5]}, not in the file {sorted(names - expected)[:5]}")
    ratio = costs[1] / max(costs[0], 0.01)
    print(f"{case}: {LINELESS_N} functions {1000 * costs[0]:.0f} ms, {LINELESS_FACTOR * LINELESS_N} functions "
          f"{1000 * costs[1]:.0f} ms of the Kelvo process's processor time (ratio {ratio:.1f})", flush=True)
    if ratio > LINELESS_BOUND:
        return (f"{LINELESS_FACTOR} times the functions cost {ratio:.1f} times the processor time "
                f"(at most {LINELESS_BOUND})")
    return ""


SCALE_CASES = {"code_profile_nops_scale": lambda kelvo, cc, readelf, folder, case: run_scale_case(kelvo, cc, folder, case),
               "functions_no_lines_scale": run_lineless_scale_case}


def main(argv):
    kelvo, cc, readelf, folder = argv[0], argv[1], argv[2], pathlib.Path(argv[3])
    cases = argv[4:] or list(CASES) + list(WAIT_CASES) + list(SCALE_CASES)
    programs = (folder / "functions.elf", folder / "second.elf")
    if any(case in CASES for case in cases):
        write_program(cc, programs[0], FUNCTIONS, "f")
        write_program(cc, programs[1], SECOND, "g")
    padded = folder / "padded.elf"
    if any(case in WAIT_CASES for case in cases):
        write_program(cc, padded, FUNCTIONS, "p", nop_every=NOP_EVERY)

    def why_failed(case):
        if case in SCALE_CASES:
            return SCALE_CASES[case](kelvo, cc, readelf, folder, case)
        if case in WAIT_CASES:
            return run_wait_case(kelvo, folder, case, padded)
        return run_case(kelvo, readelf, folder, case, programs)

    return run_cases(cases, why_failed)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
