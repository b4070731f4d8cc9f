#!/usr/bin/env python3
"""Data sampling on a target that cannot sample in the background, on the real
Kelvo under an X server through its automation port. Run inside xvfb-run:

    sampling_start_client.py <kelvo> <folder> <elf> <device>

Kelvo starts as a user starts it (the program, the device, kelvo-sim, whose
connection has no high speed sampling), takes an expression into the Data
Sampling window, then starts the session and lets the target run (halted once
the port has printed the sampling start's error: the start is asked for when
the start-up completes and refused a moment later, so every line the port
prints from the session's start on is read until both have come). Prints the
log's lines of that error, one "error:<line>" each, then "runs:<n>" (the runs
made).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import simulator_session  # noqa: E402
from register_values_client import run  # noqa: E402

STARTED = b"Startup complete"
REFUSED = b"Error (84)"


def printed_until_each(k, texts, timeout=60.0):
    """Reads the port's lines until each of `texts` has been in one of them, in
    whatever order they come: True then, False when one has not come in time."""
    missing = set(texts)
    try:
        while missing:
            line = k.next_line(timeout)
            missing = {text for text in missing if text not in line}
    except TimeoutError:
        return False
    return True


def main():
    kelvo, folder, elf, device = sys.argv[1:5]
    with simulator_session(kelvo, folder, elf, device) as (k, log):
        run(k, 'Window.Add("Data Sampling", "NumPrimes");')
        k.sock.sendall(b"Debug.Start();\n")
        runs = 0
        if printed_until_each(k, (STARTED, REFUSED)):
            k.wait_halt()
            run(k, "Debug.Continue();")
            run(k, "Debug.Halt();")
            k.wait_halt()
            runs += 1
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f:
                if REFUSED.decode() in line:
                    print(f"error:{line.rstrip()}", flush=True)
        print(f"runs:{runs}", flush=True)


if __name__ == "__main__":
    main()
