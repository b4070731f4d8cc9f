#!/usr/bin/env python3
"""Starting a session on a sparse Intel HEX image: one byte in each of N 64 KiB pages
(65,536 unless told), beside the honest image of the same bytes in one run.

Writes both images with the hostile-file generator of the tests
(tests/app/hostile_files.py), then for each Kelvo binary given, alternating run by
run: Kelvo offscreen with a home of its own, the device and the simulator set, the
image opened and `Debug.Start();` timed through the automation port to the start's
end ("Startup complete") and the echo after it, then each window that analyses code
or data shown (the same statements as the tests' client, hostile_files_client.py).
Each run prints the start's time, the slowest window and the peak resident size; then
the medians per binary and image. No peer starts sessions on images; the honest image
is the reference.

    bench/sparse_image_start_bench.py <kelvo binary>... [--runs N] [--count N]
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "app"))
from hostile_files_client import image_steps, run_kelvo  # noqa: E402
from alternating_runs import alternating_runs, median_of  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("kelvo", nargs="+")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--count", type=int, default=65536)
    args = p.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        images = {}
        for kind in ("honest", "lie"):
            images[kind] = folder / f"sparse.{kind}.hex"
            subprocess.run([sys.executable, str(HERE.parent / "tests" / "app" / "hostile_files.py"), "sparse_hex",
                            str(images[kind]), "--count", str(args.count)] + (["--honest"] if kind == "honest" else []),
                           check=True)
        def run(entry, i):
            k, kind = entry
            home = folder / f"home.{k}.{kind}.{i - 1}"
            home.mkdir()
            times, peak, error, _ = run_kelvo(os.path.abspath(args.kelvo[k]), home, image_steps(images[kind]))
            if error:
                sys.exit(f"{args.kelvo[k]} {kind}: {error}")
            start = next(t for s, t in times if s.startswith("Debug.Start"))
            window = max((t, s) for s, t in times if s.startswith("Window.Show"))
            print(f"run {i} kelvo {k + 1} {kind:6}: Debug.Start {1000 * start:7.0f} ms, "
                  f"slowest {window[1]} {1000 * window[0]:5.0f} ms, peak {peak:5.0f} MiB", flush=True)
            return {"start": start}
        entries = [(k, kind) for k in range(len(args.kelvo)) for kind in images]
        starts = alternating_runs(entries, args.runs, run, reverse_odd_rounds=False)
        print(f"\nmedians over {args.runs} runs ({args.count} pages):")
        for k, kelvo in enumerate(args.kelvo):
            honest = median_of(starts[(k, "honest")], "start")
            lie = median_of(starts[(k, "lie")], "start")
            print(f"kelvo {k + 1} ({kelvo}): Debug.Start sparse {1000 * lie:.0f} ms, packed {1000 * honest:.0f} ms, "
                  f"difference {1000 * (lie - honest):.0f} ms")


if __name__ == "__main__":
    main()
