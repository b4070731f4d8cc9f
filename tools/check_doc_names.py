#!/usr/bin/env python3
"""The code names of a design note exist in the code.

A note that walks through the code names it in backticks: `Simulator::SyncAt`,
`kPairApart`, `tools/gen_arm_decode.py`. A name that was renamed or removed leaves
the note telling of something that is no longer there, so every one is checked:

- a span that is a path (a slash in it, a file extension, a folder's closing slash)
  names a file or folder of the tree: from the source root, from the note's own folder,
  from the folder a design note is about (doc/design/debugger_app.md: debugger/app/), or
  as the end of a tracked path. The notes' notation is read: `*`, `…` and `<word>` stand
  for any text (`sys_util_*.h`, `<name>_fuzz.cpp`), at least one file must match;
  `a.h/.cpp` is a.h and a.cpp. A path under `build/` or outside the tree (`../`) and a
  file the tree does not hold but a source or build file names (a generated header, a
  settings file the program writes) are what the build or the program makes: its name
  must occur in the tree's text;
- any other span is read for its names (`A::B`, `Handler<Body, C, Len>::Run`,
  `Debug.Start/Stop`, `LogInfo/Warning/Error`): each must occur as a whole word in a
  source file of the tree, and a qualified name `A::B` as such (`A<...>::B` too) or in a
  file that declares A (class, struct, namespace or enum A) and holds B; a scope that no
  file declares (generated code) is enough in a file holding both. A name ending in `_`,
  `*` or `…` is a prefix (`UTIL_`, `ELF_Collect*`) and one starting with `_` a part of a
  word or file name (`_paint`): some word must start with it, or hold it;
- a command line (a span with an option ` -x`) is left alone.

Fenced code blocks are left alone.

    check_doc_names.py --root <source root> <note.md>...

Exit status 1 and one line a missing name on standard error,
"<note>:<line>: error: <what>".
"""
import argparse
import fnmatch
import os
import re
import subprocess
import sys

SOURCE_EXTENSIONS = ('.h', '.hpp', '.c', '.cpp', '.inc', '.py', '.cmake', '.tbl', '.tsv', '.order', '.sh', '.S',
                     '.txt', '.js', '.ld', '.xml', '.in')
SKIPPED_FOLDERS = {'.git', 'build', 'node_modules', '__pycache__'}
EXTENSION = re.compile(r'\.(h|hpp|c|cpp|inc|py|cmake|tbl|tsv|order|md|txt|sh|S|s|ld|elf|conf|xml|svd|js|json|pdf|html|png|dict)$')
NAME = re.compile(r'[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*')
WORD = re.compile(r'[A-Za-z_]\w*')
QUALIFIED = re.compile(r'\b([A-Za-z_]\w*)(?:<[^<>;{}()]*>)?::([A-Za-z_]\w*)')
DECLARED = re.compile(r'\b(?:class|struct|namespace|enum(?:\s+class)?)\s+([A-Za-z_]\w*)')
SPAN = re.compile(r'`([^`\n]+)`')
PLACEHOLDER = re.compile(r'<[^<>/]*>|\*|…')
COMMAND = re.compile(r'\s-{1,2}\w')
SCRIPT_NAME = re.compile(r'^[A-Z]\w*\.[A-Z]\w*')


def tracked_files(root):
    """Every file of the tree: git's list where the root is a checkout, else a walk (a
    tree inside another checkout, as a test's in a build folder, is not one: git would
    list that checkout's files, or none where it ignores the folder)."""
    try:
        top = subprocess.run(['git', '-C', root, 'rev-parse', '--show-toplevel'], capture_output=True, text=True,
                             check=True).stdout.strip()
        if os.path.realpath(top) != os.path.realpath(root):
            raise ValueError(top)
        out = subprocess.run(['git', '-C', root, 'ls-files', '-co', '--exclude-standard'], capture_output=True,
                             text=True, check=True).stdout
        return sorted(set(line for line in out.splitlines() if line and not line.startswith('build')))
    except (OSError, ValueError, subprocess.CalledProcessError):
        found = []
        for folder, subfolders, names in os.walk(root):
            subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS and not d.startswith('build'))
            found += [os.path.relpath(os.path.join(folder, n), root).replace(os.sep, '/') for n in names]
        return sorted(found)


def index_words(root):
    """The tree's index: words and the files holding each, qualified pairs, declared
    scopes, the text of every source file, and every path and folder."""
    words, qualified, declared, texts = {}, set(), {}, []
    own = os.path.abspath(__file__)
    files = tracked_files(root)
    folders = sorted({'/'.join(f.split('/')[:i]) for f in files for i in range(1, f.count('/') + 1)})
    sources = [f for f in files if (f.endswith(SOURCE_EXTENSIONS) or os.path.basename(f) == 'CMakeLists.txt')
               and os.path.abspath(os.path.join(root, f)) != own and os.path.isfile(os.path.join(root, f))]
    for number, path in enumerate(sources):
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            text = f.read()
        texts.append(text)
        for word in set(WORD.findall(text)):
            words.setdefault(word, set()).add(number)
        qualified.update(QUALIFIED.findall(text))
        for name in set(DECLARED.findall(text)):
            declared.setdefault(name, set()).add(number)
    return {'words': words, 'qualified': qualified, 'declared': declared, 'texts': texts, 'sources': sources,
            'paths': files + [d + '/' for d in folders]}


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


