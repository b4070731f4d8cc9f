#!/usr/bin/env python3
"""Commands that cannot do what they are asked, through the automation port of the
real Kelvo (offscreen, unattended) on demofirm halted at main: each says so on its
own line rather than pass for done. Prints one "<case>=<the lines it printed, joined
by ' | '>" per case and "<name>-read=<value>" for what is read back.

    port_refusals_client.py <kelvo> <elf> <folder> <svd> <plug-in folder>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import simulator_session  # noqa: E402


def main():
    kelvo, elf, folder, svd, plugins = sys.argv[1:6]
    with simulator_session(kelvo, folder, elf, "STM32F401CB", platform="offscreen") as (k, _):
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

        # A plug-in whose init fails names its file as the file system spells it.
        case("plugin", [f'Project.SetDisassemblyPlugin("{plugins}/t8.js");'])


if __name__ == "__main__":
    main()
