#!/usr/bin/env python3
"""A chain of always_inline functions (fixtures/inline_chain.py) halted at its deepest
function's line, "// at: deepest": gdb-multiarch on kelvo-sim as a GDB server of its
own and the real offscreen Kelvo on kelvo-sim it starts itself (unattended, a home of
its own, a Call Stack depth limit above the chain's). Both give each frame as function
and "file:line" up to main (gdb's backtrace, Kelvo's Call Stack export).

With "whole" Kelvo shows every frame gdb shows and says nothing of a cut. With "cut"
Kelvo's innermost frame ends in " <deeper frames not read>", it and every frame out
from it are gdb's frames from that function on, and the log gives the reader's
message once. Prints "ok <case>" or "FAIL <case>: <why>" and "N passed, N failed".

    inline_chain_client.py <kelvo> <kelvo-sim> <gdb> <folder> <elf> <source> cut|whole
"""
import csv
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import SimServer, gdb_batch, simulator_session  # noqa: E402
from session_setup_client import RESULTS, report  # noqa: E402

SIMULATOR = ["+arm-cortex-m4", "--mem", "RWX,0,400000", "--mem", "RWX,20000000,400000"]
CUT = " <deeper frames not read>"
MESSAGE = "Debug information entries nest deeper than 1024 levels: the rest of their compilation unit is not read"
FRAME = re.compile(r"^#\d+\s+(?:0x[0-9a-f]+ in )?(\S+) \(.*\) at (\S+):(\d+)$", re.M)


def deepest_line(source):
    with open(source) as f:
        return next(n for n, line in enumerate(f, 1) if line.rstrip().endswith("// at: deepest"))


def up_to_main(frames):
    out = []
    for frame in frames:
        out.append(frame)
        if frame[0] == "main":
            break
    return out


def gdb_frames(gdb, sim, folder, elf, where):
    server = SimServer(sim, [*SIMULATOR, elf], folder)
    try:
        out = gdb_batch(gdb, elf, ["set confirm off", "set pagination off", f"target remote localhost:{server.port}",
                                   f"break {where}", "continue", 'printf "<<pc=%u>>\\n", $pc', "backtrace",
                                   "disconnect"], 120, folder)
    finally:
        server.stop()
    pc = re.search(r"<<pc=(\d+)>>", out.stdout)
    frames = [(m.group(1), f"{os.path.basename(m.group(2))}:{m.group(3)}") for m in FRAME.finditer(out.stdout)]
    return (int(pc.group(1)) if pc else None), up_to_main(frames), out.stdout + out.stderr


def kelvo_frames(kelvo, folder, elf, where, depth):
    home = os.path.join(folder, "home")
    os.makedirs(home, exist_ok=True)
    os.environ["HOME"] = home
    with simulator_session(kelvo, home, elf, "Cortex-M4", platform="offscreen") as (k, log):
        k.call(f"Edit.Preference(PREF_CALLSTACK_DEPTH_LIMIT, {depth});")
        k.call("Debug.Start();")
        k.wait_for_start()
        pc = k.wait_halt()
        k.fenced(f'Break.SetOnSrc("{where}");')
        k.call("Debug.Continue();")
        pc = k.wait_halt(differs_from=pc)
        path = os.path.join(folder, "callstack.csv")
        k.call('Window.Show("Call Stack");')
        k.call("Window.WaitForUpdateComplete(5000);")
        k.call(f'Window.Export("Call Stack", "{path}");')
        rows = list(csv.reader(open(path, newline="")))[1:] if os.path.exists(path) else []
    with open(log, encoding="utf-8", errors="replace") as f:
        logged = f.read()
    frames = [(r[1].strip(), os.path.basename(r[3].strip())) for r in rows
              if len(r) >= 4 and not r[1].startswith("Top of stack")]
    return pc, frames, logged


def main():
    kelvo, sim, gdb, folder, elf, source, expect = sys.argv[1:8]
    where = f"{os.path.basename(source)}:{deepest_line(source)}"
    gdb_pc, theirs, said = gdb_frames(gdb, sim, folder, elf, where)
    report("gdb halts in the deepest function and shows its chain to main",
           gdb_pc is not None and len(theirs) > 1000 and theirs[-1][0] == "main", said[-1500:])
    pc, shown, logged = kelvo_frames(kelvo, folder, elf, where, len(theirs) + 100)
    report("Kelvo halts where gdb halts", pc == gdb_pc, f"Kelvo 0x{pc or 0:X}, gdb 0x{gdb_pc or 0:X}")
    ours = up_to_main([(name.removesuffix(CUT), at) for name, at in shown])
    cut = [n for n, (name, _) in enumerate(shown) if name.endswith(CUT)]
    told = logged.count(MESSAGE)
    first = lambda frames: frames[0] if frames else None  # noqa: E731
    if expect == "whole":
        report("every frame as gdb shows it", ours == theirs,
               f"{len(ours)} frames, gdb {len(theirs)}; first Kelvo {first(ours)}, gdb {first(theirs)}; "
               f"first differing: {next((n for n, (a, b) in enumerate(zip(ours, theirs)) if a != b), None)}")
        report("no frame says it is cut", not cut, f"frames {cut[:5]}")
        report("no depth message", told == 0, f"told {told} times")
        return
    report("the innermost frame, and it alone, says deeper frames were not read", cut == [0],
           f"frames {cut[:5]}; frame 0 {first(shown)}")
    at = next((n for n, frame in enumerate(theirs) if ours and frame[0] == ours[0][0]), None)
    report("the frames shown are gdb's from the innermost shown outwards, each at gdb's line",
           at is not None and at > 0 and ours == theirs[at:],
           f"{len(ours)} frames from gdb's #{at}; first Kelvo {first(ours)}, "
           f"gdb there {theirs[at] if at is not None else None}; first differing: "
           f"{next((n for n, (a, b) in enumerate(zip(ours, theirs[at or 0:])) if a != b), None)}")
    report("the reader's message given once", told == 1, f"told {told} times")


if __name__ == "__main__":
    try:
        main()
    finally:
        print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
        if RESULTS["failed"]:
            sys.exit(1)
