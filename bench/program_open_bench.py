#!/usr/bin/env python3
"""Opening a large program in Kelvo next to gdb reading every symbol of it.

Builds the large-program generator's Cortex-M4 firmware (N units rich in types,
-O2 -g; about 13 MB with N=2000), then alternates, pair by pair:
  - Kelvo: `kelvo -unattended -port P -device STM32F401CB -simulator localhost:Q`
    offscreen with an empty home (every real project has a device; --no-device
    leaves it out); once its start-up is over, `File.Open("<elf>");` is sent
    through the automation port and timed
    to its echo, which comes when the program is ready to debug. Also the time
    of the console's "File.Open: completed in" line, the echo's distance from it,
    and the memory the open adds: the process's peak resident size from just
    before the open (its high-water mark reset then) until the windows have also
    finished what they read ahead after the echo (`Window.WaitForUpdateComplete`),
    less its resident size before.
  - gdb: `gdb-multiarch -nx -batch -readnow -ex 'info line main' <elf>`: wall
    time and its whole peak resident size.
Every run is printed, then the medians and their ratios, and the median of the
pair-by-pair time ratios. Two shapes are measured in turn: the generator's
(rich in types) and gen_line_rich_program.py's beside this file (an
interpreter's build: long branchy functions, about 2.7 MB of line programs and
2 MB of location lists).

With --same-exports KELVO_BEFORE, each shape is first opened once by both Kelvo
binaries and every program window's export after the open is compared byte by
byte (a speed-up that changes a window is a fault).

    bench/program_open_bench.py <kelvo binary> [pairs] [--elf PATH] [--units N] [--no-device]
                                [--shape types|lines|both] [--same-exports KELVO_BEFORE]

The generator lives outside the repository: KELVO_BIGPROGRAM_DIR, by default
`../shared/bigprogram` beside the checkout. Its output goes to a temporary folder
that is removed at the end (or, with --elf, an ELF built before is opened).
"""
import argparse
import contextlib
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from alternating_runs import alternating_runs, median_of

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "app"))
import automation_road_client  # noqa: E402


def generator_dir():
    default = os.path.join(HERE, "..", "..", "shared", "bigprogram")
    return os.path.abspath(os.environ.get("KELVO_BIGPROGRAM_DIR", default))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


class Port(automation_road_client.Port):
    """The tests' client of the automation port (its lines stamped with the time
    they arrived), sending each statement at once."""

    def __init__(self, port, said_in, timeout=60.0):
        super().__init__(port, said_in, timeout)  # connects once Kelvo says that the port listens
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def send(self, statement):
        self.sock.sendall(statement.encode() + b"\n")

    def until_echo(self, name, timeout=120.0):
        """Lines up to the echo of the statement called name: Kelvo echoes a call in its
        own spacing ("File.Open ("...");", with " // returns ..." for a value)."""
        end = time.monotonic() + timeout
        seen = []
        while True:
            stamp, line = self.next_stamped_line(max(0.01, end - time.monotonic()))
            seen.append((stamp, line))
            if line.startswith(name) and line[len(name):].lstrip().startswith(b"("):
                return stamp, seen


DEVICE_ARGS = ["-device", "STM32F401CB"]


def start_kelvo(kelvo, device, extra=()):
    """Kelvo offscreen with an empty home (and the device with its simulator):
    the process, its port and its home, once the start-up is over."""
    home = tempfile.mkdtemp(prefix="kelvo-bench-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), QT_QPA_PLATFORM="offscreen")
    port = free_port()
    args = [kelvo, "-unattended", "-port", str(port)]
    if device:
        args += DEVICE_ARGS + ["-simulator", f"localhost:{free_port()}"]
    said = os.path.join(home, "kelvo.stderr")
    with open(said, "wb") as stderr:
        proc = subprocess.Popen(args + list(extra), env=env, stdout=subprocess.DEVNULL, stderr=stderr)
    try:
        p = Port(port, said)
        # The start-up's last step with a device is the core support's initialisation
        # (a build without the core-support plug-in never comes to it).
        seen, deadline = [], time.monotonic() + 60
        while True:
            p.send("Debug.IsHalted();")
            seen += p.until_echo(b"Debug.IsHalted")[1]
            if not device or any(b"Core support initialised" in line for _, line in seen):
                break
            if time.monotonic() > deadline:
                raise RuntimeError(f"{kelvo}: the core support was not initialised within 60 s")
            time.sleep(0.02)
    except BaseException:
        proc.kill()
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)
        raise
    return proc, p, home


