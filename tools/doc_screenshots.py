#!/usr/bin/env python3
"""Makes the user guide's screenshots: Kelvo on demofirm, halted on kelvo-sim.

    python3 tools/doc_screenshots.py <build folder> [<out folder>]

Runs the build's own kelvo under a virtual X display (xvfb-run, a 1600x1000
screen, with openbox as its window manager when it is installed) with fresh
settings, and drives it through its automation port along the guide's first
session: start (the run to main), a breakpoint in _CalcPrimes, continue to it,
a step; the project turns the trace on (trace source Trace Buffer), as the
guide's trace chapter says, so that the trace and profile windows have data.
It shows the windows each picture is about and saves the screen with the
build's kelvo_x_screenshot. The pictures go to doc/images/ unless another
folder is given; the build folder must hold kelvo, kelvo-sim, demofirm and
tests/app/kelvo_x_screenshot.
"""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The automation port's client, the one the tests drive Kelvo with.
sys.path.insert(0, os.path.join(ROOT, "tests", "app"))
from automation_road_client import Port, free_port  # noqa: E402

SCREEN = "1600x1000x24"

# The picture, the windows shown for it (closed again after the picture) and
# the statements run before it: the terminal's picture runs on past demofirm's
# report, so that the terminal shows it.
PICTURES = [
    ("main_window.png", ["Local Data"], []),
    ("source_window.png", ["Disassembly"], []),
    ("breakpoints.png", ["Break & Tracepoints"], []),
    ("symbol_windows.png", ["Local Data", "Watched Data 1", "Call Stack"], []),
    ("registers_memory.png", ["Registers 1", "Memory 1"], []),
    ("console_terminal.png", ["Console", "Terminal"],
     ['Break.ClearOnSrc("demofirm.c:40");', 'Debug.RunTo("demofirm.c:62");']),
    ("code_profile.png", ["Code Profile", "Instruction Trace"], []),
]


def settled(p):
    """Returns once the windows hold the halted target's state and have painted it:
    the wait's echo comes once every window is current, and the echo of the next
    command, which reaches Kelvo's event loop behind the repaints those updates
    asked for, once they are on the screen."""
    p.call("Window.WaitForUpdateComplete(0);")
    p.call("Debug.IsHalted();")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    out = os.path.abspath(sys.argv[2]) if len(sys.argv) == 3 else os.path.join(ROOT, "doc", "images")
    if not os.environ.get("KELVO_DOC_SHOTS_DISPLAY"):
        # Once more inside a virtual display of a fixed size.
        env = dict(os.environ, KELVO_DOC_SHOTS_DISPLAY="1")
        sys.exit(subprocess.call(["xvfb-run", "-a", "-s", f"-screen 0 {SCREEN}", sys.executable,
                                  os.path.abspath(__file__), build, out], env=env))
    kelvo = os.path.join(build, "bin", "kelvo")
    shooter = os.path.join(build, "tests", "app", "kelvo_x_screenshot")
    elf = os.path.join(build, "demo", "demofirm.elf")
    for path in (kelvo, shooter, elf):
        if not os.path.exists(path):
            sys.exit(f"{path}: missing (build it first)")
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="kelvo-doc-shots-")
    try:
        shutil.copy(elf, os.path.join(work, "demofirm.elf"))
        sim_port = free_port()
        project = os.path.join(work, "Demofirm.hdebug")
        with open(project, "w") as f:
            f.write('void OnProjectLoad (void) {\n'
                    '  Project.SetDevice ("STM32F401CB");\n'
                    f'  Project.SetHostIF ("Simulator", "localhost:{sim_port}");\n'
                    '  Project.SetSimulatorCore (SIM_CORE_CORTEX_M4);\n'
                    '  Project.SetSimulatorMemory ("RX,08000000,40000;RW,20000000,10000");\n'
                    '  Project.SetTraceSource ("Trace Buffer");\n'
                    '  File.Open ("$(ProjectDir)/demofirm.elf");\n'
                    '}\n')
        os.makedirs(os.path.join(work, "home"))
        env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "home", ".config"),
                   QT_QPA_PLATFORM="xcb", ASAN_OPTIONS="detect_leaks=0:strict_string_checks=0")
        # A window manager gives the windows their frames and the focus, as on a desktop.
        wm = shutil.which("openbox")
        wm_proc = subprocess.Popen([wm], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) if wm else None
        port = free_port()
        log = os.path.join(work, "kelvo.log")
        kelvo_proc = subprocess.Popen([kelvo, "-project", project, "-trustproject", "-unattended", "-port", str(port),
                                       "-logfile", log, "-loginterval", "0"],
                                      env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            p = Port(port, log, timeout=90)
            p.wait_for_startup(b"File.Open: completed", log, timeout=90)
            p.call("Debug.Start();")
            p.wait_for(b"Startup complete")
            at_main = p.wait_halt(timeout=60)
            p.call('Break.SetOnSrc("demofirm.c:40");')
            p.call("Debug.Continue();")
            at_break = p.wait_halt(differs_from=at_main, timeout=60)
            p.call("Debug.StepOver();")
            p.wait_halt(differs_from=at_break, timeout=60)
            p.call('Watch.Add("NumPrimes");')
            for name, windows, statements in PICTURES:
                for statement in statements:
                    p.call(statement)  # Debug.RunTo returns once the target stopped there
                for window in windows:
                    p.call(f'Window.Show("{window}");')
                settled(p)
                subprocess.check_call([shooter, os.path.join(out, name)], env=env)
                print(f"{os.path.join(out, name)}")
                for window in windows:
                    p.call(f'Window.Close("{window}");')
            p.call("Debug.Stop();")
        finally:
            kelvo_proc.kill()
            kelvo_proc.wait()
            if wm_proc:
                wm_proc.kill()
                wm_proc.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
