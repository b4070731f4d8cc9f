#!/usr/bin/env python3
"""Set-ups a user makes beyond the built-in defaults, each through Kelvo's
automation port as the user gives them (a project script, the console), saved
with File.SaveProjectAs, reopened in a new Kelvo and started again: every one
reaches main or stops with a message that says why. QEMU is the reference for a
newlib program's semihosting output on the Cortex-A15. Kelvo runs offscreen and
unattended with a home of its own. Prints "ok <case>" or "FAIL <case>: <why>"
and "N passed, N failed".

    user_setups_client.py <kelvo> <folder> <demofirm.elf> <guide_m4f.elf> <rdimon_a15.elf>
                          <guide_rv64gc.elf> <qemu-system-arm>
"""
import csv
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_setup_client import RESULTS, Kelvo, free_port, report  # noqa: E402


def simulator_args(device, elf):
    return ["-device", device, "-if", "JTAG", "-simulator", f"localhost:{free_port()}", "-programfile", elf]


def write_project(path, device, lines, elf):
    """A project script whose OnProjectLoad names the device, the simulator, `lines` and the program."""
    with open(path, "w") as f:
        f.write('void OnProjectLoad (void) {\n'
                f'  Project.SetDevice ("{device}");\n'
                f'  Project.SetHostIF ("Simulator", "localhost:{free_port()}");\n'
                + "".join(f"  {l}\n" for l in lines) +
                f'  File.Open ("{elf}");\n'
                '}\n')


def reopen(kelvo, project, folder, name):
    k = Kelvo(kelvo, ["-trustproject", "-project", project], folder, name)
    k.read_startup("File.Open: completed", 90)
    return k


def start(k, seconds=60):
    """The console text of a session start, up to its completion or its failure."""
    said = k.call("Debug.Start();")
    for _ in range(int(seconds / 2)):
        if "Startup complete" in k.text or "start-up failed" in k.text:
            break
        k.read_until("Startup complete", 2)
    return said + k.text[-3000:]


def saved_and_started_again(kelvo, folder, k, name, check):
    """Saves the session's project, ends it, reopens the project and starts it again."""
    project = os.path.join(folder, f"{name}.hdebug")
    k.call(f'File.SaveProjectAs("{project}");')
    k.end()
    again = reopen(kelvo, project, folder, name + "-again")
    said = start(again)
    check(again, said, open(project).read())
    again.end()


def quoted_core_in_project(kelvo, folder, elfs):
    # The core parameter is a number: a quoted name is a script error, with its place.
    project = os.path.join(folder, "quoted-core.hdebug")
    write_project(project, "STM32F401CB", ['Project.SetSimulatorCore ("RV32");'], elfs["demofirm"])
    k = reopen(kelvo, project, folder, "quoted")
    error = re.compile(r"Script interpretation failure: wrong identifier type at line 4, column \d+")
    report("quoted core: the project's line is a script error with its line and column",
           error.search(k.text) is not None, k.text[-800:])

    def check(again, said, _text):
        report("quoted core, reopened: the error is given again", error.search(again.text) is not None,
               again.text[-800:])
        # A project whose OnProjectLoad failed is not set up as it says: its session does not start.
        report("quoted core, reopened: the start is refused naming the failure",
               "Session not started: the project's OnProjectLoad failed (wrong identifier type at line 4" in said
               and "Startup complete" not in said, said[-800:])
    saved_and_started_again(kelvo, folder, k, "quoted-saved", check)


def core_of_another_kind(kelvo, folder, elfs):
    k = Kelvo(kelvo, simulator_args("STM32F401CB", elfs["demofirm"]), folder, "kind")
    k.read_startup("File.Open: completed", 90)
    k.call("Project.SetSimulatorCore(SIM_CORE_RV32);")
    refusal = ("Simulator not started: the simulator core RV32 does not match the core of the device "
               "STM32F401CB (Cortex-M4)")
    said = start(k)
    report("core of another kind: the start is refused naming both", refusal in said and "+RV32" not in said,
           said[-800:])

    def check(again, said, text):
        report("core of another kind, saved", "Project.SetSimulatorCore (SIM_CORE_RV32);" in text, text[-600:])
        report("core of another kind, reopened: refused again", refusal in said, said[-800:])
    saved_and_started_again(kelvo, folder, k, "kind-saved", check)


def generic_m4_code_at_zero(kelvo, folder, elfs):
    # A Cortex-M4F program linked at 0, as on QEMU's mps2-an386, on the generic device.
    k = Kelvo(kelvo, simulator_args("Cortex-M4", elfs["m4f"]), folder, "m4")
    k.read_startup("File.Open: completed", 90)
    said = start(k)
    report("generic Cortex-M4: a program at 0 reaches main",
           "Startup complete" in said and "Download failed" not in said, said[-800:])
    # Halted in main: its local lies in main's frame, the global where it always is.
    said = data_graph_add(k, "total")
    report("data graph: a frame's local is refused as PC-dependent",
           'Expression "total" cannot be graphed: the expression has a PC-dependent data location' in said, said[-400:])
    said = data_graph_add(k, "g_counter")
    report("data graph: a global is taken", "cannot be graphed" not in said and '"g_counter"' in said, said[-400:])

    def check(_again, said, _text):
        report("generic Cortex-M4, reopened: reaches main", "Startup complete" in said, said[-800:])
    saved_and_started_again(kelvo, folder, k, "m4-saved", check)


