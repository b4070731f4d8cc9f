#!/usr/bin/env python3
"""The script commands through Kelvo's automation port, one statement after the
other as a build server sends them, with no polling of its own: each statement's
echo, its result and what the next statement sees. Starts
`xvfb-run kelvo -unattended -port P -project F`, adds the session's first watch,
walks the road (start, step over
main's first line, run to the return of the first sieve, read NumPrimes), then a
table of cases, then loads damaged debug snapshots and checks that Kelvo answers
each and goes on serving. Prints "ok <case>" or "FAIL <case>: <why>" per case,
what it read as "name=0x...", and Kelvo's exit code as "kelvo-exit=N".

    automation_commands_client.py <kelvo> <project> <log> <port> <dir> key=0x... ...
    automation_commands_client.py --preference-at-start-up <kelvo> <elf> <dir>

Keys (from binutils, by the test): main, next (main's next line), ret (the return
address of the first _CalcPrimes call), loop (the sieve call in main's loop),
numprimes, calc, calc_end, main_end, memset, memset_end, condline (the line of
the sieve's inner store, as a number).
"""
import lzma
import os
import random
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import XVFB_RUN, Port, free_port  # noqa: E402

RETURNS = re.compile(rb" // returns (-1|0x[0-9A-Fa-f]+)(?:, data is (0x[0-9A-Fa-f]+))?")
FAILED = []


def report(name, ok, why=""):
    print(f"ok {name}" if ok else f"FAIL {name}: {why}", flush=True)
    if not ok:
        FAILED.append(name)


class Session:
    def __init__(self, port):
        self.port = port

    def run(self, statement, timeout=60.0):
        """Sends one statement; returns (echo line or None, error line or None,
        every line printed until the next statement's fence, seconds taken).
        The fence is a Debug.IsHalted() sent behind the statement: commands run
        in order, so its echo ends what the statement printed."""
        name = statement[:statement.index("(")].strip().encode()
        start = time.monotonic()
        self.port.sock.sendall(statement.encode() + b"\n")
        self.port.sock.sendall(b"Debug.IsHalted();\n")
        lines, echo, error = [], None, None
        fences = 2 if name == b"Debug.IsHalted" else 1
        end = time.monotonic() + timeout
        while True:
            line = self.port.next_line(max(0.01, end - time.monotonic()))
            if line.startswith(b"Debug.IsHalted"):
                fences -= 1
                if fences == 0:
                    break
                echo = line  # the statement was Debug.IsHalted itself
                continue
            if b"Failed to read memory" in line:
                continue
            lines.append(line)
            if line.startswith(name):
                rest = line[len(name):].lstrip()
                if rest.startswith(b"(") and echo is None and (b"): " not in line or b"// returns" in line):
                    echo = line
                elif b": " in line and error is None:
                    error = line
        return echo, error, lines, time.monotonic() - start

    def drain(self, needle, seconds):
        """Lines printed within `seconds`, up to and with the first holding `needle`."""
        lines, end = [], time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                line = self.port.next_line(max(0.01, end - time.monotonic()))
            except TimeoutError:
                break
            lines.append(line)
            if needle in line:
                break
        return lines

    def value(self, statement):
        echo, error, lines, _ = self.run(statement)
        m = RETURNS.search(echo or b"")
        return None if m is None or m.group(1) == b"-1" else int(m.group(1), 16), echo, error, lines

    def pc(self):
        return self.value('Target.GetReg("PC");')[0]

    def wait_halt(self, seconds=20.0):
        """Until Debug.IsHalted() says halted (a start returns once its initial
        operation ran: the target may still run to main then). Each question
        waits for Kelvo's answer: the loop goes at the port's pace."""
        end = time.monotonic() + seconds
        while time.monotonic() < end and self.value("Debug.IsHalted();")[0] != 1:
            pass


def text(lines):
    return b"\n".join(lines).decode(errors="replace")


