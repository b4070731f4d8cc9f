#!/usr/bin/env python3
"""Writes a C file of N small functions and a main (the memory usage benchmark's program)."""
import sys

path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w") as out:
    for i in range(count):
        out.write(f"int f{i}(int x) {{ return x * {i} + {i % 7}; }}\n")
    out.write("int main(void) { return f0(1); }\n")