@contextlib.contextmanager
def kelvo_session(kelvo, device, extra=()):
    """start_kelvo's Kelvo for one run: (the process, its port). Asked to exit when
    the run went well, ended if it has not, its home removed."""
    proc, p, home = start_kelvo(kelvo, device, extra)
    try:
        yield proc, p
        p.send("File.Exit();")
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def kelvo_run(kelvo, elf, device=True):
    with kelvo_session(kelvo, device) as (proc, p):
        time.sleep(0.2)
        before_kb = status_kb(proc.pid, "VmRSS")
        with open(f"/proc/{proc.pid}/clear_refs", "w") as f:
            f.write("5")  # resets the peak resident size to the current one
        t0 = time.perf_counter()
        p.send(f'File.Open("{elf}");')
        echo_at, lines = p.until_echo(b"File.Open")
        # The windows finish what they read ahead after the echo: the open's
        # memory is its peak until then, not at the echo.
        p.send("Window.WaitForUpdateComplete(60000);")
        p.until_echo(b"Window.WaitForUpdateComplete")
        peak_kb = status_kb(proc.pid, "VmHWM")
        completed_at = next((s for s, line in lines if b"File.Open: completed in" in line), None)
        cache_at = next((s for s, line in lines if b"Debug.ReadIntoInstCache: updated" in line), None)
        echo = lines[-1][1].decode(errors="replace")
    return {
        "seconds": echo_at - t0,
        "completed": None if completed_at is None else completed_at - t0,
        "cache": None if cache_at is None else cache_at - t0,
        "added_mb": (peak_kb - before_kb) / 1024.0,
        "echo": echo,
    }


# The windows a program's open fills, exported after it.
EXPORTED_WINDOWS = ["Functions", "Source Files", "Call Graph", "Code Profile"]


def exports_after_open(kelvo, elf, device, out):
    """Every EXPORTED_WINDOWS' export after File.Open of elf: {window: bytes}."""
    texts = {}
    with kelvo_session(kelvo, device) as (proc, p):
        p.send(f'File.Open("{elf}");')
        p.until_echo(b"File.Open")
        for w in EXPORTED_WINDOWS:
            path = os.path.join(out, w.replace(" ", "_") + ".txt")
            p.send(f'Window.Export("{w}", "{path}");')
            p.until_echo(b"Window.Export")
            with open(path, "rb") as f:
                texts[w] = f.read()
    return texts


def same_exports(before, after, elf, device):
    """True when both Kelvo binaries' windows export alike after the open (printed)."""
    out = tempfile.mkdtemp(prefix="kelvo-bench-exports-")
    try:
        a = exports_after_open(before, elf, device, out)
        b = exports_after_open(after, elf, device, out)
    finally:
        shutil.rmtree(out, ignore_errors=True)
    for w in EXPORTED_WINDOWS:
        print(f"  export {w!r}: {len(a[w])} bytes before, {len(b[w])} after, "
              f"{'identical' if a[w] == b[w] else 'DIFFERENT'}", flush=True)
    return a == b


