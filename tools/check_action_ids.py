#!/usr/bin/env python3
"""Action ids written as numbers outside the generated header.

The action table (debugger/commands/action_table.tsv) is the one source of the
ids; gen_action_table.py writes them into action_ids.h in the build folder
(ID_WINDOW_SHOW = 112 from the row of actionWindowShow). A number written by
hand goes stale when a row moves, and nothing tells. This check reads the
product's and the tests' sources, comments and string literals left out, and
reports two forms:

  ID_WINDOW_SHOW = 112        an ID_ name given a number (enum, constant, #define)
  kActionWindowShow = 112     a constant named after the row whose id it holds
                              (its name without k, Action, App, Id and a final
                              Id, Action or Row holds the row's object name
                              without "action", or is held by it: kWindowShowId,
                              kQuickFindActionWindowShow)
  RunAction(112, ...)         a number as the id of a command-layer function: one
                              declared in debugger/commands/*.h whose first
                              parameter is `int id`, or a function that passes
                              its first parameter `int id` on to one (a header's
                              for every source, a source's own for itself)
  ActionRecorder r({112})     a number in the list of a function that passes each
                              of its `ids` on to one
  for (int id : {112, 113})   a list of numbers an `id` runs over, or that a list
  kWindowIds[] = {112, 113}   named ...Ids, ...Actions or ...ActionRows holds

Only numbers that are a row's id count: the unused row and kActionIdCount are
no action ids.

    check_action_ids.py [--root <source root>]

Exit status 1, with one line `file:line: error: ...` per literal id on standard
error, when one is found.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_installed_hooks import files_under, strip_comments  # noqa: E402
from gen_action_table import action_id_name  # noqa: E402
from gen_common import GenError, read_rows  # noqa: E402

# Where the command layer's callers are (the simulator and the firmware are not among them).
SOURCE_DIRS = ('debugger', 'platform', 'common', 'tests', 'bench', 'fuzz')
SOURCE_EXT = ('.h', '.hpp', '.c', '.cpp', '.inc', '.mm')
TABLE = os.path.join('debugger', 'commands', 'action_table.tsv')
COMMAND_HEADERS = os.path.join('debugger', 'commands')

NUMBER = r'(?:0[xX][0-9a-fA-F]+|\d+)[uUlL]*'
NAMED = re.compile(r'\b(ID_[A-Z0-9_]+)\s*=\s*(' + NUMBER + r')\b|^\s*#\s*define\s+(ID_[A-Z0-9_]+)\s+\(?(' +
                   NUMBER + r')\)?\s*$', re.M)
TAKES_ID = re.compile(r'\b([A-Z]\w*)\s*\(\s*int\s+id\b')
# A definition whose first parameter is an id or a list of ids: name, then whether a list.
HELPER = re.compile(r'\b([A-Z]\w*)\s*\(\s*(?:(?:const\s+)?int\s+id|(std::initializer_list<int>|const\s+QList<int>\s*&)'
                    r'\s*ids)\b(?:[^;{}]|\{\})*\)\s*(?:const\s*)?(?:override\s*)?(?:->\s*[\w:<>]+\s*)?(?::[^;{]*)?\{')
CONSTANT = re.compile(r'\b(k[A-Z]\w*)\s*=\s*(' + NUMBER + r')(?![\w.])')
ID_LIST = re.compile(r'\bfor\s*\(\s*(?:const\s+)?(?:int|auto)\s+id\s*:\s*\{([^{}]*)\}|'
                     r'\b\w*(?:Ids|Actions|ActionRows)\b[^=;{}()]*=\s*\{([^{}]*)\}')


def named_after_row(name, object_name):
    """Whether a constant's name says it is the row's id (kActionWindowShow, kWindowShowId)."""
    words = name[1:].lower()
    for prefix in ('action', 'app', 'id'):
        if words.startswith(prefix):
            words = words[len(prefix):]
    for suffix in ('actionid', 'id', 'action', 'row'):
        if words.endswith(suffix):
            words = words[:-len(suffix)]
    row = object_name[len('action'):].lower()
    return len(words) >= 5 and (words in row or row in words)


def read_table(root):
    """{id: (generated name, object name)} of every row of the action table."""
    path = os.path.join(root, TABLE)
    ids = {}
    for line, cols in read_rows(path, tabs=True, encoding='utf-8'):
        if len(cols) > 4 and cols[0].isdigit():
            ids[int(cols[0])] = (action_id_name(path, line, cols[4]), cols[4])
    return ids


def id_functions(root):
    """Names of the command layer's functions that take an action id first."""
    names = set()
    for path in files_under(root, (COMMAND_HEADERS,), ('.h',)):
        with open(path, encoding='utf-8', errors='replace') as f:
            names.update(TAKES_ID.findall(strip_comments(f.read())))
    return names


