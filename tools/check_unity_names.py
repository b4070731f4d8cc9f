#!/usr/bin/env python3
"""File-local names that a unity build of a library would put side by side.

A unity build compiles several sources of one target as one file, so the
file-local names of those sources (static functions and variables, anything in
an anonymous namespace) meet. Where two sources define the same name with the
same signature the compiler stops, which is the good case. Where the signatures
differ the two become overloads of one another and a call in one file may
silently pick the other file's function; this check lists those, and the
names that collide outright, from the objects of a build made without unity
(the symbols a compile really produced, not a guess from the text).

    check_unity_names.py <build folder> [--all] [--target <name>...]

Reads every object of the product's targets (CMakeFiles/<target>.dir), asks
nm for the locally defined functions and variables, and prints per target each
name defined in more than one object. Exit status 1 when one is found.
With --all, test targets are checked too.
"""
import argparse
import collections
import os
import subprocess
import sys

ANON = '(anonymous namespace)::'
TEST_FOLDERS = ('tests', 'bench')
HEADER_EXT = ('.h', '.hpp', '.hxx')


def targets_of(build, include_tests):
    """Returns {target folder: [object paths]} for every target of the build."""
    result = collections.defaultdict(list)
    for root, dirs, files in os.walk(build):
        rel = os.path.relpath(root, build)
        if not include_tests and rel.split(os.sep)[0] in TEST_FOLDERS:
            dirs[:] = []
            continue
        parts = rel.split(os.sep)
        target = next((p for p in parts if p.endswith('.dir')), None)
        if target is None:
            continue
        if parts[parts.index(target) - 1] != 'CMakeFiles':
            continue
        key = os.sep.join(parts[:parts.index(target) + 1])
        for f in files:
            # Unity sources already share one object: only the plain objects tell.
            if f.endswith('.o') and 'Unity/unity_' not in os.path.join(root, f):
                result[key].append(os.path.join(root, f))
    return result


def split_signature(symbol):
    """('name', '(args) const') of a demangled function, or (symbol, '') for data."""
    if not symbol.endswith(')') and ') ' not in symbol:
        return symbol, ''
    depth = 0
    # The parameter list is the last parenthesised group at template depth 0.
    for i in range(len(symbol) - 1, -1, -1):
        c = symbol[i]
        if c == ')':
            depth += 1
        elif c == '(':
            depth -= 1
            if depth == 0:
                head = symbol[:i]
                if head.endswith(ANON[:-2]) or head.endswith('(anonymous namespace'):
                    continue
                return head, symbol[i:]
    return symbol, ''


def local_names(obj):
    """{name: set of signatures} of the file-local functions and data an object defines."""
    # -l: where each symbol is defined, so names a header gives every file are left out
    # (a unity file reads that header once).
    out = subprocess.run(['nm', '--defined-only', '-C', '-l', obj], capture_output=True, text=True)
    names = collections.defaultdict(set)
    for line in out.stdout.splitlines():
        fields = line.split(' ', 2)
        if len(fields) != 3:
            continue
        kind, symbol = fields[1], fields[2]
        symbol, _, where = symbol.partition('\t')
        source = where.rsplit(':', 1)[0]
        if source.endswith(HEADER_EXT) or '/usr/' in source:
            continue
        if not source and ANON not in symbol:
            continue
        external = kind.isupper()
        if external and not symbol.startswith(ANON) and ANON not in symbol:
            continue
        if kind in 'aNn' or symbol.startswith(('.', '_GLOBAL__', '__static_initialization', '_sub_',
                                                'typeinfo', 'vtable', 'guard variable',
                                                'VTT', 'construction vtable')):
            continue
        # Compiler-made locals: lambdas' bodies, string literals, sanitizer data.
        if any(s in symbol for s in ('{lambda', '.LC', '__asan', '__ubsan', '__PRETTY_FUNCTION__',
                                     '__FUNCTION__', '__func__', '._anon_', '.Lubsan', '.Lasan')):
            continue
        if '.' in symbol.split('(')[0].rsplit('::', 1)[-1]:
            continue  # name.cold, name.constprop and such copies
        name, signature = split_signature(symbol)
        names[name].add(signature)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('build')
    parser.add_argument('--all', action='store_true', help='check test targets too')
    parser.add_argument('--target', action='append', default=[],
                        help='only the targets whose folder ends with <name>.dir')
    args = parser.parse_args()

    found = 0
    for key, objects in sorted(targets_of(args.build, args.all).items()):
        if args.target and not any(key.endswith(t + '.dir') for t in args.target):
            continue
        defined = collections.defaultdict(dict)  # name -> {object: signatures}
        for obj in objects:
            for name, signatures in local_names(obj).items():
                defined[name][obj] = signatures
        for name, where in sorted(defined.items()):
            if len(where) < 2:
                continue
            signatures = set().union(*where.values())
            same = all(s == signatures for s in where.values()) and len(signatures) == 1
            what = 'same signature (a compile error)' if same else 'different signatures (overloads)'
            found += 1
            print(f'{key}: {name}: {what}')
            for obj, sigs in sorted(where.items()):
                print(f'    {os.path.relpath(obj, args.build)}: {" ".join(sorted(sigs)) or "(data)"}')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
