#!/usr/bin/env python3
"""The real Kelvo halted in a function with floating-point, int8_t, struct and
pointer locals, as a user gets there: the session started, a line breakpoint
set on the marked line and run to. Run inside xvfb-run:

    register_values_client.py [--writes <file> --gdb <gdb>] [--second <line>] <kelvo> <log> <port> <line> <folder> <setup> <names> <watch> [shot] -- <kelvo args...>

<setup> is a file of commands run before the session starts, one a line.
<names> is a file of register names, one a line: each is read with
Target.GetReg and printed as "reg:<name>=0x..." (-1 when it has none).
<watch> is a file of expressions, one a line, each added to the watch window.
Register window 1 (every group opened from the keyboard), Local Data and Watched Data 1 are
exported to <folder>/registers.csv, locals.csv and watch.csv; then the caller's frame
is picked in the Call Stack window by the keyboard and Local Data exported to
<folder>/caller_locals.csv; with [shot]
pictures of the screen go to that file and, the register tree scrolled on a
page each, to <shot>-2, -3, ... ($KELVO_X_SCREENSHOT takes them).
With --second, the program then runs on to a breakpoint on that line
("second=0x..." the PC) and the Call Stack window, its frames' parameters shown
with their values, is exported to <folder>/callstack_second.csv.
With --writes, a file of "<name> <value>" lines, each is written last with
Target.SetReg ("set:<name>=ok", or the error), and "<name>" lines; every name is
then read with Target.GetReg ("after:<name>=0x...") and <gdb>, connected to the
same kelvo-sim, prints `info registers` of them between "<<registers>>" and "<<end>>".
Prints the PC halted at as "line=0x...", errors as "error:<text>" and Kelvo's
exit code as "kelvo-exit=N".
"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import Port, gdb_batch, start_empty  # noqa: E402
from guide_session_client import main_window  # noqa: E402


# Pictures of the register window: enough pages for every group of the largest description.
kShotPages = 6


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout


def export(port, window, path):
    """The window's export: the file is whole when the command's echo arrives."""
    if os.path.exists(path):
        os.remove(path)
    run(port, f'Window.Export("{window}", "{path}");')
    return open(path).read() if os.path.exists(path) else ""


def closed_groups(rows):
    """The rows of the register groups (the second level) that show no registers."""
    levels = [len(row) - len(row.lstrip()) for row in rows]
    return [i for i, level in enumerate(levels) if level == 1 and (i + 1 == len(rows) or levels[i + 1] <= 1)]


def keys(*names):
    """The keys, pressed where Kelvo's focus is: no window manager gives the
    main window the X server's focus, so it is set first."""
    window = main_window()
    if window:
        xdotool("windowfocus", "--sync", window)
    xdotool("key", "--clearmodifiers", *names)


def run(port, statement):
    try:
        return port.call(statement)
    except RuntimeError as error:
        print(f"error:{statement} {error}", flush=True)
        return None


def pick_frame(port, frame, shown, path, timeout=10.0):
    """The frame picked in the Call Stack window as a user does, by the keyboard
    (its row from the top, Enter). The pick gives the port no echo: Local Data,
    `shown` before it, is exported to `path` again until it shows another
    frame's (at most `timeout` seconds: two frames may show the same), and the
    next command, which may move the focus, follows only then."""
    run(port, 'Window.Show("Call Stack");')
    run(port, "Window.WaitForUpdateComplete(5000);")
    keys("Home", *(["Down"] * frame), "Return")
    end = time.monotonic() + timeout
    while export(port, "Local Data", path) == shown and time.monotonic() < end:
        pass  # each export waits for its echo: the loop goes at the port's pace


def gdb_reads(gdb, kelvo_args, names):
    """`info registers` of the names by gdb on the session's own kelvo-sim, left halted."""
    elf = kelvo_args[kelvo_args.index("-programfile") + 1]
    server = kelvo_args[kelvo_args.index("-simulator") + 1]
    commands = ["set confirm off", f"target remote {server}", "echo <<registers>>\\n",
                "info registers " + " ".join(names), "echo <<end>>\\n", "disconnect"]
    result = gdb_batch(gdb, elf, commands, 60)
    return result.stdout + result.stderr


