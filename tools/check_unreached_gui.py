#!/usr/bin/env python3
"""Slots nothing connects and windows nothing constructs.

A window's behaviour is often a slot: a handler written and tested, but never
connected to the signal a person sets off (Return in a box, a double-click),
or a pop-up class that nobody constructs. Both compile, both pass their unit
tests, and the user never meets them. This check lists, in the product's
debugger/ folder:

  slots        every member of a QObject class declared in a slots section or
               named On<Name> (signals and overrides left out) that no source
               outside tests/ names other than where it is declared or defined:
               no connect(), no table of member pointers, no call, no
               invokeMethod by name;
  classes      every QObject class (one with Q_OBJECT, or derived from a Qt
               QObject class or from another such class) that nothing outside
               tests/ constructs: no new, no variable or member of the type, no
               template argument (a factory), no form's custom widget, and no
               constructed class derives from it (a singleton that constructs
               itself counts once something outside its own files asks it).

  handlers     the names the window notes and their readers give a window's
               handlers, where the code does that work under another name, in a
               lambda or an event filter's case, or not at all, each listed in
               tools/gui_handler_names.txt with the place that does it (a member
               of a class, or a word of a file) or the reason nothing does: the
               check fails when the name becomes the code's own (its line goes),
               or the place it names is gone.

Known ones are listed, each with its reason, in tools/unreached_gui_known.txt:
"slot <Class>::<member>: <reason>" or "class <Class>: <reason>". The check fails
on an unlisted one, and on a listed one that is reached now or gone.

    check_unreached_gui.py [--root <source root>] [--known <file>] [--handlers <file>] [--list]

Not a C++ parser: names are matched as words in the text with comments and
strings gone (a name in a string counts as a use: invokeMethod and SLOT()).
A name that several classes declare counts for a class only in a file that
names that class, one of its relatives, or includes its header.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_installed_hooks import COMMENT_OR_STRING, files_under  # noqa: E402
from cpp_segments import segments  # noqa: E402

PRODUCT_DIR = 'debugger'
HEADER_EXT = ('.h', '.hpp')
SOURCE_EXT = ('.h', '.hpp', '.cpp', '.inc')
# Generated code and tables that name members (action tables, forms).
TABLE_EXT = ('.tsv', '.ui')
NAME = r'[A-Za-z_]\w*'

# Qt classes that are no QObjects although their names look like widgets'.
QT_NON_QOBJECT = re.compile(r'^Q\w*(Item|Event|Iterator|Data|Info|Format|Option|Style\w*Option|Painter|'
                            r'Variant|String\w*|List|Map|Hash|Set|Vector|Pointer|Rect|Point|Size|Color|Font|'
                            r'Icon|Pixmap|Image|Brush|Pen|Path|Url|Regular\w*|Date\w*|Byte\w*|Model\w*Index|'
                            r'Runnable|Tester|Locker|Mutex|Semaphore|Interface)$')


def strip(text):
    """Comments gone (line breaks kept), strings kept: a slot named in a string is
    used (invokeMethod, SLOT())."""
    def blank(m):
        s = m.group(0)
        if s[0] in '"\'':
            return s
        return '\n' * s.count('\n')
    return COMMENT_OR_STRING.sub(blank, text)


CLASS_HEAD = re.compile(r'\b(class|struct)\s+(?:alignas\s*\([^)]*\)\s*)?(?:[A-Z_]+_EXPORT\s+)?(' + NAME +
                        r')\s*(?:final\s*)?(?::([^{;]*))?$', re.S)
LABEL = re.compile(r'\b(public|private|protected)\s*(slots|Q_SLOTS)?\s*:(?!:)|\b(signals|Q_SIGNALS)\s*:(?!:)')


class ClassInfo:
    def __init__(self, name, header, bases):
        self.name = name
        self.header = header
        self.bases = bases
        self.q_object = False
        self.slots = []  # (member name, declaration start offset in the header text)


def base_names(text):
    names = []
    for part in re.split(r',(?![^<]*>)', text or ''):
        part = re.sub(r'<.*>', '', part)
        words = [w for w in re.findall(NAME, part) if w not in ('public', 'private', 'protected', 'virtual')]
        if words:
            names.append(words[-1])
    return names


def read_classes(path, text):
    """Classes declared in a header, with their slot-like members."""
    classes = []
    stack = []  # per open brace: ClassInfo, '' (namespace) or None (a body)
    section = []  # per class scope: the current section ('slots', 'signals', 'plain')
    for head_start, end, c in segments(text):
        head = text[head_start:end]
        inside = stack[-1] if stack else ''
        in_class = isinstance(inside, ClassInfo)
        decl_offset = head_start
        if in_class:
            # Access labels end a section and start another.
            last = None
            for m in LABEL.finditer(head):
                last = m
            if last:
                section[-1] = 'signals' if last.group(3) else ('slots' if last.group(2) else 'plain')
                decl_offset = head_start + last.end()
                head = head[last.end():]
            if re.search(r'\bQ_OBJECT\b', head):
                inside.q_object = True
                cut = re.search(r'\bQ_OBJECT\b', head).end()
                decl_offset += cut
                head = head[cut:]
        stmt = head.strip()
        if c == '{':
            m = CLASS_HEAD.search(stmt) if inside is not None else None
            if inside is None:
                stack.append(None)
            elif m and not re.search(r'\benum\b', stmt):
                info = ClassInfo(m.group(2), path, base_names(m.group(3)))
                classes.append(info)
                stack.append(info)
                section.append('plain')
            elif re.search(r'\bnamespace\b', stmt) or re.match(r'extern\s*"C"\s*$', stmt) or stmt == '':
                stack.append('')
            else:
                if in_class:
                    add_member(inside, section[-1], stmt, decl_offset)
                stack.append(None)
        elif c == '}':
            if stack:
                if isinstance(stack.pop(), ClassInfo):
                    section.pop()
        elif in_class and stmt:
            add_member(inside, section[-1], stmt, decl_offset)
    return classes


def add_member(info, section, stmt, offset):
    if section == 'signals' or re.search(r'\boverride\b|\bfinal\b|\bfriend\b|\busing\b|\btypedef\b', stmt):
        return
    m = re.match(r'(?:(?:static|virtual|inline|explicit|Q_INVOKABLE)\s+)*[\w:<>,\s\*&]*?\b(' + NAME + r')\s*\(', stmt)
    if not m:
        return
    name = m.group(1)
    if name == info.name or name.startswith('~') or name == 'operator':
        return
    if section == 'slots' or re.match(r'On[A-Z0-9]', name):
        info.slots.append((name, offset))


def relatives(classes):
    """Class name -> its bases and subclasses (transitively) among the product's classes."""
    by_name = {}
    for c in classes:
        by_name.setdefault(c.name, c)
    up = {}
    for c in classes:
        seen, todo = set(), list(c.bases)
        while todo:
            b = todo.pop()
            if b in seen:
                continue
            seen.add(b)
            if b in by_name:
                todo.extend(by_name[b].bases)
        up[c.name] = seen
    down = {}
    for name, bases in up.items():
        for b in bases:
            down.setdefault(b, set()).add(name)
    return up, down


