#!/usr/bin/env python3
"""The commands that start something on the target, sent through the automation port
of the real Kelvo (offscreen, unattended) on kelvo-sim as a client sends them: each
with the statements that act on its effect right behind it, in one send, with no
wait of the client's own. The program (fixtures/slow_startup.c) runs its start-up
code for a second and a half through many semihosting stops before main. Each case
prints "<case>-halted=<Debug.IsHalted's value>" and "<case>-pc=<the PC read next>",
and the lines of the command's own errors as "<case>-error=<line>" ("" for none),
then "kelvo-exit=<code>".

    port_waits_client.py <kelvo> <elf> <folder> <run-to line> <step-over line>
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import RETURNS, simulator_session  # noqa: E402


def main():
    kelvo, elf, folder, run_to, step_over = sys.argv[1:6]
    source = "slow_startup.c"
    # (case, the statements sent at once; the last two are read back).
    cases = [
        ("start", ["Debug.Start();"]),
        ("runto", [f'Debug.RunTo("{source}:{run_to}");']),
        ("reset", ["Debug.Reset();"]),
        ("reset-runto", ["Debug.Reset();", f'Debug.RunTo("{source}:{step_over}");']),
        # The step's call of printf asks the host to write: stops on the way.
        ("stepover", ["Debug.StepOver();"]),
    ]
    with simulator_session(kelvo, folder, elf, "Cortex-M4", platform="offscreen") as (k, _):
        for case, statements in cases:
            names = {s[:s.index("(")] for s in statements}
            lines = k.fenced(statements + ['Target.GetReg("PC");'], timeout=180)
            # The fence's echo ended the list; the PC's echo is the last line before it.
            pc = next((RETURNS.search(line.encode()) for line in reversed(lines)
                       if line.startswith("Target.GetReg") and "returns" in line), None)
            errors = [line for line in lines if any(re.match(re.escape(n) + r"\s*\(.*\): ", line) for n in names)]
            print(f"{case}-pc={pc.group(1).decode() if pc else 'none'}", flush=True)
            print(f"{case}-error={' | '.join(errors)}", flush=True)
            print(f"{case}-halted={k.call('Debug.IsHalted();')}", flush=True)


if __name__ == "__main__":
    main()
