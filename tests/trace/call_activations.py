#!/usr/bin/env python3
"""Activations of functions in an executed Cortex-M instruction stream, worked
out from binutils alone: functions and sizes from `nm -S`, calls and returns
from `objdump -d`, exception handlers from the words of the vector table.

The stream comes either from QEMU's `-d exec,nochain` log (up to the n-th
arrival at a stop address) or from a file of hexadecimal addresses, oldest
first. Prints one activation a line, "name@level[start,end)", levels relative
to the outermost, ordered by level and then by start; positions count the
stream's instructions from 0."""

import argparse
import re
import subprocess
import sys


def run(argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True).stdout


def functions(nm, elf):
    out = []
    for line in run([nm, "-S", "-n", elf]).splitlines():
        m = re.match(r"^([0-9a-f]+) ([0-9a-f]+) [tTwW] (\S+)$", line)
        if m and int(m.group(2), 16):
            start = int(m.group(1), 16) & ~1
            out.append((start, start + int(m.group(2), 16), m.group(3)))
    # Aliases at one address: the range is named by the first name in sort order.
    first = {}
    for f in sorted(out):
        first.setdefault(f[0], f)
    return sorted(first.values())


def instructions(objdump, elf):
    """address -> (mnemonic, operands) of every instruction line."""
    out = {}
    for line in run([objdump, "-d", elf]).splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\t([0-9a-f ]+)\t(\S+)(?:\t(.*))?$", line)
        if m and not m.group(3).startswith("."):
            out[int(m.group(1), 16)] = (m.group(3), (m.group(4) or "").split("@")[0].strip())
    return out


def vector_handlers(nm, objdump, elf):
    """Handler addresses named by the words after the initial stack pointer."""
    table = None
    for line in run([nm, "-S", "-n", elf]).splitlines():
        m = re.match(r"^([0-9a-f]+) ([0-9a-f]+) \S (\S*vector\S*)$", line)
        if m:
            table = (int(m.group(1), 16), int(m.group(2), 16))
            break
    if not table:
        return set()
    dump = run([objdump, "-s", "--start-address=%d" % table[0], "--stop-address=%d" % (table[0] + table[1]), elf])
    data = b""
    for line in dump.splitlines():
        m = re.match(r"^ ([0-9a-f]+) ((?:[0-9a-f]{2,8} ?){1,4})", line)
        # Only the table's own lines (objdump also dumps sections that start elsewhere).
        if m and table[0] + len(data) == int(m.group(1), 16) < table[0] + table[1]:
            data += bytes.fromhex(m.group(2).replace(" ", ""))
    words = [int.from_bytes(data[i:i + 4], "little") for i in range(4, len(data) - 3, 4)]
    return {w & ~1 for w in words if w not in (0, 0xFFFFFFFF)}


# Trace values from here up are markers, not addresses.
MARKER = 0xFFFFFFF0


def base_mnemonic(m):
    return m.split(".")[0]


def is_call(inst):
    return inst is not None and base_mnemonic(inst[0]) in ("bl", "blx")


def call_target(inst):
    m = re.match(r"^([0-9a-f]+) <", inst[1])
    return int(m.group(1), 16) if m else None


def is_return(inst):
    if inst is None:
        return False
    mnem, ops = base_mnemonic(inst[0]), inst[1].replace(" ", "")
    if mnem == "bx" and ops == "lr":
        return True
    if mnem == "pop" or mnem.startswith("ldm"):
        return "pc" in ops
    return mnem == "ldr" and ops.startswith("pc,[sp]")


def qemu_stream(path, stop, hits):
    pcs, seen = [], 0
    with open(path) as log:
        for line in log:
            m = re.search(r"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/", line)
            if not m:
                continue
            pc = int(m.group(1), 16)
            if pc == stop:
                seen += 1
                if seen == hits:
                    return pcs
            pcs.append(pc)
    sys.exit("the log never reached the stop %d times" % hits)


def activations(stream, funcs, insts, handlers):
    starts = [f[0] for f in funcs]

    def func_of(a):
        import bisect
        i = bisect.bisect_right(starts, a) - 1
        return funcs[i][2] if i >= 0 and a < funcs[i][1] else None

    func_start = {f[2]: f[0] for f in funcs}
    items = []
    frames = []  # [name, level, start, entered by an exception, instruction before the entry]

    def close(frame, end):
        if end > frame[2]:
            items.append((frame[0], frame[1], frame[2], end))

    def replace(fn, j):
        top = frames.pop()
        close(top, j)
        frames.append([fn, top[1], j, False, None])

    def resume(handler, fn, j):
        # After an exception return the interrupted function goes on, unless the
        # exception came right after a call into the next function.
        close(handler, j)
        if frames and frames[-1][0] != fn:
            if is_call(insts.get(handler[4])):
                frames.append([fn, frames[-1][1] + 1, j, False, None])
            else:
                replace(fn, j)

    prev_fn = None
    for j, a in enumerate(stream):
        fn = func_of(a)
        if j == 0:
            frames.append([fn, 0, 0, False, None])
            prev_fn = fn
            continue
        if fn == prev_fn:
            continue
        p = stream[j - 1]
        inst = insts.get(p)
        if frames[-1][0] is None and frames[-1][3]:
            # The instruction after an exception return's marker: the
            # interrupted function goes on.
            resume(frames.pop(), fn, j)
            prev_fn = fn
            continue
        entry = fn is not None and fn in func_start and func_start[fn] in handlers and a == func_start[fn]
        if is_call(inst) and (call_target(inst) in (a, None)):
            frames.append([fn, frames[-1][1] + 1, j, False, None])
        elif entry:
            # An exception: a return before it has completed (a return never
            # lands on a function's first instruction).
            level = frames[-1][1] + 1
            if is_return(inst) and len(frames) > 1:
                close(frames.pop(), j)
                level -= 1
            frames.append([fn, level, j, True, p])
        elif is_return(inst):
            top = frames.pop()
            close(top, j)
            if top[3] and a >= MARKER:
                # kelvo-sim marks the exception return with a value that is no
                # address: one position outside every function, at the handler's level.
                frames.append([None, top[1], j, True, top[4]])
            elif top[3]:
                resume(top, fn, j)
            elif not frames:
                frames.append([fn, top[1] - 1, 0, False, None])
            elif frames[-1][0] != fn:
                replace(fn, j)
        else:
            replace(fn, j)
        prev_fn = fn
    for frame in frames:
        close(frame, len(stream))
    low = min(i[1] for i in items)
    return sorted(((i[1] - low, i[2], i[0], i[3]) for i in items))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--elf", required=True)
    ap.add_argument("--nm", required=True)
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--qemu-log")
    ap.add_argument("--stop", type=lambda s: int(s, 0))
    ap.add_argument("--hits", type=int, default=1)
    ap.add_argument("--trace")
    a = ap.parse_args()
    if a.qemu_log:
        stream = qemu_stream(a.qemu_log, a.stop, a.hits)
    else:
        with open(a.trace) as f:
            stream = [int(t, 16) for t in f.read().split()]
    funcs = functions(a.nm, a.elf)
    result = activations(stream, funcs, instructions(a.objdump, a.elf), vector_handlers(a.nm, a.objdump, a.elf))
    print("instructions %d" % len(stream))
    for level, start, name, end in result:
        print("%s@%d[%d,%d)" % (name or "-", level, start, end))


if __name__ == "__main__":
    main()
