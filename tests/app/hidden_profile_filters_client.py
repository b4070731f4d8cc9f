#!/usr/bin/env python3
"""The code profile's filter commands from a script while the Code Profile window
was never shown, on the real Kelvo through its automation port (demofirm on
kelvo-sim, no debug session): each exclude is followed by the include of the
same pattern, then the window is shown and each pair runs again.

    hidden_profile_filters_client.py <kelvo> <folder> <elf> <device>

Prints every line Kelvo printed for a statement as "said:<statement>:<line>",
then "done".
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import simulator_session  # noqa: E402

PAIRS = [('Profile.Exclude("main");', 'Profile.Include("main");'),
         ('Coverage.Exclude("_CalcPrimes");', 'Coverage.Include("_CalcPrimes");')]


def main():
    kelvo, folder, elf, device = sys.argv[1:5]
    with simulator_session(kelvo, folder, elf, device) as (k, _):
        for shown in (False, True):
            if shown:
                k.fenced('Window.Show("Code Profile");', 60)
            for pair in PAIRS:
                for statement in pair:
                    for line in k.fenced(statement, 60):
                        print(f"said:{statement}:{line}", flush=True)
    print("done", flush=True)


if __name__ == "__main__":
    main()
