#!/usr/bin/env python3
"""Runs every command line and example of a user guide as a reader would, so that
guide and programs cannot drift apart: the code blocks of the Markdown source are
read, continuation lines joined, and each line that starts one of the shipped
programs or a peer the guide names (kelvo, kelvo-sim, gdb-multiarch,
qemu-system-arm) runs, in guide order, as written, with three changes a test
needs: every port number becomes a free one (the same number the same port
throughout the guide), each program file the guide names is a built fixture, and
Kelvo runs offscreen, unattended, with an automation port the runner drives when
the line opens none itself. A synopsis line (with [options] or <values>) is
usage, not a command. A project example (a block that defines OnProjectLoad)
is opened in Kelvo; a Python block is a client of the automation port before it.

A block of echo examples (lines "Group.Command (...); // returns ...") shows what
the automation port answers: each statement is sent to the session of the Kelvo
line before it, once that session has run, and its result must be the one shown
(the data bytes, which depend on where the program stands, only where shown).

What each must do:
- kelvo-sim --standalone: end with exit code 0, or (demofirm, which computes on for
  ever) still run after printing its result line "Success";
- kelvo-sim serving, qemu-system-arm: run in the background for the lines after;
- gdb-multiarch: (in batch mode) end with 0, and halt at main where it breaks there;
- kelvo and a project example: a session starts (Debug.Start) and halts at main;
- a Python client: end with 0 and print the program counter it read.

    guide_commands.py <guide.md> <kelvo> <kelvo-sim> <nm> name=path ...

Prints "ok <case>" or "FAIL <case>: <why>" per command and "N passed, N failed".
"""
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from free_tcp_port import free_port  # noqa: E402

PROGRAMS = ("kelvo", "kelvo-sim", "gdb-multiarch", "qemu-system-arm")
RESULTS = {"passed": 0, "failed": 0}


def report(name, ok, why=""):
    RESULTS["passed" if ok else "failed"] += 1
    print(f"ok {name}" if ok else f"FAIL {name}: {why}", flush=True)


def blocks(markdown):
    """The guide's fenced code blocks, each as its list of lines."""
    out, current = [], None
    for line in markdown.splitlines():
        if line.startswith("```"):
            if current is None:
                current = []
            else:
                out.append(current)
                current = None
        elif current is not None:
            current.append(line)
    return out


def joined(lines):
    """Lines with their backslash continuations joined."""
    out, pending = [], ""
    for line in lines:
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        out.append((pending + line).strip())
        pending = ""
    return out


def server_port(args):
    """The GDB port a serving kelvo-sim or QEMU line listens on (None for a QEMU
    without a GDB server)."""
    for i, a in enumerate(args[:-1]):
        if a == "--port" and args[i + 1].isdigit():
            return int(args[i + 1])
        if a == "-gdb" and re.fullmatch(r"tcp:[^:]*:\d+", args[i + 1]):
            return int(args[i + 1].rsplit(":", 1)[1])
    return 1234 if "-s" in args else None