def data_graph_add(k, expression):
    """The console text of DataGraph.Add up to its refusal or its echo (as the Window.Add
    it stands for)."""
    start = len(k.text)
    k.sock.sendall(f'DataGraph.Add("{expression}");\n'.encode())
    answers = (f'Expression "{expression}" cannot be graphed', f'Window.Add ("Data Sampling", "{expression}")')
    for _ in range(60):
        if any(a in k.text[start:] for a in answers):
            break
        k.read_until(answers[0], 1)
    k.read_until("\n", 0.3)
    return k.text[start:]


def terminal_lines(k, folder, name):
    path = os.path.join(folder, f"{name}-terminal.csv")
    k.call(f'Window.Export("Terminal", "{path}");')
    with open(path, newline="") as f:
        rows = [r["Text"] for r in csv.DictReader(f)]
    # What follows the last reset mark is the program's own output.
    marks = [i for i, r in enumerate(rows) if "TARGET RESET" in r]
    rows = rows[marks[-1] + 1:] if marks else rows
    return [r for r in rows if r != ""]


def run_to_exit(k, name):
    # newlib's exit is SYS_EXIT_EXTENDED where the features file says the host takes it,
    # SYS_EXIT otherwise: either operation's completion ends the run.
    k.call("Debug.Continue();")
    report(f"{name}: the program's exit is taken", k.read_until("Semihosting operation SysExit", 60),
           k.text[-800:])


def rdimon_on_cortex_a(kelvo, folder, elfs):
    elf = elfs["rdimon"]
    qemu = subprocess.run([elfs["qemu"], "-M", "virt", "-cpu", "cortex-a15", "-nic", "none", "-nographic",
                           "-monitor", "none", "-serial", "none", "-semihosting-config", "enable=on,target=native",
                           "-kernel", elf], capture_output=True, text=True, timeout=60)
    expected = [l for l in qemu.stdout.splitlines() if l]
    report("rdimon: QEMU runs the program", qemu.returncode == 0 and len(expected) == 4, qemu.stdout + qemu.stderr)
    k = Kelvo(kelvo, simulator_args("Cortex-A15", elf), folder, "rdimon")
    k.read_startup("File.Open: completed", 90)
    said = start(k)
    report("rdimon: newlib's start-up reaches main from the built-in device", "Startup complete" in said,
           said[-800:])
    run_to_exit(k, "rdimon")
    shown = terminal_lines(k, folder, "rdimon")
    report("rdimon: the Terminal shows what QEMU prints", shown == expected, f"{shown} != {expected}")

    def check(again, said, _text):
        report("rdimon, reopened: reaches main", "Startup complete" in said, said[-800:])
        run_to_exit(again, "rdimon, reopened")
        shown = terminal_lines(again, folder, "rdimon-again")
        report("rdimon, reopened: the Terminal shows what QEMU prints", shown == expected, f"{shown} != {expected}")
    saved_and_started_again(kelvo, folder, k, "rdimon-saved", check)


def semihosting_switch_saved(kelvo, folder, elfs):
    project = os.path.join(folder, "semihosting.hdebug")
    write_project(project, "STM32F401CB", ["Project.SetSemihosting (1);"], elfs["demofirm"])
    k = reopen(kelvo, project, folder, "semi")
    k.call("Project.SetSemihosting(0);")
    k.call('Project.ConfigSemihosting("AllowOpenRead=1");')
    # The project names no trace source: the one chosen in the session is saved too.
    k.call('Project.SetTraceSource("Trace Buffer");')

    def check(again, _said, text):
        report("semihosting: the switch given in the session is saved",
               "Project.SetSemihosting (0);" in text and "Project.SetSemihosting (1);" not in text, text[-600:])
        report("semihosting: the configuration given in the session is saved",
               'Project.ConfigSemihosting ("AllowOpenRead=1");' in text, text[-600:])
        # The project's own lines run before the port may have taken the client in, and
        # the log file holds log lines, not the console's echoes: run the saved
        # OnProjectLoad again and read its echoes from the port.
        said = again.call('Script.Exec("OnProjectLoad");')
        report("semihosting, reopened: the project switches it off",
               "Project.SetSemihosting (0);" in said and "Project.SetSemihosting (1);" not in said, said[-600:])
        report("trace source: the source given in the session is saved",
               'Project.SetTraceSource ("Trace Buffer");' in text, text[-600:])
        report("trace source, reopened: the project sets it", 'Project.SetTraceSource ("Trace Buffer");' in said,
               said[-600:])
    saved_and_started_again(kelvo, folder, k, "semi-saved", check)


