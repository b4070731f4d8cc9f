#!/usr/bin/env python3
"""The include graph of each folder: which units of a folder use which.

A unit is a header and its source file, and a unit uses another when one of its
files includes the other's header from the same folder, as check_include_cycles.py
reads them (the configure step checks the folders of the layered libraries with it).
This prints, for every folder below the given ones that holds C or C++ files, its
units with the units each uses, then its circles, each marked as named in the
known-cycles file or not.

    include_graph.py [--root <source root>] [--known <file>] [--circles] [--between] [folder...]

Without folders, the source folders of the tree (common, debugger, platform,
simserver). --circles prints the circles alone. --between prints the graph between
the folders instead: a folder uses another when one of its files includes a header
that only the other holds, and folders that use each other in a circle are listed
(they are not checked: the layers are, by what each library may link). Exit status 1
when a circle of units is not named in the known-cycles file
(cmake/include_cycles.txt unless told).
"""
import argparse
import os
import sys

from check_include_cycles import INCLUDE, circles, read_known, units_of, uses

SOURCE_FOLDERS = ('common', 'debugger', 'platform', 'simserver')


def folders_below(top):
    for folder, subfolders, names in os.walk(top):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith(('.', 'build')))
        if units_of(folder):
            yield folder


def folder_graph(folders, root):
    """{folder: folders it uses}, by the headers only one other folder holds."""
    holders = {}
    files = {}
    for folder in folders:
        files[folder] = [n for names in units_of(folder).values() for n in names]
        for name in files[folder]:
            if name.endswith(('.h', '.hpp')):
                holders.setdefault(name, set()).add(folder)
    graph = {f: set() for f in folders}
    for folder in folders:
        for name in files[folder]:
            with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m or folder in holders.get(m.group(1), ()):
                        continue
                    others = holders.get(m.group(1), set())
                    if len(others) == 1:
                        graph[folder] |= others
    return {os.path.relpath(k, root): {os.path.relpath(v, root) for v in vs} for k, vs in graph.items()}


def print_between(tops, root):
    folders = [f for top in tops for f in folders_below(top)]
    graph = folder_graph(folders, root)
    for folder in sorted(graph):
        print(f'{folder} -> {" ".join(sorted(graph[folder]))}')
    found = sorted(circles(graph))
    print(f'{len(found)} circles of folders')
    for circle in found:
        print(f'  circle: {" ".join(circle)}')


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(here))
    parser.add_argument('--known')
    parser.add_argument('--circles', action='store_true', help='print the circles alone')
    parser.add_argument('--between', action='store_true', help='the graph between the folders')
    parser.add_argument('folders', nargs='*')
    args = parser.parse_args()
    known_file = args.known or os.path.join(args.root, 'cmake', 'include_cycles.txt')
    known = read_known(known_file)
    tops = args.folders or [os.path.join(args.root, f) for f in SOURCE_FOLDERS]
    if args.between:
        print_between(tops, args.root)
        return 0

    unnamed = 0
    for top in tops:
        for folder in folders_below(top):
            rel = os.path.relpath(folder, args.root).replace(os.sep, '/')
            graph = uses(folder, units_of(folder))
            found = sorted(circles(graph))
            if args.circles and not found:
                continue
            edges = sum(len(v) for v in graph.values())
            print(f'{rel}: {len(graph)} units, {edges} uses, {len(found)} circles')
            if not args.circles:
                for unit in sorted(graph):
                    if graph[unit]:
                        print(f'  {unit} -> {" ".join(sorted(graph[unit]))}')
            for circle in found:
                named = (rel, circle) in known
                unnamed += 0 if named else 1
                mark = 'named in ' + os.path.relpath(known_file, args.root) if named else 'NOT NAMED'
                print(f'  circle ({mark}): {" ".join(circle)}')
    if unnamed:
        sys.stderr.write(f'{unnamed} include circles are not named in {known_file}\n')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
