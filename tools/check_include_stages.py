#!/usr/bin/env python3
"""Include order between the stages of one folder.

A folder that holds a stage table (stages.tsv) is built in stages, bottom
first: a unit (name.h with name.cpp, as in check_include_cycles.py) may include
the units of its own stage and of the stages before it, never one of a later
stage. Every unit of the folder has one row in the table, and every row names a
unit of the folder, so a new file cannot go unranked and a removed one cannot
linger.

    check_include_stages.py --root <source root> <folder>...

The table has one row a unit, "<unit><TAB><stage>"; the stages rank in the
order they first appear; "#" starts a comment. Folders without a table are
left alone. Exit status 1 and a message on standard error when a folder breaks
its table.
"""
import argparse
import os
import sys

from check_include_cycles import INCLUDE, units_of

TABLE = 'stages.tsv'


def read_table(path, rel):
    """(unit -> (stage, rank, line), errors)."""
    stages, rows, errors = [], {}, []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            text = line.split('#', 1)[0].rstrip('\n')
            if not text.strip():
                continue
            fields = [field.strip() for field in text.split('\t')]
            if len(fields) != 2 or not all(fields):
                errors.append(f'  {rel}:{number}: error: expected "<unit><TAB><stage>"')
                continue
            unit, stage = fields
            if unit in rows:
                errors.append(f'  {rel}:{number}: error: {unit} has a row already (line {rows[unit][2]})')
                continue
            if stage not in stages:
                stages.append(stage)
            rows[unit] = (stage, stages.index(stage), number)
    return rows, errors


def check_folder(folder, root):
    table = os.path.join(folder, TABLE)
    if not os.path.exists(table):
        return []
    rel_table = os.path.relpath(table, root)
    rows, errors = read_table(table, rel_table)
    units = units_of(folder)
    for unit in sorted(units):
        if unit not in rows:
            errors.append(f'  {rel_table}: error: unit {unit} ({", ".join(units[unit])}) is in no stage')
    for unit, (_, _, number) in sorted(rows.items()):
        if unit not in units:
            errors.append(f'  {rel_table}:{number}: error: {unit} is no unit of the folder')
    headers = {n: base for base, files in units.items() for n in files if n.endswith(('.h', '.hpp'))}
    for unit, files in sorted(units.items()):
        if unit not in rows:
            continue
        stage, rank, _ = rows[unit]
        for name in files:
            with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    other = headers.get(m.group(1)) if m else None
                    if not other or other == unit or other not in rows:
                        continue
                    other_stage, other_rank, _ = rows[other]
                    if other_rank > rank:
                        errors.append(f'  {os.path.relpath(os.path.join(folder, name), root)}:{number}: error: '
                                      f'{unit} (stage {stage}) includes {m.group(1)} of the later stage {other_stage}')
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', required=True)
    parser.add_argument('folders', nargs='*')
    args = parser.parse_args()

    errors = []
    for folder in sorted(set(os.path.normpath(f) for f in args.folders)):
        if os.path.isdir(folder):
            errors.extend(check_folder(folder, args.root))
    if errors:
        sys.stderr.write('Include order between the stages of a folder broken (a unit includes only its own '
                         'and earlier stages; every unit has one row):\n' + '\n'.join(errors) + '\n')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
