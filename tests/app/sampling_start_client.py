#!/usr/bin/env python3
"""Data sampling on a target that cannot sample in the background, on the real
Kelvo under an X server through its automation port. Run inside xvfb-run:

    sampling_start_client.py <kelvo> <folder> <elf> <device>

Kelvo starts as a user starts it (the program, the device, kelvo-sim, whose
connection has no high speed sampling), takes an expression into the Data
Sampling window, then starts the session and lets the target run (halted once
the log has the sampling start's error, a file nothing announces: polled, at
most 30 s). Prints the log's lines of that error, one "error:<line>" each, then
"runs:<n>" (the runs made).
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import simulator_session  # noqa: E402
from register_values_client import run  # noqa: E402
from trace_before_start_client import startup_pc  # noqa: E402


def errors(log):
    with open(log, encoding="utf-8", errors="replace") as f:
        return sum("Error (84)" in line for line in f)


def main():
    kelvo, folder, elf, device = sys.argv[1:5]
    with simulator_session(kelvo, folder, elf, device) as (k, log):
        run(k, 'Window.Add("Data Sampling", "NumPrimes");')
        k.sock.sendall(b"Debug.Start();\n")
        runs = 0
        if startup_pc(k):
            k.wait_halt()
            run(k, "Debug.Continue();")
            end = time.monotonic() + 30
            while time.monotonic() < end and errors(log) == 0:
                time.sleep(0.1)
            run(k, "Debug.Halt();")
            k.wait_halt()
            runs += 1
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f:
                if "Error (84)" in line:
                    print(f"error:{line.rstrip()}", flush=True)
        print(f"runs:{runs}", flush=True)


if __name__ == "__main__":
    main()
