#!/usr/bin/env python3
"""A user's session on the real Kelvo under an X server: keys and mouse clicks
through the X server (xdotool) on the main window, commands through the
automation port. Run inside xvfb-run:

    guide_session_client.py <kelvo> <log file> <port> <steps file> <kelvo arguments...>

Kelvo starts with its arguments and "-unattended -port <port> -logfile <log>";
with KELVO_ATTENDED=1 in the environment without "-unattended" (a person at the
screen), with port "none" without "-port"; with KELVO_STDERR=<file> its standard
error goes to that file. The keys and clicks of "key", "menukey", "menu", "zoom",
"console" and "typed" are given once every statement sent through the port
before them has ended (input_ready): a statement's echo comes before its wait.
The steps file holds one step a line:

    open                  wait until the program file is open
    call <statement>      run a command through the port
    print <name> <stmt>   name=<the command's value> (-1 for none)
    key <keys...>         the keys, pressed on the main window (xdotool names)
    halt <name> [<pc>]    wait until the target halted elsewhere than at <pc>
                          (hexadecimal; the last PC seen when not given);
                          name=<its PC>
    reach <name> <pc>     wait (at most 40 s) until the target halted at <pc>
                          (hexadecimal; a start halts on its way: after the
                          reset, at the entry); name=<the last PC seen halted>
    start <name> [click] [halt] [script]
                          Debug.Start() with Debug.IsHalted() right behind it
                          (with "script", the project's script function
                          StartFromScript, which calls Debug.Start, run by
                          Script.Exec in its place):
                          name-ms=<milliseconds until Debug.IsHalted answered,
                          -1 when it did not within 20 s; with "halt", a Halt
                          (Ctrl+F5) is pressed on the main window until it
                          answers, which ends a start-up that never halts by
                          itself: counted from the first press>,
                          name-halted=<its value>, name-error=<the start's error
                          line, "" for none>; with "click", a click on the menu
                          bar's first menu as soon as the start was sent:
                          name-menu-ms=<milliseconds until a menu showed, -1>
    export <file> <texts> <window>
                          Window.Export of the window (its name may hold
                          blanks) to the file, again every 100 ms (at most
                          20 s) until the file holds each of the texts ("|"
                          between them): a window's contents follow the halt
                          the port reports a while later (a call stack's
                          frames after its analysis)
    written <copy> <file> <statement>
                          a command that writes the file; the file as it is
                          when the command's echo arrives is copied to <copy>
                          (no copy when there is no file yet)
    menu <name>           a click on the menu bar's first menu: name-ms=<
                          milliseconds until a menu window showed>, then Escape
    shot <png>            a picture of the screen (the screenshot program is
                          $KELVO_X_SCREENSHOT)
    exit                  File.Exit(); kelvo-exit=<its exit code>
    hold <name> <seconds> <ms> <key> <title>
                          as box, the box left up <ms> milliseconds (a person
                          reading it) before the key
    box <name> <seconds> <key> <title>
                          wait (at most <seconds>) for a window of that title
                          (it may hold blanks): name=shown or name=absent; the
                          key pressed on it (again while it stays), then wait
                          (at most 30 s) until it has gone: name-closed=yes or no
    type <name> <seconds> <title>|<text>
                          wait (at most <seconds>) for a window of that title,
                          type the text on it and press Return (again while it
                          stays): name=shown or name=absent, name-closed=yes or no
    console <name> <statement>
                          the statement typed into the Console's command line
                          (the main window's bottom line, clicked) and Return;
                          once its run has ended (a port command behind it has
                          answered): name=typed (its echo came) or name=no,
                          name-error and name-line as for "try"
    typed <statement>     the statement typed into the Console's command line and
                          Return, as "console" does, without waiting for its run
                          (a box it opens is answered by the next step)
    menukey <name> <keys> <key>...
                          the keys pressed on the main window open a menu; once
                          its window is on the screen (at most 20 s; a key sent
                          while it opens is lost) the keys choose its entry
                          (a letter two entries share moves between them):
                          name=shown or name=absent, then name-closed=yes or no
                          once the menu has gone (at most 20 s)
    logwait <name> <text> wait (at most 60 s) until the log holds the text:
                          name=found or name=missing
    ended                 kelvo-exit=<its exit code> once it ends by itself
    zoom <name> <close>   Ctrl and the mouse wheel over the middle of the main
                          window (the source view) open the font size pop-up:
                          name=shown or name=absent (within 20 s); then <close>
                          as a person does it, with no focus given to the
                          pop-up: "Escape" pressed, or "click" on the main
                          window's left edge; name-closed=yes or no (10 s)
    try <name> <statement>
                          a command through the port that may fail:
                          name-error=<the text after "): " on its error line,
                          "" when it succeeded>, name-line=<the whole error
                          line, its arguments included>
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import Port, start_empty  # noqa: E402


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()


def search(*args):
    """The X ids xdotool's search finds. A search that meets a window going away
    on its way (a menu just closed) fails with an X error: it is asked again."""
    end = time.monotonic() + 20
    while True:
        found = subprocess.run(["xdotool", "search", *args], capture_output=True, text=True)
        if "X Error" not in found.stderr or time.monotonic() > end:
            return found.stdout.split()
        time.sleep(0.01)


def input_ready(port):
    """Returns once every statement sent through the port before has ended (no
    port: at once). A statement's echo comes before the wait that ends it (a
    breakpoint's, a step's), and while a statement waits the user's input reaches
    only Halt and Stop: a key or click given on the echo alone may be lost. The
    echo of a Debug.IsHalted() behind them, which waits for nothing, says so."""
    if port is not None:
        port.fenced([], 60)


def press(port, window, *keys):
    """The keys pressed on the window as a user presses them, once the statements
    sent before have ended (input_ready)."""
    input_ready(port)
    # No window manager gives the focus: the keys go where the X server's focus is set.
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "--window", window, "--clearmodifiers", *keys)


def main_window():
    """The main window's X id (the biggest visible window of the program)."""
    best, best_area = None, -1
    for wid in search("--onlyvisible", "--name", "Kelvo"):
        geometry = dict(re.findall(r"(\w+)=(\d+)", " ".join(xdotool("getwindowgeometry", "--shell", wid))))
        area = int(geometry.get("WIDTH", 0)) * int(geometry.get("HEIGHT", 0))
        if area > best_area:
            best, best_area = wid, area
    return best


