#!/usr/bin/env python3
"""Every script command of the action table that takes arguments, sent through the
automation port of the real Kelvo (offscreen, unattended) on demofirm with its
program open and no session: the line Kelvo prints for the statement, its echo or
its error line, must carry every argument as it was sent, so that a client waiting
for its statement's echo finds it. Prints "ok <command>" or "FAIL <command>: <why>"
per row and "failed=<n>".

    port_echo_client.py <kelvo> <action table> <elf> <folder>
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import run_cases, simulator_session  # noqa: E402

PROTOTYPE = re.compile(r"__api__\s+\w+\s+([\w.]+)\s*\((.*)\)\s*;")

# Arguments of the rows whose generic ones would end the program, block the port
# or act outside the test's folder (@ is the folder). Texts without quotes are numbers.
ARGUMENTS = {
    "Util.Sleep": ["1"],
    "Util.Error": ['"echo-error"', "0"],
    "Window.WaitForUpdateComplete": ["1"],
    "Process.Exec": ['"/bin/true"', '"-x"', "1000"],
    "Process.ExecMonitor": ['"/bin/true"', '"-x"', "1000", "0"],
    "Debug.SetResetMode": ["RM_BREAK_AT_SYMBOL"],
    "Debug.SetConnectMode": ["CM_DOWNLOAD_RESET"],
    "Edit.Preference": ["PREF_SHOW_TIMESTAMPS_CONSOLE", "1"],
    "Edit.SysVar": ["35", "1000"],
    "File.Open": ['"@/none.elf"'],
    "Debug.LoadSnapshot": ['"@/none.snapshot"'],
    "Window.ShowFullScreen": ["0"],
    "Project.SetDevice": ['"STM32F401CB"'],
    "Project.SetSimulatorCore": ["4"],
    "Project.SetHostIF": ['"Simulator"', '""'],
    "Target.SetEndianess": ["0"],
    "Project.DisableSessionSave": ["0"],
}


# Disabled in every state the test reaches: File.Save needs a document with unsaved
# changes, which no command makes. Its "Command disabled" line is what it answers.
DISABLED_HERE = ("File.Save",)
# The rows whose output is their text: no echo of their own, the text is their line.
TEXT_ROWS = ("Util.Log", "Util.LogHex", "Util.Error")


def arguments(name, parameters):
    """The statement's arguments as sent: a text per parameter of the prototype."""
    if name in ARGUMENTS:
        return ARGUMENTS[name]
    out = []
    for i, parameter in enumerate(parameters):
        kind = parameter.rsplit(" ", 1)[0] if " " in parameter else parameter
        # Each string names itself (a file the test's folder does not hold), each
        # number is told apart from its neighbours.
        out.append(f'"@/arg{i}-{name}"' if "char*" in kind.replace(" ", "") else str(i + 2))
    return out


def rows(table):
    for line in open(table, encoding="utf-8"):
        if line.startswith("#"):
            continue
        fields = line.rstrip("\n").split("\t")
        if len(fields) < 7 or not fields[1].startswith("c"):
            continue  # not a console command
        m = PROTOTYPE.search(fields[6])
        if not m:
            continue
        parameters = [p.strip() for p in m.group(2).split(",") if p.strip() and p.strip() != "void"]
        if parameters and m.group(1) != "File.Exit":
            yield m.group(1), parameters


def main():
    kelvo, table, elf, folder = sys.argv[1:5]
    with simulator_session(kelvo, folder, elf, "STM32F401CB", platform="offscreen") as (k, _):
        table_rows = dict(rows(table))
        # A document open, so that File.Save has one to save.
        with open(os.path.join(folder, "note.txt"), "w") as note:
            note.write("a document to save\n")
        k.call(f'File.Open("{folder}/note.txt");')

        def line_of(name):
            """(why it failed, "" passed, None: the command is disabled here)."""
            sent = [a.replace("@", folder) for a in arguments(name, table_rows[name])]
            lines = k.fenced(f"{name}({', '.join(sent)});", timeout=60)
            if f"{name}: Command disabled" in lines:
                return None
            if name in TEXT_ROWS:
                text = sent[0].strip('"')
                return "" if any(line.startswith(text) for line in lines) else f"{text!r} not among {lines}"
            # Its own line: the echo ("Name (args);") or the error ("Name (args): why"), in
            # Kelvo's spacing; a nested command's echo names another command.
            own = [line for line in lines if re.match(re.escape(name) + r"\s*\(", line)]
            if not own:
                return f"no line of its own among {lines}"
            missing = [a for a in sent if not any(a in line for line in own)]
            return f"{missing} not in {own}" if missing else ""

        # In a session halted at main first; what is disabled there (the project's
        # set-up commands) again once the session has stopped.
        k.call("Debug.Start();")
        k.wait_halt()
        found = {name: line_of(name) for name in table_rows}
        k.call("Debug.Stop();")
        for name in [n for n, why in found.items() if why is None]:
            found[name] = line_of(name)
        return run_cases(list(table_rows), lambda name: "disabled with and without a session"
                         if found[name] is None and name not in DISABLED_HERE else found[name] or "")

if __name__ == "__main__":
    sys.exit(main())
