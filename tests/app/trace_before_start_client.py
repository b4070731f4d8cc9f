#!/usr/bin/env python3
"""A start with the instruction trace chosen before it, on the real Kelvo under
an X server through its automation port. Run inside xvfb-run:

    trace_before_start_client.py <kelvo> <folder> <elf> <device> <statement>

Kelvo starts as a user starts it (the program, the device, kelvo-sim), takes
<statement> (the trace source set, say 'Project.SetTraceSource("Trace Buffer");')
and only then Debug.Start, waits for the start-up's "Startup complete" and
exports the instruction trace (Export.Trace, 50 instructions).

Prints one line a finding:
  "startup:0x<pc>"       the PC of Kelvo's "Startup complete (PC=...)"
  "startup:none"         no "Startup complete" within a minute
  "trace:<file>"         the trace's export, when the command wrote it
  "error:<statement> <line>"  a command's error line
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import simulator_session  # noqa: E402
from register_values_client import run  # noqa: E402

STARTUP = re.compile(rb"Startup complete \(PC=(0x[0-9A-Fa-f]+)\)")


def startup_pc(k, timeout=60.0):
    """The PC of the start-up's "Startup complete" line, None when none came."""
    try:
        while True:
            m = STARTUP.search(k.next_line(timeout))
            if m:
                return m.group(1).decode()
    except TimeoutError:
        return None


def main():
    kelvo, folder, elf, device, statement = sys.argv[1:6]
    with simulator_session(kelvo, folder, elf, device) as (k, _):
        run(k, statement)
        k.sock.sendall(b"Debug.Start();\n")
        pc = startup_pc(k)
        print(f"startup:{pc or 'none'}", flush=True)
        if pc:
            k.wait_halt()
            path = os.path.join(folder, "trace.csv")
            run(k, f'Export.Trace("{path}", 50);')
            if os.path.exists(path):
                print(f"trace:{path}", flush=True)

if __name__ == "__main__":
    main()
