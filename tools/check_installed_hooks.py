#!/usr/bin/env python3
"""Hooks a lower layer offers that the product never installs.

A lower layer that cannot call up (the target layer cannot include a window)
offers a setter by which the layer above installs behaviour: a hook, callback,
source, sink, reader, slot set, window registration, confirmation question or
trusted folder. When only a test calls such a setter, the tests pass with their
stand-in while the program lacks the behaviour. This check lists every such
setter declared in the product's headers and fails when one has no caller
outside tests/ (a call that passes only nullptr resets, it installs nothing).

A setter is found by what it takes, not by its name: every function declared in
a product header (at namespace scope, or a member of a class, static or not)
with a parameter whose type is a function pointer or reference, a
std::function, an alias of one (typedef or using), or a record that holds one
(a table of callbacks such as a window's or a target's operations). Besides
those, two name shapes that take no callback:

  void ...Register<Name>()  registering a module's own services
  ..._AddTrusted<Name>       a trusted folder

A static data member that holds a callback (a function pointer, std::function or
an alias of one: `static bool (*TargetRunning)();`) is a hook too, named
Class::Member. It is installed by an assignment of something other than nullptr
outside tests/ (`Class::Member = ...`, or `Member = ...` in a file of the
class's members), or by a default in its definition (`... (*Class::Member)() =
...`), with which it works uninstalled.

    check_installed_hooks.py [--root <source root>] [--list] [--no-exceptions]

Exit status 1, with one line per setter not installed on standard error, when
one is found that is not listed in EXCEPTIONS (or PENDING) below with its
reason, or when an exception names a setter that is installed or gone.
"""
import argparse
import os
import re
import sys

from cpp_segments import segments

# Folders of the product whose headers offer setters and whose sources install them.
PRODUCT_DIRS = ('debugger', 'platform', 'common', 'simserver', 'demo')
TEST_DIRS = ('tests', 'bench')
HEADER_EXT = ('.h', '.hpp')
SOURCE_EXT = ('.h', '.hpp', '.c', '.cpp', '.inc', '.mm')

# Setters the product deliberately leaves to tests or to another engineer's work,
# each with the reason. An entry whose setter is installed (or gone) is an error,
# so the list cannot go stale.
EXCEPTIONS = {
    'CALLFRAME_SetDataSource':
        'the device data manager is the call frames\' own source; tests put a target of '
        'their own in its place',
    'CORE_SetOutputSink':
        'the core plug-in\'s output goes to the application log by default; tests silence it',
    'SemihostSetAskHook':
        'the permission question is the settings\' own message box; tests answer it',
    'SetCoreRegisterPosition':
        'the core plug-in\'s register order is the default; tests give their own order',
    'SemihostSetTerminalSink':
        'nothing in the program flushes text through this formatter (the semihosting '
        'service writes the terminal itself); only its test does',
    'SNAP_SetSamplingWindow':
        'the snapshot layer links the data-sampling window itself; tests use a stand-in',
    'SetBpConditionEvaluator':
        'the breakpoint layer evaluates conditions with the expression evaluator itself; tests put '
        'scripted answers in its place',
    'RegAccess_SetTarget':
        'the register windows reach the device controller through their own default access; tests '
        'give a target of their own',
    'CTimelineWindow::TargetRunning':
        'whether the target runs comes from the device controller when unset; tests give their own',
    'CSortFilter::g_CallStackReversed':
        'nothing installs it yet: the call stack window\'s view never enables sorting, so the proxy '
        'keeps the row order before this rule is reached and the frame order is set by the sort order',
    'SYS_THREAD_Create':
        'no hook: it runs the routine on a new thread at once; the programs start theirs with '
        'SYS_THREAD_CreateEx or std::thread',
}

# Setters of a value, not a function, that only the layer above can give (a
# system variable's value, what a window asks to show): found by name.
FED_BY_UPPER_LAYER = (
    'CORE_SetVectorTableOverride',
    'CORE_SetDisasmRequestAddr',
    'SYSVAR_SetDeviceValueSlots',
)

