#!/usr/bin/env python3
"""Files whose numbers lie (hostile_files.py), each against the honest file of the same
content, through the real Kelvo as a user reaches them: a Kelvo of its own for each
file (offscreen, on a free port), the file opened (or loaded) through the automation
port (a debug snapshot loaded where the case counts fetches) and every window that
analyses code or data shown. Each statement is followed by
Debug.IsHalted(), whose answer ends it: the processor time Kelvo spends on a lie's
statement and the simulator's it started (their threads' user and system time in
/proc, which the time they wait for a core on a loaded machine does not add to) stays within a second (and a quarter of the
honest time) of the honest file's, every statement is answered within a minute, and
the peak memory of the lie's Kelvo (VmHWM in /proc) stays below twice the honest one's; on the simulator with the instruction trace on,
every range of instruction statistics the GDB client's log says Kelvo asked for starts
and ends in a code section readelf lists. Prints "ok <case>" or "FAIL <case>: <why>"
and each run's figures as "<case> <file>: slowest <statement> <ms> ms of processor
time, peak <MiB> MiB". Their wall times are bench/hostile_files_bench.py's.

    hostile_files_client.py <kelvo> <demofirm> <cc> <dir> [case ...]
"""
import contextlib
import lzma
import os
import pathlib
import re
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import Port, connect, cpu_seconds, free_port, run_cases  # noqa: E402
from hostile_files import symbol_value  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
READELF = "arm-none-eabi-readelf"  # the one beside the compiler given (main)
WINDOWS = ["Code Profile", "Functions", "Source Files", "Call Graph", "Memory Usage", "Timeline", "Disassembly"]
# A lie may cost its statement this much more processor time than the honest file's
# (seconds), and a quarter more of the honest time: under AddressSanitizer an honest
# statement takes seconds of it (50,000 peripherals: about 10 s), and a process's
# processor time still varies with what shares the machine's caches; a walk that grows
# faster than the file costs many times the honest one's. (Wall time, which waits for a
# core, is no measure on a shared machine: the lie's export took 13.6 s against the
# honest file's 10.1 s on two loaded cores.)
SLACK = 1.0
RATIO = 1.25
# The derivedFrom chain is read in one round more than the honest file's links to the
# first peripheral (the round that reads sources first, bringing the chain's rounds to
# three against two): half the honest reading more, by design. A round per link would
# cost thousands of times the honest file's.
CASE_RATIO = {"svd_chain": 2.0}
# The image of 65,536 records is downloaded record by record: its start costs a time that
# grows with the records the file holds (its memory is the case's point; on two cores
# under AddressSanitizer the start takes about 1.4 s against 0.2 s).
# The staircase's first function reaches to the end of the code: the Code Profile's show walks
# the whole section in its first slice (about a second under AddressSanitizer), where the honest
# file's functions are walked one by one in the wait after it. The same walk, once, in another
# statement; each of 5,000 walks to the end would cost a minute.
# The 100,000 named members are as many DIEs that the open walks and indexes (the honest
# array is one): about 0.25 s of processor time alone under AddressSanitizer, 1.1 s on
# loaded cores. The watch of them, the case's point, keeps the common bound.
CASE_SLACK = {"sparse_hex_65536": 2.5, "funcs_staircase": 2.5}
CASE_STATEMENT_SLACK = {("struct_members", "File.Open"): 2.5}
# A statement without an answer after this long has hung (seconds).
HANG = 60.0
FENCE = b"Debug.IsHalted(); // returns"


# A large program's Code Profile and Call Graph rows are built from the event loop
# after their show: the wait is the statement that holds that work.
SHOWN = [f'Window.Show("{w}");' for w in WINDOWS] + ["Window.WaitForUpdateComplete(0);"]


def program_steps(path, kelvo=None):
    return ['Project.SetDevice("STM32F401CB");', f'File.Open("{path}");'] + SHOWN


def image_steps(path, kelvo=None):
    # An image is the program of a session on the simulator: opened, then the session
    # started (its download and start-up done: "Startup complete").
    return (['Project.SetDevice("STM32F401CB");', f'Project.SetHostIF("Simulator", "localhost:{free_port()}");',
             f'File.Open("{path}");', ("Debug.Start();", b"Startup complete")] + SHOWN)


# The code profile's counter sections of a debug snapshot: magic, size, fetch total, regions.
COUNTERS_MAGIC = struct.pack("<Q", 0xCBC123CDA32102AB)
SNAPSHOT_LZMA = [{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 18, "lc": 0, "lp": 0, "pb": 0}]


