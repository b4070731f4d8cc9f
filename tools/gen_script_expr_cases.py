#!/usr/bin/env python3
"""Writes a C program that evaluates a seeded table of project-script expressions.

  gen_script_expr_cases.py <out.c> [count]

Each expression is written twice: in the script language (binary operators strictly
left to right, one optional prefix operator per operand) and as C with the grouping
made explicit. Compiled with -fwrapv, the program prints one C initialiser row per
case: {"script text", value, error}, where error is 1 for a division by zero and 2
for INT64_MIN / -1.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import run, write_if_changed  # noqa: E402

BINARY = [">=", "<=", "&&", "||", "==", "!=", "<<", ">>", "*", "/", "+", "-", ">", "<", "&", "|", "^"]
PREFIX = ["", "", "", "!", "~", "-", "+", "++", "--"]
SPECIAL = [0, 1, 2, 3, 7, 63, 64, 65, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFFFFFFFFFF,
           0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFE]


def literal(rng):
    r = rng.random()
    if r < 0.45:
        v = rng.choice(SPECIAL)
    elif r < 0.75:
        v = rng.randrange(0, 100)
    else:
        v = rng.getrandbits(64)
    script = hex(v) if rng.random() < 0.5 else str(v)
    return script, f"((int64_t){v:#x}ULL)"


def operand(rng, depth):
    prefix = rng.choice(PREFIX)
    if depth < 2 and rng.random() < 0.2:
        s, c = expression(rng, depth + 1)
        s, c = f"({s})", f"({c})"
    else:
        s, c = literal(rng)
    if not prefix:
        return s, c
    cmap = {"!": f"(int64_t)(!{c})", "~": f"(~{c})", "-": f"NEG({c})", "+": f"(+{c})",
            "++": f"ADD({c}, 1)", "--": f"SUB({c}, 1)"}
    return prefix + s, cmap[prefix]


def expression(rng, depth=0):
    s, c = operand(rng, depth)
    for _ in range(rng.randrange(1, 5)):
        op = rng.choice(BINARY)
        rs, rc = operand(rng, depth)
        s = f"{s} {op} {rs}"
        fn = {">=": "GE", "<=": "LE", "&&": "LAND", "||": "LOR", "==": "EQ", "!=": "NE", "<<": "SHL",
              ">>": "SHR", "*": "MUL", "/": "DIV", "+": "ADD", "-": "SUB", ">": "GT", "<": "LT",
              "&": "AND", "|": "OR", "^": "XOR"}[op]
        c = f"{fn}({c}, {rc})"
    return s, c


PRELUDE = r'''#include <stdint.h>
#include <stdio.h>
static int err;
static int64_t ADD(int64_t a, int64_t b) { return a + b; }
static int64_t SUB(int64_t a, int64_t b) { return a - b; }
static int64_t MUL(int64_t a, int64_t b) { return a * b; }
static int64_t NEG(int64_t a) { return -a; }
static int64_t DIV(int64_t a, int64_t b) {
    if (b == 0) { if (!err) err = 1; return 0; }
    if (a == INT64_MIN && b == -1) { if (!err) err = 2; return 0; }
    return a / b;
}
static int64_t SHL(int64_t a, int64_t b) { return (int64_t)((uint64_t)a << (b & 63)); }
static int64_t SHR(int64_t a, int64_t b) { return a >> (b & 63); }
static int64_t GE(int64_t a, int64_t b) { return a >= b; }
static int64_t LE(int64_t a, int64_t b) { return a <= b; }
static int64_t GT(int64_t a, int64_t b) { return a > b; }
static int64_t LT(int64_t a, int64_t b) { return a < b; }
static int64_t EQ(int64_t a, int64_t b) { return a == b; }
static int64_t NE(int64_t a, int64_t b) { return a != b; }
static int64_t LAND(int64_t a, int64_t b) { return (a != 0) & (b != 0); }
static int64_t LOR(int64_t a, int64_t b) { return (a != 0) | (b != 0); }
static int64_t AND(int64_t a, int64_t b) { return a & b; }
static int64_t OR(int64_t a, int64_t b) { return a | b; }
static int64_t XOR(int64_t a, int64_t b) { return a ^ b; }
static void row(const char* text, int64_t value) {
    long long v = err ? 0 : value;
    /* The smallest value has no literal of its own (9223372036854775808 fits no signed type). */
    if (v == INT64_MIN)
        printf("{\"%s\", -9223372036854775807LL - 1, %d},\n", text, err);
    else
        printf("{\"%s\", %lldLL, %d},\n", text, v, err);
    err = 0;
}
int main(void) {
'''


def main(argv):
    out = argv[0]
    count = int(argv[1]) if len(argv) > 1 else 3000
    rng = random.Random(0x5C41F7)
    lines = [PRELUDE]
    for _ in range(count):
        s, c = expression(rng)
        lines.append(f'    row("{s}", {c});\n')
    lines.append("    return 0;\n}\n")
    write_if_changed(out, "".join(lines))
    return 0


if __name__ == "__main__":
    run(main)
