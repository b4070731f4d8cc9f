#!/usr/bin/env python3
"""CPU time of the test processes: two settings alternating, or start-up against bodies.

Runs a seeded sample of a build's CTest cases as CTest would (their command,
folder and environment), in turns with another setting, and prints every run's
user+system CPU time (and wall time) and the medians and sum of each side. The other side is
one of:

    --vs symbolize=1            an ASAN_OPTIONS change
    --vs-env NAME=VALUE         another environment variable (NAME= removes it)
    --vs-programs FOLDER        the programs of the same names in FOLDER (copies
                                kept from another commit's build)
    --split                     the same program with a filter no case matches:
                                what every process pays before and after its case
                                (loading, static set-up, exit and its leak check);
                                the rest is the case itself

    python3 bench/test_process_cost.py build/debug --vs symbolize=1 [--sample 40] [--rounds 3] [--regex GUI]
    python3 bench/test_process_cost.py build/debug --split
"""
import argparse
import json
import os
import random
import re
import resource
import statistics
import subprocess
import sys
import time


def tests_of(build):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True,
                         check=True).stdout
    for t in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        if "command" in t and t["name"].count(".") and not t["name"].startswith(("UserSettings.", "TempFolder.")):
            yield t["name"], t["command"], props.get("WORKING_DIRECTORY", build), props.get("ENVIRONMENT", [])


def cpu_of(command, folder, environment):
    env = dict(os.environ)
    for item in environment:
        key, _, value = item.partition("=")
        if value or not item.endswith("="):
            env[key] = value
        else:
            env.pop(key, None)
    before, started = resource.getrusage(resource.RUSAGE_CHILDREN), time.monotonic()
    subprocess.run(command, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    after, wall = resource.getrusage(resource.RUSAGE_CHILDREN), time.monotonic() - started
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), wall


def with_asan_change(environment, change):
    result = []
    for item in environment:
        if item.startswith("ASAN_OPTIONS="):
            options = [o for o in item.split("=", 1)[1].split(":") if o.split("=")[0] != change.split("=")[0]]
            item = "ASAN_OPTIONS=" + ":".join(options + [change])
        result.append(item)
    return result


def with_env_change(environment, change):
    name = change.split("=", 1)[0]
    return [item for item in environment if item.split("=", 1)[0] != name] + [change]


def with_filter_matching_nothing(command):
    return [a for a in command if not a.startswith("--gtest_filter=")] + ["--gtest_filter=-*"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    side = ap.add_mutually_exclusive_group(required=True)
    side.add_argument("--vs", help="an ASAN_OPTIONS setting for the other side, e.g. symbolize=1")
    side.add_argument("--vs-env", help="an environment variable for the other side, NAME=VALUE")
    side.add_argument("--vs-programs", help="a folder with the other side's test programs (same file names)")
    side.add_argument("--split", action="store_true", help="start-up and exit alone against the whole case")
    ap.add_argument("--sample", type=int, default=40)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--regex", default="")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    tests = [t for t in tests_of(args.build) if re.search(args.regex, t[0])]
    random.Random(args.seed).shuffle(tests)
    if args.vs_programs:  # only the programs the folder holds
        tests = [t for t in tests if os.path.exists(os.path.join(args.vs_programs, os.path.basename(t[1][0])))]
    tests = tests[:args.sample]
    if not tests:
        sys.exit("no test matches")

    def other(command, environment):
        if args.vs:
            return command, with_asan_change(environment, args.vs)
        if args.vs_env:
            return command, with_env_change(environment, args.vs_env)
        if args.vs_programs:
            return [os.path.join(args.vs_programs, os.path.basename(command[0]))] + command[1:], environment
        return with_filter_matching_nothing(command), environment

    name_of = "start-up" if args.split else (args.vs or args.vs_env or args.vs_programs)
    sums = {"as built": [], name_of: []}
    walls = {"as built": [], name_of: []}
    for r in range(args.rounds):
        total = {"as built": 0.0, name_of: 0.0}
        total_wall = {"as built": 0.0, name_of: 0.0}
        for name, command, folder, environment in tests:
            sides = [("as built", (command, environment)), (name_of, other(command, environment))]
            if r % 2:
                sides.reverse()
            for label, (cmd, env) in sides:
                cpu, wall = cpu_of(cmd, folder, env)
                total[label] += cpu
                total_wall[label] += wall
                print(f"round {r + 1}  {label:>12}  {cpu:7.2f} s CPU  {wall:7.2f} s wall  {name}", flush=True)
        for label in total:
            sums[label].append(total[label])
            walls[label].append(total_wall[label])
            print(f"round {r + 1} sum  {label:>12}  {total[label]:8.1f} s CPU  {total_wall[label]:8.1f} s wall", flush=True)
    for label, values in sums.items():
        print(f"median sum over {len(tests)} tests, {label}: {statistics.median(values):.1f} s CPU, "
              f"{statistics.median(walls[label]):.1f} s wall")
    if args.split:
        whole, start = statistics.median(sums["as built"]), statistics.median(sums[name_of])
        print(f"start-up and exit: {100 * start / whole:.0f} % of the cases' CPU ({start / len(tests):.2f} s a process); "
              f"the cases themselves: {whole - start:.1f} s")


if __name__ == "__main__":
    sys.exit(main())
