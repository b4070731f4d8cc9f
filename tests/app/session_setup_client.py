#!/usr/bin/env python3
"""A new user's first sessions, driven through Kelvo's automation port: how a
simulator core is named, what a command line without a device gives, a device
chosen afterwards, a download that cannot be written, what a session start
reads from the simulator and what it prints on standard output, the Functions
window of a program opened without a device (against readelf's symbol table).
Kelvo runs offscreen and unattended with a home of its own. Prints "ok <case>"
or "FAIL <case>: <why>" and "N passed, N failed".

    session_setup_client.py <kelvo> <demofirm.elf> <folder> <arm-none-eabi-readelf>
"""
import csv
import os
import re
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import connect, free_port, start_empty  # noqa: E402

RESULTS = {"passed": 0, "failed": 0}


def report(name, ok, why=""):
    RESULTS["passed" if ok else "failed"] += 1
    print(f"ok {name}" if ok else f"FAIL {name}: {why}", flush=True)


class Kelvo:
    def __init__(self, kelvo, args, folder, name):
        home = os.path.join(folder, name)
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0")
        env.pop("KELVO_HOLVEX_TEST_PARTS", None)
        self.port = free_port()
        self.stdout = open(os.path.join(home, "stdout.txt"), "w+")
        # Every message written through at once: what the start-up printed before
        # the port took the client in is read there (read_startup).
        self.log = os.path.join(home, "kelvo.log")
        start_empty(self.log)
        self.proc = subprocess.Popen([kelvo, "-unattended", "-port", str(self.port), "-logfile", self.log,
                                      "-loginterval", "0"] + args, cwd=folder, env=env,
                                     stdout=self.stdout, stderr=subprocess.STDOUT)
        self.sock = connect(self.port, self.log, 120)
        self.sock.settimeout(0.2)
        self.text = ""

    def read_until(self, needle, seconds):
        """Reads until the text holds needle (or one of a tuple of them): whether it does."""
        needles = needle if isinstance(needle, tuple) else (needle,)
        end = time.monotonic() + seconds
        while not any(n in self.text for n in needles) and time.monotonic() < end:
            try:
                data = self.sock.recv(65536)
                if not data:
                    break
                self.text += data.decode(errors="replace")
            except socket.timeout:
                pass
        return any(n in self.text for n in needles)

    def read_start(self, since, seconds=60):
        """Reads to the end of the session start whose text begins at self.text[since:]:
        None once it completed, else Kelvo's start-up failure line at once (or that
        neither came within the time)."""
        end = time.monotonic() + seconds
        while True:
            said = self.text[since:]
            if "Startup complete" in said:
                return None
            at = said.find("start-up failed")
            if at >= 0 and "\n" in said[at:]:
                return said[said.rfind("\n", 0, at) + 1:said.index("\n", at)].strip()
            if time.monotonic() > end:
                return f"neither \"Startup complete\" nor a start-up failure within {seconds} s"
            self.read_until("\0", 0.2)  # what has come (no text holds the NUL)

    def read_startup(self, needle, seconds):
        """Waits for a line the start-up prints. The port sends only what is printed
        after it has taken the client in, which a busy machine may do after the start-up's
        first lines: once the log holds the line, its text comes before what was read.
        The log holds log lines only (File.Open's completion, messages), never the echoes
        of the commands a project script ran: a case that reads those runs them again."""
        end = time.monotonic() + seconds
        while not self.read_until(needle, 0.5):
            try:
                with open(self.log, encoding="utf-8", errors="replace") as f:
                    logged = f.read()
            except OSError:
                logged = ""
            if needle in logged:
                self.text = logged + self.text
                return True
            if time.monotonic() > end:
                return False
        return True

    def call(self, statement, seconds=150):
        """The console text from the statement up to its echo or error line."""
        start = len(self.text)
        name = statement.split("(")[0].strip()
        self.sock.sendall(statement.encode() + b"\n")
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if any(l.startswith(name) for l in self.text[start:].splitlines()):
                self.read_until("\n", 0.3)
                break
            self.read_until("\0", 0.2)
        return self.text[start:]

    def end(self):
        try:
            self.sock.sendall(b"File.Exit();\n")
            self.proc.wait(timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        self.stdout.seek(0)
        return self.stdout.read()


def simulator_core_by_name(kelvo, elf, folder, _readelf):
    k = Kelvo(kelvo, ["-device", "STM32F401CB", "-if", "SWD", "-simulator", f"localhost:{free_port()}",
                      "-programfile", elf], folder, "core")
    k.read_startup("File.Open: completed", 90)
    cases = [('Project.SetSimulatorCore("RV32");', "Project.SetSimulatorCore (SIM_CORE_RV32);"),
             ('Project.SetSimulatorCore("Cortex-M4");', "Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);"),
             ("Project.SetSimulatorCore(SIM_CORE_RV64);", "Project.SetSimulatorCore (SIM_CORE_RV64);"),
             ('Project.SetSimulatorCore("cortex-m4");', "Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);")]
    for statement, echo in cases:
        said = k.call(statement)
        report(f"core: {statement}", echo in said and "wrong argument type" not in said, said[-300:])
    for unknown in ('Project.SetSimulatorCore("rv32gc");', "Project.SetSimulatorCore(SIM_CORE_FOO);"):
        said = k.call(unknown)
        report(f"core: {unknown} is an error", "Invalid parameter" in said, said[-300:])
    # The last core named stays: the simulator starts as a Cortex-M4.
    said = k.call("Debug.Start();")
    report("core: the unknown names left the core as it was", "+arm-cortex-m4 " in said, said[-800:])
    k.end()


def readelf_functions(readelf, elf):
    """{name: address without the Thumb bit} and {address: size} of the FUNC symbols."""
    names, sizes = {}, {}
    out = subprocess.run([readelf, "-sW", elf], capture_output=True, text=True, check=True).stdout
    for m in re.finditer(r"^\s*\d+: ([0-9a-f]+)\s+(\d+) FUNC\s+\w+\s+\w+\s+\S+ (\S+)$", out, re.M):
        address = int(m[1], 16) & ~1
        names[m[3]] = address
        if int(m[2]):
            sizes[address] = int(m[2])
    return names, sizes


def functions_window_without_device(k, elf, folder, readelf):
    # No core has said how code is aligned: the ELF's own machine does, so symbol-table
    # functions lose the Thumb bit and meet their debug-information rows.
    exported = os.path.join(folder, "functions-no-device.csv")
    k.call('Window.Show("Functions");')
    said = k.call(f'Window.Export("Functions", "{exported}");')
    if not os.path.exists(exported):
        report("no device: the Functions window exports", False, said[-300:])
        return
    with open(exported, newline="") as f:
        # A name without its type signature (shown by default, "main()"), as readelf lists it.
        rows = [(r["Name"].split("(")[0], int(r["Address"], 16), int(r["Size"])) for r in csv.DictReader(f)]
    names, sizes = readelf_functions(readelf, elf)
    wrong = [f"{n} at {a:#x}" + (f", readelf {names[n]:#x}" if n in names else ", no function of readelf")
             for n, a, _ in rows if names.get(n) != a]
    wrong += [f"{n}: size {s}, readelf {sizes[a]}" for n, a, s in rows if a in sizes and sizes[a] != s]
    report("no device: each function row is readelf's, at its address without the Thumb bit",
           bool(rows) and not wrong, "; ".join(wrong))
    # Aliases (reset_handler / Reset_Handler) are one function at one address.
    listed = [n for n, _, _ in rows]
    addresses = [a for _, a, _ in rows]
    twice = sorted({f"{n} {a:#x}" for n, a, _ in rows if addresses.count(a) > 1 or listed.count(n) > 1})
    missing = sorted(f"{n} {a:#x}" for n, a in names.items() if a not in addresses)
    report("no device: every function is listed once", not twice and not missing,
           f"twice: {twice}; missing: {missing}")


def command_line_without_device(kelvo, elf, folder, readelf):
    saved = os.path.join(folder, "no-device.hdebug")
    k = Kelvo(kelvo, ["-simulator", f"localhost:{free_port()}", "-programfile", elf], folder, "nodevice")
    k.read_startup("File.Open: completed", 90)
    report("no device: the console says what a project needs", 'required argument "device" is missing' in k.text,
           k.text[-600:])
    functions_window_without_device(k, elf, folder, readelf)
    said = k.call("Debug.Start();")
    report("no device: a greyed Start says why",
           "Debug.Start: Command disabled: no target device is set" in said, said[-300:])
    said = k.call(f'File.SaveProjectAs("{saved}");')
    report("no device: Save Project as works", os.path.exists(saved), said[-300:])
    # A device chosen now: the simulator simulates it.
    k.call('Project.SetDevice("STM32F401CB");')
    begun = len(k.text)
    said = k.call("Debug.Start();")
    report("no device: the device chosen later gives kelvo-sim its core and memory",
           re.search(r"\+arm-cortex-m4 --mem RX,(0x)?08000000,\w+ --mem RWX,(0x)?20000000", said) is not None, said[-800:])
    k.read_start(begun, 60)
    # The simulator's output comes in as it prints it; what a start reads has been read by now.
    k.call("Debug.Halt();")
    k.read_until("\0", 2)
    report("no device: the start reads no memory the simulator lacks", "Failed to read memory" not in k.text,
           "\n".join(l for l in k.text.splitlines() if "Failed to read" in l))
    stdout = k.end()
    report("no device: no register table on standard output", "LogicalIdx" not in stdout, stdout[-600:])


def download_that_cannot_be_written(kelvo, elf, folder, _readelf):
    project = os.path.join(folder, "no-flash.hdebug")
    with open(project, "w") as f:
        f.write('void OnProjectLoad (void) {\n'
                '  Project.SetDevice ("STM32F401CB");\n'
                f'  Project.SetHostIF ("Simulator", "localhost:{free_port()}");\n'
                '  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);\n'
                '  Project.SetSimulatorMemory ("RW,20000000,10000");\n'
                f'  File.Open ("{elf}");\n'
                '}\n')
    k = Kelvo(kelvo, ["-trustproject", "-project", project], folder, "noflash")
    k.read_startup("File.Open: completed", 90)
    k.call("Debug.Connect();")
    k.read_until("Session not started", 60)
    # Refused before anything is written: the simulator has no memory there.
    report("download: a program outside the simulator's memory is refused before its download",
           "Session not started: the program " in k.text and "Download Complete." not in k.text, k.text[-1200:])
    report("download: the console names the range the memory lacks",
           "is loaded at 0x08000000-" in k.text and "(it has 0x20000000-0x2000FFFF)" in k.text, k.text[-600:])
    k.end()


def simulator_that_never_listens(kelvo, elf, folder, _readelf):
    # kelvo-sim started for real and failing at once: the start fails with its own
    # words, and no connection is tried.
    held = socket.socket()
    held.bind(("", free_port()))  # bound, not listening: the simulator's listen fails there
    taken = held.getsockname()[1]
    cases = [("refused option", ["-simulator", f"localhost:{free_port()}"], 'Project.SetSimulatorAddCmd("--no-such-option");',
              "kelvo-sim ended with exit code", "--no-such-option"),
             ("port taken", ["-simulator", f"localhost:{taken}"], None,
              "kelvo-sim ended with exit code", f"Failed to open listener port {taken}")]
    try:
        for name, args, setup, reason, own in cases:
            k = Kelvo(kelvo, ["-device", "STM32F401CB", "-if", "SWD"] + args + ["-programfile", elf], folder,
                      "nolisten-" + name.replace(" ", "-"))
            k.read_startup("File.Open: completed", 90)
            if setup:
                k.call(setup)
            started = len(k.text)
            k.call("Debug.Start();")
            k.read_until(("Startup complete", "start-up failed"), 60)
            k.read_until("\n", 1)
            said = k.text[started:]
            failure = next((l for l in said.splitlines() if "start-up failed" in l), "")
            report(f"simulator {name}: the start fails naming the simulator's end",
                   reason in failure and "Startup complete" not in said, said[-1500:])
            report(f"simulator {name}: the failure quotes kelvo-sim's own output", own in failure, said[-1500:])
            report(f"simulator {name}: no connection is tried", "Connection failed" not in said, said[-1500:])
            k.end()
            # Where a user looks after an unattended run.
            with open(k.log, encoding="utf-8", errors="replace") as f:
                logged = f.read()
            report(f"simulator {name}: the log holds the start-up failure",
                   bool(failure) and failure.strip() in logged, f"{failure!r} not in\n{logged[-1500:]}")
    finally:
        held.close()


def test_part_not_offered(kelvo, elf, folder, _readelf):
    # The probe library's part with an over-long name exists for the tests only: to
    # a user it is no device (no core, so no session).
    name = "LongNamePart" + "X" * 188
    k = Kelvo(kelvo, [], folder, "parts")
    k.call(f'Project.SetDevice("{name}");')
    said = k.call("Debug.Start();")
    report("devices: the probe library's test part is not offered",
           "core support plugin loaded" not in k.text and "no core support for the device LongNamePart" in said,
           said[-300:])
    k.end()


def main(argv):
    kelvo, elf, folder, readelf = argv[1:5]
    for case in (simulator_core_by_name, command_line_without_device, download_that_cannot_be_written,
                 simulator_that_never_listens, test_part_not_offered):
        try:
            case(kelvo, elf, folder, readelf)
        except Exception as e:  # a case that breaks is a failure, the others still run
            report(case.__name__, False, repr(e))
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 0 if RESULTS["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
