#!/usr/bin/env python3
"""Fills a fuzz target's seed folder (the build's, never the source tree) anew.

  seed_files.py <folder> [--prefix HEX] [--section NAME] [--cases] <files...>

Each file is copied under its own name; with --section the program files that follow give
the bytes of their section NAME instead (<file>.<NAME>, none where they have none), after
the bytes --prefix gives in hexadecimal (a target's choices before its section); with
--cases the files that follow are corpora of the script engine's tests ("=== name"
headers, "# " comment lines, "--- expect" blocks) and each case becomes a file of its own.
"""
import pathlib
import re
import shutil
import struct
import sys


def section_bytes(path, wanted):
    """The bytes of an ELF file's section of that name; None without one."""
    elf = path.read_bytes()
    wide, order = elf[4] == 2, "<" if elf[5] == 1 else ">"
    if wide:
        shoff, = struct.unpack_from(order + "Q", elf, 40)
        shentsize, shnum, shstrndx = struct.unpack_from(order + "HHH", elf, 58)
        header = lambda i: struct.unpack_from(order + "IIQQQQ", elf, shoff + i * shentsize)
    else:
        shoff, = struct.unpack_from(order + "I", elf, 32)
        shentsize, shnum, shstrndx = struct.unpack_from(order + "HHH", elf, 46)
        header = lambda i: struct.unpack_from(order + "IIIIII", elf, shoff + i * shentsize)
    names = header(shstrndx)[4]
    for i in range(shnum):
        name, _, _, _, offset, size = header(i)
        if elf[names + name:elf.index(b"\0", names + name)] == wanted.encode():
            return elf[offset:offset + size]
    return None


def write_cases(folder, path):
    text = path.read_text()
    for n, case in enumerate(re.split(r"^=== .*$", text, flags=re.M)[1:], 1):
        body = case.split("\n--- expect")[0]
        lines = [line for line in body.splitlines() if not line.startswith("# ")]
        (folder / f"{path.stem}_{n:03d}.js").write_text("\n".join(lines).strip() + "\n")


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    folder = pathlib.Path(argv[1])
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    cases, section, prefix, args = False, None, b"", iter(argv[2:])
    for arg in args:
        if arg == "--prefix":
            prefix = bytes.fromhex(next(args))
        elif arg == "--cases":
            cases = True
        elif arg == "--section":
            section = next(args)
        elif section:
            data = section_bytes(pathlib.Path(arg), section)
            if data is not None:
                (folder / f"{pathlib.Path(arg).name}{section}").write_bytes(prefix + data)
        elif cases:
            write_cases(folder, pathlib.Path(arg))
        else:
            shutil.copy(arg, folder / pathlib.Path(arg).name)


if __name__ == "__main__":
    main(sys.argv)
