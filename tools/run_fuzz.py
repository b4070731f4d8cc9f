#!/usr/bin/env python3
"""Runs the fuzz targets of a fuzz build (fuzz/README.md): CI's fixed pass, or a random exploration.

  run_fuzz.py <build dir> --fixed [--jobs J] [--timeout S] [--rss-limit-mb M] [target ...]
  run_fuzz.py <build dir> [--seconds N] [--runs R] [--jobs J] [--timeout S] [--rss-limit-mb M] [--work DIR] [target ...]

Each target first runs every input of its corpus (fuzz/corpus/<target>/: seeds written
for it and the inputs of faults fixed before, run as plain inputs) and of the seeds the
build made (<build>/fuzz/seeds/<target>/), then fuzzes from there (with the words of
fuzz/dict/<target>.dict when there is one).

--fixed (test.sh's pass): the same tree gives the same result. Each target mutates
from seed 1 for the number of inputs past its corpus that fuzz/fixed_runs.tsv gives
it (1,000 for a target it does not name), into a work corpus of its own that starts
empty (<build>/fuzz/fixed/<target>/), with no bound of time.

Otherwise (the exploration, run apart and longer): each target fuzzes from a fresh
random seed for N seconds (60), or until R inputs have run when that comes first,
keeping what it finds in the work corpus (<work>/<target>/, default
<build>/fuzz/work), which the next exploration goes on from.

J targets run at once. A crash, a sanitizer report, a leak, an
input that runs longer than S seconds (1), a run whose memory passes M MiB (1,024) or a
run that does not end fails the target:
its input is kept as <work>/<target>-crash-... (or -timeout-, -leak-, -oom-) and the
report is printed. Exit status 1 when a target failed. A finding is fixed and its
input added to fuzz/corpus/<target>/, which every later run replays.
"""
import argparse
import concurrent.futures
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

SOURCE = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_FIXED_RUNS = 1000
# A target of the fixed pass that has not ended after this long hangs (seconds).
FIXED_PASS_LIMIT = 900


def find_targets(build):
    folder = build / "fuzz"
    return sorted(p.name[len("fuzz_"):] for p in folder.glob("fuzz_*")
                  if p.is_file() and os.access(p, os.X_OK) and not p.name.endswith("_seeds"))


def build_limits(build):
    """The limits fuzz/CMakeLists.txt set for every target of the build (limits.txt)."""
    path = build / "fuzz" / "limits.txt"
    if not path.is_file():
        return {}
    return {k: int(v) for k, v in re.findall(r"^(\w+)=(\d+)$", path.read_text(), re.M)}


def environment(work, fixed):
    env = dict(os.environ)
    symbolizer = shutil.which("llvm-symbolizer-14") or shutil.which("llvm-symbolizer")
    if symbolizer:
        env["ASAN_SYMBOLIZER_PATH"] = symbolizer
    env["ASAN_OPTIONS"] = "detect_leaks=1:strict_string_checks=1:handle_abort=1"
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
    env["LSAN_OPTIONS"] = f"suppressions={SOURCE / 'tools' / 'lsan.supp'}:print_suppressions=0"
    # Nothing of a run reaches the user's own settings.
    env["HOME"] = str(work)
    env["XDG_CONFIG_HOME"] = str(work / "config")
    env["QT_QPA_PLATFORM"] = "offscreen"
    # Qt seeds its hashes at random each process: the order of a hash's walk, and so
    # the coverage of what walks it, would differ from run to run.
    if fixed:
        env["QT_HASH_SEED"] = "0"
    return env


def fixed_runs():
    """Each target's inputs past its corpus in the fixed pass (fuzz/fixed_runs.tsv)."""
    rows = (line.split("\t") for line in (SOURCE / "fuzz" / "fixed_runs.tsv").read_text().splitlines()
            if line and not line.startswith("#"))
    return {name: int(runs) for name, runs in rows}


