#!/usr/bin/env python3
"""An outside program driving Kelvo through its automation port, as a build
server or a test rig would: starts `kelvo -unattended -port P -project F`,
starts the debug session, halts at main, steps over a line, runs to an
address, reads a word of target memory, stops and quits. Prints what it read
as "name=0x..." lines and Kelvo's exit code as "kelvo-exit=N".

    automation_road_client.py <kelvo> <project> <log file> <port> <run-to address> <word address>
"""
import os
import re
import socket
import subprocess
import sys
import time

RETURNS = re.compile(rb" // returns (-1|0x[0-9A-Fa-f]+)(?:, data is (0x[0-9A-Fa-f]+))?")


class Port:
    def __init__(self, port, timeout=60.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.buf = b""
        self.read_until(b"\r\n")  # the banner

    def read_until(self, needle, timeout=30.0):
        end = time.monotonic() + timeout
        while needle not in self.buf:
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no {needle!r} from Kelvo; got {self.buf[-300:]!r}")
            self.sock.settimeout(left)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("Kelvo closed the connection")
            self.buf += chunk
        i = self.buf.index(needle) + len(needle)
        got, self.buf = self.buf[:i], self.buf[i:]
        return got

    def echo(self, statement):
        """Sends one statement and returns the match of its echo's value and data
        (None when Kelvo echoes no value). Kelvo echoes a call in its own spacing
        ("Target.GetReg ("PC"); // returns 0x..."), so the echo is found by the name."""
        name = statement[:statement.index("(")].strip().encode()
        self.sock.sendall(statement.encode() + b"\n")
        while True:
            line = self.read_until(b"\r\n")
            if not line.startswith(name):
                continue
            rest = line[len(name):].lstrip()
            if rest.startswith(b"("):
                return RETURNS.search(line)
            if rest.startswith(b":"):
                raise RuntimeError(line.decode(errors="replace").strip())

    def call(self, statement):
        """The value a command returns; None for -1 or none."""
        m = self.echo(statement)
        return None if m is None or m.group(1) == b"-1" else int(m.group(1), 16)

    def read(self, statement):
        """The data a reading command returns (Target.ReadU32 returns how it went)."""
        m = self.echo(statement)
        if m is None or m.group(1) == b"-1" or m.group(2) is None:
            raise RuntimeError(f"{statement} read nothing")
        return int(m.group(2), 16)

    def wait_halt(self, differs_from=None, timeout=40.0):
        """Polls until the target is halted (and, when asked, left the PC it had)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.call("Debug.IsHalted();") == 1:
                pc = self.call('Target.GetReg("PC");')
                if pc is not None and pc != differs_from:
                    return pc
            time.sleep(0.05)
        raise TimeoutError("the target did not halt")


def main():
    kelvo, project, log, port, run_to, word = sys.argv[1:7]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.Popen([kelvo, "-unattended", "-port", port, "-project", project, "-trustproject",
                             "-logfile", log], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        kelvo_port = Port(int(port))
        # Commands run as they arrive: the session can start once the project
        # has opened its program, which the console reports.
        kelvo_port.read_until(b"File.Open: completed in", timeout=60)
        kelvo_port.call("Debug.Start();")
        # The start-up connects, downloads, resets and runs to main; the target
        # halts on the way, so its end is the console's report, not a halt.
        kelvo_port.read_until(b"Startup complete", timeout=60)
        pc = kelvo_port.wait_halt()
        print(f"start=0x{pc:X}")
        kelvo_port.call("Debug.StepOver();")
        pc = kelvo_port.wait_halt(differs_from=pc)
        print(f"step=0x{pc:X}")
        kelvo_port.call(f'Debug.RunTo("{run_to}");')
        pc = kelvo_port.wait_halt(differs_from=pc)
        print(f"runto=0x{pc:X}")
        print(f"word=0x{kelvo_port.read(f'Target.ReadU32({word});'):X}")
        kelvo_port.call("Debug.Stop();")
        kelvo_port.sock.sendall(b"File.Exit();\n")
        print(f"kelvo-exit={proc.wait(timeout=60)}")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    main()
