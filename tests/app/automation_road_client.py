#!/usr/bin/env python3
"""An outside program driving Kelvo through its automation port, as a build
server or a test rig would: starts `xvfb-run kelvo -unattended -port P -project F`,
starts the debug session, halts at main, steps over main's first line and over
the call on the next, reads a word of target memory, lets the program run on
for a while and halts it again, stops and quits. Prints
what it read as "name=0x..." lines and Kelvo's exit code as "kelvo-exit=N".

    automation_road_client.py <kelvo> <project> <log file> <port> <word address> <terminal log> [attach]

With "attach" the session attaches to a halted target (a GDB server that
cannot reset) and runs to main itself.
"""
import contextlib
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import threading
import time

# The servers' ports as every test program picks them (re-exported to the clients
# that import free_port from here).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from free_tcp_port import free_port  # noqa: E402,F401

RETURNS = re.compile(rb" // returns (-1|0x[0-9A-Fa-f]+)(?:, data is (0x[0-9A-Fa-f]+))?")


def gdb_batch(gdb, elf, commands, seconds, folder=None):
    """gdb-multiarch run in batch mode on the program with each command as an -ex,
    ended after `seconds` (and killed 5 s later): its CompletedProcess (text)."""
    argv = ["timeout", "-k", "5", str(seconds), gdb, "-batch", "-nx", elf]
    for command in commands:
        argv += ["-ex", command]
    return subprocess.run(argv, capture_output=True, text=True, cwd=folder)


def cpu_seconds(session):
    """The processor time Kelvo's threads and the programs it started (the simulator)
    have spent, user and system (/proc/PID/stat of every process of Kelvo's session):
    the time they waited for a core is not in it."""
    ticks = 0
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            with open(f"/proc/{entry.name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # ended meanwhile
        if int(fields[3]) == session:
            ticks += int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


@contextlib.contextmanager
def simulator_session(kelvo, folder, elf, device, name="kelvo", link=None, platform="xcb"):
    """Kelvo started as a user starts it on kelvo-sim (the program, the device, the
    simulator on a free port) under the X server, unattended, with its automation
    port and a log of its own: yields (the Port once the program is open, the log's
    path). Kelvo is asked to exit at the end, and ended if it has not. Its standard
    error goes to <name>.stderr in the folder (the Port's stderr_path): a client that
    loses Kelvo shows why (stderr_tail). `link`, when given, are the options naming
    another target link in place of the simulator's (gdb_server_link); `platform`,
    Qt's platform ("offscreen": no X server needed)."""
    env = dict(os.environ, QT_QPA_PLATFORM=platform, XDG_CONFIG_HOME=os.path.join(folder, "config"))
    # The X keyboard library reads strings past their ends, which strict string checks report.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "strict_string_checks=0:detect_leaks=0"]))
    port = free_port()
    log = os.path.join(folder, f"{name}.log")
    start_empty(log)
    link = link or ["-if", "JTAG", "-simulator", f"localhost:{free_port()}"]
    args = [kelvo, "-device", device, *link, "-programfile", elf, "-unattended", "-port", str(port), "-logfile", log,
            "-loginterval", "0"]
    stderr_path = os.path.join(folder, f"{name}.stderr")
    with open(stderr_path, "wb") as stderr:
        proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=stderr, env=env, start_new_session=True)
    try:
        try:
            k = Port(port, log, process=proc)
        except (TimeoutError, RuntimeError) as error:
            with open(stderr_path, encoding="utf-8", errors="replace") as said:
                raise type(error)(f"{error}\nKelvo ({'running' if proc.poll() is None else f'exit {proc.returncode}'})"
                                  f" wrote to its standard error:\n{said.read()[-3000:]}") from None
        k.wait_for_startup(b"File.Open: completed in", log)
        k.pid = proc.pid  # for what /proc says of the process
        k.stderr_path = stderr_path
        yield k, log
        k.sock.sendall(b"File.Exit();\n")
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