def run_target(name, args, env):
    build, work = args.build, args.work
    corpus = work / name
    if args.fixed:
        shutil.rmtree(corpus, ignore_errors=True)
    corpus.mkdir(parents=True, exist_ok=True)
    dirs = [corpus] + [d for d in (SOURCE / "fuzz" / "corpus" / name, build / "fuzz" / "seeds" / name) if d.is_dir()]
    log = work / f"{name}.log"
    dictionary = SOURCE / "fuzz" / "dict" / f"{name}.dict"
    # The fixed pass runs without address-space randomisation: the product's order of
    # pointers (hashed containers, sorts by address) would steer the coverage each run.
    command = ["nice"] + (["setarch", "-R"] if args.fixed else []) + [str(build / "fuzz" / f"fuzz_{name}"), f"-timeout={args.timeout}",
               f"-rss_limit_mb={args.rss_limit_mb}", "-print_final_stats=1", "-close_fd_mask=1",
               f"-artifact_prefix={work}/{name}-"]
    if args.fixed:
        # libFuzzer counts the corpus's inputs among its runs.
        seeds = sum(1 for d in dirs for f in d.rglob("*") if f.is_file())
        command += ["-seed=1", "-reload=0", f"-runs={seeds + args.fixed_runs.get(name, DEFAULT_FIXED_RUNS)}"]
    else:
        command.append(f"-max_total_time={args.seconds}")
        if args.runs:
            command.append(f"-runs={args.runs}")
    if dictionary.is_file():
        command.append(f"-dict={dictionary}")
    command += [str(d.resolve()) for d in dirs]
    start = time.monotonic()
    with open(log, "w") as out:
        try:
            # Reading the corpus comes first and is not part of the fuzzing time.
            status = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, env=env, cwd=work,
                                    timeout=FIXED_PASS_LIMIT if args.fixed else args.seconds * 3 + 120).returncode
        except subprocess.TimeoutExpired:
            status = "did not end"
    text = log.read_text(errors="replace")
    stats = dict(re.findall(r"^stat::(\w+):\s+(\d+)", text, re.M))
    done = re.findall(r"^#\d+\s+(?:DONE|INITED|pulse|NEW|REDUCE).*?cov: (\d+) ft: (\d+) corp: (\d+)", text, re.M)
    return {
        "name": name, "status": status, "seconds": time.monotonic() - start, "log": log, "text": text,
        "execs": int(stats.get("number_of_executed_units", 0)), "cov": done[-1][0] if done else "-",
        "ft": done[-1][1] if done else "-", "corpus": done[-1][2] if done else "-",
    }


def report(result):
    text = result["text"]
    lines = text.splitlines()
    first = next((i for i, l in enumerate(lines) if re.search(r"==\d+==ERROR|runtime error:|ERROR: libFuzzer|"
                                                            r"ALARM: working on the last Unit", l)), None)
    artifacts = re.findall(r"Test unit written to (\S+)", text)
    print(f"---- fuzz_{result['name']}: failed ({result['status']}), log {result['log']}")
    if first is not None:
        print("\n".join(lines[first:first + 60]))
    else:
        print("\n".join(lines[-40:]))
    for a in artifacts:
        print(f"input: {a}")


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("build", type=pathlib.Path)
    p.add_argument("targets", nargs="*")
    p.add_argument("--fixed", action="store_true",
                   help="CI's pass: seed 1, fuzz/fixed_runs.tsv's inputs each, no bound of time")
    p.add_argument("--seconds", type=int, default=60, help="fuzzing time per target (default 60)")
    p.add_argument("--runs", type=int, default=0, help="inputs per target at most (default: no bound)")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="targets run at once")
    # No number in an input may decide how long the product takes or how much memory
    # it uses: an input slower than a second, or a run past 1 GiB, is a finding.
    p.add_argument("--timeout", type=int, default=0, help="longest run of one input, in seconds (default: the build's, 1)")
    p.add_argument("--rss-limit-mb", type=int, default=0,
                   help="largest resident size of a run, in MiB (default: the build's, 1024)")
    p.add_argument("--work", type=pathlib.Path, help="work corpora and logs (default <build>/fuzz/work)")
    args = p.parse_intermixed_args(argv)
    args.build = args.build.resolve()
    limits = build_limits(args.build)
    args.timeout = args.timeout or limits.get("timeout", 1)
    args.rss_limit_mb = args.rss_limit_mb or limits.get("rss_limit_mb", 1024)
    args.work = (args.work or args.build / "fuzz" / ("fixed" if args.fixed else "work")).resolve()
    args.fixed_runs = fixed_runs() if args.fixed else {}
    args.work.mkdir(parents=True, exist_ok=True)
    targets = args.targets or find_targets(args.build)
    unknown = set(targets) - set(find_targets(args.build))
    if not targets or unknown:
        sys.exit(f"run_fuzz.py: no fuzz targets {sorted(unknown) or ''} in {args.build}/fuzz (build kelvo_fuzz)")
    env = environment(args.work, args.fixed)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda t: run_target(t, args, env), targets))
    print(f"{'target':<18} {'result':<8} {'runs':>10} {'cov':>7} {'features':>9} {'corpus':>7} {'seconds':>8}")
    failed = [r for r in results if r["status"] != 0]
    for r in results:
        print(f"{r['name']:<18} {'ok' if r['status'] == 0 else 'FAILED':<8} {r['execs']:>10} {r['cov']:>7} "
              f"{r['ft']:>9} {r['corpus']:>7} {r['seconds']:>8.0f}")
    for r in failed:
        report(r)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
