#!/usr/bin/env python3
"""The columns of the exports a user reads, through Kelvo's automation port on
demofirm: the Code Profile report (Export.CodeProfile) of names all shorter than
its first title, of no function at all and of every function keeps its three
titles and its column bars in line on every row, the Total row's too; the Call
Stack's CSV export (Window.Export) at _CalcPrimes writes its numbers without the
blanks that line them up in the window. Kelvo runs offscreen and unattended with
a home of its own. Prints "ok <case>" or "FAIL <case>: <why>" and "N passed, N failed".

    export_columns_client.py <kelvo> <folder> <demofirm.elf> <arm-none-eabi-nm>
"""
import csv
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_setup_client import RESULTS, Kelvo, free_port, report  # noqa: E402

# The report's items (its third argument), what they are, and the function rows expected.
REPORTS = [
    ("main", "names shorter than \"Module/Function\"", ["main()"]),
    ("nosuch", "no function", []),
    ("", "every function", None),
]
TITLES = [("Module/Function", "Source Lines", "Instructions"), ("Module/Function", "Run Count", "Fetch Count")]


def bars(line, mark):
    return [i for i, c in enumerate(line) if c == mark]


def check_report(path, what, functions):
    """What is wrong with the report's two tables: "" when nothing."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    problems = []
    for titles in TITLES:
        header = next((i for i, l in enumerate(lines) if l.startswith(titles[0]) and titles[1] in l), None)
        if header is None:
            problems.append(f"no header row with {titles}: {[l for l in lines if l.startswith(titles[0])]}")
            continue
        head = lines[header]
        if [t.strip() for t in head.split("|")] != list(titles):
            problems.append(f"header row {head!r}")
        columns = bars(head, "|")
        end = next((i for i in range(header + 1, len(lines)) if not lines[i].strip()), len(lines))
        rows = lines[header + 1:end]
        for row in rows:
            marks = bars(row, "+") if row.startswith("-") else bars(row, "|")
            if marks != columns:
                problems.append(f"row {row!r} has its bars at {marks}, the titles at {columns}")
        if not rows or not rows[-1].lstrip().startswith("Total"):
            problems.append(f"no Total row last: {rows[-1:]}")
        named = [r.split("|")[0].strip() for r in rows if r.startswith("  ") and "Total" not in r]
        if functions is not None and named != functions:
            problems.append(f"function rows {named}, expected {functions}")
    return "; ".join(problems)


def main():
    kelvo, folder, elf, nm = sys.argv[1:5]
    project = os.path.join(folder, "p.hdebug")
    with open(project, "w") as f:
        f.write('void OnProjectLoad (void) {\n  Project.SetDevice ("STM32F401CB");\n'
                f'  Project.SetHostIF ("Simulator", "localhost:{free_port()}");\n'
                f'  Project.SetTargetIF ("SWD");\n  File.Open ("{elf}");\n}}\n')
    k = Kelvo(kelvo, ["-trustproject", "-project", project], folder, "kelvo")
    k.read_startup("File.Open: completed", 90)
    for n, (items, what, functions) in enumerate(REPORTS):
        path = os.path.join(folder, f"report{n}.txt")
        # 0x44: the text report of the whole program; 0x24: of the items named.
        said = k.call(f'Export.CodeProfile("{path}", {0x24 if items else 0x44}, "{items}");')
        if not os.path.exists(path):
            report(f"code profile report, {what}: written", False, said[-300:])
            continue
        why = check_report(path, what, functions)
        report(f"code profile report, {what}: three titles, every row's bars under theirs", not why, why)

    out = subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout
    stop = next(int(p[0], 16) & ~1 for p in (l.split() for l in out.splitlines()) if len(p) == 3 and p[2] == "_CalcPrimes")
    k.call("Debug.Start();")
    k.read_until(("Startup complete", "start-up failed"), 60)
    k.call(f"Break.Set(0x{stop:08X});")
    k.call("Debug.Continue();")
    for _ in range(150):
        if "returns 0x1" in k.call("Debug.IsHalted();") and f"returns 0x{stop:X}" in k.call('Target.GetReg("PC");'):
            break
    exported = os.path.join(folder, "callstack.csv")
    k.call('Window.Show("Call Stack");')
    for _ in range(50):
        k.call(f'Window.Export("Call Stack", "{exported}");')
        with open(exported, newline="") as f:
            frames = [r for r in csv.DictReader(f) if r["PC"]]
        if len(frames) >= 3:
            break
    used = [r["Stack Used"] for r in frames]
    sizes = [r["Stack Frame"].split("@")[0] for r in frames if "@" in r["Stack Frame"]]
    report("call stack export: three frames at _CalcPrimes (_CalcPrimes, main, _start)",
           [r["Function"] for r in frames] == ["_CalcPrimes", "main", "_start"], str(frames))
    report("call stack export: Stack Used without the window's blanks",
           bool(used) and all(u == u.strip() and u.isdigit() for u in used), str(used))
    report("call stack export: the frame sizes without the window's blanks",
           bool(sizes) and all(s == s.lstrip() and s.strip().isdigit() for s in sizes), str(sizes))
    k.end()
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 1 if RESULTS["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
