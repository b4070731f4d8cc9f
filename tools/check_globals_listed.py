#!/usr/bin/env python3
"""Every mutable file-scope variable named g_… is listed in its folder's README.

State that lives for the whole process is where threads meet and where a newcomer
looks last, so each folder's README lists its g_ variables: what each holds and which
thread writes it. This finds every definition of one at file scope (outside any
function and class: the code does not indent namespace blocks) in the product's
folders and fails for one that its folder's README does not name in backticks. (A
name the README lists that the code no longer has is the notes check's finding:
check_doc_names.py.)

    check_globals_listed.py [--root <source root>] [--list] [folder...]

Without folders, the product's (common, debugger, platform, simserver). --list prints
every variable found, `folder: name file:line`, and checks nothing. Exit status 1 and
one line a variable on standard error, "<file>:<line>: error: <what>".
"""
import argparse
import os
import re
import sys

PRODUCT_FOLDERS = ('common', 'debugger', 'platform', 'simserver')
# A definition at file scope: qualifiers, a type, the g_ name, array bounds, then an
# initialiser or the end. Constants (const or constexpr objects, const pointers) hold no state.
DEFINITION = re.compile(
    r'^(?!return\b|extern\b|using\b|typedef\b|#|//)'
    r'(?P<decl>(?:(?:static|inline|thread_local|alignas\([^)]*\))\s+)*[A-Za-z_][\w:<>,\s\*&]*?[\s\*&])'
    r'(?P<name>g_\w+)\s*(?:\[[^\]]*\]\s*)*(?:=|;|\{|\()')


OTHER_NAMES = re.compile(r',\s*[\*&]*\s*(g_\w+)\s*(?:\[[^\]]*\]\s*)*(?=[=;,{(])')


def is_constant(decl):
    words = decl.replace('*', ' * ').replace('&', ' & ').split()
    if 'constexpr' in words:
        return True
    if 'const' not in words:
        return False
    # `const T* p` is a pointer that may change; `T* const p` and `const T v` do not.
    last = words[-1]
    return last == 'const' or '*' not in words[words.index('const'):]


def definitions(root, folders):
    for top in folders:
        for folder, subfolders, names in os.walk(os.path.join(root, top)):
            subfolders[:] = sorted(d for d in subfolders if not d.startswith(('.', 'build')))
            for name in sorted(names):
                if not name.endswith(('.cpp', '.h', '.c')):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = DEFINITION.match(line)
                        if m and not is_constant(m.group('decl')):
                            # `T g_a, g_b;` defines both.
                            for name in [m.group('name')] + OTHER_NAMES.findall(line[m.end('name'):]):
                                yield os.path.relpath(folder, root), name, os.path.relpath(path, root), number


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default='.')
    parser.add_argument('--list', action='store_true')
    parser.add_argument('folders', nargs='*')
    args = parser.parse_args()
    found = list(definitions(args.root, args.folders or PRODUCT_FOLDERS))
    if args.list:
        for folder, name, path, number in found:
            print(f'{folder}: {name} {path}:{number}')
        return 0
    readmes = {}
    errors = []
    for folder, name, path, number in found:
        if folder not in readmes:
            readme = os.path.join(args.root, folder, 'README.md')
            readmes[folder] = open(readme, encoding='utf-8').read() if os.path.exists(readme) else None
        text = readmes[folder]
        if text is None:
            errors.append(f'{path}:{number}: error: `{name}`: {folder} has no README.md to list it in')
        elif f'`{name}`' not in text:
            errors.append(f'{path}:{number}: error: `{name}` is not listed in {folder}/README.md')
    if not errors:
        return 0
    print('Variables of file scope that their folder\'s README does not list (what each holds, '
          'which thread writes it):', file=sys.stderr)
    for error in errors:
        print('  ' + error, file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main())
