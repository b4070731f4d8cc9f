#!/usr/bin/env python3
"""Writes the reference chapter of the kelvo-sim guide from the simulator itself.

  gen_sim_reference.py <kelvo-sim> <sim_monitor_table> <chips.tsv> <out.md>

The command-line options come from `kelvo-sim --help`, the architecture
properties from `--help-arm32` and `--help-riscv`, the monitor commands from
the server's monitor-command table and the chips from the chip database, so a
new option, property, command or chip is documented by the next build.
Errors read `file:line: error: message` or name the program that failed.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed  # noqa: E402

OPTION = re.compile(r"^\s+\[(?P<form>.+?)\](?P<repeat>\.\.\.)?\s{2,}(?P<help>\S.*)$")
PROPERTY = re.compile(r"^  (?P<name>\S+)\s+(?P<help>\S.*)$")
IMPLIES = re.compile(r"^\s{4,}Implies:\s*(?P<list>.*)$")


def output_of(argv):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    done = subprocess.run(argv, capture_output=True, text=True, env=env, timeout=60)
    text = done.stdout + done.stderr
    if not text.strip():
        raise GenError(argv[0], 0, f"{' '.join(argv[1:])} printed nothing (exit {done.returncode})")
    return text.splitlines()


def cell(text):
    """Plain text in a table cell: Markdown's own characters escaped ("<filename>" is
    no HTML tag, "__x" no emphasis), line breaks folded."""
    text = " ".join(text.split())
    return re.sub(r"([\\`*_\[\]<>|#!])", r"\\\1", text) or " "


def code(text):
    """Text shown as code: only the column separator needs escaping."""
    return "`" + text.strip().replace("|", "\\|") + "`"


def options(sim):
    rows = []
    for line in output_of([sim, "--help"]):
        m = OPTION.match(line)
        if m:
            form = m.group("form") + (" (repeatable)" if m.group("repeat") else "")
            rows.append(f"| {code(form)} | {cell(m.group('help'))} |")
    if not rows:
        raise GenError(sim, 0, "--help listed no option")
    return ["## Command-line options", "", "`kelvo-sim [<elf-file>] <OPTIONS>`", "",
            "| Option | Meaning |", "|---|---|"] + rows + [""]


def properties(sim, flag, title):
    rows, words, listing = [], [], False
    for line in output_of([sim, flag]):
        # Before the list: how the first '+' value names the architecture.
        if not listing:
            if line.startswith("Architecture properties:"):
                listing = True
            elif line.startswith(("Architecture:", "  ")):
                words.append(line.strip())
            continue
        m = IMPLIES.match(line)
        if m and rows:
            rows[-1][1] += f" (implies {m.group('list').strip()})"
            continue
        m = PROPERTY.match(line)
        if m:
            rows.append([m.group("name"), m.group("help")])
    if not rows:
        raise GenError(sim, 0, f"{flag} listed no property")
    if not words:
        raise GenError(sim, 0, f"{flag} named no architecture word")
    return ([f"## {title}", "", cell(" ".join(words)), "",
             f"Given with `+<property>` to enable and `!<property>` to disable "
             f"({len(rows)} properties, as `kelvo-sim {flag}` lists them).", "",
             "| Property | Meaning |", "|---|---|"] +
            [f"| {code(n)} | {cell(h)} |" for n, h in rows] + [""])


def monitor_commands(tool):
    rows = []
    for line in output_of([tool]):
        names, syntax, text = (line.split("\t") + ["", ""])[:3]
        shown = ", ".join(code(n) for n in names.split("|"))
        rows.append(f"| {shown} | {code(syntax) if syntax else '-'} | {cell(text)} |")
    return (["## Monitor commands", "",
             "Sent with gdb's `monitor` command (or the `qRcmd` packet). Names are matched without "
             "regard to case.", "", "| Command | Arguments | What it does |", "|---|---|---|"] + rows + [""])


def chips(path):
    rows = []
    for line, cols in read_rows(path, tabs=True):
        if len(cols) != 5:
            raise GenError(path, line, f"expected 5 columns, found {len(cols)}")
        aliases, features, _, _, regions = cols
        names = aliases.split(",")
        rows.append(f"| {code(names[0])} | {cell(', '.join(names[1:]) or '-')} | "
                    f"{code(features.split(',')[0])} | {cell(regions)} |")
    return (["## Chips", "", "Selected with `--chip <chip-name>`; each sets the core and its memory "
             "regions (name, base, size, flags in hexadecimal; flag 1 executable, 2 writable).", "",
             "| Chip | Other names | Core | Regions |", "|---|---|---|---|"] + rows + [""])


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    sim, tool, chip_table, dst = argv
    out = ["# Reference", ""]
    out += options(sim)
    out += monitor_commands(tool)
    out += chips(chip_table)
    out += properties(sim, "--help-arm32", "ARM architecture properties")
    out += properties(sim, "--help-riscv", "RISC-V architecture properties")
    write_if_changed(dst, "\n".join(out) + "\n", encoding="utf-8")
    return 0


if __name__ == "__main__":
    run(main)
