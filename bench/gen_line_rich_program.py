#!/usr/bin/env python3
"""A Cortex-M4 program shaped like an interpreter's build: many units of long
functions with branchy statements (many line rows each) and values live across
calls and loops (location lists at -O2), plus a header of shared types.

    gen_line_rich_program.py OUT_DIR [UNITS]

Writes OUT_DIR/gen/*.c, builds them with arm-none-eabi-gcc -O2 -g on every core
and links OUT_DIR/rich.elf (newlib's nosys stubs); prints the ELF's path.
UNITS=500 (the default) gives about 10 MB with 2.7 MB of line programs and 2 MB of
location lists.
"""
import os
import random
import subprocess
import sys

CC = ["arm-none-eabi-gcc", "-mthumb", "-mcpu=cortex-m4", "-mfloat-abi=soft", "-O2", "-g"]


def header(units):
    out = ['#include <stdint.h>\n#include <stddef.h>\n',
           'typedef struct Value { uint8_t tag; union { int32_t i; float f; void *p; const char *s; } u; } Value;\n',
           'typedef struct Frame { Value *base, *top; const uint8_t *pc; struct Frame *prev; int nargs; } Frame;\n',
           'typedef struct State { Frame *frame; Value stack[64]; int depth; uint32_t flags; void *heap; } State;\n',
           'extern volatile int g_sink;\nint rt_call(State *s, Value *v, int n);\nvoid rt_error(State *s, const char *m);\n']
    out += ['int op%d_run(State *s, int x);\n' % i for i in range(units)]
    return ''.join(out)


def unit(i, rnd):
    lines = ['#include "rich.h"\n']
    for j in range(6):
        name = 'op%d_step%d' % (i, j)
        lines.append('static int __attribute__((noinline)) %s(State *s, Value *v, int n) {\n' % name)
        lines.append('  int acc = n, lim = s->depth + %d; Frame *f = s->frame; const uint8_t *pc = f->pc;\n' % j)
        lines.append('  float scale = v->u.f; uint32_t mask = s->flags ^ %du;\n' % rnd.randrange(1 << 16))
        for k in range(10 + rnd.randrange(8)):
            op = rnd.randrange(5)
            if op == 0:
                lines.append('  if (pc[%d] & %d) {\n    acc += rt_call(s, v + (acc & 3), lim);\n    mask |= acc;\n  } else {\n    acc -= pc[%d];\n  }\n' % (k, 1 << (k % 7), k + 1))
            elif op == 1:
                lines.append('  for (int k%d = 0; k%d < (n & 7); k%d++) {\n    acc ^= s->stack[k%d].u.i;\n    if (acc < 0) rt_error(s, "neg");\n    scale *= 1.5f;\n  }\n' % ((k,) * 4))
            elif op == 2:
                lines.append('  switch (pc[%d] & 3) {\n  case 0: acc += mask; break;\n  case 1: acc = rt_call(s, v, acc); break;\n  case 2: f = f->prev ? f->prev : f; break;\n  default: g_sink = acc; break;\n  }\n' % k)
            elif op == 3:
                lines.append('  v[%d].u.i = acc + (int)scale;\n  g_sink = rt_call(s, v + %d, mask & 15);\n  acc += g_sink;\n' % (k % 4, k % 4))
            else:
                lines.append('  if (f->nargs > %d)\n    acc = acc * %d + f->base[%d].u.i;\n  else\n    mask = (mask << 1) | (acc & 1);\n' % (k % 5, 3 + k, k % 8))
        lines.append('  return acc + (int)mask + f->nargs + (int)scale;\n}\n')
    lines.append('int op%d_run(State *s, int x) {\n  Value v[4] = {{0}};\n  int r = x;\n' % i)
    for j in range(6):
        lines.append('  r += op%d_step%d(s, v, r + %d);\n' % (i, j, j))
    lines.append('  return r;\n}\n')
    return ''.join(lines)


def main_c(units):
    return ('#include "rich.h"\nvolatile int g_sink;\n'
            'int rt_call(State *s, Value *v, int n) { return s->depth + v->u.i + n; }\n'
            'void rt_error(State *s, const char *m) { s->flags |= (uint32_t)(uintptr_t)m; }\n'
            'typedef int (*op_fn)(State *, int);\nconst op_fn g_ops[] = {\n'
            + ''.join('  op%d_run,\n' % i for i in range(units))
            + '};\nstatic State g_state;\n'
            'int main(void) { int r = 0; for (unsigned i = 0; i < sizeof g_ops / sizeof g_ops[0]; i++) '
            'r += g_ops[i](&g_state, (int)i); return r & 1; }\n')


def build(out, units):
    gen = os.path.join(out, "gen")
    os.makedirs(gen, exist_ok=True)
    rnd = random.Random(1966)
    with open(os.path.join(gen, "rich.h"), "w") as f:
        f.write(header(units))
    sources = []
    for i in range(units):
        path = os.path.join(gen, "op%04d.c" % i)
        with open(path, "w") as f:
            f.write(unit(i, rnd))
        sources.append(path)
    path = os.path.join(gen, "main.c")
    with open(path, "w") as f:
        f.write(main_c(units))
    sources.append(path)
    objects = [s[:-2] + ".o" for s in sources]
    jobs = []
    for s, o in zip(sources, objects):
        jobs.append(subprocess.Popen(["nice"] + CC + ["-I" + gen, "-c", s, "-o", o]))
        if len(jobs) >= (os.cpu_count() or 2):
            if jobs.pop(0).wait() != 0:
                sys.exit("compiling failed")
    if any(j.wait() != 0 for j in jobs):
        sys.exit("compiling failed")
    elf = os.path.join(out, "rich.elf")
    subprocess.run(CC + ["--specs=nosys.specs"] + objects + ["-o", elf], check=True)
    return elf


if __name__ == "__main__":
    print(build(os.path.abspath(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else 500))