def road(s, a):
    s.run("Debug.Start();")
    s.wait_halt()
    pc = s.pc()
    report("start halts at main", pc == a["main"], f"PC {pc and hex(pc)}")
    echo, error, _, _ = s.run("Debug.StepOver();")
    pc = s.pc()
    print(f"step=0x{pc or 0:X}")
    report("StepOver: the next statement sees the step's end", pc == a["next"], f"PC {pc and hex(pc)}")
    _, _, lines, took = s.run(f'Debug.RunTo("0x{a["ret"]:08X}");')
    pc, echo, error, _ = s.value('Target.GetReg("PC");')
    print(f"ret=0x{pc or 0:X}")
    report("RunTo the return of the first sieve", pc == a["ret"],
           f"PC {pc and hex(pc)} after {took:.2f} s: {text(lines)} / {error}")
    value, echo, error, _ = s.value(f"Target.ReadU32(0x{a['numprimes']:08X});")
    m = RETURNS.search(echo or b"")
    data = int(m.group(2), 16) if m and m.group(2) else None
    print(f"numprimes=0x{data or 0:X}")
    report("ReadU32 of NumPrimes returns 4 bytes", value == 4, (echo or error or b"").decode())


def table(s, a):
    calc = f"0x{a['calc']:08X}"
    # A failed read reports -1 and shows no bytes (an earlier read's above it).
    s.value(f"Target.ReadU32(0x{a['numprimes']:08X});")
    value, echo, error, _ = s.value("Target.ReadU32(0xF0000000);")
    report("failed ReadU32 echoes -1 without data",
           echo is not None and b"returns -1" in echo and b"data is" not in echo and error is not None,
           f"{echo} {error}")
    echo, error, lines, _ = s.run("Target.ReadU32(1,2,3);")
    report("too many arguments is an error", error is not None and b"Wrong parameter count" in error
           and b"returns 0x" not in (echo or b""), text(lines))
    for word in ("on", "yes", "true", "off", "0", "1"):
        echo, error, lines, _ = s.run(f"Project.SetSemihosting({word});")
        report(f"SetSemihosting({word}) takes the boolean", error is None, text(lines))
    echo, error, lines, _ = s.run("Project.SetSemihosting(maybe);")
    report("SetSemihosting(maybe) is refused", error is not None and b"Invalid parameter" in error, text(lines))
    # The commands that print their text: a wrong count is reported as for any
    # command; a right one shows the text (first letter upper-cased) and no echo.
    for statement in ("Util.Log();", 'Util.Log("a", "b");', 'Util.LogHex("a");', 'Util.LogHex("a", 1, 2);',
                      "Util.Error();", 'Util.Error("a", 0, 1);'):
        echo, error, lines, _ = s.run(statement)
        report(f"{statement} says the count is wrong", error is not None and b"Wrong parameter count" in error,
               text(lines))
    for statement, shown in (('Util.Log("log-ok");', b"Log-ok"), ('Util.LogHex("hex-ok=", 0x1F);', b"Hex-ok=0x1F")):
        echo, error, lines, _ = s.run(statement)
        report(f"{statement} shows its text only", error is None and echo is None and any(shown in x for x in lines),
               text(lines))
    # Util.Error without a person: its text once in the console (no box, no second
    # copy in the log); a question to stop the session is No, so the session stays.
    for statement, shown in (('Util.Error("error-once", 0);', b"error-once"),
                             ('Util.Error("error-ask", 1);', b"error-ask")):
        echo, error, lines, _ = s.run(statement)
        copies = [x for x in lines if x.strip().lower() == shown]
        report(f"{statement} shows its text once", len(copies) == 1 and echo is None, text(lines))
    report("Util.Error's question answered No leaves the session halted", s.value("Debug.IsHalted();")[0] == 1)
    # A Script.Exec inside the function Script.Exec runs: each echo shows its own call.
    echo, error, lines, _ = s.run('Script.Exec("Outer");')
    echoes = [x for x in lines if x.startswith(b"Script.Exec")]
    report("nested Script.Exec echoes each call with its own function",
           len(echoes) == 2 and b'"Inner"' in echoes[0] and b'"Outer"' in echoes[1]
           and "outer=0x7" in text(lines).lower(), text(lines))
    echo, error, lines, took = s.run("Util.Sleep(1500);")
    report("Util.Sleep echoes its argument", echo is not None and b"(1500)" in echo, text(lines))
    report("Util.Sleep from the port sleeps", took >= 1.45, f"{took:.2f} s")
    for clear in (f"Break.Clear({calc});", "Break.ClearAll();"):
        echo, error, lines, _ = s.run(f"Break.Set({calc});")
        report(f"Break.Set before {clear}", error is None and echo is not None, text(lines))
        echo, error, lines, _ = s.run(clear)
        report(f"{clear} right after Break.Set", error is None and b"disabled" not in text(lines).encode()
               and b"not set" not in text(lines).encode(), text(lines))
    echo, error, lines, took = s.run("Window.WaitForUpdateComplete(0);", timeout=30)
    report("WaitForUpdateComplete(0) on the halted target completes", echo is not None and took < 10, f"{took:.1f} s")
    echo, error, lines, took = s.run("Window.WaitForUpdateComplete(3000);", timeout=30)
    report("WaitForUpdateComplete(3000) on the halted target completes at once", took < 2.5, f"{took:.1f} s")
    # Into the sieve the main loop calls and out again.
    s.run(f'Debug.RunTo("0x{a["loop"]:08X}");')
    pc = s.pc()
    report("RunTo the sieve call of main's loop", pc == a["loop"], f"PC {pc and hex(pc)}")
    s.run("Debug.StepInto();")
    pc = s.pc()
    print(f"into=0x{pc or 0:X}")
    report("StepInto: the next statement is in _CalcPrimes", pc is not None and a["calc"] <= pc < a["calc_end"],
           f"PC {pc and hex(pc)}")
    echo, error, lines, _ = s.run("Debug.StepOut();")
    pc = s.pc()
    print(f"out=0x{pc or 0:X}")
    report("StepOut right after StepInto runs and ends in main",
           error is None and pc is not None and a["main"] <= pc < a["main_end"], f"PC {pc and hex(pc)} {text(lines)}")
    # A data breakpoint the target refuses: reported once, then cleared.
    echo, error, lines, _ = s.run("Break.SetOnData(0x20000100, 0, AT_WRITE_ONLY, AW_ANY, 0, 0xFFFFFFFF);")
    refused = b"Error setting data breakpoint" in text(lines).encode()
    # kelvo-sim has no data watchpoints: the refusal names the target, not a used-up unit.
    report("kelvo-sim refuses a data breakpoint as the target device does",
           refused and b"not supported by target device" in text(lines).encode()
           and b"no more events" not in text(lines).encode(), text(lines))
    if refused:
        echo, error, lines, _ = s.run("Debug.StepOver();")
        report("a refused data breakpoint does not repeat its error",
               b"Error setting data breakpoint" not in text(lines).encode(), text(lines))
        echo, error, lines, _ = s.run("Break.ClearAllOnData();")
        report("a refused data breakpoint can be cleared", error is None and b"disabled" not in text(lines).encode(),
               text(lines))
        echo, error, lines, _ = s.run("Debug.StepOver();")
        report("no data breakpoint error once cleared", b"Error setting data breakpoint" not in text(lines).encode(),
               text(lines))
    else:
        echo, error, lines, _ = s.run("Break.ClearAllOnData();")
        report("data breakpoint set and cleared", error is None, text(lines))
    # The project script: a not-taken else with a string parameter, twice, then
    # a failed read and a failing function, each handed back as failure.
    for run in (1, 2):
        echo, error, lines, _ = s.run('Script.Exec("RunChk");')
        out = text(lines).lower()
        report(f"if/else script run {run}", "chk-eq=0x1" in out and "chk-ne=0x2" in out and "syntax error" not in out,
               text(lines))
    echo, error, lines, _ = s.run('Script.Exec("ReadBad");')
    report("a failed Target.ReadMemory reaches the script as -1", "readbad=0xffffffff" in text(lines).lower(),
           text(lines))
    echo, error, lines, _ = s.run('Script.Exec("ExecFails");')
    report("Script.Exec of a failing function returns its failure", "exec-fail=0xffffffff" in text(lines).lower(),
           text(lines))