def count_at(snapshot, address, count):
    """Gives the halfword at address the fetch count in the snapshot's first counter
    section, and the section that total."""
    body = bytearray(lzma.decompress(snapshot.read_bytes(), format=lzma.FORMAT_ALONE))
    at = body.find(COUNTERS_MAGIC)
    regions, = struct.unpack_from("<I", body, at + 24)
    item = at + 28
    for _ in range(regions):
        n, start = struct.unpack_from("<QQ", body, item)
        if start <= address < start + 2 * n:
            struct.pack_into("<Q", body, item + 16 + 8 * ((address - start) // 2), count)
            struct.pack_into("<Q", body, at + 16, count)
            snapshot.write_bytes(lzma.compress(bytes(body), format=lzma.FORMAT_ALONE, filters=SNAPSHOT_LZMA))
            return
        item += 16 + 8 * n
    sys.exit(f"hostile_files_client.py: no counter of 0x{address:X} in {snapshot}")


def counted_snapshot_steps(path, kelvo):
    # A session of the program on the simulator saves a debug snapshot (a Kelvo of its
    # own: its windows are not those of the Kelvo measured); `main`'s first
    # instruction then counts five fetches in it. The measured Kelvo opens the program,
    # loads the snapshot and shows the windows: the Code Profile sums the counters.
    snapshot = path.with_suffix(".hsnap")
    home = path.with_suffix(".session.home")
    home.mkdir(exist_ok=True)
    _, _, error, _ = run_kelvo(kelvo, home, image_steps(path)[:4] + [f'Debug.SaveSnapshot("{snapshot}", 0);'])
    if error or not snapshot.exists():
        sys.exit(f"hostile_files_client.py: no snapshot of {path}: {error}")
    count_at(snapshot, symbol_value(path.read_bytes(), "main") & ~1, 5)
    return (['Project.SetDevice("STM32F401CB");', f'File.Open("{path}");', f'Debug.LoadSnapshot("{snapshot}");'] +
            [f'Window.Show("{w}");' for w in WINDOWS])

# The address of the row each line program case moves far past the code.
FAR_ROWS = {"line_row_32MiB": 0x0A0002F0, "line_row_top": 0xFFFFFFF0}


def far_line_steps(case):
    # The counters loaded and the windows shown; then the row's address in the source
    # window (the lie's file gives it a line: the row was read), and the line it names
    # in the source and disassembly windows.
    def steps(path, kelvo):
        return counted_snapshot_steps(path, kelvo) + [
            f'Show.Source("0x{FAR_ROWS[case]:08X}");', 'Show.Source("STM32F4xx_Startup.S:64");',
            'Show.Disassembly("STM32F4xx_Startup.S:64");']
    return steps


GET_STATS = re.compile(rb">> 'qTolvanSTRACE:GetInstStats:<0x([0-9a-fA-F]+)><(\d+)><9>'")


def stats_requests(log):
    """The instruction statistics the GDB client's log says it asked for: [(start, end)]."""
    if not log.exists():
        return []
    # A request names its first address and two bytes a counter slot, one slot past the end.
    return [(int(a, 16), int(a, 16) + int(n) - 2) for a, n in GET_STATS.findall(log.read_bytes())]


def polled_steps(path, kelvo=None):
    # A session on the simulator with the instruction trace on: the Code Profile shown at
    # main polls the simulator's instruction statistics over the code it profiles (the GDB
    # client's log, set first, names each request); then a run and a halt.
    log = path.with_suffix(".holvex.log")

    def polled(deadline):
        while not stats_requests(log):
            if time.monotonic() > deadline:
                raise TimeoutError
            time.sleep(0.05)
    return (['Project.SetDevice("STM32F401CB");', f'Project.SetHostIF("Simulator", "localhost:{free_port()}");',
             f'Project.SetHolvexLogFile("{log}");', f'File.Open("{path}");', 'Project.SetTraceSource("Trace Buffer");',
             ("Debug.Start();", b"Startup complete"), ('Window.Show("Code Profile");', polled)] +
            [f'Window.Show("{w}");' for w in WINDOWS[1:]] + ["Debug.Continue();", "Debug.Halt();"])


def code_sections(elf):
    """The executable sections readelf lists: [(start, end)]."""
    out = subprocess.run([READELF, "-S", "-W", str(elf)], capture_output=True, text=True, check=True).stdout
    found = []
    for m in re.finditer(r"\]\s+\S+\s+(PROGBITS|NOBITS)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*X\S*)\s", out):
        if m[1] == "PROGBITS":
            found.append((int(m[2], 16), int(m[2], 16) + int(m[3], 16)))
    return found


def requests_outside_code(path):
    """The statistics requests of a run that do not start and end in the code readelf lists."""
    code = code_sections(path)
    inside = (lambda a, last: any(s <= a < e for s, e in code) and any(s < last <= e for s, e in code))
    return [(a, b) for a, b in stats_requests(path.with_suffix(".holvex.log")) if not inside(a, b)]


def started_steps(path, kelvo=None):
    # A session on the simulator (its log set first) started, and every window shown. The
    # start ends at "Startup complete" or at the line that says why it failed.
    log = path.with_suffix(".holvex.log")
    return (['Project.SetDevice("STM32F401CB");', f'Project.SetHostIF("Simulator", "localhost:{free_port()}");',
             f'Project.SetHolvexLogFile("{log}");', f'File.Open("{path}");',
             ("Debug.Start();", (b"Startup complete", b"start-up failed"))] +
            [f'Window.Show("{w}");' for w in WINDOWS])


def nm_address(elf, symbol):
    """The symbol's address as nm lists it (the Thumb bit dropped)."""
    out = subprocess.run([READELF[:-len("readelf")] + "nm", str(elf)], capture_output=True, text=True, check=True).stdout
    found = [int(m[1], 16) for m in re.finditer(r"^([0-9a-f]+) \w " + re.escape(symbol) + "$", out, re.M)]
    if not found:
        sys.exit(f"hostile_files_client.py: nm lists no {symbol} in {elf}")
    return found[0] & ~1


def start_not_as_honest(folder, case, ext, printed):
    """Why the lie's start was not the honest one's: it completes at `main` where nm
    says, and says once that the halt function nm lists where the file holds no code
    gets no breakpoint."""
    lie = folder / f"{case}.lie.{ext}"
    main = nm_address(lie, "main")
    completed = f"Startup complete (PC=0x{main:08X})"
    if not any(completed in line for line in printed):
        return f"no {completed}:\n" + "\n".join(l for l in printed if "tart" in l or "refused" in l)
    halt = nm_address(lie, "TOLVAN_SEMIHOST_DebugHalt")
    said = (f"Semihosting: TOLVAN_SEMIHOST_DebugHalt is at 0x{halt:08X}, where the program file holds no code: "
            "no breakpoint is set there")
    if sum(said in line for line in printed) != 1:
        return f"the console did not say once: {said}"
    return ""


def session_steps(path, kelvo=None):
    # A session on the simulator started (its halt at main unwinds the stack), every window
    # and the call stack shown.
    return image_steps(path) + ['Window.Show("Call Stack");']


def svd_steps(path, kelvo=None):
    # The window reads the file beside the GUI: the export waits for its rows.
    return [f'Project.AddSvdFile("{path}");', 'Window.Show("Registers");',
            f'Window.Export("Registers 1", "{path.with_suffix(".csv")}");']


def same_start_steps(path, kelvo=None):
    # The windows shown, then the disassembly of the address every symbol names.
    return program_steps(path) + ['Show.Disassembly("main");']


def source_steps(path, kelvo=None):
    # The program's source shown in the editor, then a variable watched.
    return ['Project.SetDevice("STM32F401CB");', f'File.Open("{path}");', 'Show.Source("0x08000000");',
            'Watch.Add("w");']


def members_steps(path, kelvo=None):
    # The structure watched, every item of the watch and of the globals expanded and
    # collapsed again, and the watch removed.
    return (['Project.SetDevice("STM32F401CB");', f'File.Open("{path}");', 'Watch.Add("w");',
             'Window.Show("Watched Data 1");', 'Window.ExpandAll("Watched Data 1");',
             'Window.Show("Global Data");', 'Window.ExpandAll("Global Data");',
             'Window.CollapseAll("Watched Data 1");', 'Window.CollapseAll("Global Data");', 'Watch.Remove("w");'])


def snapshot_steps(path, kelvo=None):
    # The device chosen (its memory map), the snapshot loaded with no target, and a word of
    # its RAM read back (the honest snapshot's zeros, from the memory it loaded).
    return ['Project.SetDevice("STM32F401CB");', f'Debug.LoadSnapshot("{path}");', "Target.ReadU32(0x20000000);"]


SNAPSHOT_READ = "Target.ReadU32 (0x20000000); // returns 0x4, data is 0x0"
SNAPSHOT_REFUSED = '"): failed to load target data from session file: invalid item size'


# case: (extension, steps, what the console says of the lie once (a text or several), or None)
CASES = {
    "func_size_32MiB": ("elf", program_steps, "reaches beyond the code its section holds: its instructions are counted up to"),
    "funcs_960KiB": ("elf", counted_snapshot_steps, None),
    "funcs_960KiB_polled": ("elf", polled_steps, None),
    # 64 function symbols (TOLVAN_SEMIHOST_DebugHalt among them) moved past the code,
    # or to 0xFFFFFFxx: the start places no breakpoint where the file holds no code.
    "funcs_moved_64": ("elf", started_steps, None),
    "funcs_top": ("elf", started_steps, None),
    "line_row_32MiB": ("elf", far_line_steps("line_row_32MiB"), None),
    "line_row_top": ("elf", far_line_steps("line_row_top"), None),
    # A DWARF 5 line table's directory count of 2^63: libdwarf allocates the count's
    # pointers before it reads one, and 2^63 of them wrap to none.
    "line_dirs_wrapping": ("elf", program_steps, None),
    "nobits_code_256MiB": ("elf", program_steps, "Program file: section .comment declares 0x10000000 bytes, "
                                                 "of which the file holds 0x0: only those are read"),
    "nobits_code_2GiB": ("elf", program_steps, "Program file: section .comment declares 0x80000000 bytes, "
                                               "of which the file holds 0x0: only those are read"),
    "sparse_hex": ("hex", image_steps, None),
    "sparse_hex_65536": ("hex", image_steps, None),
    "sparse_srec": ("srec", image_steps, None),
    "deep_dwarf": ("elf", program_steps, "Debug information entries nest deeper than 1024 levels: "
                                         "the rest of their compilation unit is not read"),
    "deep_dwarf_siblings": ("elf", program_steps, "Debug information entries nest deeper than 1024 levels: "
                                                  "the rest of their compilation unit is not read"),
    "deep_dwarf_units": ("elf", program_steps, "Debug information entries nest deeper than 1024 levels: "
                                               "the rest of their compilation unit is not read"),
    "svd_chain": ("svd", svd_steps, None),
    # 200,000 function symbols over the 222 halfwords of .text, against as many data objects
    # each at an address of its own; 60,000 section headers over 8 pieces of .text.
    "funcs_shared": ("elf", program_steps, None),
    # 20,000 function symbols each at a halfword of its own, each claiming the bytes to the end
    # of the last, against as many of two bytes.
    "funcs_overlapping": ("elf", program_steps, None),
    "sections_shared": ("elf", program_steps, None),
    # 200,000 function symbols all at `main`, against as many data objects each at an address of
    # its own: the disassembly of main shows a few of their names.
    "funcs_same_start": ("elf", same_start_steps, None),
    # 5,000 functions of 80 bytes, each claiming the code to the end (a staircase of 400 KB),
    # against the same functions of their own 80 bytes.
    "funcs_staircase": ("elf", program_steps, None),
    # A structure of 100,000 named members watched and expanded, against one of an array of as
    # many elements: the windows make the rows they show.
    "struct_members": ("elf", members_steps, None),
    # A source file of one line of 2 MB (200,000 statements), against the same statements one a line.
    "long_source_line": ("elf", source_steps, None),
    # A line table naming as many files as it has rows (libdwarf walks its file list from
    # the head for each file asked): its scaling case (scaling_line_files) is the measure,
    # every file being real work.
    "line_files": ("elf", program_steps, None),
    # A unit's macro information importing 100,000 macro units of their own (once a search
    # of the units read for each import), against as many imports of one unit.
    "macro_imports": ("elf", program_steps, None),
    # A unit of 10,000 one-byte entries of an abbreviation of 100,000 DW_FORM_flag_present
    # attributes (each entry took libdwarf's walk 100,000 steps, and as many again for each
    # attribute asked), against the same entries of an abbreviation of one.
    "abbrev_byteless": ("elf", program_steps, "The DWARF parser encountered an error parsing the debug info for "
                                              "compilation unit"),
    # 1,000 section headers of one ".zdebug_" section of 256 KiB that inflates to 4 MiB, against
    # one such header and the others named ".pad": under a name no reader reads (inflated by
    # none), under one libdwarf reads (inflated once for the bytes they share), and each a byte
    # longer than the last (distinct ranges, all inflations together within 16 times the
    # file's bytes).
    **{case: ("elf", program_steps, None) for case in ("zdebug_shared", "zdebug_shared_read", "zdebug_growing")},
    # An image record whose count is too short for its address (an Intel HEX extended address
    # of one byte, an S3 record of three address bytes): each reader names itself and refuses
    # the image at that line.
    "hex_record_length": ("hex", program_steps, ("ParseHexFileRecord: invalid record",
                                                 "file contains corrupt data record at line 1.")),
    "srec_record_length": ("srec", program_steps, ("ParseMotFileRecord: invalid record",
                                                   "file contains corrupt data record at line 2.")),
    # Debug snapshots whose items are each within the per-item bound but not in their sum:
    # claiming 3 GB where the body holds 1 MiB, or 192 MiB the body holds for a device of
    # 64 KiB of RAM; against three items of 16 KiB. Refused before their data is read.
    "snapshot_past_body": ("hsnap", snapshot_steps, SNAPSHOT_REFUSED),
    "snapshot_past_map": ("hsnap", snapshot_steps, SNAPSHOT_REFUSED),
    # One FDE over the flash of 100,000 DW_CFA_remember_state, against as many DW_CFA_nop.
    "cfa_remember": ("elf", session_steps, "Call frame information nests remembered states deeper than 64 levels: "
                                          "the frame rules of its code are not read"),
    # The same FDE whose program's block length (2^64 - 12) steps libdwarf's pointer back to
    # the program's start: its states remembered again and again (gigabytes within seconds),
    # or without the remember a run without end; against as many DW_CFA_nop.
    **{case: ("elf", session_steps, None)
       for case in ("cfa_wrap", "cfa_wrap_loop", "cfa_wrap_expression", "cfa_wrap_val_expression")},
}
# What the log file (-logfile) says of the lie once: the parser's messages that go to the log alone.
LOGGED = {**{case: "Could not parse call frame information"
             for case in ("cfa_wrap", "cfa_wrap_loop", "cfa_wrap_expression", "cfa_wrap_val_expression")},
          # The table is not read (libdwarf would have written past an allocation of none).
          "line_dirs_wrapping": "Could not parse source line information"}


# "scaling_<case>": the case's lie at N and at 10*N against demofirm (or the case at a count of 1):
# the memory 10*N adds stays within 12 times what N adds (a floor of 16 MiB for N's addition: the
# noise of a run's peak, several MiB under the address checker, whose quarantine holds freed
# blocks for a while; a cost quadratic in the count still adds 100 times), so no count in such a
# file costs more than linearly. Memory, not wall time: the machine's load moves wall times. A
# case whose count is real content (files a line table names: each is work the open must do,
# and no honest twin has less of it) holds its processor time to the same rule: each statement
# 10*N adds stays within 15 times what N adds (a floor of a quarter of a second, about the
# variation of a statement's processor time on shared caches), where one walk per item of a
# list adds 100.
SCALING = {"scaling_funcs_shared": ("funcs_shared", 20000, False),
           "scaling_funcs_overlapping": ("funcs_overlapping", 2000, False),
           "scaling_cfa_remember": ("cfa_remember", 100000, False),
           "scaling_line_files": ("line_files", 4000, True),
           "scaling_zdebug_growing": ("zdebug_growing", 1000, False)}
SCALING_BOUND, SCALING_FLOOR_MIB = 12.0, 16.0
SCALING_TIME_BOUND, SCALING_FLOOR_SECONDS = 15.0, 0.25


def scaling(case, kelvo, demofirm, cc, folder):
    base_case, n, timed = SCALING[case]
    ext, steps, _ = CASES[base_case]
    peaks, times = {}, {}
    for size, count in (("base", 1), ("N", n), ("10N", 10 * n)):
        path = folder / f"{case}.{size}.{ext}"
        subprocess.run([sys.executable, str(HERE / "hostile_files.py"), base_case, str(path), "--demofirm", demofirm,
                        "--cc", cc, "--count", str(count)] + (["--honest"] if size == "base" and ext == "elf" else []),
                       check=True)
        if size == "base" and ext == "elf":
            path.write_bytes(pathlib.Path(demofirm).read_bytes())
        home = folder / f"{case}.{size}.home"
        home.mkdir(exist_ok=True)
        times[size], peaks[size], error, _ = run_kelvo(kelvo, home, steps(path, kelvo))
        slowest = max(times[size], key=lambda t: t[1]) if times[size] else ("-", 0)
        print(f"{case} {size} ({count}): peak {peaks[size]:.0f} MiB, slowest {slowest[0]} "
              f"{slowest[1] * 1000:.0f} ms of processor time" + (f", {error}" if error else ""), flush=True)
        if error:
            return error
    added_n = max(peaks["N"] - peaks["base"], SCALING_FLOOR_MIB)
    added_10n = peaks["10N"] - peaks["base"]
    if added_10n > SCALING_BOUND * added_n:
        return f"10*N adds {added_10n:.0f} MiB, N {added_n:.0f} MiB: more than {SCALING_BOUND:g} times"
    for (statement, base), (_, at_n), (_, at_10n) in zip(times["base"], times["N"], times["10N"]) if timed else ():
        if at_10n - base > SCALING_TIME_BOUND * max(at_n - base, SCALING_FLOOR_SECONDS):
            return (f"{statement.split('(')[0]} 10*N adds {(at_10n - base) * 1000:.0f} ms, N {(at_n - base) * 1000:.0f} ms of "
                    f"processor time: more than {SCALING_TIME_BOUND:g} times")
    return ""


# "scaling_watch_adds": one expression watched before the program opens, then WATCH_ADDS more
# (an array of its own rows), then 9 times as many, then WATCH_ADDS again: the processor time of
# the last WATCH_ADDS adds, to a list of 10 times as many rows, stays within the suite's bound of
# the first's (an add that evaluates and rebuilds every row costs the list's length each), and
# every row, the first among them, names the array where nm lists it.
WATCH_ADDS, WATCH_EXPRESSION = 200, "aIsPrime"


def scaling_watch_adds(kelvo, demofirm, folder):
    home = folder / "scaling_watch_adds.home"
    home.mkdir(exist_ok=True)
    port = free_port()
    with running(kelvo, home, port) as (proc, said):
        p = Port(port, said)

        def batch(statements):
            cpu = cpu_seconds(proc.pid)
            p.sock.sendall("".join(s + "\n" for s in statements).encode() + b"Debug.IsHalted();\n")
            end = time.monotonic() + HANG
            while FENCE not in p.next_line(max(0.01, end - time.monotonic())):
                pass
            return cpu_seconds(proc.pid) - cpu
        try:
            adds = [f'Watch.Add("{WATCH_EXPRESSION}");'] * WATCH_ADDS
            batch(['Project.SetDevice("STM32F401CB");', 'Window.Show("Watched Data 1");', adds[0],
                   f'File.Open("{demofirm}");', "Window.WaitForUpdateComplete(0);"])
            first = batch(adds)
            batch(adds * 8)
            last = batch(adds)
            export = home / "watch.csv"
            batch([f'Window.Export("Watched Data 1", "{export}");'])
        except TimeoutError:
            return f"no answer within {HANG:.0f} s"
        p.sock.sendall(b"File.Exit();\n")
        proc.wait(timeout=30)
    rows = [r for r in export.read_text().splitlines() if r.startswith(f'0,"{WATCH_EXPRESSION}"')]
    print(f"scaling_watch_adds: the first {WATCH_ADDS} adds {1000 * first:.0f} ms of processor time, "
          f"the last {WATCH_ADDS} (to {10 * WATCH_ADDS + 1} rows) {1000 * last:.0f} ms", flush=True)
    if len(rows) != 10 * WATCH_ADDS + 1:
        return f"the window holds {len(rows)} rows of {WATCH_EXPRESSION}, not {10 * WATCH_ADDS + 1}"
    # The Location column: the address as hexadecimal digits in groups of four.
    where = nm_address(pathlib.Path(demofirm), WATCH_EXPRESSION)
    located = f'"{where >> 16:04X} {where & 0xFFFF:04X}"'
    elsewhere = [i for i, r in enumerate(rows) if located not in r.split(",")]
    if elsewhere:
        return f"{len(elsewhere)} rows (the first: {elsewhere[0]}) do not name {located}: {rows[elsewhere[0]]}"
    if last > first * RATIO + SLACK:
        return f"the last {WATCH_ADDS} adds took {1000 * last:.0f} ms, the first {1000 * first:.0f} ms"
    return ""


# "builds_once": the windows that build from the program's analysed code shown before the
# open build once each on it (the open's own announcement of the analysis it made adds no
# second build); their -debug lines on standard output count the builds.
BUILT_WINDOWS = {"Code Profile": "Code Profile window initialized in", "Call Graph": "Call Graph window initialized in"}


def builds_once(kelvo, demofirm, folder):
    path = folder / "builds_once.elf"
    path.write_bytes(pathlib.Path(demofirm).read_bytes())
    home = folder / "builds_once.home"
    home.mkdir(exist_ok=True)
    steps = ['Project.SetDevice("STM32F401CB");'] + [f'Window.Show("{w}");' for w in BUILT_WINDOWS] + [
        f'File.Open("{path}");']
    out = home / "kelvo.stdout"
    _, _, error, _ = run_kelvo(kelvo, home, steps, args=["-debug"], stdout=out, sizes=(sizes := []))
    if error:
        return error
    # What the open printed: from the end of the statement before it to its own end.
    opened = out.read_bytes()[sizes[-2]:sizes[-1]].decode(errors="replace")
    counts = {w: opened.count(line) for w, line in BUILT_WINDOWS.items()}
    print("builds_once: builds on the open " + ", ".join(f"{w} {n}" for w, n in counts.items()), flush=True)
    wrong = [f"{w} built {n} times" for w, n in counts.items() if n != 1]
    return "; ".join(wrong)


# "port_unread": a client sends statements of 10 KB (each printing its text again) and never
# reads what they print. Kelvo stops reading it once its unsent output passes its bound, drops
# it when it goes on sending without reading (the log says so once), and runs none of what it
# sent after that: a next client is answered at once, the console holds few of the first one's
# statements, and the peak memory grows by less than UNREAD_MIB over that of the idle Kelvo.
UNREAD_STATEMENTS, UNREAD_MIB = 30000, 256.0
UNREAD_DROPPED = "Automation port: client dropped: it sends statements but does not read their output"


def port_unread(kelvo, folder):
    home = folder / "port_unread.home"
    home.mkdir(exist_ok=True)
    run = unread_client(kelvo, home, UNREAD_STATEMENTS)
    if run["error"]:
        return run["error"]
    peak, idle, ran, dropped = run["peak"], run["idle"], run["ran"], run["dropped"]
    if peak - idle > UNREAD_MIB:
        return f"peak {peak:.0f} MiB, {peak - idle:.0f} MiB over the idle Kelvo's"
    if ran * 10 > UNREAD_STATEMENTS:
        return f"{ran} of the {UNREAD_STATEMENTS} statements of a client that does not read ran"
    if dropped != 1:
        return f"the console said {dropped} times: {UNREAD_DROPPED}"
    return ""


def unread_client(kelvo, home, count):
    """A Kelvo of its own, a client that sends count statements without reading, then the next
    client's console export: {"sent", "ran", "dropped", "idle", "peak", "seconds", "error"}
    (seconds: wall time from the first statement to the next client's answer)."""
    port = free_port()
    with running(kelvo, home, port, ["-logfile", str(home / "kelvo.log")]) as (proc, said):
        hog = connect(port, said, HANG, proc)
        hog.settimeout(HANG)
        hog.sendall(b"Debug.IsHalted();\n")
        said_back = b""
        while FENCE not in said_back:  # up to the start's end, and nothing it is sent from then on
            said_back += hog.recv(1)
        hog.settimeout(None)
        idle = peak_mib(proc.pid)
        statement = ('Util.Log("' + "u" * 10000 + '");\n').encode()
        sent, began = 0, time.monotonic()
        try:
            for sent in range(1, count + 1):
                hog.sendall(statement)
        except OSError:
            pass  # Kelvo dropped it
        hog.close()
        print(f"port_unread: the unread client sent {sent} statements", flush=True)
        export = home / "console.csv"
        try:
            nxt = Port(port, said, timeout=HANG)
            nxt.sock.sendall(f'Window.Export("Console", "{export}");\n'.encode() + b"Debug.IsHalted();\n")
            while FENCE not in nxt.next_line(HANG):
                pass
        except TimeoutError:
            return {"error": f"the next client got no answer within {HANG:.0f} s"}
        seconds = time.monotonic() - began
        peak = peak_mib(proc.pid)
        rows = export.read_text(errors="replace").splitlines() if export.exists() else []
        ran = sum("u" * 100 in row.lower() for row in rows) // 2  # its echo and its line
        dropped = sum(UNREAD_DROPPED in row for row in rows)
        print(f"port_unread: {ran} of its statements ran, peak {peak:.0f} MiB (idle {idle:.0f} MiB)", flush=True)
        nxt.sock.sendall(b"File.Exit();\n")
        proc.wait(timeout=30)
    return {"sent": sent, "ran": ran, "dropped": dropped, "idle": idle, "peak": peak, "seconds": seconds, "error": ""}


# "script_loops": a project's runaway functions run from the port end at Kelvo's limits with
# their messages within LOOP_CPU_S seconds of processor time each (the limits are 4 s and
# 40,000,000 statements: the loop's own time and the port's sends of what it logs come on top); a loop that logs a line each
# time round leaves the peak memory within LOOP_MIB of the idle Kelvo's, and the console's
# export afterwards holds its last lines.
LOOP_CPU_S, LOOP_MIB = 12.0, 384.0
LOOP_LINE = "chatter " + "c" * 112
LOOPS = {"Count": "void Count (void) { i = 0; while (i >= 0) i = i + 1; }",
         "Spin": "void Spin (void) { while (1) { } }",
         "Chatter": f'void Chatter (void) {{ while (1) Util.Log ("{LOOP_LINE}"); }}'}
LIMITS = ("script stopped: statement limit exceeded", "script stopped: time limit exceeded")


# A project opened from the port is loaded after the open's echo: its OnProjectLoad says when.
LOADED_SCRIPT = 'void OnProjectLoad (void) { Util.Log ("Project script loaded"); }'


def project_open_step(project):
    return (f'File.Open("{project}");', b"Project script loaded")


def script_loops(kelvo, folder):
    home = folder / "script_loops.home"
    home.mkdir(exist_ok=True)
    project = home / "loops.hdebug"
    project.write_text(f"int i;\n{LOADED_SCRIPT}\n" + "\n".join(LOOPS.values()) + "\n")
    export = home / "console.csv"
    steps = [project_open_step(project)] + [f'Script.Exec("{f}");' for f in LOOPS] + [
        f'Window.Export("Console", "{export}");']
    _, idle, error, _ = run_kelvo(kelvo, home, steps[:1])
    if error:
        return error
    times, peak, error, printed = run_kelvo(kelvo, home, steps)
    if error:
        return error
    for statement, seconds in times:
        print(f"script_loops: {statement} {1000 * seconds:.0f} ms of processor time", flush=True)
    print(f"script_loops: peak {peak:.0f} MiB (idle {idle:.0f} MiB)", flush=True)
    late = [f"{s} {t:.1f} s" for s, t in times[1:1 + len(LOOPS)] if t > LOOP_CPU_S]
    if late:
        return "a runaway loop held Kelvo: " + ", ".join(late)
    ended = sum(any(limit in line for limit in LIMITS) for line in printed)
    if ended < len(LOOPS):
        return f"{ended} of the {len(LOOPS)} loops ended with a limit's message"
    if peak - idle > LOOP_MIB:
        return f"peak {peak:.0f} MiB, {peak - idle:.0f} MiB over the idle Kelvo's"
    rows = export.read_text(errors="replace").splitlines() if export.exists() else []
    # (Util.Log writes the first letter of its text as a capital.)
    if not any(LOOP_LINE[1:] in row for row in rows[-20:]):
        return f"the console's export of {len(rows)} rows does not end with the loop's lines"
    return ""


# "members_given_back": the structure of 100,000 members watched, both its windows expanded, laid
# out and collapsed again, and the watch removed: the resident memory comes back near the figure
# before the watch was added or, when smaller, just after its expand (the members kept took
# 14 MiB more); then ten cycles of expanding and collapsing both windows grow it no more than a
# run's noise past the first cycle's figure (the port's statements alone add about 0.3 MiB a
# cycle). The address checker runs with its quarantine off and hands freed pages back at once:
# its resident memory is then the live blocks'.
GIVEN_BACK_MIB, CYCLES_MIB = 6.0, 6.0
GIVEN_BACK_ASAN = "quarantine_size_mb=0:allocator_release_to_os_interval_ms=0"
MEMBER_WINDOWS = ("Watched Data 1", "Global Data")


def members_given_back(kelvo, demofirm, cc, folder):
    path = folder / "members_given_back.elf"
    subprocess.run([sys.executable, str(HERE / "hostile_files.py"), "struct_members", str(path), "--demofirm", demofirm,
                    "--cc", cc], check=True)
    home = folder / "members_given_back.home"
    home.mkdir(exist_ok=True)
    expand = [f'Window.ExpandAll("{w}");' for w in MEMBER_WINDOWS]
    # The windows lay their rows out and read the values they show before the collapse.
    collapse = ["Window.WaitForUpdateComplete(0);"] + [f'Window.CollapseAll("{w}");' for w in MEMBER_WINDOWS]
    port = free_port()
    with running(kelvo, home, port, asan=GIVEN_BACK_ASAN) as (proc, said):
        p = Port(port, said)

        def run(statements):
            for statement in statements:
                p.sock.sendall(statement.encode() + b"\nDebug.IsHalted();\n")
                end = time.monotonic() + HANG
                while FENCE not in p.next_line(max(0.01, end - time.monotonic())):
                    pass
            return peak_mib(proc.pid, "VmRSS")
        before = run(['Project.SetDevice("STM32F401CB");', f'File.Open("{path}");'] +
                     [f'Window.Show("{w}");' for w in MEMBER_WINDOWS] + ["Window.WaitForUpdateComplete(0);"])
        expanded = run(['Watch.Add("w");'] + expand)
        removed = run(collapse + ['Watch.Remove("w");'])
        cycles = [run(['Watch.Add("w");'] + expand + collapse)] + [run(expand + collapse) for _ in range(9)]
        p.sock.sendall(b"File.Exit();\n")
        proc.wait(timeout=30)
    print(f"members_given_back: resident {before:.1f} MiB before the watch, {expanded:.1f} expanded, "
          f"{removed:.1f} collapsed and removed; cycles " + " ".join(f"{c:.1f}" for c in cycles), flush=True)
    # The smallest figure before the removal: what the open still held when the watch was
    # added may be given back meanwhile.
    floor = min(before, expanded)
    if removed > floor + GIVEN_BACK_MIB:
        return (f"collapsed and removed, the watch left {removed - floor:.1f} MiB "
                f"(bound {GIVEN_BACK_MIB:g} MiB over {floor:.1f} MiB)")
    if max(cycles) > cycles[0] + CYCLES_MIB:
        return f"ten cycles grew {max(cycles) - cycles[0]:.1f} MiB past the first (bound {CYCLES_MIB:g} MiB)"
    return ""


def peak_mib(pid, field="VmHWM"):
    """The process's peak resident memory (or another of its /proc status sizes) in MiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


@contextlib.contextmanager
def running(kelvo, home, port, args=(), stdout=None, asan="quarantine_size_mb=8"):
    """A Kelvo of its own (offscreen, unattended) serving the port, ended when the block is
    left: (process, the file its standard error goes to)."""
    env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"), QT_QPA_PLATFORM="offscreen")
    # The peak measured is the product's: under AddressSanitizer its quarantine of freed
    # blocks (256 MiB) would count what a lie's more frees leave there (asan: the checker's
    # options, by default a quarantine of 8 MiB).
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), asan]))
    # Standard error says when the port listens (emptied here: the folder serves every run).
    said = home / "kelvo.stderr"
    with open(said, "wb") as stderr, open(stdout or os.devnull, "wb") as out:
        proc = subprocess.Popen([kelvo, "-unattended", "-port", str(port), *args], env=env, stdout=out,
                                stderr=stderr, start_new_session=True)
    try:
        yield proc, said
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def run_kelvo(kelvo, home, steps, clock=None, args=(), stdout=None, sizes=None):
    """Runs the statements in a Kelvo of its own: ([(statement, seconds)], peak MiB, error,
    every line printed). A statement's seconds are Kelvo's processor time over it, or the
    wall time with clock="wall" (the benchmark's). Kelvo's standard output goes to the file
    stdout, whose size after each statement is appended to sizes."""
    port = free_port()
    times, error, printed = [], "", []
    with running(kelvo, home, port, args, stdout) as (proc, said):
        p = Port(port, said)
        read = p.next_line

        def next_line(timeout):
            printed.append(read(timeout).decode(errors="replace"))
            return printed[-1].encode()
        p.next_line = next_line
        for step in steps:
            # A statement, or one and the line that says its work is done.
            statement, done = step if isinstance(step, tuple) else (step, None)
            start = time.monotonic()
            cpu = time.monotonic() if clock == "wall" else cpu_seconds(proc.pid)
            p.sock.sendall(statement.encode() + b"\n")
            try:
                if callable(done):
                    done(start + HANG)
                elif done:
                    # One line, or any of several (the start's end: completed or failed).
                    marks = done if isinstance(done, tuple) else (done,)
                    line = b""
                    while not any(m in line for m in marks):
                        line = p.next_line(max(0.01, start + HANG - time.monotonic()))
                p.sock.sendall(b"Debug.IsHalted();\n")
                while FENCE not in p.next_line(max(0.01, start + HANG - time.monotonic())):
                    pass
            except TimeoutError:
                error = f"no answer {HANG:.0f} s after {statement}"
                break
            times.append((statement, (time.monotonic() if clock == "wall" else cpu_seconds(proc.pid)) - cpu))
            if sizes is not None:
                sizes.append(os.path.getsize(stdout))
        peak = peak_mib(proc.pid)
        if not error:
            p.sock.sendall(b"File.Exit();\n")
            proc.wait(timeout=30)
    return times, peak, error, printed


def file_case(case, kelvo, demofirm, cc, folder):
    """A case of a hostile file and its honest twin, each opened by a Kelvo of its own:
    why the hostile one fared worse, "" when it did not."""
    ext, steps, said = CASES[case]
    runs = {}
    for kind in ("honest", "lie"):
        path = folder / f"{case}.{kind}.{ext}"
        # "<case>_<count>": the generator's case with that count.
        base, _, count = case.rpartition("_") if case.rsplit("_", 1)[-1].isdigit() else (case, "", "")
        args = [sys.executable, str(HERE / "hostile_files.py"), base, str(path), "--demofirm", demofirm, "--cc", cc]
        args += ["--count", count] if count else []
        subprocess.run(args + (["--honest"] if kind == "honest" else []), check=True)
        home = folder / f"{case}.{kind}.home"
        home.mkdir(exist_ok=True)
        log = home / "kelvo.log"
        runs[kind] = run_kelvo(kelvo, home, steps(path, kelvo),
                               args=("-logfile", str(log), "-loginterval", "0") if case in LOGGED else ())
        times, peak, error, _ = runs[kind]
        slowest = max(times, key=lambda t: t[1]) if times else ("-", 0)
        print(f"{case} {kind}: slowest {slowest[0]} {1000 * slowest[1]:.0f} ms of processor time, peak {peak:.0f} MiB"
              + (f", {error}" if error else ""), flush=True)
    (honest, honest_peak, honest_error, _), (lie, lie_peak, lie_error, printed) = runs["honest"], runs["lie"]
    why = honest_error or lie_error
    if not why:
        def slack(statement):
            opened = statement.split("(", 1)[0]
            return CASE_STATEMENT_SLACK.get((case, opened), CASE_SLACK.get(case, SLACK))
        late = [f"{s} {1000 * t:.0f} ms (honest {1000 * h:.0f} ms)" for (s, t), (_, h) in zip(lie, honest)
                if t > h * CASE_RATIO.get(case, RATIO) + slack(s)]
        why = "; ".join(late)
    if not why and lie_peak >= 2 * honest_peak:
        why = f"peak {lie_peak:.0f} MiB, honest {honest_peak:.0f} MiB"
    for text in (said if isinstance(said, tuple) else (said,) if said else ()):
        if not why and sum(text in line for line in printed) != 1:
            why = f"the console did not say once: {text}\n" + "\n".join(l for l in printed if "Program file" in l)
    if not why and case in LOGGED:
        logged = (folder / f"{case}.lie.home" / "kelvo.log").read_text(errors="replace")
        if logged.count(LOGGED[case]) != 1:
            why = f"the log did not say once: {LOGGED[case]}"
    if not why and case in FAR_ROWS:
        # Read as it stands: the honest file has no source at the row's address, the lie's has.
        asked = f'Show.Source ("0x{FAR_ROWS[case]:08X}"): No source info.'
        honest_said = any(asked in line for line in runs["honest"][3])
        if not honest_said or any(asked in line for line in printed):
            why = f"the lie's row at 0x{FAR_ROWS[case]:08X} was not read as it stands (honest said no source: {honest_said})"
    if not why and steps is snapshot_steps and not any(SNAPSHOT_READ in line for line in runs["honest"][3]):
        why = f"the honest snapshot's memory was not loaded: no {SNAPSHOT_READ}"
    if not why and steps is started_steps:
        why = start_not_as_honest(folder, case, ext, printed)
    if not why and steps is polled_steps:
        # The statistics asked of the target: the code the file holds, whatever the symbols claim.
        outside = requests_outside_code(folder / f"{case}.lie.{ext}")
        if outside:
            why = f"{len(outside)} statistics requests reach past the code the file holds: " + ", ".join(
                f"0x{a:X}-0x{b:X}" for a, b in outside[:4])
    return why


def main(argv):
    global READELF
    kelvo, demofirm, cc, folder = argv[:4]
    if cc.endswith("gcc"):
        READELF = cc[:-3] + "readelf"
    folder = pathlib.Path(folder)

    def why_failed(case):
        if case == "members_given_back":
            return members_given_back(kelvo, demofirm, cc, folder)
        if case == "scaling_watch_adds":
            return scaling_watch_adds(kelvo, demofirm, folder)
        if case == "builds_once":
            return builds_once(kelvo, demofirm, folder)
        if case == "port_unread":
            return port_unread(kelvo, folder)
        if case == "script_loops":
            return script_loops(kelvo, folder)
        if case in SCALING:
            return scaling(case, kelvo, demofirm, cc, folder)
        return file_case(case, kelvo, demofirm, cc, folder)

    return run_cases(argv[4:] or list(CASES), why_failed)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
