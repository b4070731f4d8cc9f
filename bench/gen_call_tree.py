#!/usr/bin/env python3
"""Writes a C file of N functions calling each other as a binary tree (f_i calls
f_2i+1 and f_2i+2), with a local array each, and a main calling f0: the symbol
windows benchmark's program (functions, source lines and a call graph ~log2 N deep)."""
import sys

path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w") as out:
    for i in range(count):
        out.write(f"int f{i}(int x);\n")
    for i in range(count):
        calls = " + ".join(f"f{c}(x + {k})" for k, c in enumerate((2 * i + 1, 2 * i + 2)) if c < count) or "0"
        out.write(f"int f{i}(int x) {{ volatile int a[{i % 5 + 1}]; a[0] = x; return a[0] * {i} + {calls}; }}\n")
    out.write("int main(void) { return f0(1); }\n")
