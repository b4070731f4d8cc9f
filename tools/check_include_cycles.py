#!/usr/bin/env python3
"""Include cycles between the files of one folder.

A unit is a header and its source file (name.h, name.cpp). Unit A uses unit B
when a file of A includes B's header from the same folder. Units that use each
other in a circle cannot be read, tested or moved one at a time, so every such
circle is an error, except those listed in the known-cycles file, which must
match what the folders hold (a circle that was broken leaves the list, so it
cannot come back).

    check_include_cycles.py --root <source root> --known <file> <folder>...

The known-cycles file has one circle a line: "<folder>: <unit> <unit> ...",
the folder relative to the source root, the units sorted; "#" starts a comment.
Exit status 1 and a message on standard error when the folders differ from it.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)"')
EXTENSIONS = ('.h', '.hpp', '.c', '.cpp', '.inc')


def units_of(folder):
    units = {}
    for name in sorted(os.listdir(folder)):
        base, ext = os.path.splitext(name)
        if ext in EXTENSIONS and os.path.isfile(os.path.join(folder, name)):
            units.setdefault(base, []).append(name)
    return units


def uses(folder, units):
    headers = {n for files in units.values() for n in files if n.endswith(('.h', '.hpp'))}
    graph = {u: set() for u in units}
    for unit, files in units.items():
        for name in files:
            with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m and m.group(1) in headers:
                        other = os.path.splitext(m.group(1))[0]
                        if other != unit:
                            graph[unit].add(other)
    return graph


def circles(graph):
    """Strongly connected components of more than one unit (Tarjan, iterative)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(tuple(sorted(component)))
    return found


def read_known(path):
    known = set()
    if not path or not os.path.exists(path):
        return known
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            folder, sep, names = line.partition(':')
            if not sep or len(names.split()) < 2:
                sys.exit(f'{path}:{number}: expected "<folder>: <unit> <unit> ..."')
            known.add((folder.strip(), tuple(sorted(names.split()))))
    return known


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', required=True)
    parser.add_argument('--known')
    parser.add_argument('folders', nargs='*')
    args = parser.parse_args()

    found = set()
    for folder in sorted(set(os.path.normpath(f) for f in args.folders)):
        if not os.path.isdir(folder):
            continue
        rel = os.path.relpath(folder, args.root)
        for circle in circles(uses(folder, units_of(folder))):
            found.add((rel, circle))
    known = read_known(args.known)
    checked = {os.path.relpath(os.path.normpath(f), args.root) for f in args.folders}
    known = {k for k in known if k[0] in checked}

    lines = []
    for folder, circle in sorted(found - known):
        lines.append(f'  new: {folder}: {" ".join(circle)}')
    for folder, circle in sorted(known - found):
        lines.append(f'  gone or changed (update the list): {folder}: {" ".join(circle)}')
    if lines:
        sys.stderr.write('Include cycles between the files of a folder (break a new one; remove a broken one from the list) differ from '
                         f'{args.known or "none"}:\n' + '\n'.join(lines) + '\n')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