# Setters whose installation is under way on another branch: reported on every
# run, an error neither way (the two branches merge in either order); the entry
# goes once the installation has landed.
PENDING = {
}

NAME = r'[A-Za-z_]\w*'
# A declaration: optional static/inline/extern, a return type, the name, "(".
DECLARATION = re.compile(
    r'^(?P<indent>\s*)(?P<qualifiers>(?:(?:static|inline|extern|virtual|constexpr)\s+)*)'
    r'(?P<type>[A-Za-z_][\w:<>,\s\*&]*?[\s\*&])(?:\w+::)*(?P<name>' + NAME + r')\s*\((?P<params>[^;{]*)')


# In one pass, so that a "//" inside a string or a quote inside a comment is read as C++ reads it
# (a quote after a digit or a name is a digit separator: 20'000).
COMMENT_OR_STRING = re.compile(r'/\*.*?\*/|//[^\n]*|"(?:\\.|[^"\\\n])*"|(?<![0-9A-Za-z_])\'(?:\\.|[^\'\\\n])*\'', re.S)


def strip_comments(text):
    """The text with comments gone (their line breaks kept) and every string literal
    emptied: neither ever names a call."""
    def blank(m):
        s = m.group(0)
        if s[0] == '"':
            return '""'
        if s[0] == "'":
            return "' '"
        return '\n' * s.count('\n')
    return COMMENT_OR_STRING.sub(blank, text)


def files_under(root, dirs, exts):
    for top in dirs:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith('.'))
            for name in sorted(filenames):
                if name.endswith(exts):
                    yield os.path.join(dirpath, name)


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return strip_comments(f.read())


# ---- reading declarations -------------------------------------------------------
#
# Not a C++ parser: enough of one for the product's headers. The text (comments
# and strings gone) is cut into statements at ";", "{" and "}" outside
# parentheses; a "{" opens a class, a namespace, or a body that is skipped.

NOISE = re.compile(
    r'\b(Q_OBJECT|Q_GADGET|Q_INVOKABLE|Q_SLOTS|Q_SIGNALS|Q_DISABLE_COPY(?:_MOVE)?\s*\([^()]*\)|'
    r'Q_PROPERTY\s*\((?:[^()]|\([^()]*\))*\)|Q_DECLARE_\w+\s*\([^()]*\)|Q_ENUM\s*\([^()]*\))|'
    r'\b(?:public|private|protected|signals)(?:\s+(?:slots|Q_SLOTS))?\s*:(?!:)|\[\[[^\]]*\]\]|^\s*#[^\n]*',
    re.M)
CLASS_HEAD = re.compile(r'\b(?:class|struct|union)\s+(?:alignas\s*\([^)]*\)\s*)?(' + NAME + r')\b[^()=]*$')
TYPE_WORDS = {'const', 'volatile', 'unsigned', 'signed', 'struct', 'class', 'enum', 'typename', 'union'}


def statements(text):
    """(text, class name or None) of every declaration outside function bodies."""
    scopes = []  # per open brace: a class name, '' (transparent: namespace, extern "C") or None (skipped)
    out = []
    for start, end, c in segments(text):
        stmt = NOISE.sub(' ', text[start:end]).strip()
        skipping = any(s is None for s in scopes)
        cls = next((s for s in reversed(scopes) if s), None)
        if c == '{':
            m = CLASS_HEAD.search(stmt)
            if skipping:
                scopes.append(None)
            elif re.search(r'\bnamespace\b', stmt) or re.match(r'extern\s*""$', stmt) or stmt == '':
                scopes.append('')
            elif re.search(r'\benum\b', stmt) and '(' not in stmt:
                scopes.append(None)
            elif m:
                scopes.append(m.group(1))
            else:
                # A function defined in place, an initialiser or a lambda: its head
                # may declare something, its body is skipped.
                if stmt.endswith(')') or re.search(r'\)\s*(const|noexcept|override|final|->[^=]*)*$', stmt):
                    out.append((stmt, cls))
                scopes.append(None)
        elif c == '}':
            if scopes:
                scopes.pop()
        elif not skipping and stmt:
            out.append((stmt, cls))
    return out