def body_after(text, offset):
    """The text of the braces that open at or after offset (a function's body), or ''."""
    start = text.find('{', offset)
    if start < 0:
        return ''
    depth = 0
    for i in range(start, len(text)):
        depth += {'{': 1, '}': -1}.get(text[i], 0)
        if depth == 0:
            return text[start:i + 1]
    return ''


def forwarders(text, known):
    """Functions defined in text that pass their first parameter `int id` on as an id
    (RunAsScript(int id, ...) { return RunAction(id, ...); }), and those taking a list
    `ids` whose elements they pass on (ActionRecorder(std::initializer_list<int> ids))."""
    singles, lists = set(), set()
    uses = re.compile(r'\b(?:' + '|'.join(sorted(known)) + r')\s*\(\s*id\b') if known else None
    for m in HELPER.finditer(text):
        body = body_after(text, m.end() - 1)
        if uses and uses.search(body):
            (lists if m.group(2) else singles).add(m.group(1))
    return singles, lists


def line_of(text, offset):
    return text.count('\n', 0, offset) + 1


def number(text):
    return int(text.rstrip('uUlL'), 0)


def call_pattern(names):
    return re.compile(r'(?<![\w.:>])(?:\w+::)?(' + '|'.join(sorted(names)) + r')\s*\(\s*(' + NUMBER +
                      r')\s*[,)]') if names else None


def check(root):
    ids = read_table(root)
    sources = []
    for path in files_under(root, SOURCE_DIRS, SOURCE_EXT):
        rel = os.path.relpath(path, root)
        if rel.split(os.sep)[0] == 'build' or os.sep + 'generated' + os.sep in rel:
            continue
        with open(path, encoding='utf-8', errors='replace') as f:
            sources.append((rel, strip_comments(f.read())))
    # The id functions: the command layer's, then, twice over (a forwarder of a
    # forwarder), those a header defines for everyone; a source's own forwarders
    # count in that source only.
    functions, list_functions = id_functions(root), set()
    for _ in range(2):
        for rel, text in sources:
            if rel.endswith(('.h', '.hpp')):
                singles, lists = forwarders(text, functions)
                functions |= singles
                list_functions |= lists
    errors = []
    for rel, text in sources:
        def report(offset, what, value):
            errors.append(f'{rel}:{line_of(text, offset)}: error: {what}: action id written as a number '
                          f'(use {ids[value][0]} from action_ids.h)')

        def report_list(items, offset):
            for item in items.split(','):
                value = number(item.strip()) if re.fullmatch(NUMBER, item.strip()) else None
                if value in ids:
                    report(offset + len(item) - len(item.lstrip()), f'{item.strip()} in a list of ids', value)
                offset += len(item) + 1

        singles, lists = forwarders(text, functions)
        local = functions | singles
        singles2, lists2 = forwarders(text, local)
        local |= singles2
        local_lists = list_functions | lists | lists2
        for m in NAMED.finditer(text):
            name = m.group(1) or m.group(3)
            errors.append(f'{rel}:{line_of(text, m.start())}: error: action id {name} written as a number '
                          '(include the generated action_ids.h)')
        # A constant the source passes as the id of an id function holds an id,
        # whatever its name (kIdFill = 246 for GetActionParameters(kIdFill)).
        passed = set()
        if local:
            by_name = re.compile(r'(?<![\w.:>])(?:\w+::)?(?:' + '|'.join(sorted(local)) +
                                 r')\s*\(\s*(k[A-Z]\w*)\s*[,)]')
            passed = set(by_name.findall(text))
        for m in CONSTANT.finditer(text):
            value = number(m.group(2))
            if value in ids and (named_after_row(m.group(1), ids[value][1]) or m.group(1) in passed):
                report(m.start(), f'{m.group(1)} = {m.group(2)}', value)
        call = call_pattern(local)
        if call:
            for m in call.finditer(text):
                value = number(m.group(2))
                if value in ids:
                    report(m.start(), f'{m.group(1)}({m.group(2)})', value)
        for m in ID_LIST.finditer(text):
            group = 1 if m.group(1) is not None else 2
            report_list(m.group(group), m.start(group))
        if local_lists:
            listed = re.compile(r'\b(?:' + '|'.join(sorted(local_lists)) + r')\b(?:\s+\w+)?\s*[({]\s*\{([^{}]*)\}')
            for m in listed.finditer(text):
                report_list(m.group(1), m.start(1))
    return errors


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args(argv)
    try:
        errors = check(args.root)
    except GenError as e:
        sys.stderr.write(str(e) + '\n')
        return 1
    for e in errors:
        sys.stderr.write(e + '\n')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