def conditional_point(s, a, folder):
    """A breakpoint on the sieve's inner store with the condition "j > 500":
    its first 82 hits fail the condition and the worker resumes the target.
    Polled meanwhile, Debug.IsHalted answers 0 and Target.GetReg refuses; the
    first 1 is the true stop, at that line with j = 501, and it stays."""
    line = a["condline"]
    out = os.path.join(folder, "cond-watch.csv")
    echo, error, lines, _ = s.run(f'Break.SetOnSrc("demofirm.c:{line}");')
    report("the conditional point's breakpoint is set", error is None, text(lines))
    echo, error, lines, _ = s.run(f'Break.Edit("demofirm.c:{line}", "j > 500", 0, 0, "", "", "");')
    report("the condition is given", error is None, text(lines))
    s.run("Debug.Continue();")
    polls, pcs, first = 0, [], None
    end = time.monotonic() + 60
    while time.monotonic() < end:
        halted = s.value("Debug.IsHalted();")[0]
        polls += 1
        pc = s.pc()
        if halted == 1:
            first = pc
            break
        pcs.append(pc)
    stays = [s.value("Debug.IsHalted();")[0] for _ in range(10)]
    pc = s.pc()
    s.run('Watch.Add("j");')
    s.run(f'Window.Export("Watched Data 1", "{out}");')
    exported = open(out).read() if os.path.exists(out) else ""
    print(f"cond-pc=0x{pc or 0:X} cond-polls={polls}")
    # The stop may come between a poll's IsHalted and its GetReg: the last PC
    # read before the first 1 may be the stop's own.
    early = pcs[:-1] + ([pcs[-1]] if pcs and pcs[-1] != pc else [])
    report("no halt is seen while the condition fails", polls > 5 and all(p is None for p in early),
           f"{polls} polls, PCs read while running: {[hex(p) for p in early if p is not None]}")
    report("the first halt seen is the true stop and stays", first is not None and first == pc and stays == [1] * 10,
           f"first PC {first and hex(first)}, then {stays}, PC {pc and hex(pc)}")
    report("the stop is where the condition holds (j = 501)", re.search(r'^[^,\n]*,"?j"?,"?501"?,', exported, re.M) is not None,
           exported)
    s.run("Break.ClearAll();")
    s.run('Watch.Remove("j");')