def split_top(text, sep=','):
    """Pieces of text at sep outside (), [] and template brackets."""
    parts, depth, cur = [], 0, []
    for i, c in enumerate(text):
        if c in '([':
            depth += 1
        elif c in ')]':
            depth -= 1
        elif c == '<' and i and (text[i - 1].isalnum() or text[i - 1] in '_:'):
            depth += 1
        elif c == '>' and depth > 0 and not text[i - 1] == '-':
            depth -= 1
        if c == sep and depth == 0:
            parts.append(''.join(cur))
            cur = []
        else:
            cur.append(c)
    parts.append(''.join(cur))
    return [p.strip() for p in parts if p.strip()]


def first_call_paren(stmt):
    """Index of the first "(" outside template brackets, or -1."""
    depth = 0
    for i, c in enumerate(stmt):
        if c == '<' and i and (stmt[i - 1].isalnum() or stmt[i - 1] in '_:'):
            depth += 1
        elif c == '>' and depth > 0 and stmt[i - 1] != '-':
            depth -= 1
        elif c == '(' and depth == 0:
            return i
    return -1


def matching_paren(stmt, open_index):
    depth = 0
    for i in range(open_index, len(stmt)):
        if stmt[i] == '(':
            depth += 1
        elif stmt[i] == ')':
            depth -= 1
            if depth == 0:
                return i
    return -1


def function_of(stmt):
    """(name, return type and qualifiers, parameter texts) of a function declaration, else None."""
    stmt = re.sub(r'^\s*template\s*<.*?>\s*(?=[A-Za-z_])', '', stmt, flags=re.S)
    if re.match(r'\s*(using|typedef|friend|return|static_assert|namespace)\b', stmt):
        return None
    open_index = first_call_paren(stmt)
    if open_index < 0:
        return None
    m = re.search(r'((?:\w+::)*~?' + NAME + r')\s*$', stmt[:open_index])
    if not m:
        return None
    before = stmt[:m.start()].strip()
    name = m.group(1).split('::')[-1]
    # No return type: a constructor, a macro or the type of a pointer variable
    # ("void (*g_hook)(int)"); "operator" names are no setters either.
    words = re.findall(NAME, before)
    if not words or all(w in TYPE_WORDS | {'static', 'inline', 'extern', 'virtual', 'constexpr', 'explicit'}
                        for w in words) or name == 'operator' or name in ('if', 'while', 'for', 'switch'):
        return None
    if '=' in before or before.endswith(('.', '->', ',')):
        return None
    close = matching_paren(stmt, open_index)
    if close < 0:
        return None
    return name, before, split_top(stmt[open_index + 1:close])


FUNCTION_POINTER = re.compile(r'\(\s*(?:\w+::)*[*&^]\s*(?:' + NAME + r')?\s*\)\s*\(')


def top_level_split(text, sep):
    """text before and after the first sep outside brackets (after: None when none)."""
    depth = 0
    for i, c in enumerate(text):
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif c == sep and depth == 0 and text[i + 1:i + 2] != '=' and text[i - 1:i] not in ('=', '!', '<', '>'):
            return text[:i], text[i + 1:]
    return text, None


def data_member(stmt):
    """A data member's declaration without its initialiser; None for anything else."""
    if re.match(r'\s*(using|typedef|friend|static_assert|enum|class|struct|union|template)\b', stmt):
        return None
    decl = top_level_split(stmt, '=')[0]
    decl = re.sub(r'\{[^{}]*\}\s*$', '', decl).strip()
    if FUNCTION_POINTER.search(decl):
        return decl
    return None if first_call_paren(decl) >= 0 or not decl else decl


WORD = re.compile(NAME)


def direct_callback(text, aliases):
    return bool(FUNCTION_POINTER.search(text) or 'std::function' in text or not aliases.isdisjoint(WORD.findall(text)))


