#!/usr/bin/env python3
"""The wall time of a file whose numbers lie against its honest twin's, in Kelvo.

The test of those files (tests/app/hostile_files_client.py) compares the processor
time Kelvo spends on each statement, which a loaded machine does not move; this is
the time a user waits. For each case given, writes the honest file and the lie
(tests/app/hostile_files.py), then alternates, run by run, a Kelvo of its own on
each (offscreen, on a free port), every statement timed to the echo of the
Debug.IsHalted() behind it. Every run's slowest statement and peak memory is
printed, then the medians and the lie's ratio to the honest file.

    bench/hostile_files_bench.py <kelvo binary> <demofirm elf> [case ...] [--runs N] [--cc arm-none-eabi-gcc]
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

from alternating_runs import alternating_runs, median_of

TESTS = pathlib.Path(__file__).resolve().parent.parent / "tests" / "app"
sys.path.insert(0, str(TESTS))
import hostile_files_client as client  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("kelvo")
    p.add_argument("demofirm")
    p.add_argument("cases", nargs="*", default=["svd_chain"])
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--cc", default="arm-none-eabi-gcc")
    args = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        for case in args.cases:
            ext, steps, _ = client.CASES[case]
            base, _, count = case.rpartition("_") if case.rsplit("_", 1)[-1].isdigit() else (case, "", "")
            files = {}
            for kind in ("honest", "lie"):
                path = folder / f"{case}.{kind}.{ext}"
                cmd = [sys.executable, str(TESTS / "hostile_files.py"), base, str(path), "--demofirm", args.demofirm,
                       "--cc", args.cc] + (["--count", count] if count else []) + (["--honest"] if kind == "honest" else [])
                subprocess.run(cmd, check=True)
                files[kind] = path

            def run(kind, round_):
                home = folder / f"{case}.{kind}.{round_}.home"
                home.mkdir()
                times, peak, error, _ = client.run_kelvo(args.kelvo, home, steps(files[kind], args.kelvo), clock="wall")
                if error:
                    sys.exit(f"{case} {kind}: {error}")
                slowest = max(times, key=lambda t: t[1])
                return {"seconds": slowest[1], "statement": slowest[0], "peak": peak}

            def show(round_, ran):
                for kind, r in ran:
                    print(f"{case} round {round_} {kind}: slowest {r['statement'][:48]} {r['seconds']:.3f} s, "
                          f"peak {r['peak']:.0f} MiB", flush=True)

            results = alternating_runs(["honest", "lie"], args.runs, run, show)
            honest, lie = (median_of(results[k], "seconds") for k in ("honest", "lie"))
            print(f"{case} median of {args.runs}: honest {honest:.3f} s, lie {lie:.3f} s, "
                  f"lie / honest {lie / honest:.2f}; peak honest {median_of(results['honest'], 'peak'):.0f} MiB, "
                  f"lie {median_of(results['lie'], 'peak'):.0f} MiB")
    return 0


if __name__ == "__main__":
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    sys.exit(main())