def is_path(span):
    if ' ' in span or SCRIPT_NAME.match(span):
        return False
    if span.endswith('/') or EXTENSION.search(span):
        return True
    first = span.split('/')[0]
    return '/' in span and bool(first) and (first[0].islower() or first[0] in '.<*' or first[0].isdigit())


def expand_alternatives(span):
    """`a.h/.cpp` is a.h and a.cpp; any other span stands alone."""
    parts = span.split('/')
    if len(parts) > 1 and all(p.startswith('.') and EXTENSION.search(p) for p in parts[1:]) and EXTENSION.search(parts[0]):
        stem = parts[0][:parts[0].rindex('.')]
        return [parts[0]] + [stem + p for p in parts[1:]]
    return [span]


def bases(note, root):
    """The folders a note's relative paths start from: the root, the note's folder and, for
    a design note, the folder it is about and those above it."""
    rel = os.path.relpath(note, root).replace(os.sep, '/')
    found = ['', os.path.dirname(rel)]
    if rel.startswith('doc/design/'):
        words = os.path.basename(rel)[:-3].split('_')
        found += ['/'.join(words[:i]) for i in range(len(words), 0, -1)]
    return [b for b in found if b is not None]


def path_exists(path, note, root, index):
    pattern = PLACEHOLDER.sub('*', path)
    wild = pattern != path
    for base in bases(note, root):
        full = (base + '/' + pattern) if base else pattern
        full = os.path.normpath(full).replace(os.sep, '/') + ('/' if path.endswith('/') else '')
        if not wild and (os.path.exists(os.path.join(root, full)) or full in index['paths']):
            return True
        if wild and any(fnmatch.fnmatchcase(p, full) for p in index['paths']):
            return True
    suffix = '*/' + pattern
    return any(fnmatch.fnmatchcase(p, suffix) or p == pattern for p in index['paths'])


def made_by_the_build(path, index):
    """A path the build or the program makes: its last part (the longest piece of it
    between placeholders) occurs in the tree's text."""
    last = [p for p in path.rstrip('/').split('/') if p][-1]
    piece = max(PLACEHOLDER.split(last), key=len)
    return len(piece) >= 3 and any(piece in text for text in index['texts'])


def check_path(span, note, root, index):
    errors = []
    for path in expand_alternatives(span):
        if path.startswith(('build/', '<build>/')):
            ok = made_by_the_build(path, index)
        else:
            ok = path_exists(path, note, root, index) or made_by_the_build(path, index)
        if not ok:
            errors.append(f'`{span}` names no file of the tree')
    return errors


def check_names(span, note, root, index):
    words, qualified, declared = index['words'], index['qualified'], index['declared']
    errors = []
    for m in re.finditer(r'[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*[*…]?', span):
        name = m.group(0)
        prefix = name.endswith(('*', '…', '_')) and '::' not in name
        name = name.rstrip('*…')
        if prefix or name.startswith('_'):
            inner = name.startswith('_')
            hit = any((inner and name in w) or (not inner and w.startswith(name)) for w in words)
            hit = hit or (inner and any(name in p for p in index['paths']))
            if not hit:
                errors.append(f'`{span}`: no word of the tree {"holds" if inner else "starts with"} {name}')
            continue
        parts = name.split('::')
        if len(parts) == 1 and parts[0] not in words and path_exists(parts[0] + '/', note, root, index):
            continue  # a folder named by its name
        missing = [p for p in parts if p not in words]
        if missing:
            errors.append(f'`{span}`: {", ".join(missing)} occurs in no source file')
            continue
        for scope, member in zip(parts, parts[1:]):
            if (scope, member) in qualified or declared.get(scope, set()) & words[member]:
                continue
            if scope not in declared and words[scope] & words[member]:
                continue
            if any(index['sources'][n].endswith('.tbl') for n in words[member]):
                continue  # a name the build generates from a table
            errors.append(f'`{span}`: {member} is no member of {scope} '
                          f'(no {scope}::{member}, no file that declares {scope} holds {member})')
    return errors


def check_note(note, root, index):
    errors = []
    with open(note, encoding='utf-8') as f:
        text = f.read()
    shown = os.path.relpath(note, root) if os.path.abspath(note).startswith(os.path.abspath(root)) else note
    for number, span in spans(text):
        if COMMAND.search(' ' + span):
            continue
        found = check_path(span, note, root, index) if is_path(span) else check_names(span, note, root, index)
        errors += [f'{shown}:{number}: error: {e}' for e in found]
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
