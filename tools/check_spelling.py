#!/usr/bin/env python3
"""The words a user reads are spelt right: the message catalogue, the action table's
descriptions and tool tips, the settings' names, options and descriptions, the main
window's menus, tool bars and docks, the preference pages, the forms (.ui), every text
the debugger's code gives to tr() or shows as it stands (window and dialog titles,
labels, buttons, tool tips), kelvo-sim's messages and monitor help, and the guides.

Each word is looked up in aspell's English dictionaries (American or British) and in
the product's own word list (tools/spelling_words.txt: names, terms of the trade, and
the few misspellings stored keys and command names keep). Code names are not words:
Group.Name commands, names with an underscore or a digit, paths, macros, hexadecimal
numbers, printf conversions and (in the guides) code spans and blocks are left out. A
word in camel case or with two leading capitals (a name: "SmartView", or a slip:
"SMartView") must be in the word list as written. A mnemonic's "&" is taken out of its
word first.

    check_spelling.py [--root <source root>] [--words <word list>] [file...]

Without files, the product's own sources (see SOURCES). Exit status 1 and one line
a finding on standard error, "<file>:<line>: error: "<word>" is not a word (<text>)";
status 2 when aspell or its English dictionary is missing.
"""
import argparse
import glob
import os
import re
import subprocess
import sys

WORDS = os.path.join('tools', 'spelling_words.txt')

# The product's texts: (glob, kind). Kinds pick the texts out of a file of that form.
SOURCES = (
    ('debugger/util/msg_catalogue.tsv', 'catalogue'),
    ('debugger/commands/action_table.tsv', 'actions'),
    ('debugger/project/sysvar_table.tsv', 'sysvars'),
    ('debugger/app/main_window_form.tsv', 'form'),
    ('debugger/dialogs/preferences/preference_pages.tsv', 'pages'),
    ('debugger/**/*.ui', 'ui'),
    ('debugger/**/*.cpp', 'tr'),
    ('debugger/**/*.h', 'tr'),
    ('simserver/server/*.cpp', 'literals'),
    ('simserver/core/elf_reader.cpp', 'literals'),
    ('doc/kelvo_user_guide.md', 'markdown'),
    ('doc/kelvo_sim_user_guide.md', 'markdown'),
    ('README.md', 'markdown'),
)

STRING = r'"((?:\\.|[^"\\\n])*)"'
# A text given to tr(), or given as it stands to a call that shows it: a window's or a
# dialog's title, a label, a button, a tool tip.
SHOWN = (r'(?:setWindowTitle|setText|setToolTip|setStatusTip|setPlaceholderText|setTitle|addButton|QLabel|QPushButton'
         r'|QCheckBox|QRadioButton|QGroupBox|QAction|QMenu)\(\s*(?:QStringLiteral\(|QLatin1String\(|QString::fromUtf8\()?')
TR_CALL = re.compile(r'(?:\btr\(|\b' + SHOWN + r')\s*' + STRING)
LITERAL = re.compile(STRING)
UI_STRING = re.compile(r'<string>([^<]*)</string>')
# Code names inside a text: commands (Group.Name), identifiers with an underscore or a
# digit, macros, paths, numbers, printf conversions, escapes, option switches, URLs.
CODE = re.compile(r'https?://\S+|\$\([^)]*\)|%[-+ #0]*[0-9*]*(?:\.[0-9*]+)?(?:hh|h|ll|l|z|j|t|L|I64|q)?[a-zA-Z%]'
                  r'|\\[nrt"\\]|<[^<>\s]+>|\b\w+(?:\.\w+)+(?:\([^)]*\)?)?|\S*[/\\]\S*|\b\w*[_0-9]\w*\b|--?[a-z][\w-]*'
                  r'|\b0x[0-9A-Fa-f]+\b')
# A mnemonic marker: one "&" before a letter ("&&" is a real ampersand).
MNEMONIC = re.compile(r'(?<!&)&(?=[A-Za-z])')
WORD = re.compile(r"[A-Za-z\u00C0-\u024F]+(?:'[A-Za-z]+)*")
CAMEL = re.compile(r'[a-z][A-Z]|[A-Z]{2}[a-z]')