def halt_while_conditions_fail(s, a, rounds=30):
    """A breakpoint in the sieve's inner loop whose condition never holds: the
    target stops there again and again, and is resumed after each evaluation.
    Debug.Halt, sent at any point of that, halts the target each of `rounds`
    times: Debug.IsHalted answers 1 within the halt's wait and keeps answering
    it, and the PC, read twice, stays in the program's loop (main, the sieve or
    its memset)."""
    line = a["condline"]
    s.run(f'Break.SetOnSrc("demofirm.c:{line}");')
    echo, error, lines, _ = s.run(f'Break.Edit("demofirm.c:{line}", "j > 5000", 0, 0, "", "", "");')
    report("the never-true condition is given", error is None, text(lines))
    code = [(a["main"], a["main_end"]), (a["calc"], a["calc_end"]), (a["memset"], a["memset_end"])]
    lost = []
    for n in range(rounds):
        s.run("Debug.Continue();")
        echo, error, lines, _ = s.run("Debug.Halt();")
        # Each question waits for Kelvo's answer: the loop goes at the port's pace.
        end = time.monotonic() + 10
        while time.monotonic() < end and s.value("Debug.IsHalted();")[0] != 1:
            pass
        stays = [s.value("Debug.IsHalted();")[0] for _ in range(3)]
        pcs = [s.pc(), s.pc()]
        if stays != [1] * 3 or pcs[0] != pcs[1] or not any(lo <= (pcs[0] or 0) < hi for lo, hi in code):
            lost.append((n, stays, [p and hex(p) for p in pcs], error and error.decode(errors="replace")))
            break  # the target runs on: the rounds after would each wait the whole time
    report(f"a halt asked for while conditions fail halts the target, {rounds} times", not lost,
           f"round, IsHalted after the wait, PC twice, error: {lost}")
    s.run("Break.ClearAll();")


