#!/usr/bin/env python3
"""Commands that cannot do what they are asked, through the automation port of the
real Kelvo (offscreen, unattended, with a project of its own) on demofirm halted at
main, and through the project's script: each says so on its own line rather than
pass for done. Prints one "<case>=<the lines it printed, joined
by ' | '>" per case and "<name>-read=<value>" for what is read back.

    port_refusals_client.py <kelvo> <elf> <folder> <svd> <plug-in folder>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import free_port, simulator_session  # noqa: E402

# The project's own script writes the registers too: its values are the script's
# 64-bit numbers, given to Target.SetReg's unsigned int.
SCRIPT_WRITES = [("script-ctrl-wide", "CTRL", "0x100000000", 0x2000E004),
                 ("script-ctrl-minus1", "CTRL", "-1", 0x2000E004),
                 ("script-lim-wide", "LIM", "0x100000005", 0x2000E000),
                 ("script-lim-5", "LIM", "5", 0x2000E000)]


def write_project(folder, elf):
    project = os.path.join(folder, "limits.hdebug")
    with open(project, "w") as f:
        f.write('void OnProjectLoad (void) {\n  Project.SetDevice ("STM32F401CB");\n'
                f'  Project.SetHostIF ("Simulator", "localhost:{free_port()}");\n  File.Open ("{elf}");\n}}\n')
        for i, (_, register, value, _) in enumerate(SCRIPT_WRITES):
            f.write(f'void Write{i} (void) {{ Target.SetReg ("{register}", {value}); }}\n')
    return project


def main():
    kelvo, elf, folder, svd, plugins = sys.argv[1:6]
    link = ["-project", write_project(folder, elf), "-trustproject"]
    with simulator_session(kelvo, folder, elf, "STM32F401CB", platform="offscreen", link=link) as (k, _):
        k.call("Debug.Start();")
        k.wait_halt()

        def case(name, statements):
            print(f"{name}={' | '.join(k.fenced(statements))}", flush=True)

        # Expand All below and at its limit of top-level rows (the input row counts).
        case("expand-19", ['Watch.Add("aIsPrime");'] * 18 + ['Window.ExpandAll("Watched Data 1");'])
        export = os.path.join(folder, "watch.csv")
        k.call(f'Window.Export("Watched Data 1", "{export}");')
        with open(export, encoding="utf-8") as f:
            print(f"expand-19-members={sum(line.startswith('1,') for line in f)}", flush=True)
        case("expand-20", ['Watch.Add("aIsPrime");', 'Window.CollapseAll("Watched Data 1");',
                           'Window.ExpandAll("Watched Data 1");'])
        k.call(f'Window.Export("Watched Data 1", "{export}");')
        with open(export, encoding="utf-8") as f:
            print(f"expand-20-members={sum(line.startswith('1,') for line in f)}", flush=True)

        # Registers of a description with write limits (fixtures/write_limits.svd).
        k.fenced([f'Project.AddSvdFile("{svd}");', 'Window.Show("Registers");'])
        for name, register, value, address in [("lim-11", "LIM", "11", 0x2000E000), ("lim-5", "LIM", "5", 0x2000E000),
                                               ("ctrl-wide", "CTRL", "0x100000000", 0x2000E004),
                                               ("ctrl", "CTRL", "0x12345678", 0x2000E004),
                                               ("wide16", "WIDE16", "0x10000", 0x2000E008)]:
            case(name, [f'Target.SetReg("{register}", {value});'])
            print(f"{name}-read=0x{k.read(f'Target.ReadU32(0x{address:X});'):X}", flush=True)

        for i, (name, _, _, address) in enumerate(SCRIPT_WRITES):
            case(name, [f'Script.Exec("Write{i}");'])
            print(f"{name}-read=0x{k.read(f'Target.ReadU32(0x{address:X});'):X}", flush=True)

        # A plug-in whose init fails names its file as the file system spells it.
        case("plugin", [f'Project.SetDisassemblyPlugin("{plugins}/t8.js");'])


if __name__ == "__main__":
    main()
