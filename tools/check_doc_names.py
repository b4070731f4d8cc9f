#!/usr/bin/env python3
"""The code names of a design note exist in the code.

A note that walks through the code names it in backticks: `Simulator::SyncAt`,
`kPairApart`, `tools/gen_arm_decode.py`. A name that was renamed or removed leaves
the note telling of something that is no longer there, so every one is checked:

- a span with a slash or a file extension names a file, which must exist, from the
  source root or as the end of a path in the tree;
- any other span is read for its names (`A::B`, `Handler<Body, C, Len>::Run`): each
  must occur as a whole word in a source file of the tree, and a qualified name `A::B`
  as such (`A<...>::B` too) or in a file that declares A (class, struct, namespace or
  enum A) and holds B.

Fenced code blocks are left alone.

    check_doc_names.py --root <source root> <note.md>...

Exit status 1 and one line a missing name on standard error,
"<note>:<line>: error: <what>".
"""
import argparse
import os
import re
import sys

SOURCE_EXTENSIONS = ('.h', '.hpp', '.c', '.cpp', '.inc', '.py', '.cmake', '.tbl', '.tsv', '.order', '.sh')
SKIPPED_FOLDERS = {'.git', 'build', 'node_modules', '__pycache__'}
FILE_LIKE = re.compile(r'/|\.(h|hpp|c|cpp|inc|py|cmake|tbl|tsv|order|md|txt|sh)$')
NAME = re.compile(r'[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*')
WORD = re.compile(r'[A-Za-z_]\w*')
QUALIFIED = re.compile(r'\b([A-Za-z_]\w*)(?:<[^<>;{}()]*>)?::([A-Za-z_]\w*)')
DECLARED = re.compile(r'\b(?:class|struct|namespace|enum(?:\s+class)?)\s+([A-Za-z_]\w*)')
SPAN = re.compile(r'`([^`\n]+)`')


def source_files(root):
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS and not d.startswith('build'))
        for name in sorted(names):
            if name.endswith(SOURCE_EXTENSIONS) or name == 'CMakeLists.txt':
                yield os.path.join(folder, name)


def index_words(root):
    """({word: set of file numbers}, {(A, B) of every A::B}, {A: files declaring A}, [relative paths])."""
    words, qualified, declared, paths = {}, set(), {}, []
    own = os.path.abspath(__file__)
    for number, path in enumerate(p for p in source_files(root) if os.path.abspath(p) != own):
        paths.append(os.path.relpath(path, root).replace(os.sep, '/'))
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        for word in set(WORD.findall(text)):
            words.setdefault(word, set()).add(number)
        qualified.update(QUALIFIED.findall(text))
        for name in set(DECLARED.findall(text)):
            declared.setdefault(name, set()).add(number)
    return words, qualified, declared, paths


def spans(text):
    """(line number, span text) of every backtick span outside fenced blocks."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith('```'):
            fenced = not fenced
            continue
        if not fenced:
            for m in SPAN.finditer(line):
                yield number, m.group(1).strip()


def file_exists(span, root, paths):
    if os.path.exists(os.path.join(root, span)):
        return True
    return any(p == span or p.endswith('/' + span) for p in paths)


def check_note(note, root, index):
    words, qualified, declared, paths = index
    errors = []
    with open(note, encoding='utf-8') as f:
        text = f.read()
    shown = os.path.relpath(note, root) if os.path.abspath(note).startswith(os.path.abspath(root)) else note
    for number, span in spans(text):
        if FILE_LIKE.search(span) and ' ' not in span:
            if not file_exists(span, root, paths):
                errors.append(f'{shown}:{number}: error: `{span}` names no file of the tree')
            continue
        for name in NAME.findall(span):
            parts = name.split('::')
            missing = [p for p in parts if p not in words]
            if missing:
                errors.append(f'{shown}:{number}: error: `{span}`: {", ".join(missing)} occurs in no source file')
                continue
            for scope, member in zip(parts, parts[1:]):
                if (scope, member) not in qualified and not (declared.get(scope, set()) & words[member]):
                    errors.append(f'{shown}:{number}: error: `{span}`: {member} is no member of {scope} '
                                  f'(no {scope}::{member}, no file that declares {scope} holds {member})')
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', required=True)
    parser.add_argument('notes', nargs='+')
    args = parser.parse_args()
    index = index_words(args.root)
    errors = [error for note in args.notes for error in check_note(note, args.root, index)]
    if not errors:
        return 0
    print('Names of a design note that the code does not have (rename them in the note):', file=sys.stderr)
    for error in errors:
        print('  ' + error, file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main())