def texts_of(path, kind, text):
    """(line, text) of each piece of `text` a user reads."""
    lines = text.split('\n')
    if kind in ('catalogue', 'actions', 'sysvars', 'form', 'pages'):
        for number, line in enumerate(lines, 1):
            if not line.strip() or line.startswith('#'):
                continue
            cols = line.split('\t')
            if kind == 'catalogue':
                picked = cols[2:6]
            elif kind == 'actions':
                picked = cols[8:10]
            elif kind == 'sysvars':
                # The option labels and the description (the display name is the key).
                options = [o.split('=')[0] for o in cols[4].split(',')] if len(cols) > 4 and '=' in cols[4] else []
                picked = [o for o in options if not o.startswith('SysVar')] + cols[8:9]
            elif kind == 'form':
                picked = {'action': cols[4:6], 'menu': cols[2:3], 'toolbar': cols[2:4], 'dock': cols[2:3]}.get(cols[0], [])
            else:
                picked = cols[3:4] if cols[0] == 'page' else cols[2:3] if cols[0] in ('font', 'colour') else []
            for piece in picked:
                yield number, piece
        return
    if kind == 'markdown':
        fenced = False
        for number, line in enumerate(lines, 1):
            if line.lstrip().startswith('```'):
                fenced = not fenced
                continue
            if fenced or line.startswith('    '):
                continue
            yield number, re.sub(r'`[^`]*`|\]\([^)]*\)', ' ', line)
        return
    pattern = {'ui': UI_STRING, 'tr': TR_CALL, 'literals': LITERAL}[kind]
    for number, line in enumerate(lines, 1):
        stripped = line.lstrip()
        if kind != 'ui' and (stripped.startswith('//') or stripped.startswith('#include')):
            continue
        for m in pattern.finditer(line):
            piece = m.group(1)
            # kelvo-sim's literals: only its sentences (two words or more), not its keys.
            if kind == 'literals' and len(WORD.findall(CODE.sub(' ', piece))) < 2:
                continue
            yield number, piece


def words_of(piece):
    """The words of a text, code names and mnemonic markers taken out."""
    piece = MNEMONIC.sub('', piece).replace('&&', '&')
    piece = re.sub(r'\\ref\{[^}]*\}', ' ', piece)  # a reference to a help section
    piece = CODE.sub(' ', piece)
    for m in WORD.finditer(piece):
        word = m.group(0)
        if word.endswith("'s"):
            word = word[:-2]
        yield word.strip("'")


def load_word_list(path):
    exact, folded = set(), set()
    with open(path, encoding='utf-8') as f:
        for line in f:
            word = line.split('#', 1)[0].strip()
            if word:
                exact.add(word)
                if word == word.lower():
                    folded.add(word)
    return exact, folded


def unknown_to_aspell(words):
    """The words that neither the American nor the British dictionary knows."""
    unknown = None
    for lang in ('en_US', 'en_GB'):
        run = subprocess.run(['aspell', '--lang=' + lang, '--encoding=utf-8', 'list'], input='\n'.join(sorted(words)),
                             capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError(run.stderr.strip() or 'aspell failed')
        found = set(run.stdout.split())
        unknown = found if unknown is None else unknown & found
    return unknown or set()


def checked_parts(word, exact, folded):
    """The words to give to the dictionary; None for a word that must be listed and is not."""
    if word in exact or word.lower() in folded:
        return []
    # A word in camel case or with two leading capitals ("SMartView") is a name: listed as written.
    if CAMEL.search(word):
        return None
    return [word]


def product_files(root):
    out = []
    for pattern, kind in SOURCES:
        for path in sorted(glob.glob(os.path.join(root, pattern), recursive=True)):
            if not any(part.startswith('build') for part in os.path.relpath(path, root).split(os.sep)):
                out.append((path, kind))
    return out


def kind_of(path):
    """A file named on the command line: the kind of the product's file of that name."""
    name = os.path.basename(path)
    for pattern, kind in SOURCES:
        if '*' not in pattern and os.path.basename(pattern) == name:
            return kind
    return {'.ui': 'ui', '.cpp': 'tr', '.h': 'tr'}.get(os.path.splitext(path)[1], 'markdown')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--root', default='.')
    parser.add_argument('--words')
    parser.add_argument('--kind', action='append', default=[],
                        help='<file>=<kind> for a file outside the product\'s own (catalogue, actions, sysvars, '
                             'form, pages, ui, tr, literals, markdown)')
    parser.add_argument('files', nargs='*')
    args = parser.parse_args()
    root = args.root
    exact, folded = load_word_list(args.words or os.path.join(root, WORDS))
    given = dict(k.split('=', 1) for k in args.kind)
    listed = [(f, given.get(f) or kind_of(f)) for f in args.files]
    occurrences = []  # (file, line, word, piece)
    for path, kind in listed or product_files(root):
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        for number, piece in texts_of(path, kind, text):
            for word in words_of(piece):
                occurrences.append((path, number, word, piece))
    candidates = set()
    for _, _, word, _ in occurrences:
        parts = checked_parts(word, exact, folded)
        if parts:
            candidates.update(parts)
    try:
        unknown = unknown_to_aspell(candidates)
    except (OSError, RuntimeError) as e:
        print(f'check_spelling.py: error: aspell with its English dictionary is needed: {e}', file=sys.stderr)
        return 2
    findings = 0
    for path, number, word, piece in occurrences:
        parts = checked_parts(word, exact, folded)
        bad = word if parts is None else next((p for p in parts if p in unknown), None)
        if bad:
            findings += 1
            rel = os.path.relpath(path, root)
            print(f'{rel}:{number}: error: "{bad}" is not a word ({piece.strip()[:120]})', file=sys.stderr)
    return 1 if findings else 0


if __name__ == '__main__':
    sys.exit(main())
