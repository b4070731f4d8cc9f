#!/usr/bin/env python3
"""Fills a fuzz target's seed folder (the build's, never the source tree) anew.

  seed_files.py <folder> [--cases] <files...>

Each file is copied under its own name; with --cases the files that follow are corpora
of the script engine's tests ("=== name" headers, "# " comment lines, "--- expect"
blocks) and each case becomes a file of its own.
"""
import pathlib
import re
import shutil
import sys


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
    cases = False
    for arg in argv[2:]:
        if arg == "--cases":
            cases = True
        elif cases:
            write_cases(folder, pathlib.Path(arg))
        else:
            shutil.copy(arg, folder / pathlib.Path(arg).name)


if __name__ == "__main__":
    main(sys.argv)