class SimServer:
    """kelvo-sim as a GDB server of its own on a free port (`options`: the core, the
    memory, a program file), made once it has said that it listens or has ended: its
    output is read on a thread of its own as it comes (`output`), so that a wait for
    a line is woken by the line, and the server never stalls on a full pipe."""

    LISTENING = b"Waiting for GDB connection"

    def __init__(self, sim, options, folder, timeout=60.0):
        self.port = free_port()
        self.proc = subprocess.Popen([sim, "--port", str(self.port), "--TelnetPort", str(free_port()), *options],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=folder,
                                     start_new_session=True)
        self.output = b""
        self._ended = False
        self._said = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        with self._said:
            self._said.wait_for(lambda: self.LISTENING in self.output or self._ended, timeout)

    def _read(self):
        for chunk in iter(lambda: os.read(self.proc.stdout.fileno(), 65536), b""):
            with self._said:
                self.output += chunk
                self._said.notify_all()
        with self._said:
            self._ended = True
            self._said.notify_all()

    def stop(self):
        os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()


def run_cases(cases, why_failed):
    """Runs each case by `why_failed(case)` (why it failed, "" when it passed), printing
    "ok <case>" or "FAIL <case>: <why>" as each ends and "failed=<n>" after the last,
    which the test program reads: the exit code, 1 when any failed."""
    failed = 0
    for case in cases:
        why = why_failed(case)
        print(f"ok {case}" if not why else f"FAIL {case}: {why}", flush=True)
        failed += bool(why)
    print(f"failed={failed}")
    return 1 if failed else 0


def gdb_server_link(port):
    """simulator_session's options for a GDB server (QEMU's gdbstub) on the port."""
    return ["-if", "SWD", "-gdb_server", f"127.0.0.1:{port}"]