def callback_words(statements_by_file):
    """Names of callback types (aliases of function pointers, function types and
    std::function) and of callback records (most of whose data members are
    callbacks: a table of operations, a window's or a target's services)."""
    aliases, records, methods = [], {}, {}
    for stmts in statements_by_file:
        for stmt, cls in stmts:
            m = re.match(r'\s*using\s+(' + NAME + r')\s*=\s*(.*)$', stmt, re.S)
            if m:
                aliases.append((m.group(1), m.group(2).strip()))
                continue
            if re.match(r'\s*typedef\b', stmt):
                fp = re.search(r'\(\s*(?:\w+::)*[*&]\s*(' + NAME + r')\s*\)\s*\(', stmt)
                last = re.search(r'(' + NAME + r')\s*$', stmt)
                if fp:
                    aliases.append((fp.group(1), '(*)'))
                elif last:
                    aliases.append((last.group(1), stmt))
                continue
            if not cls:
                continue
            member = data_member(stmt)
            if member:
                records.setdefault(cls, []).append(member)
                continue
            f = function_of(stmt)
            if f and not re.search(r'\bstatic\b', f[1]):
                methods.setdefault(cls, []).append(bool(re.search(r'\bvirtual\b', f[1]) or
                                                        re.search(r'\boverride\b|=\s*0\s*$', stmt)))
    callback_aliases = set()
    changed = True
    while changed:
        changed = False
        for name, rhs in aliases:
            function_type = re.match(r'[\w\s:<>,*&]+\([^()]*\)\s*(noexcept)?$', rhs)
            if name not in callback_aliases and (rhs == '(*)' or function_type or direct_callback(rhs, callback_aliases)):
                callback_aliases.add(name)
                changed = True
    callback_records = {name for name, members in records.items()
                        if 2 * sum(direct_callback(m, callback_aliases) for m in members) >= len(members)}
    # An interface: every method virtual (a listener, a sink, a target the
    # layer above implements).
    interfaces = {name for name, virtual in methods.items() if virtual and all(virtual)}
    return callback_aliases, callback_records, interfaces


def is_callback_parameter(param, aliases, records, interfaces):
    param = top_level_split(param, '=')[0]  # a default value says nothing of the type
    if direct_callback(param, aliases):
        return True
    words = set(WORD.findall(param))
    if re.search(r'[*&]', param) and not interfaces.isdisjoint(words):
        return True
    # A table of callbacks handed over (by value or read-only), not one the
    # function works on or fills.
    return not records.isdisjoint(words) and ('const' in words or not re.search(r'[*&]', param))


def static_callback_member(stmt, aliases):
    """The name of a static data member that holds a callback, else None."""
    if not re.match(r'\s*static\b', stmt) or re.search(r'\bconstexpr\b', stmt):
        return None
    decl = data_member(stmt)
    if not decl or not direct_callback(decl, aliases):
        return None
    m = FUNCTION_POINTER.search(decl)
    if m and '(' in decl[:m.start()]:
        return None  # a function that takes a callback: a setter, found as such
    if m:
        name = re.search(r'[*&^]\s*(' + NAME + r')\s*\)\s*\($', m.group(0))
        return name.group(1) if name else None
    last = re.search(r'(' + NAME + r')\s*(\[[^\]]*\])?\s*$', decl)
    return last.group(1) if last else None


def find_setters(root):
    """Setter name -> the header that declares it (the first one)."""
    headers = [(path, statements(read(path))) for path in files_under(root, PRODUCT_DIRS, HEADER_EXT)]
    aliases, records, interfaces = callback_words(stmts for _, stmts in headers)
    setters = {}
    for path, stmts in headers:
        for stmt, cls in stmts:
            member = static_callback_member(stmt, aliases) if cls else None
            if member:
                setters.setdefault(f'{cls}::{member}', os.path.relpath(path, root))
                continue
            f = function_of(stmt)
            if not f:
                continue
            name, before, params = f
            takes_callback = any(is_callback_parameter(p, aliases, records, interfaces) for p in params)
            registers = (re.search(r'(^|_)Register[A-Z]\w*$', name) and not params and
                         re.search(r'\bvoid\s*$', before))
            trusted = re.search(r'(^|_|[a-z])AddTrusted[A-Z]', name)
            if takes_callback or registers or trusted or name in FED_BY_UPPER_LAYER:
                setters.setdefault(name, os.path.relpath(path, root))
    return setters


