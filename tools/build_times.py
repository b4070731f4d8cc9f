#!/usr/bin/env python3
"""Where a build's and a test run's time goes.

Reads a build folder's .ninja_log (the last build of each output) and CTest's
cost data, and prints: compile, link and other build steps split into product
and test outputs, the slowest steps, and the slowest test programs and cases.

    python3 tools/build_times.py build/debug [--top 25]
"""
import argparse
import collections
import os
import sys

LINK_SUFFIXES = ('.a', '.so')


def read_ninja_log(path):
    """Returns {output: (start_ms, end_ms)} for the newest run of each build
    step, each step named by one of its outputs."""
    runs = {}
    with open(path, encoding='utf-8', errors='replace') as log:
        header = log.readline()
        if not header.startswith('# ninja log v'):
            sys.exit(f'{path}:1: error: not a ninja log')
        for line in log:
            fields = line.rstrip('\n').split('\t')
            if len(fields) < 5:
                continue
            start, end, output, command_hash = int(fields[0]), int(fields[1]), fields[3], fields[4]
            # A rebuild restarts the clock: keep the newest entry of each output.
            runs[output] = (start, end, command_hash)
    # A step with several outputs (a link that also lists the test program's
    # cases, a custom command naming its output by two paths) is logged once per
    # output: count it once, under its program or object if it has one.
    steps_of_run = collections.defaultdict(list)
    for output, run in runs.items():
        steps_of_run[run].append(output)
    steps = {}
    for (start, end, _), outputs in steps_of_run.items():
        outputs.sort(key=lambda o: (kind_of(o) == 'other', os.path.isabs(o), o))
        steps[outputs[0]] = (start, end)
    return steps


def kind_of(output):
    if output.endswith('.o'):
        return 'compile'
    base = os.path.basename(output)
    if output.endswith(LINK_SUFFIXES) or '.' not in base:
        return 'link'
    return 'other'


def is_test(output):
    return output.startswith('tests/') or '/tests/' in output or 'test' in os.path.basename(output)


def source_of(output):
    """A compile step's source file as the object's name gives it."""
    target, _, name = output.rpartition('.dir/')
    name = name[:-2] if name.endswith('.o') else name
    if name.startswith('Unity/'):
        # A unity batch: named by its target, since its file name says nothing.
        return f'{os.path.basename(target)} {name[len("Unity/"):]}'
    return name


def read_ctest_costs(build):
    """Returns [(seconds, test name)] from CTest's cost data of the last run."""
    path = os.path.join(build, 'Testing', 'Temporary', 'CTestCostData.txt')
    costs = []
    if not os.path.exists(path):
        return costs
    with open(path, encoding='utf-8', errors='replace') as data:
        for line in data:
            if line.startswith('---'):
                break
            fields = line.split()
            if len(fields) >= 3:
                try:
                    costs.append((float(fields[2]), fields[0]))
                except ValueError:
                    pass
    return costs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('build')
    parser.add_argument('--top', type=int, default=20)
    args = parser.parse_args()

    log = os.path.join(args.build, '.ninja_log')
    if not os.path.exists(log):
        sys.exit(f'{log}: no ninja log (build the folder first)')
    steps = read_ninja_log(log)
    totals = collections.defaultdict(float)
    counts = collections.Counter()
    for output, (start, end) in steps.items():
        key = (kind_of(output), 'test' if is_test(output) else 'product')
        totals[key] += (end - start) / 1000
        counts[key] += 1
    all_secs = sum(totals.values())
    wall = (max(e for _, e in steps.values()) - min(s for s, _ in steps.values())) / 1000 if steps else 0
    print(f'build steps: {len(steps)}, {all_secs:.0f} s of step time, {wall:.0f} s from first start to last end')
    print(f'{"kind":<10}{"outputs":<10}{"steps":>7}{"seconds":>10}{"share":>8}')
    for key in sorted(totals, key=lambda k: -totals[k]):
        print(f'{key[0]:<10}{key[1]:<10}{counts[key]:>7}{totals[key]:>10.0f}{100 * totals[key] / all_secs:>7.0f}%')

    def top(kind, label):
        rows = sorted(((e - s) / 1000, o) for o, (s, e) in steps.items() if kind_of(o) == kind)
        print(f'\nslowest {label}:')
        for secs, output in reversed(rows[-args.top:]):
            print(f'{secs:8.1f} s  {source_of(output) if kind == "compile" else output}')

    top('compile', 'compile units')
    top('link', 'links')

    costs = read_ctest_costs(args.build)
    if costs:
        per_program = collections.defaultdict(float)
        for secs, name in costs:
            per_program[name.split('.', 1)[0]] += secs
        print(f'\ntests: {len(costs)} cases, {sum(s for s, _ in costs):.0f} s of test time (last run)')
        print('slowest suites:')
        for secs, suite in sorted(((s, n) for n, s in per_program.items()), reverse=True)[:args.top]:
            print(f'{secs:8.1f} s  {suite}')
        print('slowest cases:')
        for secs, name in sorted(costs, reverse=True)[:args.top]:
            print(f'{secs:8.1f} s  {name}')


if __name__ == '__main__':
    main()