def gdb_run(elf):
    t0 = time.perf_counter()
    proc = subprocess.Popen(["gdb-multiarch", "-nx", "-batch", "-readnow", "-ex", "info line main", elf],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - t0
    proc.returncode = os.waitstatus_to_exitcode(status)
    return {"seconds": seconds, "peak_mb": usage.ru_maxrss / 1024.0, "rc": proc.returncode}


def build_program(units, out):
    script = os.path.join(generator_dir(), "build.sh")
    if not os.path.isfile(script):
        sys.exit(f"no large-program generator at {script} (set KELVO_BIGPROGRAM_DIR)")
    print(f"building the generator's program with {units} units in {out} ...", flush=True)
    subprocess.run(["nice", script, out, str(units)], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(out, "big.elf")


def build_line_rich_program(out):
    print(f"building the line-rich program in {out} ...", flush=True)
    done = subprocess.run([sys.executable, os.path.join(HERE, "gen_line_rich_program.py"), out],
                          check=True, stdout=subprocess.PIPE, text=True)
    return done.stdout.strip().splitlines()[-1]


def programs_from_args(args):
    """The ELFs to open: --elf's, else the shapes --shape names built into a
    temporary folder: ([(shape, elf)], the folder to remove or None)."""
    if args.elf:
        return [("given", os.path.abspath(args.elf))], None
    out = tempfile.mkdtemp(prefix="kelvo-bigprogram-")
    try:
        programs = []
        if args.shape in ("types", "both"):
            programs.append(("types", build_program(args.units, os.path.join(out, "types"))))
        if args.shape in ("lines", "both"):
            programs.append(("lines", build_line_rich_program(os.path.join(out, "lines"))))
        return programs, out
    except BaseException:
        shutil.rmtree(out, ignore_errors=True)
        raise


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("kelvo")
    ap.add_argument("pairs", nargs="?", type=int, default=5)
    ap.add_argument("--elf", help="an ELF built before (the generators are not run)")
    ap.add_argument("--units", type=int, default=2000)
    ap.add_argument("--shape", choices=["types", "lines", "both"], default="both")
    ap.add_argument("--same-exports", metavar="KELVO_BEFORE",
                    help="first check that this Kelvo's windows export as the measured one's after the open")
    ap.add_argument("--no-device", action="store_true", help="open without a device (and without the simulator)")
    args = ap.parse_args()
    programs, out = programs_from_args(args)
    try:
        differ = False
        for shape, elf in programs:
            if args.same_exports:
                print(f"shape {shape}: the windows' exports after the open, {args.same_exports} against {args.kelvo}", flush=True)
                differ |= not same_exports(os.path.abspath(args.same_exports), args.kelvo, elf, not args.no_device)
            measure(args, shape, elf)
        if differ:
            sys.exit("the windows' exports differ")
    finally:
        if out:
            shutil.rmtree(out, ignore_errors=True)


def measure(args, shape, elf):
    """Alternating pairs of Kelvo's open and gdb -readnow of one program, printed."""
    print(f"\nshape {shape}: {elf}, {os.path.getsize(elf) / 1e6:.1f} MB, "
          f"{'no device' if args.no_device else ' '.join(DEVICE_ARGS) + ' -simulator'}", flush=True)
    print(f"{'run':>4} {'kelvo s':>9} {'completed s':>12} {'inst cache s':>13} {'echo - completed s':>19} {'added MB':>9}"
          f" {'gdb s':>7} {'gdb peak MB':>12}", flush=True)

    def run(entry, _):
        return kelvo_run(args.kelvo, elf, not args.no_device) if entry == "kelvo" else gdb_run(elf)

    def show_round(i, ran):
        k, g = dict(ran)["kelvo"], dict(ran)["gdb"]
        after = "-" if k["completed"] is None else f"{k['seconds'] - k['completed']:.3f}"
        completed = "-" if k["completed"] is None else f"{k['completed']:.3f}"
        cache = "-" if k["cache"] is None else f"{k['cache']:.3f}"
        print(f"{i:>4} {k['seconds']:>9.3f} {completed:>12} {cache:>13} {after:>19} {k['added_mb']:>9.1f}"
              f" {g['seconds']:>7.3f} {g['peak_mb']:>12.1f}{'' if g['rc'] == 0 else '  (gdb failed)'}",
              flush=True)
    # Which of the pair goes first alternates: a drift of the machine stays out of the ratio.
    runs = alternating_runs(["kelvo", "gdb"], args.pairs, run, show_round)
    kelvo_runs, gdb_runs = runs["kelvo"], runs["gdb"]
    print(f"echo: {kelvo_runs[-1]['echo']}")
    med = statistics.median
    ks, gs = median_of(kelvo_runs, "seconds"), median_of(gdb_runs, "seconds")
    km, gm = median_of(kelvo_runs, "added_mb"), median_of(gdb_runs, "peak_mb")
    gaps = [r["seconds"] - r["completed"] for r in kelvo_runs if r["completed"] is not None]
    print(f"\nshape {shape}, median of {args.pairs} pairs")
    print(f"  Kelvo File.Open, statement -> echo   {ks:8.3f} s")
    print(f"  gdb-multiarch -readnow               {gs:8.3f} s")
    print(f"  ratio of the medians                 {ks / gs:8.2f}")
    print(f"  median of the pair-by-pair ratios    {med(k['seconds'] / g['seconds'] for k, g in zip(kelvo_runs, gdb_runs)):8.2f}")
    if gaps:
        print(f"  echo after the 'completed' line      {med(gaps):8.3f} s (worst {max(gaps):.3f})")
    print(f"  memory the open adds                 {km:8.1f} MB")
    print(f"  gdb's whole peak                     {gm:8.1f} MB")
    print(f"  ratio                                {km / gm:8.2f}")


if __name__ == "__main__":
    main()
