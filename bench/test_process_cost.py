#!/usr/bin/env python3
"""CPU time of the test processes under two sanitizer settings, alternating.

Runs a seeded sample of a build's CTest cases as CTest would (their command,
folder and environment), once with the environment as the build sets it and
once with an ASAN_OPTIONS change, in turns, and prints every run's user+system
CPU time and the medians and sum of each side.

    python3 bench/test_process_cost.py build/debug --vs symbolize=1 [--sample 40] [--rounds 3] [--regex GUI]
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


def tests_of(build):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True,
                         check=True).stdout
    for t in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        if "command" in t and t["name"].count(".") and "UserSettings" not in t["name"]:
            yield t["name"], t["command"], props.get("WORKING_DIRECTORY", build), props.get("ENVIRONMENT", [])


def cpu_of(command, folder, environment):
    env = dict(os.environ)
    for item in environment:
        key, _, value = item.partition("=")
        env[key] = value
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def with_asan_change(environment, change):
    result = []
    for item in environment:
        if item.startswith("ASAN_OPTIONS="):
            options = [o for o in item.split("=", 1)[1].split(":") if o.split("=")[0] != change.split("=")[0]]
            item = "ASAN_OPTIONS=" + ":".join(options + [change])
        result.append(item)
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--vs", required=True, help="an ASAN_OPTIONS setting for the other side, e.g. symbolize=1")
    ap.add_argument("--sample", type=int, default=40)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--regex", default="")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    tests = [t for t in tests_of(args.build) if re.search(args.regex, t[0])]
    random.Random(args.seed).shuffle(tests)
    tests = tests[:args.sample]
    sums = {"as built": [], args.vs: []}
    for r in range(args.rounds):
        total = {"as built": 0.0, args.vs: 0.0}
        for name, command, folder, environment in tests:
            sides = [("as built", environment), (args.vs, with_asan_change(environment, args.vs))]
            if r % 2:
                sides.reverse()
            for side, env in sides:
                cpu = cpu_of(command, folder, env)
                total[side] += cpu
                print(f"round {r + 1}  {side:>12}  {cpu:7.2f} s  {name}", flush=True)
        for side in total:
            sums[side].append(total[side])
            print(f"round {r + 1} sum  {side:>12}  {total[side]:8.1f} s", flush=True)
    for side, values in sums.items():
        print(f"median sum over {len(tests)} tests, {side}: {statistics.median(values):.1f} s CPU")


if __name__ == "__main__":
    sys.exit(main())
