#!/usr/bin/env python3
"""Every user preference of the system-variable table is read by the product, by name.

A preference the dialog shows and the project file stores, but that no code reads, is a
setting that changes nothing: the user sets it and sees no effect. This reads the
`PREF_*` rows of debugger/project/sysvar_table.tsv and fails for one whose name appears
in no product source (common, debugger, platform, simserver; comments and string
literals left out), unless its row carries the tenth column "file-only" (kept so that
project and settings files that name it still load; the table's README says why for
each). It also fails where code names a preference by its number, through a named
integer constant or a number passed to a system-variable call: one mechanism, the
generated `PREF_*` ids, so that this check and a reader's grep find every read.

    check_prefs_read.py [--root <source root>] [--table <tsv>] [folder...]

Exit status 1 and one line a finding on standard error, "<file>:<line>: error: <what>".
"""
import argparse
import os
import re
import sys

PRODUCT_FOLDERS = ('common', 'debugger', 'platform', 'simserver')
TABLE = os.path.join('debugger', 'project', 'sysvar_table.tsv')
FILE_ONLY = 'file-only'
FIRST_PREFERENCE = 50
LAST_PREFERENCE = 127
# `constexpr int kPrefEcho = 105;`, an enum entry `kTerminalPrefDataLimit = 109,`: a
# constant whose name says it holds a preference or system-variable id.
NAMED_NUMBER = re.compile(r'\b(k\w*(?:Pref|SysVar)\w*)\s*=\s*(\d+)\s*[,;}]')
# `SYSVAR_GetValueU64(102)`, `SYSVAR_GetById(61)`: a system-variable call given a number.
CALL_NUMBER = re.compile(r'\b(SYSVAR_\w+|PostEditSysVar|PostEditPreference)\s*\(\s*(\d+)\s*[,)]')
# Comments, string and character literals (a quote after a digit separates digits: 1'000).
STRING_OR_COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|(?<![0-9A-Fa-f])\'(?:\\.|[^\'\\\n])*\'', re.S)


def preferences(path):
    """(line, name, file-only) of each PREF_ row."""
    rows = []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if line.startswith('#') or not line.strip():
                continue
            cols = line.rstrip('\n').split('\t')
            if len(cols) > 1 and cols[1].startswith('PREF_'):
                rows.append((number, cols[1], int(cols[0]), len(cols) > 9 and cols[9] == FILE_ONLY))
    return rows


def code_without_comments(text):
    # Blank comments and literals out, keeping the line breaks so that numbers stay right.
    return STRING_OR_COMMENT.sub(lambda m: '' if m.group(0)[0] in '"\'' else
                                 '\n' * m.group(0).count('\n'), text)


def sources(root, folders):
    for top in folders:
        for folder, subfolders, names in os.walk(os.path.join(root, top)):
            subfolders[:] = sorted(d for d in subfolders if not d.startswith(('.', 'build')))
            for name in sorted(names):
                if name.endswith(('.cpp', '.h', '.c')):
                    path = os.path.join(folder, name)
                    with open(path, encoding='utf-8', errors='replace') as f:
                        yield os.path.relpath(path, root), code_without_comments(f.read())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default='.')
    parser.add_argument('--table')
    parser.add_argument('folders', nargs='*')
    args = parser.parse_args()
    table = args.table or os.path.join(args.root, TABLE)
    rows = preferences(table)
    by_id = {ident: name for _, name, ident, _ in rows}
    words = set()
    errors = []
    for path, code in sources(args.root, args.folders or PRODUCT_FOLDERS):
        words.update(re.findall(r'\bPREF_\w+', code))
        for pattern, what in ((NAMED_NUMBER, 'constant {0} = {1}'), (CALL_NUMBER, '{0}({1})')):
            for m in pattern.finditer(code):
                ident = int(m.group(2))
                if FIRST_PREFERENCE <= ident <= LAST_PREFERENCE and ident in by_id:
                    line = code.count('\n', 0, m.start()) + 1
                    errors.append(f'{path}:{line}: error: {what.format(m.group(1), ident)} names preference '
                                  f'{ident} by its number: read it as {by_id[ident]}')
    shown = os.path.relpath(table, args.root) if args.table is None else table
    for number, name, _, file_only in rows:
        if name not in words and not file_only:
            errors.append(f'{shown}:{number}: error: {name} is read by no product code '
                          f'(apply it where it takes effect, or mark the row "{FILE_ONLY}" and say why)')
    if not errors:
        return 0
    print('User preferences that the product does not read by name:', file=sys.stderr)
    for error in errors:
        print('  ' + error, file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main())