# Settings the session writes into the project itself: what it writes, its own
# interpreter reads back.
SETTINGS = [
    ('Project.SetTraceSource("Trace Buffer");', "Edit.Preference (PREF_TIMESTAMP_FORMAT, 1);"),
    ("Edit.Preference(PREF_TIMESTAMP_FORMAT, 0);", "Edit.Preference (PREF_TIMESTAMP_FORMAT, 0);"),
    ("Edit.Preference(PREF_TIMESTAMP_FORMAT, 2);", "Edit.Preference (PREF_TIMESTAMP_FORMAT, 2);"),
    ('Project.SetSimulatorMemory("RX,0x08000000,0x20000;RWX,0x20000000,0x10000");',
     'Project.SetSimulatorMemory ("RX,0x08000000,0x20000;RWX,0x20000000,0x10000");'),
    ('Project.SetSimulatorAddCmd("--verbose");', 'Project.SetSimulatorAddCmd ("--verbose");'),
]


def settings_read_back(kelvo, folder, elfs):
    for i, (statement, line) in enumerate(SETTINGS):
        project = os.path.join(folder, f"settings{i}.hdebug")
        write_project(project, "STM32F401CB", ['Project.SetTraceSource ("Trace Pins");'], elfs["demofirm"])
        k = reopen(kelvo, project, folder, f"settings{i}")
        k.call(statement)
        saved = os.path.join(folder, f"settings{i}-saved.hdebug")
        k.call(f'File.SaveProjectAs("{saved}");')
        k.end()
        text = open(saved).read()
        again = reopen(kelvo, saved, folder, f"settings{i}-again")
        said = again.call('Script.Exec("OnProjectLoad");')
        errors = [l for l in again.text.splitlines() if "Script interpretation failure" in l or "syntax error" in l]
        report(f"settings: {statement} is saved as {line}", line in text, text[-600:])
        report(f"settings: {statement} saved, read back without an error",
               not errors and "Script.Exec" in said and "unknown" not in said, "\n".join(errors) + said[-300:])
        again.end()


def programs_of_another_core(kelvo, folder, elfs):
    cases = [("RV32", elfs["demofirm"], "the program demofirm.elf is built for ARM, which does not match the "
              "RISC-V core of the device RV32"),
             ("RV32", elfs["rv64"], "the program guide_rv64gc.elf is a 64-bit ELF file, which does not match the "
              "32-bit core of the device RV32")]
    for device, elf, message in cases:
        k = Kelvo(kelvo, simulator_args(device, elf), folder, "wrong-" + os.path.basename(elf))
        k.read_startup("File.Open: completed", 90)
        said = start(k)
        report(f"wrong program: {os.path.basename(elf)} on {device} says why",
               message in said and "Download failed" not in said and "Process.ExecMonitor" not in said, said[-800:])

        def check(_again, said, _text):
            report(f"wrong program, reopened: {os.path.basename(elf)} on {device} says why again", message in said,
                   said[-800:])
        saved_and_started_again(kelvo, folder, k, "wrong-" + os.path.basename(elf) + "-saved", check)


def window_lines(user_file):
    """The user file's column line of the Watched Data window and the place, size and
    address of each memory window, by window."""
    lines = {}
    with open(user_file, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if re.match(r'TableHeader="Watched Data \d+"', line):
                lines[line.split(",")[0]] = line
            elif re.match(r'OpenWindow="Memory \d+"', line):
                lines[line.split(",")[0]] = re.sub(r", FilterBarShown.*(EditorAddress=\w+).*", r", \1", line)
    return lines


def window_layout_reopened(kelvo, folder, elfs):
    """The Watched Data window's columns (its Refresh column among them) and a memory window
    opened at an address, as the user file saved them, come back when the project is opened
    again and are saved again unchanged."""
    project = os.path.join(folder, "layout.hdebug")
    write_project(project, "STM32F401CB", [], elfs["demofirm"])
    k = reopen(kelvo, project, folder, "layout")
    k.call('Window.Show("Watched Data");')
    k.call("Show.Memory(0x20000000);")
    k.end()
    saved = window_lines(project + ".user")
    report("window layout: the user file lists the Refresh column and the memory window's address",
           any('"Refresh"' in v for v in saved.values())
           and any("EditorAddress=0x20000000" in v for v in saved.values()), repr(saved))
    reopen(kelvo, project, folder, "layout-again").end()
    again = window_lines(project + ".user")
    for name in sorted(saved):
        report(f"window layout: {name} comes back as saved", again.get(name) == saved[name],
               f"saved {saved[name]!r}, after the reopen {again.get(name)!r}")


def main(argv):
    kelvo, folder = argv[1:3]
    elfs = dict(zip(("demofirm", "m4f", "rdimon", "rv64", "qemu"), argv[3:8]))
    for case in (quoted_core_in_project, core_of_another_kind, generic_m4_code_at_zero, rdimon_on_cortex_a,
                 semihosting_switch_saved, settings_read_back, programs_of_another_core, window_layout_reopened):
        try:
            case(kelvo, folder, elfs)
        except Exception as e:  # a case that breaks is a failure, the others still run
            report(case.__name__, False, repr(e))
    print(f"{RESULTS['passed']} passed, {RESULTS['failed']} failed", flush=True)
    return 0 if RESULTS["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