def start_qemu_gdbstub(qemu_argv, elf, port, folder):
    """QEMU (its program and board options) holding the program halted at its reset
    for a GDB client on the port: its Popen, in a session of its own."""
    return subprocess.Popen([*qemu_argv, "-S", "-gdb", f"tcp:127.0.0.1:{port}", "-kernel", elf, "-nographic",
                             "-monitor", "none", "-serial", "none"],
                            cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def stderr_tail(k, lines=40):
    """The last lines of what Kelvo wrote to its standard error (a sanitizer's
    report when it died), for a client's finding."""
    try:
        with open(k.stderr_path, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError as error:
        return str(error)


# xvfb-run -a on a display the X server chose itself (two started at once took one display).
XVFB_RUN = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support", "xvfb_run.sh")
LISTENING = "Automation port: listening on 127.0.0.1:{}\n"
# What Kelvo says instead when its port stays closed.
CLOSED = re.compile(rb"Automation port: [^\n]*the port stays closed")


def start_empty(path):
    """Empties the file Kelvo is to say things in before Kelvo starts: what an
    earlier run left there is not taken for this run's words."""
    open(path, "wb").close()


def wait_listening(port, said_in, timeout, process=None):
    """Returns once Kelvo has said that its automation port listens on `port`, in
    `said_in`: the file its log (written through, "-loginterval 0") or its standard
    error goes to, emptied before Kelvo started (start_empty). Raises when Kelvo
    says the port stays closed, when the process given (Kelvo's) has ended, or at
    `timeout`."""
    line = LISTENING.format(port).encode()
    deadline = time.monotonic() + timeout
    seen = b""
    with contextlib.ExitStack() as files:
        f = None
        while True:
            if f is None:
                with contextlib.suppress(FileNotFoundError):
                    f = files.enter_context(open(said_in, "rb"))
            if f is not None:
                seen += f.read()
                if line in seen:
                    return
                closed = CLOSED.search(seen)
                if closed:
                    raise RuntimeError(closed.group(0).decode(errors="replace"))
            if process is not None and process.poll() is not None:
                raise RuntimeError(f"Kelvo ended (exit {process.returncode}) before it said {line!r}")
            if time.monotonic() > deadline:
                tail = b"\n".join(seen.splitlines()[-15:]).decode(errors="replace")
                raise TimeoutError(f"Kelvo did not say {line!r} in {said_in}; its last lines:\n{tail}")
            time.sleep(0.01)  # the next read of what Kelvo has written


def connect(port, said_in, timeout, process=None):
    """A connection to Kelvo's automation port, made once Kelvo has said that the
    port listens (see wait_listening)."""
    wait_listening(port, said_in, timeout, process)
    return socket.create_connection(("127.0.0.1", port), timeout=timeout)


class Port:
    """The client's end of the port. A thread of its own reads what Kelvo
    prints, so a flood of console output never stalls Kelvo's sends, and
    stamps each line with the time it arrived (time.perf_counter)."""

    def __init__(self, port, said_in, timeout=60.0, process=None):
        self.said_in = said_in
        self.process = process
        self.sock = connect(port, said_in, timeout, process)
        self.sock.settimeout(None)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.next_line(timeout)  # the banner

    def _read(self):
        buf = b""
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.lines.put((time.perf_counter(), None))
                return
            buf += chunk
            *complete, buf = buf.split(b"\r\n")
            now = time.perf_counter()
            for line in complete:
                self.lines.put((now, line))

    def next_stamped_line(self, timeout=30.0):
        """(when it arrived, the next line Kelvo printed)."""
        try:
            stamp, line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise TimeoutError("Kelvo printed nothing") from None
        if line is None:
            raise RuntimeError("Kelvo closed the connection")
        return stamp, line

    def next_line(self, timeout=30.0):
        return self.next_stamped_line(timeout)[1]

    def wait_for(self, text, timeout=60.0, explain=True):
        """Reads lines until one holds `text`. At the time-out the error says what
        was awaited and, with `explain`, how Kelvo stands (its process, its log's
        last lines): a start-up that never completed shows where it stopped."""
        end = time.monotonic() + timeout
        try:
            while text not in self.next_line(max(0.01, end - time.monotonic())):
                if time.monotonic() > end:
                    raise TimeoutError(f"Kelvo did not print {text!r}")
        except TimeoutError as error:
            if not explain:
                raise
            raise TimeoutError(f"{error} (waiting {timeout:.0f} s for {text!r})\n{self.standing()}") from None

    def wait_for_start(self, timeout=60.0):
        """Reads lines until the session start ends: "Startup complete". A start-up
        failure line raises at once, naming it (no wait for a line that will not come)."""
        end = time.monotonic() + timeout
        while True:
            try:
                line = self.next_line(max(0.01, end - time.monotonic()))
            except TimeoutError:
                line = b""
            if b"Startup complete" in line:
                return
            if b"start-up failed" in line:
                raise RuntimeError(f"the session did not start: {line.decode(errors='replace')}\n{self.standing()}")
            if time.monotonic() > end:
                raise TimeoutError(f"Kelvo did not print 'Startup complete' (waiting {timeout:.0f} s)\n"
                                   f"{self.standing()}")

    def standing(self):
        """Kelvo's process (when known) and the last lines of its log."""
        state = ""
        if self.process is not None:
            code = self.process.poll()
            state = f"Kelvo is {'running' if code is None else f'ended (exit {code})'}; "
        try:
            with open(self.said_in, "rb") as f:
                tail = b"\n".join(f.read().splitlines()[-25:]).decode(errors="replace")
        except OSError as error:
            tail = str(error)
        return f"{state}the last lines of {self.said_in}:\n{tail}"

    def wait_for_startup(self, text, log, timeout=60.0):
        """wait_for for a line the start-up prints. The port sends only what is printed
        once it has taken the client in, which a busy machine may do after the line: the
        log (written through, "-loginterval 0") holds it then."""
        end = time.monotonic() + timeout
        while True:
            try:
                self.wait_for(text, min(0.5, max(0.01, end - time.monotonic())), explain=False)
                return
            except TimeoutError:
                try:
                    with open(log, "rb") as f:
                        if text in f.read():
                            return
                except OSError:
                    pass
                if time.monotonic() > end:
                    raise

    def echo(self, statement):
        """Sends one statement and returns the match of its echo's value and data
        (None when Kelvo echoes no value). Kelvo echoes a call in its own spacing
        ("Target.GetReg ("PC"); // returns 0x..."), so the echo is found by the name."""
        name = statement[:statement.index("(")].strip().encode()
        self.sock.sendall(statement.encode() + b"\n")
        while True:
            line = self.next_line()
            if not line.startswith(name):
                continue
            rest = line[len(name):].lstrip()
            if rest.startswith(b"("):
                return RETURNS.search(line)
            if rest.startswith(b":"):
                raise RuntimeError(line.decode(errors="replace").strip())

    def fenced(self, statements, timeout=30.0):
        """Sends the statements and a Debug.IsHalted() behind them, whose echo says they
        have run: the lines Kelvo printed before that echo (their echoes, their errors).
        Raises TimeoutError when the echo has not come within `timeout` seconds."""
        text = "".join(s + "\n" for s in ([statements] if isinstance(statements, str) else statements))
        self.sock.sendall(text.encode() + b"Debug.IsHalted();\n")
        end = time.monotonic() + timeout
        lines = []
        while not (line := self.next_line(max(0.01, end - time.monotonic()))).startswith(b"Debug.IsHalted"):
            lines.append(line.decode(errors="replace"))
        return lines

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
        """Fences with Debug.IsHalted(); until the target is halted and, when asked,
        has left the PC it had (a step may not have begun at the first fence)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.call("Debug.IsHalted();") == 1:
                pc = self.call('Target.GetReg("PC");')
                if pc is not None and pc != differs_from:
                    return pc
        raise TimeoutError("the target did not halt")


def main():
    kelvo, project, log, port, word, terminal = sys.argv[1:7]
    attach = sys.argv[7:8] == ["attach"]
    start_empty(log)
    proc = subprocess.Popen([XVFB_RUN, "-s", "-screen 0 " + os.environ.get("KELVO_TEST_SCREEN", "1280x800x24"), kelvo, "-unattended", "-port", port,
                             "-project", project, "-trustproject", "-logfile", log, "-loginterval", "0"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        kelvo_port = Port(int(port), log)
        # Commands run as they arrive: the session can start once the project
        # has opened its program, which the console reports.
        kelvo_port.wait_for_startup(b"File.Open: completed in", log)
        if attach:
            kelvo_port.call("Debug.SetConnectMode(CM_ATTACH_HALT);")
        kelvo_port.call("Debug.Start();")
        # The start-up connects, downloads, resets and runs to main; the target
        # halts on the way, so its end is the console's report, not a halt.
        kelvo_port.wait_for_start()
        pc = kelvo_port.wait_halt()
        if attach:
            kelvo_port.call('Debug.RunTo("main");')
            pc = kelvo_port.wait_halt(differs_from=pc)
        print(f"start=0x{pc:X}")
        for name in ("step", "over"):
            kelvo_port.call("Debug.StepOver();")
            pc = kelvo_port.wait_halt(differs_from=pc)
            print(f"{name}=0x{pc:X}")
        print(f"word=0x{kelvo_port.read(f'Target.ReadU32({word});'):X}")
        # On past the check: the program reports its result through semihosting
        # and then keeps sieving.
        kelvo_port.call("Debug.Continue();")
        # The result's semihosting calls served: puts writes its text and then the
        # line feed, two requests, and the line is whole in the terminal's log only
        # after the second (the Terminal window's export echoes once its file is
        # written; halted between the two, the line feed never came).
        shown = os.path.join(os.path.dirname(os.path.abspath(log)), "terminal-export.txt")
        end = time.monotonic() + 40
        while time.monotonic() < end:
            kelvo_port.call(f'Window.Export("Terminal", "{shown}");')
            with open(terminal, encoding="utf-8", errors="replace") as logged:
                text = logged.read()
            if "Success\n" in text or "Error\n" in text:
                break
        # Still running: a served semihosting call resumes the program.
        print(f"running-halted=0x{kelvo_port.call('Debug.IsHalted();'):X}")
        kelvo_port.call("Debug.Halt();")
        kelvo_port.wait_halt()
        kelvo_port.call("Debug.Stop();")
        kelvo_port.sock.sendall(b"File.Exit();\n")
        print(f"kelvo-exit={proc.wait(timeout=60)}")
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


if __name__ == "__main__":
    main()
