#!/usr/bin/env python3
"""Hooks a lower layer offers that the product never installs.

A lower layer that cannot call up (the target layer cannot include a window)
offers a setter by which the layer above installs behaviour: a hook, callback,
source, sink, reader, slot set, window registration, confirmation question or
trusted folder. When only a test calls such a setter, the tests pass with their
stand-in while the program lacks the behaviour. This check lists every such
setter declared in the product's headers and fails when one has no caller
outside tests/ (a call that passes only nullptr resets, it installs nothing).

A setter is a function declared at namespace scope, or a static member, whose
name is one of

  ...Set<Name><Kind>  with Kind a hook word (Hook, Callback, Source, Sink, ...)
  ...Set<Name>        taking a function pointer, std::function or hook type
  void ...Register<Name>() registering a module's own services
  ..._AddTrusted<Name>

    check_installed_hooks.py [--root <source root>] [--list] [--no-exceptions]

Exit status 1, with one line per setter not installed on standard error, when
one is found that is not listed in EXCEPTIONS (or PENDING) below with its
reason, or when an exception names a setter that is installed or gone.
"""
import argparse
import os
import re
import sys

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
}

# Setters of a value, not a function, that only the layer above can give (a
# system variable's value, what a window asks to show): found by name.
FED_BY_UPPER_LAYER = (
    'CORE_SetVectorTableOverride',
    'CORE_SetDisasmRequestAddr',
)

# Setters whose installation is under way on another branch: reported on every
# run, an error neither way (the two branches merge in either order); the entry
# goes once the installation has landed.
PENDING = {
}

HOOK_KINDS = (
    'Hook', 'Hooks', 'Callback', 'Callbacks', 'Source', 'Sources', 'Sink', 'Slots',
    'Reader', 'Lookup', 'Services', 'Views', 'Ops', 'Op', 'Confirm', 'Handler',
    'Window', 'Dialog', 'Listener', 'Viewer', 'Query', 'Func', 'Filter', 'Bridge')
HOOK_TYPE = re.compile(
    r'\(\s*\*|std::function|\b\w*(Fn|FN|Func|Hook|Callback|CALLBACK|Source|SOURCE|SOURCES|Sink|'
    r'Reader|Lookup|Confirm|Services|SERVICES|Views|VIEWS|OP|Op|Handler|Listener)\b')

NAME = r'[A-Za-z_]\w*'
# A declaration: optional static/inline/extern, a return type, the name, "(".
DECLARATION = re.compile(
    r'^(?P<indent>\s*)(?P<qualifiers>(?:(?:static|inline|extern|virtual|constexpr)\s+)*)'
    r'(?P<type>[A-Za-z_][\w:<>,\s\*&]*?[\s\*&])(?:\w+::)*(?P<name>' + NAME + r')\s*\((?P<params>[^;{]*)')


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    # String literals never name a call.
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def is_setter(type_, name, params):
    params = params.strip()
    if re.search(r'(^|_|[a-z])AddTrusted[A-Z]', name):
        return True
    if re.search(r'(^|_)Register[A-Z]\w*$', name) and params.startswith(')') and type_.strip() == 'void':
        return True
    m = re.search(r'(?:^|_|[a-z])Set([A-Z]\w*)$', name)
    if not m:
        return False
    if params.startswith(')'):
        return False
    if re.search(r'(' + '|'.join(HOOK_KINDS) + r')$', m.group(1)):
        return True
    return bool(HOOK_TYPE.search(params))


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


def find_setters(root):
    setters = {}
    for path in files_under(root, PRODUCT_DIRS, HEADER_EXT):
        depth = 0
        class_depths = []
        for line in read(path).split('\n'):
            if re.match(r'\s*(class|struct)\s+\w+[^;]*$', line) and '(' not in line:
                class_depths.append(depth)
            m = DECLARATION.match(line)
            if m and m.group('type').strip() not in ('return', 'else', 'new', 'delete'):
                in_class = bool(class_depths) and depth > class_depths[-1]
                if (not in_class or 'static' in m.group('qualifiers')) \
                        and (m.group('name') in FED_BY_UPPER_LAYER
                             or is_setter(m.group('type'), m.group('name'), m.group('params'))):
                    setters.setdefault(m.group('name'), os.path.relpath(path, root))
            depth += line.count('{') - line.count('}')
            while class_depths and depth <= class_depths[-1] and '}' in line:
                class_depths.pop()
    return setters


def find_installed(root, setters):
    """Setters with a call outside tests/ that passes something."""
    if not setters:
        return set()
    pattern = re.compile(r'\b(' + '|'.join(map(re.escape, setters)) + r')\b\s*(\(\s*([^)]*)\)?)?')
    installed = set()
    for path in files_under(root, PRODUCT_DIRS, SOURCE_EXT):
        text = read(path)
        for m in pattern.finditer(text):
            name = m.group(1)
            if name in installed:
                continue
            line_start = text.rfind('\n', 0, m.start()) + 1
            before = text[line_start:m.start()]
            before = re.sub(r'\w+::$', '', before.rstrip())
            if DECLARATION.match(text[line_start:m.end()] + '(') and \
                    re.search(r'[\w\*&>]\s*$', before) and \
                    not re.search(r'\b(return|else|case)\s*$', before):
                continue  # a declaration or definition
            args = (m.group(3) or '').strip()
            if m.group(2) and args in ('nullptr', 'NULL', '{}', '0'):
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