RESET_VALUES = ('nullptr', 'NULL', '{}', '0')


def find_assigned(root, members):
    """Static callback members (Class::Member) assigned something outside tests/, or given
    a default in their definition."""
    installed = set()
    for path in files_under(root, PRODUCT_DIRS, SOURCE_EXT):
        text = read(path)
        for key in members:
            if key in installed:
                continue
            cls, member = key.split('::')
            if member not in text:
                continue  # neither form can match (the regular expressions cost a second a member)
            forms = [re.escape(cls) + r'\s*::\s*' + re.escape(member)]
            if re.search(r'\b' + re.escape(cls) + r'\s*::', text):
                forms.append(r'(?<![\w:.>])' + re.escape(member))  # in the class's own members
            for form in forms:
                for m in re.finditer(r'(\(\s*\*\s*)?\b' + form + r'\b(\s*\)\s*\([^;{]*\))?\s*=(?!=)\s*([^;]*)', text):
                    value = m.group(3).strip()
                    if value and value not in RESET_VALUES:
                        installed.add(key)
                        break
                if key in installed:
                    break
    return installed


def find_installed(root, setters):
    """Setters with a call outside tests/ that passes something."""
    members = {name for name in setters if '::' in name}
    setters = {name: path for name, path in setters.items() if '::' not in name}
    installed = find_assigned(root, members)
    if not setters:
        return installed
    # The arguments are looked at, not taken: a call may stand in another's arguments.
    pattern = re.compile(r'\b(' + '|'.join(map(re.escape, setters)) + r')\b(?=\s*(\(\s*([^)]*)\)?)?)')
    for path in files_under(root, PRODUCT_DIRS, SOURCE_EXT):
        text = read(path)
        for m in pattern.finditer(text):
            name = m.group(1)
            if name in installed:
                continue
            line_start = text.rfind('\n', 0, m.start()) + 1
            before = text[line_start:m.start()]
            before = re.sub(r'\w+::$', '', before.rstrip())
            if DECLARATION.match(text[line_start:m.end(2) if m.group(2) else m.end()] + '(') and \
                    re.search(r'[\w\*&>]\s*$', before) and \
                    not re.search(r'\b(return|else|case)\s*$', before):
                continue  # a declaration or definition
            args = (m.group(3) or '').strip()
            if m.group(2) and args in RESET_VALUES:
                continue  # a reset
            installed.add(name)
    return installed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    parser.add_argument('--no-exceptions', action='store_true',
                        help='apply no exception (the check\'s own tests, on trees of their own)')
    parser.add_argument('--list', action='store_true', help='print every setter found and whether it is installed')
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    setters = find_setters(root)
    exceptions, pending = ({}, {}) if args.no_exceptions else (EXCEPTIONS, PENDING)
    installed = find_installed(root, setters)
    if args.list:
        for name in sorted(setters):
            state = 'installed' if name in installed else 'NOT INSTALLED'
            print(f'{setters[name]}: {name}: {state}')

    errors = []
    for name in sorted(setters):
        if name not in installed and name not in exceptions and name not in pending:
            errors.append(f'{setters[name]}: {name}: no caller outside tests/; install it at start-up '
                          f'(APP_InstallStartupHooks) or list it in EXCEPTIONS with the reason')
    for name, reason in sorted(exceptions.items()):
        if name not in setters:
            errors.append(f'check_installed_hooks.py: exception {name} names no setter any more; remove it')
        elif name in installed:
            errors.append(f'{setters[name]}: {name}: installed now; remove its exception')
        elif args.list:
            print(f'{setters[name]}: {name}: not installed (exception: {reason})')
    for name, what in sorted(pending.items()):
        state = 'installed now: remove it from PENDING' if name in installed else 'not installed yet'
        print(f'{setters.get(name, "check_installed_hooks.py")}: {name}: {state} (pending: {what})', file=sys.stderr)
    for line in errors:
        print(line, file=sys.stderr)
    print(f'{len(setters)} setters, {len(installed)} installed, '
          f'{len(setters) - len(installed)} not installed, {len(errors)} errors')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
