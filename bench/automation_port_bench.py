#!/usr/bin/env python3
"""Round trips through Kelvo's automation port: starts `kelvo -unattended -port P`
(offscreen), connects as a client would, and times N fenced `Debug.IsHalted();`
commands, each sent after the echo of the previous one ("// returns") arrived.

    bench/automation_port_bench.py <kelvo binary> [round trips]   (default 1000)
"""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "app"))
from automation_road_client import connect  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_until(sock, buf, needle, timeout=30.0):
    end = time.monotonic() + timeout
    while needle not in buf:
        sock.settimeout(max(0.01, end - time.monotonic()))
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("Kelvo closed the connection")
        buf += chunk
    i = buf.index(needle) + len(needle)
    return buf[:i], buf[i:]


def main():
    kelvo = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    port = free_port()
    home = tempfile.mkdtemp(prefix="kelvo-bench-")
    env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen")
    said = os.path.join(home, "kelvo.stderr")
    with open(said, "wb") as stderr:
        proc = subprocess.Popen([kelvo, "-unattended", "-port", str(port)], env=env,
                                stdout=subprocess.DEVNULL, stderr=stderr)
    try:
        sock = connect(port, said, 60)  # once Kelvo says that the port listens
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        buf = b""
        _, buf = read_until(sock, buf, b"\r\n")  # banner
        times = []
        start = time.perf_counter()
        for _ in range(rounds):
            t0 = time.perf_counter()
            sock.sendall(b"Debug.IsHalted();\n")
            _, buf = read_until(sock, buf, b"// returns ")
            _, buf = read_until(sock, buf, b"\r\n")
            times.append(time.perf_counter() - t0)
        total = time.perf_counter() - start
        sock.sendall(b"File.Exit();\n")
        sock.close()
        proc.wait(timeout=30)
        times.sort()
        print(f"{rounds} fenced Debug.IsHalted(); round trips: {total:.3f} s, "
              f"{rounds / total:.0f} per second")
        print(f"per round trip: median {statistics.median(times) * 1e3:.3f} ms, "
              f"p99 {times[int(len(times) * 0.99) - 1] * 1e3:.3f} ms, worst {times[-1] * 1e3:.3f} ms")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    main()