def damaged_snapshots(s, folder, good):
    """Variants of a good snapshot: bytes flipped, cut short, and the body
    re-compressed with bytes changed in its section headers."""
    data = open(good, "rb").read()
    body = lzma.decompress(data, format=lzma.FORMAT_ALONE)
    rng = random.Random(82)
    files = []
    for i in range(100):
        kind = i % 3
        if kind == 0:
            b = bytearray(data)
            for _ in range(1 + i % 4):
                b[rng.randrange(len(b))] ^= 1 << rng.randrange(8)
        elif kind == 1:
            b = data[: rng.randrange(1, len(data))]
        else:
            m = bytearray(body)
            for _ in range(1 + i % 3):
                m[rng.randrange(min(len(m), 48))] ^= 0xFF
            b = lzma.compress(bytes(m), format=lzma.FORMAT_ALONE,
                              filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 18, "lc": 0, "lp": 0, "pb": 0}])
        path = os.path.join(folder, f"damaged{i:03}.hsnap")
        open(path, "wb").write(bytes(b))
        files.append(path)
    return files


def snapshots(s, folder):
    good = os.path.join(folder, "good.hsnap")
    echo, error, lines, _ = s.run(f'Debug.SaveSnapshot("{good}", 0);')
    report("snapshot saved", os.path.exists(good) and error is None, text(lines))
    s.run("Debug.Stop();")
    answered = errors = 0
    kinds = [0, 0, 0]  # errors of the flipped, the cut and the re-compressed files
    slow = []
    for path in damaged_snapshots(s, folder, good):
        echo, error, lines, took = s.run(f'Debug.LoadSnapshot("{path}");', timeout=60)
        # The load may finish after the fence: its error line names the file.
        refused = path.encode() + b"\"): "
        if not any(refused in line for line in lines):
            lines += s.drain(refused, 1.0)
        answered += 1
        if any(refused in line for line in lines):
            errors += 1
            kinds[int(os.path.basename(path)[7:10]) % 3] += 1
        if took > 20:
            slow.append(os.path.basename(path))
    report("every damaged snapshot answered", answered == 100 and not slow, f"{answered} answered, slow {slow}")
    print(f"errors flipped={kinds[0]} cut={kinds[1]} recompressed={kinds[2]}")
    report("damaged snapshots give clear errors", errors >= 90, f"{errors} of 100 reported an error")
    # 16 bytes zeroed where the console log's section begins: its tag then reads
    # as the end mark, and the log and everything behind it would be lost unseen.
    body = bytearray(lzma.decompress(open(good, "rb").read(), format=lzma.FORMAT_ALONE))
    log_at = body.find(struct.pack("<Q", 0xCFBD1254CABC62AD))
    body[log_at:log_at + 16] = bytes(16)
    lost = os.path.join(folder, "lost-log.hsnap")
    open(lost, "wb").write(lzma.compress(bytes(body), format=lzma.FORMAT_ALONE, filters=[
        {"id": lzma.FILTER_LZMA1, "dict_size": 1 << 18, "lc": 0, "lp": 0, "pb": 0}]))
    echo, error, lines, _ = s.run(f'Debug.LoadSnapshot("{lost}");', timeout=60)
    lines += s.drain(lost.encode() + b"\"): ", 1.0)
    report("a snapshot that loses its console log says so", log_at > 0 and any(
        lost.encode() + b"\"): the session file holds data that no section of it reads" in line for line in lines),
        text(lines))
    echo, error, lines, _ = s.run(f'Debug.LoadSnapshot("{good}");')
    lines += s.drain(good.encode() + b"\"): ", 1.0)
    report("the good snapshot still loads", not any(good.encode() + b"\"): " in line for line in lines), text(lines))
    value, echo, error, _ = s.value("Debug.IsHalted();")
    report("Kelvo keeps serving", echo is not None, str(error))


