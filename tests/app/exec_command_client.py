#!/usr/bin/env python3
"""Exec.Command through the automation port of the real Kelvo (offscreen, unattended),
against gdb-multiarch's `monitor` on a twin server: on kelvo-sim (the simulator road,
whose server takes probe commands by its "exec" command) and on QEMU's gdbstub (the
GDB-server road, monitor commands as gdb sends them). In front of each QEMU a proxy
answers a few monitor commands itself, with the replies QEMU never gives (empty, an
error, a reply that is not hex, a text, output then OK); every other packet goes to
QEMU. Prints one line per case:

    <road>:<command>\t<Kelvo's lines, joined by ' | '>\t<what gdb's monitor printed, as Kelvo's log writes it>

then "startup-probe-lines=<the lines of the session starts that name a probe command>".

    exec_command_client.py <kelvo> <sim> <qemu> <gdb> <elf> <folder>
"""
import contextlib
import os
import re
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import (SimServer, free_port, gdb_batch, gdb_server_link,  # noqa: E402
                                    simulator_session, start_qemu_gdbstub)

SIMULATOR_OPTIONS = ["+arm-cortex-m4", "--mem", "RWX,08000000,40000", "--mem", "RWX,20000000,10000"]
QEMU_BOARD = ["-M", "netduinoplus2"]


def frame(payload):
    return b"$" + payload + b"#%02x" % (sum(payload) & 0xFF)


# Monitor commands the proxy answers itself: the packets it sends for each.
SCRIPTED = {
    "kelvo empty": [b""],
    "kelvo error": [b"E01"],
    "kelvo not hex": [b"hello"],
    "kelvo text": ["Done\r\n".encode().hex().encode()],
    "kelvo output": [b"O" + "one\ntwo\n".encode().hex().encode(), b"OK"],
    "kelvo ok": [b"OK"],
}
# (road, command): the simulator road's commands go to kelvo-sim as "exec <command>".
CASES = [("sim", "reset"), ("sim", "MemU32 0x20000000"),
         ("qemu", "info version"), ("qemu", "no-such-command"), *[("qemu", c) for c in SCRIPTED]]


class ReplyProxy:
    """A stand-in in front of a real GDB server: every packet goes through both ways,
    bar the monitor commands of SCRIPTED, which it answers itself (acknowledged as
    the protocol's mode at the time asks). One client at a time, any number in turn."""

    def __init__(self, upstream):
        self.upstream = upstream
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.port = free_port()
        self.listener.bind(("127.0.0.1", self.port))
        self.listener.listen(1)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with client, socket.create_connection(("127.0.0.1", self.upstream)) as server:
                self._carry(client, server)

    def _carry(self, client, server):
        state = {"no_ack": False, "no_ack_asked": False, "owed_acks": 0}
        lock = threading.Lock()

        def to_client():
            seen = b""
            while chunk := server.recv(65536):
                with lock:
                    client.sendall(chunk)
                    seen = (seen + chunk)[-16:]
                    if state["no_ack_asked"] and b"$OK#9a" in seen:
                        state["no_ack"], state["no_ack_asked"] = True, False
            with contextlib.suppress(OSError):
                client.shutdown(socket.SHUT_RDWR)

        threading.Thread(target=to_client, daemon=True).start()
        buf = b""
        while chunk := client.recv(65536):
            buf += chunk
            while buf:
                if buf[:1] != b"$":
                    with lock:
                        # The client's acknowledgement of a reply the proxy sent is the proxy's.
                        if buf[:1] == b"+" and state["owed_acks"]:
                            state["owed_acks"] -= 1
                        else:
                            server.sendall(buf[:1])
                    buf = buf[1:]
                    continue
                end = buf.find(b"#")
                if end < 0 or len(buf) < end + 3:
                    break
                packet, payload, buf = buf[:end + 3], buf[1:end], buf[end + 3:]
                text = bytes.fromhex(payload[6:].decode()).decode(errors="replace") \
                    if payload.startswith(b"qRcmd,") else None
                with lock:
                    if text in SCRIPTED:
                        if not state["no_ack"]:
                            client.sendall(b"+")
                        for reply in SCRIPTED[text]:
                            client.sendall(frame(reply))
                            state["owed_acks"] += 0 if state["no_ack"] else 1
                        continue
                    if payload == b"QStartNoAckMode":
                        state["no_ack_asked"] = True
                    server.sendall(packet)
        with contextlib.suppress(OSError):
            server.shutdown(socket.SHUT_RDWR)

    def stop(self):
        self.listener.close()