# How far above the main window's bottom edge the Console's command line lies
# (the status bar's height and half the line's).
CONSOLE_LINE_ABOVE_BOTTOM = 31


def type_into_console(port, statement):
    """The statement typed into the Console's command line, then Return, once the
    statements sent before have ended (input_ready)."""
    input_ready(port)
    window = main_window()
    geometry = dict(re.findall(r"(\w+)=(\d+)", " ".join(xdotool("getwindowgeometry", "--shell", window))))
    # The Console's command line is the main window's bottom line edit, just above the status bar.
    xdotool("windowfocus", "--sync", window)
    xdotool("mousemove", "--window", window, "40", str(int(geometry["HEIGHT"]) - CONSOLE_LINE_ABOVE_BOTTOM),
            "click", "1")
    xdotool("key", "--window", window, "--clearmodifiers", "ctrl+a")
    xdotool("type", "--window", window, "--clearmodifiers", statement)
    xdotool("key", "--window", window, "--clearmodifiers", "Return")


def visible_windows():
    return set(search("--onlyvisible", "--class", "kelvo"))


def main():
    kelvo, log, port, steps_path = sys.argv[1:5]
    kelvo_args = sys.argv[5:]
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    # The X libraries read past string ends they sized themselves and keep their caches.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "strict_string_checks=0:detect_leaks=0"]))
    attended = os.environ.get("KELVO_ATTENDED") == "1"
    options = ([] if attended else ["-unattended"]) + ([] if port == "none" else ["-port", port])
    stderr = open(os.environ["KELVO_STDERR"], "wb") if os.environ.get("KELVO_STDERR") else subprocess.DEVNULL
    start_empty(log)
    proc = subprocess.Popen([kelvo, *kelvo_args, *options, "-logfile", log, "-loginterval", "0"],
                            stdout=subprocess.DEVNULL, stderr=stderr, env=env, start_new_session=True)
    pc = None
    try:
        kelvo_port = None if port == "none" else Port(int(port), log)
        for raw in open(steps_path, encoding="utf-8"):
            step = raw.strip()
            if not step:
                continue
            verb, _, rest = step.partition(" ")
            if verb == "open":
                kelvo_port.wait_for(b"File.Open: completed in")
            elif verb == "call":
                try:
                    kelvo_port.call(rest)
                except RuntimeError as line:
                    # A File.Open ends with its completion line, no error.
                    if ": completed in" not in str(line):
                        raise
            elif verb == "print":
                name, _, statement = rest.partition(" ")
                value = kelvo_port.call(statement)
                print(f"{name}={'-1' if value is None else f'0x{value:X}'}", flush=True)
            elif verb == "key":
                press(kelvo_port, main_window(), *rest.split())
            elif verb == "halt":
                name, _, leave = rest.partition(" ")
                pc = kelvo_port.wait_halt(differs_from=int(leave, 16) if leave else pc)
                print(f"{name}=0x{pc:X}", flush=True)
            elif verb == "reach":
                name, _, target = rest.partition(" ")
                end = time.monotonic() + 40
                pc = None
                while time.monotonic() < end:
                    if kelvo_port.call("Debug.IsHalted();") == 1:
                        pc = kelvo_port.call('Target.GetReg("PC");')
                        if pc == int(target, 16):
                            break
                print(f"{name}={'-1' if pc is None else f'0x{pc:X}'}", flush=True)
            elif verb == "start":
                name, *options = rest.split(" ")
                click, user_halt = "click" in options, "halt" in options
                window, before = (main_window(), visible_windows()) if click else (None, None)
                start = b'Script.Exec("StartFromScript");' if "script" in options else b"Debug.Start();"
                kelvo_port.sock.sendall(start + b"\nDebug.IsHalted();\n")
                sent = time.monotonic()
                if click:
                    xdotool("mousemove", "--window", window, "20", "10", "click", "1")
                    menu_ms = -1
                    while time.monotonic() - sent < 10:
                        if visible_windows() - before:
                            menu_ms = int((time.monotonic() - sent) * 1000)
                            break
                        time.sleep(0.01)
                    print(f"{name}-menu-ms={menu_ms}", flush=True)
                    xdotool("key", "Escape")
                    # A Halt pressed behind it goes to the main window once the menu has gone.
                    while user_halt and visible_windows() - before and time.monotonic() - sent < 20:
                        time.sleep(0.01)
                halt_window = main_window() if user_halt else None
                halt_pressed = None
                error, halted = "", None
                # Far longer than a start takes, far shorter than a wait that never ends.
                while halted is None and time.monotonic() - sent < 20:
                    if halt_window:
                        # The person's Halt, again until the start answers: a Halt is
                        # available only while the target runs, which the start decides.
                        xdotool("windowfocus", "--sync", halt_window)
                        xdotool("key", "--window", halt_window, "--clearmodifiers", "ctrl+F5")
                        halt_pressed = halt_pressed or time.monotonic()
                    try:
                        line = kelvo_port.next_line(0.3 if halt_window else 1).decode(errors="replace").strip()
                    except TimeoutError:
                        continue
                    if line.startswith("Debug.Start") and "): " in line:
                        error = line
                    elif line.startswith("Debug.IsHalted"):
                        m = re.search(r"returns (-1|0x[0-9A-Fa-f]+)", line)
                        halted = m.group(1) if m else "-1"
                since = sent if halt_pressed is None else halt_pressed
                print(f"{name}-ms={int((time.monotonic() - since) * 1000) if halted else -1}", flush=True)
                print(f"{name}-halted={halted}", flush=True)
                print(f"{name}-error={error}", flush=True)
            elif verb == "export":
                path, texts, window = rest.split(" ", 2)
                end = time.monotonic() + 20
                while True:
                    # The file is whole at the echo; the window's rows may not
                    # be there yet (a window without its columns writes none).
                    kelvo_port.call(f'Window.Export("{window}", "{path}");')
                    try:
                        with open(path, encoding="utf-8", errors="replace") as exported:
                            text = exported.read()
                    except OSError:
                        text = ""
                    if all(t in text for t in texts.split("|")) or time.monotonic() > end:
                        break
                    time.sleep(0.1)
            elif verb == "written":
                copy, path, statement = rest.split(" ", 2)
                kelvo_port.call(statement)
                if os.path.exists(path):
                    shutil.copyfile(path, copy)
            elif verb == "menu":
                input_ready(kelvo_port)
                window = main_window()
                before = visible_windows()
                xdotool("mousemove", "--window", window, "20", "10", "click", "1")
                clicked = time.monotonic()
                while not (visible_windows() - before) and time.monotonic() - clicked < 10:
                    time.sleep(0.01)
                shown = bool(visible_windows() - before)
                print(f"{rest}-ms={int((time.monotonic() - clicked) * 1000) if shown else -1}", flush=True)
                xdotool("key", "Escape")
                # The next step begins once the menu has closed.
                while visible_windows() - before and time.monotonic() - clicked < 20:
                    time.sleep(0.01)
            elif verb == "zoom":
                name, how = rest.split(" ", 1)
                input_ready(kelvo_port)
                main = main_window()
                geometry = dict(re.findall(r"(\w+)=(\d+)", " ".join(xdotool("getwindowgeometry", "--shell", main))))
                x, y, w, h = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
                before = visible_windows()
                xdotool("mousemove", str(x + w // 2), str(y + h // 2))
                xdotool("keydown", "ctrl")
                xdotool("click", "4")
                xdotool("keyup", "ctrl")
                end = time.monotonic() + 20
                while not (popup := visible_windows() - before) and time.monotonic() < end:
                    time.sleep(0.01)
                print(f"{name}={'shown' if popup else 'absent'}", flush=True)
                if popup:
                    if how == "Escape":
                        xdotool("key", "Escape")
                    else:
                        xdotool("mousemove", str(x + 20), str(y + h // 2), "click", "1")
                    end = time.monotonic() + 10
                    while visible_windows() & popup and time.monotonic() < end:
                        time.sleep(0.01)
                    print(f"{name}-closed={'no' if visible_windows() & popup else 'yes'}", flush=True)
            elif verb in ("box", "hold"):
                hold = 0.0
                if verb == "hold":
                    name, seconds, hold_ms, key, title = rest.split(" ", 4)
                    hold = int(hold_ms) / 1000
                else:
                    name, seconds, key, title = rest.split(" ", 3)
                # Box titles carry leading blanks.
                pattern = "^ *" + re.escape(title) + "$"
                end = time.monotonic() + float(seconds)
                found = search("--onlyvisible", "--name", pattern)
                while not found and time.monotonic() < end and proc.poll() is None:
                    time.sleep(0.05)
                    found = search("--onlyvisible", "--name", pattern)
                print(f"{name}={'shown' if found else 'absent'}", flush=True)
                if found:
                    # A person reading the box: it stays up that long before the key.
                    time.sleep(hold)
                    # Without a window manager a key sent as the box is mapped can be
                    # lost: while the box stays, the key is sent to it again.
                    gone = time.monotonic() + 30
                    resend = 0.0
                    closed = False
                    while time.monotonic() < gone:
                        shown = search("--onlyvisible", "--name", pattern)
                        closed = not shown or proc.poll() is not None
                        if closed:
                            break
                        if time.monotonic() >= resend:
                            xdotool("windowfocus", "--sync", shown[0])
                            xdotool("key", "--window", shown[0], "--clearmodifiers", key)
                            resend = time.monotonic() + 2
                        time.sleep(0.05)
                    print(f"{name}-closed={'yes' if closed else 'no'}", flush=True)
            elif verb == "type":
                name, seconds, rest2 = rest.split(" ", 2)
                title, _, text = rest2.partition("|")
                pattern = "^ *" + re.escape(title) + "$"
                end = time.monotonic() + float(seconds)
                found = search("--onlyvisible", "--name", pattern)
                while not found and time.monotonic() < end and proc.poll() is None:
                    time.sleep(0.05)
                    found = search("--onlyvisible", "--name", pattern)
                print(f"{name}={'shown' if found else 'absent'}", flush=True)
                if found:
                    gone = time.monotonic() + 30
                    resend = 0.0
                    closed = False
                    while time.monotonic() < gone:
                        shown = search("--onlyvisible", "--name", pattern)
                        closed = not shown or proc.poll() is not None
                        if closed:
                            break
                        if time.monotonic() >= resend:
                            xdotool("windowfocus", "--sync", shown[0])
                            # The field's text is replaced, not added to.
                            xdotool("key", "--window", shown[0], "--clearmodifiers", "ctrl+a")
                            xdotool("type", "--window", shown[0], "--clearmodifiers", text)
                            xdotool("key", "--window", shown[0], "--clearmodifiers", "Return")
                            resend = time.monotonic() + 3
                        time.sleep(0.05)
                    print(f"{name}-closed={'yes' if closed else 'no'}", flush=True)
            elif verb == "typed":
                type_into_console(kelvo_port, rest)
            elif verb == "console":
                name, _, statement = rest.partition(" ")
                command = statement[:statement.index("(")].strip()
                type_into_console(kelvo_port, statement)
                # The console echoes the statement as it runs it; a port command
                # behind it answers once it has ended (its error line before).
                end = time.monotonic() + 60
                lines = []
                while not any(line.startswith(command) for line in lines) and time.monotonic() < end:
                    try:
                        lines.append(kelvo_port.next_line(1).decode(errors="replace").strip())
                    except TimeoutError:
                        continue
                lines += map(str.strip, kelvo_port.fenced([], 60))
                typed = any(line.startswith(command) for line in lines)
                error, whole = "", ""
                for line in lines:
                    if line.startswith(command) and "): " in line:
                        error, whole = line[line.index("): ") + 3:], line
                print(f"{name}={'typed' if typed else 'no'}", flush=True)
                print(f"{name}-error={error}", flush=True)
                print(f"{name}-line={whole}", flush=True)
            elif verb == "menukey":
                name, keys, key = rest.split(" ", 2)
                window = main_window()
                before = visible_windows()
                press(kelvo_port, window, keys)
                end = time.monotonic() + 20
                while not (visible_windows() - before) and time.monotonic() < end:
                    time.sleep(0.01)
                shown = bool(visible_windows() - before)
                print(f"{name}={'shown' if shown else 'absent'}", flush=True)
                if shown:
                    # The key goes to the menu's own window: the X server's focus may
                    # not have followed the menu yet.
                    menu = sorted(visible_windows() - before)[0]
                    xdotool("key", "--window", menu, "--clearmodifiers", *key.split())
                    end = time.monotonic() + 20
                    while visible_windows() - before and time.monotonic() < end:
                        time.sleep(0.01)
                    print(f"{name}-closed={'no' if visible_windows() - before else 'yes'}", flush=True)
            elif verb == "logwait":
                name, _, text = rest.partition(" ")
                end = time.monotonic() + 60
                while True:
                    try:
                        with open(log, encoding="utf-8", errors="replace") as f:
                            there = text in f.read()
                    except OSError:
                        there = False
                    if there or time.monotonic() > end:
                        break
                    time.sleep(0.05)
                print(f"{name}={'found' if there else 'missing'}", flush=True)
            elif verb == "try":
                name, _, statement = rest.partition(" ")
                # A command's error line comes before the echo of the next one.
                command = statement[:statement.index("(")].strip()
                error, whole = "", ""
                for line in map(str.strip, kelvo_port.fenced(statement, 60)):
                    if line.startswith(command) and "): " in line:
                        error, whole = line[line.index("): ") + 3:], line
                print(f"{name}-error={error}", flush=True)
                print(f"{name}-line={whole}", flush=True)
            elif verb == "ended":
                print(f"kelvo-exit={proc.wait(timeout=60)}", flush=True)
            elif verb == "shot":
                subprocess.run([os.environ["KELVO_X_SCREENSHOT"], rest], check=False)
            elif verb == "exit":
                kelvo_port.sock.sendall(b"File.Exit();\n")
                print(f"kelvo-exit={proc.wait(timeout=60)}", flush=True)
            else:
                raise RuntimeError(f"unknown step {step!r}")
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


if __name__ == "__main__":
    main()