def first_watch(s, folder):
    """The session's first Watch.Add, with fresh settings and no watch window
    ever focused, lands in Watched Data 1 (the window's export lists it)."""
    out = os.path.join(folder, "first-watch.csv")
    echo, error, lines, _ = s.run('Watch.Add("NumPrimes");')
    s.run(f'Window.Export("Watched Data 1", "{out}");')
    text = open(out).read() if os.path.exists(out) else ""
    report("the session's first Watch.Add lands", error is None and '"NumPrimes"' in text, f"{error} {text!r}")
    s.run('Watch.Remove("NumPrimes");')


def project_reopened(s, project, folder):
    """File.Open of a project (the one open, with a line its OnProjectLoad logs):
    the project opens and its load script runs before the statement's fence, so
    the next statement acts on the project as its load script left it."""
    with open(project, encoding="utf-8") as f:
        script = f.read()
    at = script.index("{", script.index("void OnProjectLoad")) + 1
    again = os.path.join(folder, "reopened.hdebug")
    with open(again, "w", encoding="utf-8") as f:
        f.write(script[:at] + '\n  Util.Log ("Kelvo-e2e project-load=0x1");' + script[at:])
    echo, error, lines, _ = s.run(f'File.Open("{again}");')
    report("File.Open of a project answers after its load script", error is None and
           any(b"Kelvo-e2e project-load=0x1" in line for line in lines), f"{error} {text(lines[-12:])}")


def preference_at_start_up(kelvo, elf, folder):
    """A client that connects as soon as Kelvo says its port listens and edits a
    preference first thing, while the main window is still starting: function
    names without their type signatures. Once the program is open, the Functions
    window shows the names that way; prints its rows as "function=<name>@<address>"."""
    log = os.path.join(folder, "early.log")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(folder, "early-config"))
    port = free_port()
    proc = subprocess.Popen([kelvo, "-device", "STM32F401CB", "-if", "JTAG", "-simulator", f"localhost:{free_port()}",
                             "-programfile", elf, "-unattended", "-port", str(port), "-logfile", log,
                             "-loginterval", "0"],
                            stdout=subprocess.DEVNULL, stderr=open(log + ".stderr", "wb"), env=env, start_new_session=True)
    try:
        p = Port(port, log + ".stderr")
        p.sock.sendall(b"Edit.Preference(PREF_SHOW_FUNC_TYPE_SIGNATURES, 0);\n")
        p.wait_for_startup(b"File.Open: completed in", log)
        out = os.path.join(folder, "early-functions.csv")
        p.call(f'Window.Export("Functions", "{out}");')
        with open(out, encoding="utf-8") as exported:
            for row in exported.read().splitlines()[1:]:
                cells = row.split(",")
                if len(cells) > 2:
                    print(f"function={cells[1].strip(chr(34))}@{cells[2]}")
        p.sock.sendall(b"File.Exit();\n")
        print(f"kelvo-exit={proc.wait(timeout=60)}")
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def main():
    if sys.argv[1] == "--preference-at-start-up":
        preference_at_start_up(*sys.argv[2:5])
        return
    kelvo, project, log, port, folder = sys.argv[1:6]
    a = {k: int(v, 16) for k, v in (x.split("=", 1) for x in sys.argv[6:])}
    proc = subprocess.Popen([XVFB_RUN, "-s", "-screen 0 " + os.environ.get("KELVO_TEST_SCREEN", "1280x800x24"), kelvo, "-unattended", "-port", port,
                             "-project", project, "-trustproject", "-logfile", log, "-loginterval", "0"],
                            stdout=subprocess.DEVNULL, stderr=open(log + ".stderr", "wb"), start_new_session=True)
    try:
        p = Port(int(port), log + ".stderr")
        p.wait_for_startup(b"File.Open: completed in", log)
        s = Session(p)
        project_reopened(s, project, folder)
        first_watch(s, folder)
        road(s, a)
        table(s, a)
        conditional_point(s, a, folder)
        halt_while_conditions_fail(s, a)
        snapshots(s, folder)
        p.sock.sendall(b"File.Exit();\n")
        print(f"kelvo-exit={proc.wait(timeout=60)}")
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    print(f"failed={len(FAILED)}")


if __name__ == "__main__":
    main()