def listening(port):
    """True once a socket of this machine listens on the port, read from the
    kernel's tables (a connection would take the server's one client)."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            rows = open(table).read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if len(fields) > 3 and fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                return True
    return False


class Ports:
    """One free port for each port number the guide writes."""

    PATTERN = re.compile(r"(localhost:|tcp::|--port |-port |--TelnetPort |\"127\.0\.0\.1\", )(\d+)")

    def __init__(self):
        self.map = {}

    def fresh_simulator_port(self, text):
        """A Kelvo session starts its own simulator: the port it names is a new one
        (the simulator of an earlier session may still be ending on the last)."""
        for n in re.findall(r'(?:-simulator localhost:|"Simulator", "localhost:)(\d+)', text):
            self.map.pop(n, None)

    def __call__(self, text):
        def swap(m):
            n = m.group(2)
            if n not in self.map:
                self.map[n] = str(free_port())
            return m.group(1) + self.map[n]
        return self.PATTERN.sub(swap, text)


class Kelvo:
    """Kelvo offscreen with its own home, driven through its automation port."""

    def __init__(self, kelvo, args, workdir, port=None):
        self.home = tempfile.mkdtemp(prefix="home", dir=workdir)
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0")
        self.port = port or free_port()
        extra = [] if port else ["-port", str(self.port)]
        # The log written through at once: what the start-up printed before the port
        # took the client in is read there (wait_for).
        self.logfile = None
        if "-logfile" not in args:
            self.logfile = os.path.join(workdir, "kelvo-%d.log" % self.port)
            extra += ["-logfile", self.logfile, "-loginterval", "0"]
        self.log = open(os.path.join(workdir, "kelvo-%d.out" % self.port), "w+")
        self.proc = subprocess.Popen([kelvo, "-unattended"] + extra + args, cwd=workdir, env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.sock = None

    def connect(self, timeout=90):
        """Connects once Kelvo has said that its port listens ("Automation port:
        listening on 127.0.0.1:<port>", on its standard error, which goes to the .out
        file); False when it says the port stays closed, ends, or says nothing in
        `timeout` seconds."""
        line = f"Automation port: listening on 127.0.0.1:{self.port}\n"
        end = time.monotonic() + timeout
        while True:
            with open(self.log.name, encoding="utf-8", errors="replace") as said:
                text = said.read()
            if line in text:
                break
            if "the port stays closed" in text or self.proc.poll() is not None or time.monotonic() > end:
                return False
            time.sleep(0.01)  # the next read of what Kelvo has written
        try:
            self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=1)
        except OSError:
            return False
        self.sock.settimeout(0.2)
        self.buffer = b""
        return True

    def wait_for(self, text, timeout=90):
        """True once the console has printed `text` (the start-up's program opened). The
        port sends only what is printed once it has taken the client in, which a busy
        machine may do after the line: the log holds it then."""
        end = time.monotonic() + timeout
        while text.encode() not in self.buffer and time.monotonic() < end:
            try:
                data = self.sock.recv(65536)
                if not data:
                    return False
                self.buffer += data
            except socket.timeout:
                if self.logged(text):
                    return True
        return text.encode() in self.buffer or self.logged(text)

    def logged(self, text):
        try:
            with open(self.logfile, "rb") as f:
                return text.encode() in f.read()
        except (OSError, TypeError):
            return False

    def call(self, statement, timeout=150):
        """Sends a statement; the console text up to its echo."""
        name = statement.split("(")[0].strip().encode()
        start = len(self.buffer)
        self.sock.sendall(statement.encode() + b"\n")
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for line in self.buffer[start:].split(b"\n"):
                if line.startswith(name):  # its echo, or its error
                    return self.buffer[start:].decode(errors="replace")
            try:
                data = self.sock.recv(65536)
                if not data:
                    break
                self.buffer += data
            except socket.timeout:
                pass
        return self.buffer[start:].decode(errors="replace")

    def end(self):
        try:
            if self.sock is None and not self.connect(10):
                raise OSError
            self.sock.sendall(b"File.Exit();\n")
            self.proc.wait(timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        self.log.seek(0)
        return self.log.read()


ECHO = re.compile(r"^(\w+\.\w+ \(.*\);) // returns (-1|0x[0-9A-Fa-f]+)(, data is .*)?$")


def echo_examples(block):
    """The (statement, result, has data) of a block of echo examples; empty for another block."""
    found = [ECHO.match(line) for line in block if line.strip()]
    if not found or not all(found):
        return []
    return [(m.group(1), m.group(2), m.group(3) is not None) for m in found]


def check_echo_examples(k, examples, title):
    """Sends each example's statement to the session; its echo must give the result shown."""
    if examples and k.sock is None and not k.connect(10):
        report(f"{title}: echo examples", False, "no automation port")
        return
    for statement, result, has_data in examples:
        answer = k.call(statement)
        echo = next((l for l in answer.splitlines() if l.startswith(statement + " // returns ")), "")
        m = ECHO.match(echo)
        ok = m is not None and m.group(2) == result and (m.group(3) is not None) == has_data
        report(f"{title}: {statement} // returns {result}", ok, f"the port answered: {echo or answer.strip()[-400:]}")


def elf_symbol(path, name):
    """The value of a symbol of an ELF file's symbol table (32 or 64 bits, little
    endian), without the Thumb bit; None when it has none. (The runner's nm knows
    ARM files only.)"""
    import struct
    data = open(path, "rb").read()
    wide = data[4] == 2
    shoff, = struct.unpack_from("<Q" if wide else "<I", data, 0x28 if wide else 0x20)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A if wide else 0x2E)
    sections = []
    for i in range(shnum):
        at = shoff + i * shentsize
        if wide:
            _, kind, _, _, off, size, link, _, _, entsize = struct.unpack_from("<IIQQQQIIQQ", data, at)
        else:
            _, kind, _, _, off, size, link, _, _, entsize = struct.unpack_from("<IIIIIIIIII", data, at)
        sections.append((kind, off, size, link, entsize))
    for kind, off, size, link, entsize in sections:
        if kind != 2:  # SHT_SYMTAB
            continue
        strings = sections[link][1]
        for at in range(off, off + size, entsize):
            if wide:
                st_name, _, _, _, value, _ = struct.unpack_from("<IBBHQQ", data, at)
            else:
                st_name, value, _, _, _, _ = struct.unpack_from("<IIIBBH", data, at)
            end = data.index(b"\0", strings + st_name)
            if data[strings + st_name:end].decode() == name:
                return value & ~1
    return None