def qobject_classes(classes, up):
    by_name = {c.name: c for c in classes}
    result = set()
    for c in classes:
        if c.q_object:
            result.add(c.name)
            continue
        for b in up[c.name]:
            if (b in by_name and by_name[b].q_object) or \
                    (re.match(r'^Q[A-Z]', b) and b not in by_name and not QT_NON_QOBJECT.match(b)):
                result.add(c.name)
                break
    return result


def definition_spans(text, cls, member):
    """Spans of "Class::member(...)" where it is defined (not named by & or in a call)."""
    spans = []
    for m in re.finditer(r'\b' + re.escape(cls) + r'\s*::\s*' + re.escape(member) + r'\s*\(', text):
        line_start = max(text.rfind(c, 0, m.start()) for c in ';{}\n') + 1
        before = text[line_start:m.start()]
        if re.search(r'[&(,=]\s*$', before) or re.search(r'\b(return|connect|emit)\b', before):
            continue
        spans.append((line_start, m.end()))
    return spans


HANDLER_LINE = re.compile(r'handler\s+(' + NAME + r')\s*:\s*(?:member\s+(' + NAME + r')::(' + NAME + r')|in\s+(\S+)\s+('
                          + NAME + r')|(none))\s*:\s*(\S.*)$')


def check_handler_names(path, root, texts, words, classes):
    """The lines of the handler-name list that no longer hold: (count, errors)."""
    if not os.path.exists(path):
        return 0, []
    rel_list = os.path.relpath(path, root)
    headers = {}
    for c in classes:
        headers.setdefault(c.name, set()).add(c.header)
    every_word = set().union(*words.values()) if words else set()
    errors, seen, count = [], set(), 0
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            m = HANDLER_LINE.match(line)
            where = f'{rel_list}:{number}'
            if not m:
                errors.append(f'{where}: error: expected "handler <Name>: member <Class>::<member>: <note>", '
                              f'"handler <Name>: in <path> <word>: <note>" or "handler <Name>: none: <reason>"')
                continue
            count += 1
            name, cls, member, file, word = m.group(1), m.group(2), m.group(3), m.group(4), m.group(5)
            if name in seen:
                errors.append(f'{where}: handler {name} is listed twice')
            seen.add(name)
            if name in every_word:
                errors.append(f'{where}: handler {name} is a name of the code now; remove its line')
            if cls:
                if cls not in headers:
                    errors.append(f'{where}: handler {name}: no header declares class {cls}')
                    continue
                qualified = re.compile(r'\b' + re.escape(cls) + r'\s*::\s*' + re.escape(member) + r'\b')
                declared = any(member in words.get(h, ()) for h in headers[cls])
                if not declared and not any(qualified.search(t) for t in texts.values()):
                    errors.append(f'{where}: handler {name}: {cls} has no member {member}')
            elif file:
                if file not in texts:
                    errors.append(f'{where}: handler {name}: no product file {file}')
                elif word not in words[file]:
                    errors.append(f'{where}: handler {name}: {file} no longer holds {word}')
    return count, errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument('--root', default=os.path.join(here, '..'))
    parser.add_argument('--known')
    parser.add_argument('--handlers')
    parser.add_argument('--list', action='store_true', help='print every unreached one, listed or not')
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    known_file = args.known or os.path.join(root, 'tools', 'unreached_gui_known.txt')
    handlers_file = args.handlers or os.path.join(root, 'tools', 'gui_handler_names.txt')

    texts = {}
    for path in files_under(root, (PRODUCT_DIR,), SOURCE_EXT + TABLE_EXT):
        with open(path, encoding='utf-8', errors='replace') as f:
            texts[os.path.relpath(path, root)] = strip(f.read())
    # Generators write code that names members (thunks of the action table).
    for path in files_under(root, ('tools',), ('.py',)):
        if os.path.basename(path).startswith('gen_'):
            with open(path, encoding='utf-8', errors='replace') as f:
                texts[os.path.relpath(path, root)] = f.read()

    # The main window connects each action of its form by the action's object name:
    # "action<X>" to "OnAction<X>Triggered", "actionProj<X>" to "OnActionProject<X>Triggered"
    # (SlotNameOf in main_window.cpp): an action named in a table names that slot.
    for rel in [r for r in texts if r.endswith(TABLE_EXT)]:
        actions = sorted(set(re.findall(r'\baction([A-Z]\w*)', texts[rel])))
        slots = ['OnAction' + a + 'Triggered' for a in actions]
        slots += ['OnActionProject' + a[4:] + 'Triggered' for a in actions if a.startswith('Proj')]
        texts[rel] += '\n' + ' '.join('CMainWindow::' + name for name in slots)
    words = {rel: set(re.findall(NAME, text)) for rel, text in texts.items()}

    classes = []
    for rel, text in texts.items():
        if rel.endswith(HEADER_EXT):
            classes.extend(read_classes(rel, text))
    up, down = relatives(classes)
    qobjects = qobject_classes(classes, up)
    by_name = {}
    for c in classes:
        by_name.setdefault(c.name, []).append(c)

    def header_stem(c):
        return os.path.splitext(os.path.basename(c.header))[0]

    def file_relates(rel, text, c):
        family = {c.name} | up.get(c.name, set()) | down.get(c.name, set())
        if any(re.search(r'\b' + re.escape(n) + r'\b', text) for n in family):
            return True
        return re.search(r'#\s*include\s*[<"][^">]*\b' + re.escape(header_stem(c)) + r'\.h[">]', text) is not None

    # ---- slots
    declared_by = {}
    for c in classes:
        if c.name in qobjects:
            for member, _ in c.slots:
                declared_by.setdefault(member, set()).add(c.name)
    unreached_slots = {}
    for c in classes:
        if c.name not in qobjects:
            continue
        family = {c.name} | up.get(c.name, set()) | down.get(c.name, set())
        for member, _ in dict(c.slots).items():
            shared = len(declared_by.get(member, ())) > 1
            used = False
            for rel, text in texts.items():
                if member not in words[rel]:
                    continue
                hits = [m for m in re.finditer(r'\b' + re.escape(member) + r'\b', text)]
                skip = []
                for cls in family:
                    if cls in words[rel]:
                        skip += definition_spans(text, cls, member)
                if rel == c.header:
                    # The declaration itself (and an inline definition): the statement inside the class.
                    # (A return type comes first: a call in an inline body is a use.)
                    decl = re.compile(r'(?:^|[;{}:])\s*(?:(?:static|virtual|inline|Q_INVOKABLE)\s+)*'
                                      r'(?!(?:return|else|emit)\b)[\w:<>,]+[\s\*&]+(?:[\w:<>,]+[\s\*&]+)*?'
                                      + re.escape(member) + r'\s*\(')
                    skip += [(m.start(), m.end()) for m in decl.finditer(text)]
                relates = None
                for m in hits:
                    if any(a <= m.start() < b for a, b in skip):
                        continue
                    qual = re.search(r'(' + NAME + r')\s*::\s*$', text[max(0, m.start() - 200):m.start()])
                    if qual:
                        if qual.group(1) in family:
                            used = True
                            break
                        if qual.group(1) in by_name:
                            continue
                    if not shared:
                        used = True
                        break
                    if relates is None:
                        relates = file_relates(rel, text, c)
                    if relates:
                        used = True
                        break
                if used:
                    break
            if not used:
                unreached_slots[f'{c.name}::{member}'] = c.header

    # ---- classes
    constructed = set()
    names = sorted(qobjects)
    construct_forms = lambda n: re.compile(
        r'\bnew\s+(?:\w+::)*' + n + r'\b|<\s*(?:\w+::)*' + n + r'\s*>(?!\s*\()|'
        r'(?<![\w:*&<])(?:\w+::)*' + n + r'\s+(?!const\b)[A-Za-z_]\w*\s*(?:[({;=,]|\[)|'
        r'(?<![\w:*&<.>])(?:\w+::)*' + n + r'\s*\{|std::array\s*<\s*' + n + r'\s*,|'
        r'<class>\s*' + n + r'\s*</class>')  # a form's custom widget: its generated set-up constructs it
    forms = {n: construct_forms(re.escape(n)) for n in names}
    def own_file(rel, n):
        return any(os.path.splitext(rel)[0] == os.path.splitext(c.header)[0] for c in by_name[n])
    # A class that constructs itself (a singleton's Instance()) is constructed only
    # when something outside its own files asks it.
    named_outside = {n for n in names if any(n in words[rel] and not own_file(rel, n) for rel in texts)}
    # A function's head at the start of a line: a member's names its class, a free function's none.
    definition_head = re.compile(r'^[A-Za-z_][^\n;=]*?\b(?:(' + NAME + r')::)?~?' + NAME + r'\s*\(', re.M)

    def enclosing_class(text, pos):
        last = None
        for last in definition_head.finditer(text, 0, pos):
            pass
        return last.group(1) if last else None

    for rel, text in texts.items():
        for n in names:
            if n in constructed or n not in words[rel]:
                continue
            for m in forms[n].finditer(text):
                if n not in named_outside and own_file(rel, n) and enclosing_class(text, m.start()) == n:
                    continue
                # "Class::Class(" or "Class Class::member(" definitions are no constructions.
                snippet = m.group(0)
                if re.search(r'\s' + re.escape(n) + r'\s*::', text[m.start():m.end() + len(n) + 4]):
                    continue
                if re.match(r'(?:\w+::)*' + re.escape(n) + r'\s+\w+\s*\(', snippet) and \
                        re.match(r'[^;{]*\)\s*(const\s*)?(override\s*)?[{:]', text[m.end():m.end() + 400]) and \
                        not re.search(r'[=,(]\s*$', text[max(0, m.start() - 40):m.start()]):
                    # "Class name(params) {": a function returning Class, no variable.
                    if re.search(r'\b' + re.escape(n) + r'\s+\w+\s*\(\s*(?:const\s+)?\w+[\s\*&]+\w+', snippet +
                                 text[m.end():m.end() + 80]):
                        continue
                constructed.add(n)
                break
    changed = True
    while changed:
        changed = False
        for n in list(constructed):
            for b in up.get(n, ()):
                if b in qobjects and b not in constructed:
                    constructed.add(b)
                    changed = True
    unreached_classes = {n: by_name[n][0].header for n in names if n not in constructed}

    # ---- compare with the known list
    known = {}
    if os.path.exists(known_file):
        with open(known_file, encoding='utf-8') as f:
            for number, line in enumerate(f, 1):
                line = line.strip()
                if not line or line.startswith('#'):
                    continue
                m = re.match(r'(slot|class)\s+(\S+)\s*:\s*(\S.*)$', line)
                if not m:
                    print(f'{os.path.relpath(known_file, root)}:{number}: error: expected '
                          f'"slot <Class>::<member>: <reason>" or "class <Class>: <reason>"', file=sys.stderr)
                    return 1
                known[(m.group(1), m.group(2))] = (number, m.group(3))
    found = {('slot', k): v for k, v in unreached_slots.items()}
    found.update({('class', k): v for k, v in unreached_classes.items()})
    errors = []
    for (kind, name), header in sorted(found.items(), key=lambda kv: (kv[1], kv[0])):
        if (kind, name) in known:
            if args.list:
                print(f'{header}: {kind} {name}: listed: {known[(kind, name)][1]}')
            continue
        what = 'nothing outside tests/ connects or calls it' if kind == 'slot' else \
            'nothing outside tests/ constructs it'
        errors.append(f'{header}: {kind} {name}: {what}; reach it where the window needs it or list it '
                      f'in {os.path.relpath(known_file, root)} with the reason')
    for (kind, name), (number, _) in sorted(known.items(), key=lambda kv: kv[1][0]):
        if (kind, name) not in found:
            errors.append(f'{os.path.relpath(known_file, root)}:{number}: {kind} {name} is reached now or gone; '
                          f'remove its line')
    handler_count, handler_errors = check_handler_names(handlers_file, root, texts, words, classes)
    errors += handler_errors
    for line in errors:
        print(line, file=sys.stderr)
    total_slots = sum(len(dict(c.slots)) for c in classes if c.name in qobjects)
    print(f'{len(qobjects)} QObject classes, {len(unreached_classes)} constructed nowhere; {total_slots} slots, '
          f'{len(unreached_slots)} reached nowhere; {handler_count} handler names placed; {len(errors)} errors')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