def main():
    options = {}
    while sys.argv[1] in ("--writes", "--gdb", "--second"):
        options[sys.argv[1]] = sys.argv[2]
        del sys.argv[1:3]
    split = sys.argv.index("--")
    kelvo, log, port, line, folder, setup, names, watch = sys.argv[1:9]
    shot = sys.argv[9] if split > 9 else None
    kelvo_args = sys.argv[split + 1:]
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "strict_string_checks=0:detect_leaks=0"]))
    start_empty(log)
    proc = subprocess.Popen([kelvo, *kelvo_args, "-unattended", "-port", port, "-logfile", log, "-loginterval", "0"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    try:
        k = Port(int(port), log)
        k.wait_for_startup(b"File.Open: completed in", log)
        for statement in open(setup).read().splitlines():
            if statement:
                run(k, statement)
        run(k, "Debug.Start();")
        k.wait_for_start()
        pc = k.wait_halt()
        run(k, f'Break.SetOnSrc("register_values.c:{line}");')
        run(k, "Debug.Continue();")
        pc = k.wait_halt(differs_from=pc)
        print(f"line=0x{pc:X}", flush=True)
        # The register reads go through the window's register description.
        run(k, 'Window.Show("Registers 1");')
        for name in open(names).read().split():
            value = run(k, f'Target.GetReg("{name}");')
            print(f"reg:{name}={'-1' if value is None else f'0x{value:X}'}", flush=True)
        for expression in open(watch).read().splitlines():
            if expression:
                run(k, f'Watch.Add("{expression}");')
        run(k, 'Window.Show("Local Data");')
        run(k, 'Window.Show("Watched Data 1");')
        # Every group opened as a user does, from the keyboard of the register
        # tree (Window.Show gives it the focus): the row picked from the top and
        # opened, the last one first (the rows above keep their places); the
        # first export tells which rows the window shows. The keys are pressed
        # again on the groups still closed, while each round opens some.
        run(k, "Window.CloseAll();")
        run(k, 'Window.Show("Registers 1");')
        registers = os.path.join(folder, "registers.csv")
        closed = closed_groups(export(k, "Registers 1", registers).splitlines()[1:])
        while closed:
            for i in reversed(closed):
                keys("Home", *["Down"] * i, "Right")
            run(k, "Window.WaitForUpdateComplete(5000);")
            still = closed_groups(export(k, "Registers 1", registers).splitlines()[1:])
            if len(still) >= len(closed):
                print(f"error:register groups the keys did not open: {still}", flush=True)
                break
            closed = still
        run(k, "Debug.IsHalted();")
        run(k, "Window.WaitForUpdateComplete(5000);")  # the windows have read their values
        # Each window shown before its export: a closed window's export loads no
        # values, and lists only those of the rows it showed when it was open.
        for window, file in (("Registers 1", "registers.csv"), ("Local Data", "locals.csv"),
                             ("Watched Data 1", "watch.csv")):
            run(k, f'Window.Show("{window}");')
            export(k, window, os.path.join(folder, file))
        # The caller's frame picked in the Call Stack window, and its Local Data exported.
        pick_frame(k, 1, open(os.path.join(folder, "locals.csv")).read(), os.path.join(folder, "caller_locals.csv"))
        run(k, 'Window.Show("Local Data");')
        run(k, "Window.WaitForUpdateComplete(5000);")
        export(k, "Local Data", os.path.join(folder, "caller_locals.csv"))
        export(k, "Call Stack", os.path.join(folder, "callstack.csv"))
        if shot:
            # The window's pages: the screen, then the register tree a page on each (Page Down).
            root, ext = os.path.splitext(shot)
            run(k, 'Window.Show("Registers 1");')
            keys("Home")
            for page in range(kShotPages):
                if page:
                    keys("Next")
                    run(k, "Window.WaitForUpdateComplete(5000);")
                subprocess.run([os.environ["KELVO_X_SCREENSHOT"], shot if page == 0 else f"{root}-{page + 1}{ext}"],
                               check=False)
        if "--second" in options:
            run(k, 'Edit.Preference(PREF_CALLSTACK_SHOW_PARAM_NAMES, 1);')
            run(k, 'Edit.Preference(PREF_CALLSTACK_SHOW_PARAM_VALUES, 1);')
            run(k, f'Break.SetOnSrc("register_values.c:{options["--second"]}");')
            run(k, "Debug.Continue();")
            second = k.wait_halt(differs_from=pc)
            print(f"second=0x{second:X}", flush=True)
            run(k, 'Window.Show("Call Stack");')
            run(k, "Window.WaitForUpdateComplete(5000);")
            export(k, "Call Stack", os.path.join(folder, "callstack_second.csv"))
        if "--writes" in options:
            checked = []
            for entry in open(options["--writes"]).read().splitlines():
                if not entry.strip():
                    continue
                name, *value = entry.split()
                checked.append(name)
                if value:
                    try:
                        k.echo(f'Target.SetReg("{name}", {value[0]});')
                        print(f"set:{name}=ok", flush=True)
                    except RuntimeError as error:
                        print(f"set:{name}={error}", flush=True)
            for name in checked:
                value = run(k, f'Target.GetReg("{name}");')
                print(f"after:{name}={'-1' if value is None else f'0x{value:X}'}", flush=True)
            print(gdb_reads(options["--gdb"], kelvo_args, checked), flush=True)
        k.sock.sendall(b"File.Exit();\n")
        print(f"kelvo-exit={proc.wait(timeout=60)}", flush=True)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


if __name__ == "__main__":
    main()