def session_reaches_main(k, main):
    """Debug.Start once the program is open, then the PC: main's address once the
    start-up has halted (its "Startup complete (PC=...)" line)."""
    if not k.wait_for("File.Open: completed"):
        return False, "the program did not open: " + k.buffer.decode(errors="replace")[-800:]
    text = k.call("Debug.Start();")
    if not k.wait_for("Startup complete (PC=", 60):
        return False, f"no start-up halt within a minute; Debug.Start said: {text.strip()[-600:]}"
    answer = k.call('Target.GetReg("PC");')
    m = re.search(r'Target.GetReg \("PC"\); // returns (0x[0-9A-Fa-f]+)', answer)
    if m and int(m.group(1), 16) == main:
        return True, ""
    pc = m.group(1) if m else answer.strip()[-200:]
    return False, f"PC {pc}, main at {main:#x}; Debug.Start said: {text.strip()[-600:]}"


def main(argv):
    guide, kelvo, sim, nm = argv[1:5]
    files = dict(a.split("=", 1) for a in argv[5:])
    scratch = tempfile.TemporaryDirectory(prefix="guide")  # removed when the run ends
    work = scratch.name
    for name, path in files.items():
        shutil.copy(path, os.path.join(work, name))
    symbols = subprocess.run([nm, os.path.join(work, "demofirm.elf")], capture_output=True, text=True).stdout
    demofirm_main = int(re.search(r"^([0-9a-f]+) T main$", symbols, re.M).group(1), 16)
    ports = Ports()
    background = []
    title = os.path.basename(guide)
    lines_run = 0
    all_blocks = blocks(open(guide, encoding="utf-8").read())
    for index, block in enumerate(all_blocks):
        text = "\n".join(block)
        if "void OnProjectLoad" in text:
            lines_run += 1
            ports.fresh_simulator_port(text)
            project = os.path.join(work, "example.hdebug")
            with open(project, "w") as f:
                f.write(ports(text) + "\n")
            k = Kelvo(kelvo, ["-trustproject", "-project", project], work)
            ok, why = k.connect(), "no automation port"
            if ok:
                ok, why = session_reaches_main(k, demofirm_main)
            out = k.end()
            report(f"{title}: the project example", ok, why + "\n" + out[-1500:])
            continue
        if (block and block[0].startswith("import ")) or echo_examples(block):
            continue  # a client or echo examples: run with the Kelvo line before them
        for line in joined(block):
            words = line.split()
            if not words or words[0] not in PROGRAMS:
                continue
            if "[" in line or "<" in line:
                continue  # a synopsis
            lines_run += 1
            if words[0] == "kelvo":
                ports.fresh_simulator_port(line)
            command = ports(line.split(" #")[0])
            args = shlex.split(command)
            missing = [a for a in args if a.endswith(".elf") and a not in files]
            if missing:
                report(f"{title}: {line}", False, f"no fixture for {missing}")
                continue
            if args[0] == "kelvo-sim" and "--standalone" in args:
                out_path = os.path.join(work, "standalone.out")
                with open(out_path, "w") as out:
                    p = subprocess.Popen([sim] + args[1:], cwd=work, stdout=out, stderr=subprocess.STDOUT)
                    end = time.monotonic() + 90
                    while p.poll() is None and time.monotonic() < end and "Success" not in open(out_path).read():
                        time.sleep(0.2)
                    code = p.poll()
                    if code is None:
                        p.kill()
                        p.wait()
                text = open(out_path).read()
                ok = code == 0 or (code is None and "Success" in text and "ERROR" not in text)
                report(f"{title}: {line}", ok, f"exit {code}: {text[-1200:]}")
            elif args[0] in ("kelvo-sim", "qemu-system-arm"):
                program = sim if args[0] == "kelvo-sim" else shutil.which(args[0])
                if args[0] == "kelvo-sim" and "--TelnetPort" not in args:
                    args += ["--TelnetPort", str(free_port())]  # its default is a fixed port
                if args[0] == "kelvo-sim" and "--port" not in args:
                    # Its default GDB port (2331), moved as the guide's later lines naming it are.
                    args += ports("--port 2331").split()
                log = open(os.path.join(work, "background-%d.out" % len(background)), "w")
                background.append(subprocess.Popen([program] + args[1:], cwd=work, stdout=log,
                                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL))
                # Serving once it listens on its port (for the lines after), unless it ends first.
                port = server_port(args)
                end = time.monotonic() + 60
                while background[-1].poll() is None and port and not listening(port) and time.monotonic() < end:
                    time.sleep(0.05)
                alive = background[-1].poll() is None and (port is None or listening(port))
                report(f"{title}: {line}", alive, "ended at once" if background[-1].poll() is not None
                       else "" if alive else f"not listening on {port}")
            elif args[0] == "gdb-multiarch":
                r = subprocess.run([shutil.which(args[0]), "-batch"] + args[1:], cwd=work, capture_output=True,
                                   text=True, timeout=120)
                ok = r.returncode == 0 and ("break main" not in line or "Breakpoint 1, main" in r.stdout)
                report(f"{title}: {line}", ok, f"exit {r.returncode}: {r.stdout[-800:]}{r.stderr[-800:]}")
            else:  # kelvo
                own_port = None
                if "-port" in args:
                    own_port = int(args[args.index("-port") + 1])
                k = Kelvo(kelvo, args[1:], work, own_port)
                ok, why = k.connect(), "no automation port"
                # The blocks after the line: its echo examples, then its client.
                examples, client, after = [], [], index + 1
                while after < len(all_blocks) and echo_examples(all_blocks[after]):
                    examples += echo_examples(all_blocks[after])
                    after += 1
                if after < len(all_blocks) and all_blocks[after] and all_blocks[after][0].startswith("import "):
                    client = all_blocks[after]
                if ok and own_port and client and client[0].startswith("import "):
                    # The guide's own client does the talking: its port is this one.
                    ok = k.wait_for("File.Open: completed")
                    k.sock.close()
                    k.sock = None
                    script = os.path.join(work, "client.py")
                    with open(script, "w") as f:
                        f.write(ports("\n".join(client)) + "\n")
                    r = subprocess.run([sys.executable, script], cwd=work, capture_output=True, text=True,
                                       timeout=240)
                    ok = r.returncode == 0 and re.search(r"0x[0-9A-Fa-f]+", r.stdout) is not None
                    why = f"client exit {r.returncode}: {r.stdout[-500:]}{r.stderr[-1500:]}"
                    if ok:
                        check_echo_examples(k, examples, title)
                elif ok:
                    # The program the line opens halts at its own main.
                    program = args[args.index("-programfile") + 1] if "-programfile" in args else "demofirm.elf"
                    main_of_line = demofirm_main if program == "demofirm.elf" else \
                        elf_symbol(os.path.join(work, program), "main")
                    ok, why = session_reaches_main(k, main_of_line)
                    if ok:
                        check_echo_examples(k, examples, title)
                        # What the command line set up is a project: it saves.
                        saved = os.path.join(work, "saved-%d.hdebug" % k.port)
                        answer = k.call(f'File.SaveProjectAs("{saved}");')
                        ok = os.path.exists(saved)
                        why = "Save Project as failed: " + answer[-400:]
                out = k.end()
                report(f"{title}: {line}", ok, why + "\n" + out[-1500:])
    for p in background:
        if p.poll() is None:
            p.kill()
        p.wait()
    # A guide whose blocks the runner no longer finds is no pass.
    report(f"{title}: command lines found", lines_run >= 3, f"only {lines_run}")
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 0 if RESULTS["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
