#!/usr/bin/env python3
"""A large register description (hostile_files.py's chain of derivedFrom links, 50,000
peripherals) loaded by the real Kelvo while the automation port goes on answering.
Kelvo runs offscreen and unattended on a free port with a home of its own. Each case
makes the Registers window load the file by another road; the statement that starts
the load is answered while the file loads: the GUI thread spends under a second of
processor time on it (a load on the GUI thread costs seconds there), and its answer
comes before half of the load's time has passed (a GUI waiting for the load answers
at its end). Window.Export
then waits for the window's rows and writes them, and the peripherals under
"Peripherals" are those Python's XML parser reads from the same file, by name.
Prints "ok <case>" or "FAIL <case>: <why>", each case's figures, and "failed=N".

    register_load_client.py <kelvo> <dir> [case ...]
"""
import csv
import os
import pathlib
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import Port, free_port, run_cases  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
ANSWER_CPU_S = 1.0  # the GUI thread's processor time for the statement that starts the load
LOAD_S = 300.0  # a load that has not ended by then has hung


def gui_thread_cpu_s(pid):
    """The processor time of the process's first thread (the GUI thread) so far."""
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def show_then_add(svd):
    # The window is made before the project names the file: adding it loads it.
    return ['Window.Show("Registers");'], f'Project.AddSvdFile("{svd}");'


def add_then_show(svd):
    # The project names the file first: the window loads it when it is made.
    return [f'Project.AddSvdFile("{svd}");'], 'Window.Show("Registers");'


# case: (the statements before, and the one that starts the load)
CASES = {"show_then_add": show_then_add, "add_then_show": add_then_show}


def peer_peripherals(svd):
    root = ET.parse(svd).getroot()
    return {p.findtext("name") for p in root.iter("peripheral")}


def exported_peripherals(path):
    names, under = set(), False
    with open(path, newline="") as f:
        for row in list(csv.reader(f))[1:]:
            if len(row) < 2:
                continue
            level, name = row[0].strip(), row[1].strip()
            if level == "0":
                under = name == "Peripherals"
            elif level == "1" and under:
                names.add(name)
    return names


def run_case(kelvo, folder, case, svd, expected):
    home = folder / f"{case}.home"
    home.mkdir(exist_ok=True)
    port = free_port()
    env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"), QT_QPA_PLATFORM="offscreen")
    said = folder / f"{case}.stderr"
    proc = subprocess.Popen([kelvo, "-unattended", "-port", str(port)], env=env, stdout=subprocess.DEVNULL,
                            stderr=open(said, "wb"), start_new_session=True)
    try:
        p = Port(port, said)
        before, load = CASES[case](svd)
        p.fenced(before, 60)
        sent, cpu = time.monotonic(), gui_thread_cpu_s(proc.pid)
        p.fenced(load, LOAD_S)
        answer_s, answer_cpu_s = time.monotonic() - sent, gui_thread_cpu_s(proc.pid) - cpu
        # The export waits for the window's rows: its answer comes once the file is in.
        csv_path = folder / f"{case}.csv"
        p.fenced(f'Window.Export("Registers 1", "{csv_path}");', LOAD_S)
        loaded_s = time.monotonic() - sent
        shown = exported_peripherals(csv_path) if csv_path.exists() else set()
        p.sock.sendall(b"File.Exit();\n")
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    print(f"{case}: answered after {1000 * answer_s:.0f} ms ({1000 * answer_cpu_s:.0f} ms of the GUI thread's "
          f"processor time), exported after {1000 * loaded_s:.0f} ms, {len(shown)} peripherals shown", flush=True)
    if answer_cpu_s > ANSWER_CPU_S:
        return f"the GUI thread spent {1000 * answer_cpu_s:.0f} ms of processor time on the statement that loads"
    if answer_s >= loaded_s / 2:
        return f"the port answered {1000 * answer_s:.0f} ms after the load began, the load ended after {1000 * loaded_s:.0f} ms"
    if shown != expected:
        missing, extra = sorted(expected - shown)[:5], sorted(shown - expected)[:5]
        return f"{len(shown)} peripherals shown, the file holds {len(expected)}: missing {missing}, not in the file {extra}"
    return ""


def main(argv):
    kelvo, folder = argv[0], pathlib.Path(argv[1])
    svd = folder / "chain.svd"
    subprocess.run([sys.executable, str(HERE / "hostile_files.py"), "svd_chain", str(svd)], check=True)
    expected = peer_peripherals(svd)
    return run_cases(argv[2:] or list(CASES), lambda case: run_case(kelvo, folder, case, svd, expected))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