def as_logged(line):
    """A line as Kelvo's log writes it: trailing blanks off, the first letter a capital."""
    line = line.rstrip()
    return line[:1].upper() + line[1:]


def gdb_monitor(gdb, elf, port, texts, folder):
    """What gdb's monitor printed for each command, in one session: {text: (its
    output lines, each as Kelvo's log writes a line, and its error or None)}."""
    path = os.path.join(folder, "monitor.py")
    with open(path, "w") as f:
        f.write("import gdb\n"
                f"for i, text in enumerate({texts!r}):\n"
                "    try:\n"
                "        out = gdb.execute('monitor ' + text, to_string=True)\n"
                "        print(f'<<{i} out>>' + out.encode().hex())\n"
                "    except gdb.error as e:\n"
                "        print(f'<<{i} error>>' + str(e).encode().hex())\n")
    run = gdb_batch(gdb, elf, ["set confirm off", "set pagination off", f"target remote 127.0.0.1:{port}",
                               f"source {path}", "disconnect"], 60, folder)
    said = {}
    for i, text in enumerate(texts):
        m = re.search(rf"<<{i} (out|error)>>([0-9a-f]*)", run.stdout)
        if not m:
            said[text] = ([f"gdb printed no outcome: {run.stdout[-300:]} {run.stderr[-300:]}"], None)
            continue
        words = bytes.fromhex(m.group(2)).decode(errors="replace")
        said[text] = ([], words) if m.group(1) == "error" else \
            ([as_logged(line) for line in words.splitlines() if line.strip()], None)
    return said


def expected(command, lines, error):
    """Kelvo's lines for gdb's: the server's output, then the command's outcome."""
    if error is not None:
        return lines + [f'Error executing Holvex command "{command}": {error}']
    return lines + [f'Executed Holvex command "{command}"']


def kelvo_lines(k, command):
    return [line for line in k.fenced([f'Exec.Command("{command}");'])
            if not line.startswith("Exec.Command (")]


def probe_lines(log):
    with open(log, encoding="utf-8", errors="replace") as f:
        return [line.strip() for line in f if "Holvex command" in line]


@contextlib.contextmanager
def qemu_behind_proxy(qemu, elf, folder):
    port = free_port()
    server = start_qemu_gdbstub([qemu, *QEMU_BOARD], elf, port, folder)
    proxy = ReplyProxy(port)
    try:
        yield proxy.port
    finally:
        proxy.stop()
        server.kill()
        server.wait()


def main():
    kelvo, sim, qemu, gdb, elf, folder = sys.argv[1:7]
    said = {}
    startup = []

    def run_cases(k, road, gdb_port, prefix):
        commands = [command for r, command in CASES if r == road]
        peer = gdb_monitor(gdb, elf, gdb_port, [prefix + command for command in commands], folder)
        for command in commands:
            said[(road, command)] = (kelvo_lines(k, command), expected(command, *peer[prefix + command]))

    # The simulator road.
    twin = SimServer(sim, [*SIMULATOR_OPTIONS, elf], folder)
    try:
        with simulator_session(kelvo, folder, elf, "STM32F401CB", name="kelvo-sim", platform="offscreen") as (k, log):
            k.call("Debug.Start();")
            k.wait_halt()
            startup += probe_lines(log)
            # kelvo-sim's own output reaches the console when Kelvo reads it, which
            # may be after the session started: read past it before the first case.
            k.wait_for_startup(b"Connected to 127.0.0.1", log)
            # So is the line saying the program's source files were found.
            k.wait_for_startup(b"source file paths resolved", log)
            k.fenced([])
            run_cases(k, "sim", twin.port, "exec ")
    finally:
        twin.stop()
    # The GDB-server road, QEMU behind a proxy for Kelvo and for gdb alike.
    with qemu_behind_proxy(qemu, elf, folder) as kelvo_port, qemu_behind_proxy(qemu, elf, folder) as gdb_port:
        with simulator_session(kelvo, folder, elf, "STM32F401CB", name="kelvo-qemu", link=gdb_server_link(kelvo_port),
                               platform="offscreen") as (k, log):
            k.call("Debug.Start();")
            k.wait_halt()
            startup += probe_lines(log)
            k.wait_for_startup(b"source file paths resolved", log)
            k.fenced([])
            run_cases(k, "qemu", gdb_port, "")
    for (road, command), (kelvo_said, gdb_said) in said.items():
        print(f"{road}:{command}\t{' | '.join(kelvo_said)}\t{' | '.join(gdb_said)}", flush=True)
    print(f"startup-probe-lines={' | '.join(startup)}", flush=True)


if __name__ == "__main__":
    main()
