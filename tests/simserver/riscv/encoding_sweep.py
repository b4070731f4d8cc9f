#!/usr/bin/env python3
"""RISC-V encoding sweep: every encoding class of RV32/RV64 IMAFDC with Zicsr and Zifencei that
objdump decodes as valid, drawn with random operands from a fixed seed, run one instruction at
a time on kelvo-sim --standalone and on QEMU's virt board.

The classes come from the disassembler alone: every 16-bit word and, for each major opcode,
every funct3/funct7 pair (OP-FP also every rs2 field, SYSTEM every imm12) with random other
bits, disassembled under the instruction set's ELF attribute; a class is the mnemonic with
its operands reduced to their kind (x0 and a zero immediate kept apart, rounding modes and
fence sets literal). Per case the program loads random integer and floating-point registers
(NaN-boxed singles, unboxed values, doubles), fcsr and the trap CSRs, runs the instruction,
stores every register, fcsr, mcause, mepc, mtval, the path taken (fall-through, branch
target, trap) and the memory a store wrote, and prints that record through semihosting.
Loads, stores and atomics get a base register that points into a buffer; branches and jumps
a target behind the instruction; CSR instructions a CSR from a small table. kelvo-sim must
print QEMU's record, or halt naming the form ("... is not simulated"); a halt is followed by
a run of the cases behind it. Counts per instruction set: forms, cases, equal, named, differ.

The seeded sample (one case a class) runs by default; KELVO_FULL_SWEEP=1 takes 12 a class.
"""

import argparse
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
from collections import defaultdict

BUF = 0x87F00000       # the memory buffer loads, stores and atomics reach
BUF_SIZE = 0x1000
REC = 0x87F10000       # one case's record
LINE = 0x87F20000      # its hex text
RESUME = 0x87F30000    # where the trap handler goes on
EXIT_BLOCK = 0x87F30100

# Left out, with the reason: what the architecture leaves open or what leaves the unprivileged
# program model under test.
EXCLUDED = {
    "ebreak": "the debugger's breakpoint: a debugger stops, QEMU traps",
    "c.ebreak": "the debugger's breakpoint: a debugger stops, QEMU traps",
    "wfi": "waits for an interrupt: the architecture lets it stall or not",
    "mret": "privileged return to mepc: leaves the program under test",
    "sret": "supervisor return: no supervisor mode in the cores under test",
    "dret": "debug-mode return: no debug mode",
    "sfence.vma": "address translation: no supervisor mode in the cores under test",
    "unimp": "defined as an illegal instruction (csrrw x0, cycle, x0)",
    "c.unimp": "defined as an illegal instruction",
}
# CSRs the sweep's CSR instructions use: the others either hold counters and implementation
# values the architecture leaves open (cycle, time, instret, misa, mstatus fields, ids) or
# would move the sweep's own trap vector.
CSRS = [0x001, 0x002, 0x003, 0x340, 0x341, 0x342, 0x343]

LOAD_SIZES = {"lb": 1, "lbu": 1, "sb": 1, "lh": 2, "lhu": 2, "sh": 2, "lw": 4, "lwu": 4, "sw": 4, "flw": 4, "fsw": 4,
              "ld": 8, "sd": 8, "fld": 8, "fsd": 8}
# The forms that read single-precision operands (fmv.x.w and fsw among them, which move the
# bits unchanged).
SINGLE_FORM = re.compile(r"^(f\w+\.s|fcvt\.\w+\.s|fclass\.s|fmv\.x\.w|fsw|c\.fsw|c\.fswsp)$")
ROUNDING = {"rne", "rtz", "rdn", "rup", "rmm", "dyn"}
BRANCHES = {"beq", "bne", "blt", "bge", "bltu", "bgeu"}

INTERESTING_X = [0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000,
                 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF80000000, 31, 32, 63, 64, 0x100000000,
                 # integers that convert to a float inexactly, some of them half-way
                 (1 << 24) + 1, (1 << 25) + 3, (1 << 53) + 1, (1 << 54) + 2, (1 << 63) + (1 << 39), 0x80000001,
                 0xFFFFFF7F, 0x7FFFFFBF, 0x7FFFFFC0, 0xFFFFFFFFFFFFFC00, 0x7FFFFFFFFFFFFE00, 0x7FFFFFFFFFFFFDFF]
SINGLES = [0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x7F800000, 0xFF800000, 0x7FC00000, 0x7F800001,
           0xFFC00001, 0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x4F000000, 0xCF000000, 0x4F800000, 0x40490FDB,
           0x3F000000, 0x3FC00000, 0x40200000, 0xC0200000, 0x5F000000, 0xDF000000,
           # the edges of the integer conversions, the smallest normals, just below a half
           0x4EFFFFFF, 0xCF000001, 0x4F7FFFFF, 0x5EFFFFFF, 0xDF000001, 0x5F7FFFFF, 0x5F800000, 0x00800000,
           0x007FFFFF, 0x80800000, 0x3EFFFFFF, 0xBEFFFFFF, 0x3F7FFFFF, 0x4B000001, 0xBF000000, 0xBFC00000]
DOUBLES = [0x0000000000000000, 0x8000000000000000, 0x3FF0000000000000, 0xBFF0000000000000, 0x7FF0000000000000,
           0xFFF0000000000000, 0x7FF8000000000000, 0x7FF0000000000001, 0x0000000000000001, 0x41E0000000000000,
           0xC1E0000000000000, 0x41F0000000000000, 0x43E0000000000000, 0xC3E0000000000000, 0x3FF8000000000000,
           0x4004000000000000, 0x36A0000000000000, 0x47EFFFFFE0000000, 0x3810000000000000,
           # the edges of the integer and single-precision conversions
           0x41DFFFFFFFC00000, 0x41DFFFFFFFE00000, 0xC1E0000000100000, 0xC1E0000000200000, 0x41EFFFFFFFF00000,
           0x43DFFFFFFFFFFFFF, 0x43EFFFFFFFFFFFFF, 0x43F0000000000000, 0xC3E0000000000001, 0x3FE0000000000000,
           0xBFE0000000000000, 0x0010000000000000, 0x000FFFFFFFFFFFFF, 0x36A0000000000001, 0x3690000000000000,
           0x47EFFFFFF0000000, 0x47EFFFFFE0000001, 0x380FFFFFFFFFFFFF, 0x3810000000000001]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace", **kw)


class Isa:
    def __init__(self, xlen):
        self.xlen = xlen
        self.march = "rv%dimafdc_zicsr_zifencei" % xlen
        self.mabi = "ilp32d" if xlen == 32 else "lp64d"
        self.attribute = "rv%di2p1_m2p0_a2p1_f2p2_d2p2_c2p0_zicsr2p0_zifencei2p0" % xlen
        self.w = xlen // 8
        self.lx, self.sx = ("lw", "sw") if xlen == 32 else ("ld", "sd")
        self.mask = (1 << xlen) - 1


def disassemble(isa, tools, words, tmp):
    """objdump's text of each (word, length) pair, None where it decodes none."""
    src = os.path.join(tmp, "dis.S")
    with open(src, "w") as f:
        f.write('.attribute arch, "%s"\n.text\n' % isa.attribute)
        for w, n in words:
            f.write(".insn %d, 0x%x\n" % (n, w))
    obj = os.path.join(tmp, "dis.o")
    r = run([tools.gcc, "-c", "-march=" + isa.march, "-mabi=" + isa.mabi, src, "-o", obj])
    if r.returncode:
        sys.exit("assembling the candidates failed: " + r.stderr[-2000:])
    r = run([tools.objdump, "-d", "-M", "no-aliases,numeric", obj])
    out = []
    for line in r.stdout.splitlines():
        m = re.match(r"\s*[0-9a-f]+:\s+([0-9a-f]+)\s+(\S+)\s*(.*)$", line)
        if not m:
            continue
        text = (m.group(2) + " " + m.group(3).split("#")[0]).strip()
        out.append(None if m.group(2).startswith(".") else text)
    if len(out) != len(words):
        sys.exit("objdump gave %d lines for %d words" % (len(out), len(words)))
    return out


def class_key(text):
    mnem, _, ops = text.partition(" ")
    kinds = []
    for op in ops.split(","):
        op = op.strip()
        m = re.match(r"^(-?\w*)\((x\d+)\)$", op)
        if m:
            kinds.append(("0" if m.group(1) in ("", "0") else "i") + "(" + ("x0" if m.group(2) == "x0" else "x") + ")")
        elif re.match(r"^x0$", op):
            kinds.append("x0")
        elif re.match(r"^x\d+$", op):
            kinds.append("x")
        elif re.match(r"^f\d+$", op):
            kinds.append("f")
        elif re.match(r"^-?(0x[0-9a-f]+|\d+)$", op):
            kinds.append("0" if int(op, 0) == 0 else "i")
        elif op in ROUNDING:
            kinds.append(op)
        else:
            kinds.append("s")  # a CSR, a fence set
    return mnem + " " + ",".join(kinds)


def candidates(isa, rng):
    words = [(h, 2) for h in range(0x10000) if h & 3 != 3]
    for op5 in range(32):
        if op5 & 7 == 7:
            continue
        opcode = op5 << 2 | 3
        for f3 in range(8):
            for f7 in range(128):
                rs2s = range(32) if opcode == 0x53 else [rng.randrange(32)]
                for rs2 in rs2s:
                    w = f7 << 25 | rs2 << 20 | rng.randrange(32) << 15 | f3 << 12 | rng.randrange(32) << 7 | opcode
                    words.append((w, 4))
    for imm in range(4096):
        words.append((imm << 20 | 0x73, 4))
    return words


def operands(text):
    return [o.strip() for o in text.partition(" ")[2].split(",")] if " " in text else []


def reg(op):
    return int(op[1:])


# Offset encoders of the control-flow forms: the target is `off` bytes on.
def set_branch_offset(w, off):
    w &= ~0xFE000F80
    return w | ((off >> 12) & 1) << 31 | ((off >> 5) & 0x3F) << 25 | ((off >> 1) & 0xF) << 8 | ((off >> 11) & 1) << 7


def set_jal_offset(w, off):
    w &= 0xFFF
    return w | ((off >> 20) & 1) << 31 | ((off >> 1) & 0x3FF) << 21 | ((off >> 11) & 1) << 20 | ((off >> 12) & 0xFF) << 12


def set_cb_offset(w, off):
    w &= ~0x1C7C
    return (w | ((off >> 8) & 1) << 12 | ((off >> 3) & 3) << 10 | ((off >> 6) & 3) << 5 | ((off >> 1) & 3) << 3
            | ((off >> 5) & 1) << 2)


def set_cj_offset(w, off):
    w &= ~0x1FFC
    return (w | ((off >> 11) & 1) << 12 | ((off >> 4) & 1) << 11 | ((off >> 8) & 3) << 9 | ((off >> 10) & 1) << 8
            | ((off >> 6) & 1) << 7 | ((off >> 7) & 1) << 6 | ((off >> 1) & 7) << 3 | ((off >> 5) & 1) << 2)


class Case:
    def __init__(self, index, key, word, length, text):
        self.index, self.key, self.word, self.length, self.text = index, key, word, length, text
        self.x = []
        self.f = []
        self.fcsr = 0
        self.csrs = []
        self.jump_base = None   # (register, immediate) of a computed jump
        self.mem = None         # address whose 16 bytes a writing instruction may change
        self.control = False
        self.directed = None    # the directed set (DIRECTED) the case belongs to


def random_x(isa, rng):
    v = rng.choice(INTERESTING_X) if rng.random() < 0.4 else rng.getrandbits(64)
    if rng.random() < 0.2:
        v = rng.getrandbits(12)
    v &= isa.mask
    return v


def random_f(rng):
    r = rng.random()
    if r < 0.45:
        s = rng.choice(SINGLES) if rng.random() < 0.6 else rng.getrandbits(32)
        return 0xFFFFFFFF00000000 | s
    if r < 0.6:  # not NaN-boxed: a single's bits under another high half
        s = rng.choice(SINGLES) if rng.random() < 0.6 else rng.getrandbits(32)
        return rng.choice([0, 0x7FF80000, 0xFFFFFFFE, rng.getrandbits(32)]) << 32 | s
    return rng.choice(DOUBLES) if rng.random() < 0.6 else rng.getrandbits(64)


def prepare(isa, case, rng):
    """Fills the case's state; rewrites operand fields the sweep fixes. False: skip the word."""
    mnem = case.text.split(" ")[0]
    ops = operands(case.text)
    case.x = [random_x(isa, rng) for _ in range(32)]
    case.x[0] = 0
    case.f = [random_f(rng) for _ in range(32)]
    if case.directed is not None:
        DIRECTED[case.directed][2](case, rng)
    # Mostly no flag set before: a flag the instruction raises shows.
    case.fcsr = rng.randrange(5) << 5 | (rng.randrange(32) if rng.random() < 0.25 else 0)
    case.csrs = [random_x(isa, rng) for _ in range(4)]  # mscratch, mepc, mcause, mtval
    case.csrs[1] &= ~1  # mepc[0] is zero
    base = None
    for op in ops:
        m = re.match(r"^(-?\w*)\((x\d+)\)$", op)
        if m:
            base = (reg(m.group(2)), int(m.group(1) or "0", 0))
    if base is not None:
        name = mnem[2:] if mnem.startswith("c.") else mnem
        name = re.sub(r"sp$", "", name)
        size = LOAD_SIZES.get(name)
        if size is None:
            size = 8 if ".d" in name else 4
        if base[0] == 0:
            return False
        off = rng.randrange(64, BUF_SIZE - 64) & ~(size - 1)
        case.x[base[0]] = (BUF + off - base[1]) & isa.mask
        if not name.startswith(("l", "fl")) or name.startswith("lr"):
            case.mem = BUF + (off & ~7)
    if mnem in BRANCHES or mnem in ("c.beqz", "c.bnez", "jal", "c.j", "c.jal"):
        case.control = True
        off = case.length + 4
        if mnem in BRANCHES:
            case.word = set_branch_offset(case.word, off)
        elif mnem == "jal":
            case.word = set_jal_offset(case.word, off)
        elif mnem in ("c.beqz", "c.bnez"):
            case.word = set_cb_offset(case.word, off)
        else:
            case.word = set_cj_offset(case.word, off)
        if mnem in ("c.beqz", "c.bnez") and rng.random() < 0.5:
            case.x[8 + (case.word >> 7 & 7)] = 0  # take the branch half the time
        if mnem in BRANCHES and rng.random() < 0.3:
            rs1, rs2 = case.word >> 15 & 31, case.word >> 20 & 31
            if rs1 and rs2:
                case.x[rs2] = case.x[rs1]
    if mnem in ("jalr", "c.jr", "c.jalr"):
        case.control = True
        if mnem == "jalr":
            rs1, imm = case.word >> 15 & 31, (case.word >> 20) - ((case.word >> 31) << 12)
        else:
            rs1, imm = case.word >> 7 & 31, 0
        if rs1 == 0:
            return False
        case.jump_base = (rs1, imm)
    if mnem.startswith("csrr"):
        case.word = (case.word & 0xFFFFF) | rng.choice(CSRS) << 20
    return True


def not_boxed(case, rng):
    case.f = [rng.choice([0, 0x7FF80000, 0xFFFFFFFE, rng.getrandbits(32) & 0x7FFFFFFF]) << 32
              | (rng.choice(SINGLES) if rng.random() < 0.5 else rng.getrandbits(32)) for _ in range(32)]


def infinity_times_zero(case, rng):
    """Sources 1 and 2 are zero and infinity (either way round), source 3 a quiet NaN."""
    single = case.text.split(" ")[0].endswith(".s")
    box = 0xFFFFFFFF00000000 if single else 0
    zero, inf, qnan = (box | 0, box | 0x7F800000, box | 0x7FC00000) if single else (0, 0x7FF0000000000000,
                                                                                   0x7FF8000000000000)
    rs1, rs2, rs3 = case.word >> 15 & 31, case.word >> 20 & 31, case.word >> 27
    if len({rs1, rs2, rs3}) == 3:
        case.f[rs1], case.f[rs2] = (zero, inf) if rng.random() < 0.5 else (inf, zero)
        case.f[rs3] = qnan
    case.fcsr &= ~31


# Directed sets: each class of the forms once more with operands that show one rule.
DIRECTED = [
    ("single-precision forms with operands not NaN-boxed", SINGLE_FORM, not_boxed),
    ("fused multiply-add of infinity times zero plus a quiet NaN (invalid)",
     re.compile(r"^f(n?)m(add|sub)\.[sd]$"), infinity_times_zero),
]


def hexdump_routine(isa, count):
    """print_record: the record's words as hex, one line, through semihosting SYS_WRITE0."""
    return """
print_record:
    li t0, %(rec)d
    li t1, %(line)d
    li t2, %(count)d
1:  lw t3, 0(t0)
    li t4, 8
2:  srli t5, t3, 28
    andi t5, t5, 15
    slli t3, t3, 4
    li t6, 10
    blt t5, t6, 3f
    addi t5, t5, 39
3:  addi t5, t5, 48
    sb t5, 0(t1)
    addi t1, t1, 1
    addi t4, t4, -1
    bnez t4, 2b
    addi t0, t0, 4
    addi t2, t2, -1
    bnez t2, 1b
    li t5, 10
    sb t5, 0(t1)
    sb zero, 1(t1)
    li a0, 4
    li a1, %(line)d
    .balign 16
    slli zero, zero, 0x1f
    ebreak
    srai zero, zero, 7
    ret

init_buf:
    li t0, %(buf)d
    li t1, %(words)d
    li t2, 0x9E3779B1
    li t3, 0x12345678
1:  sw t3, 0(t0)
    add t3, t3, t2
    xor t3, t3, t1
    addi t0, t0, 4
    addi t1, t1, -1
    bnez t1, 1b
    ret
""" % {"rec": REC, "line": LINE, "count": count, "buf": BUF, "words": BUF_SIZE // 4}


def record_layout(isa):
    """Offsets of the record: index, x1-x31, f0-f31, fcsr, mcause, mepc, mtval, path, memory."""
    w = isa.w
    lay = {"index": 0}
    at = 8
    for i in range(1, 32):
        lay["x%d" % i] = at
        at += w
    for i in range(32):
        lay["f%d" % i] = at
        at += 8
    for name in ("fcsr", "mcause", "mepc", "mtval", "path"):
        lay[name] = at
        at += w
    lay["mem"] = at
    at += 16
    return lay, at


def dump(isa, case, lay, path, trap_label=None):
    lx, sx = isa.lx, isa.sx
    out = []
    if trap_label is None:
        out.append("    csrw mscratch, x31")
    else:
        out.append("%s:" % trap_label)
    out.append("    li x31, %d" % REC)
    for i in range(1, 31):
        out.append("    %s x%d, %d(x31)" % (sx, i, lay["x%d" % i]))
    out.append("    csrr x30, mscratch")
    out.append("    %s x30, %d(x31)" % (sx, lay["x31"]))
    for i in range(32):
        out.append("    fsd f%d, %d(x31)" % (i, lay["f%d" % i]))
    for name in ("fcsr", "mcause", "mepc", "mtval"):
        out.append("    csrr x30, %s" % name)
        out.append("    %s x30, %d(x31)" % (sx, lay[name]))
    out.append("    li x30, %d" % path)
    out.append("    %s x30, %d(x31)" % (sx, lay["path"]))
    out.append("    li x30, %d" % case.index)
    out.append("    sw x30, 0(x31)")
    if case.mem is not None:
        out.append("    li x29, %d" % case.mem)
        for k in range(4):
            out.append("    lw x30, %d(x29)" % (4 * k))
            out.append("    sw x30, %d(x31)" % (lay["mem"] + 4 * k))
    else:
        for k in range(4):
            out.append("    sw zero, %d(x31)" % (lay["mem"] + 4 * k))
    out.append("    call print_record")
    if case.mem is not None:
        out.append("    call init_buf")
    return out


def program(isa, cases, lay, size):
    lx, sx = isa.lx, isa.sx
    a = ['.attribute arch, "%s"' % isa.attribute, ".option norvc", ".option norelax", ".text", ".globl _start",
         "_start:", "    lla t0, trap", "    csrw mtvec, t0", "    li t0, 0x6000", "    csrs mstatus, t0",
         "    call init_buf", "    lla t0, start_case", "    %s t0, 0(t0)" % lx, "    jr t0", ".balign 4", "trap:", "    csrw mscratch, x31", "    li x31, %d" % RESUME,
         "    %s x31, 0(x31)" % lx, "    jr x31"]
    a.append(hexdump_routine(isa, size // 4))
    data = [".section .rodata", ".balign 8", "start_case:", "    .%s case_0" % ("word" if isa.xlen == 32 else "dword")]
    for n, c in enumerate(cases):
        k = c.index
        a.append("case_%d:" % n)
        a.append("    li x31, %d" % RESUME)
        a.append("    lla x30, .Ltrap_%d" % k)
        a.append("    %s x30, 0(x31)" % sx)
        a.append("    li x30, %d" % c.fcsr)
        a.append("    csrw fcsr, x30")
        for csr, v in zip(("mscratch", "mepc", "mcause", "mtval"), c.csrs):
            a.append("    li x30, %d" % v)
            a.append("    csrw %s, x30" % csr)
        a.append("    lla x31, .Lstate_%d" % k)
        for i in range(32):
            a.append("    fld f%d, %d(x31)" % (i, 8 * i))
        for i in range(1, 32):
            a.append("    %s x%d, %d(x31)" % (lx, i, 256 + isa.w * i))
        if c.jump_base is not None:
            r, imm = c.jump_base
            a.append("    lla x%d, .Ltaken_%d + %d" % (r, k, (c.index & 1) - imm))
        a.append("insn_%d:" % k)
        a.append("    .insn %d, 0x%x" % (c.length, c.word))
        if c.control:
            a.append("    j .Lfall_%d" % k)
            a.append(".Ltaken_%d:" % k)
            a += dump(isa, c, lay, 1)
            a.append("    j .Lnext_%d" % k)
            a.append(".Lfall_%d:" % k)
        a += dump(isa, c, lay, 0)
        a.append("    j .Lnext_%d" % k)
        a += dump(isa, c, lay, 2, ".Ltrap_%d" % k)
        a.append(".Lnext_%d:" % k)
        data.append(".Lstate_%d:" % k)
        data += ["    .dword 0x%x" % v for v in c.f]
        data += ["    .%s 0x%x" % ("word" if isa.xlen == 32 else "dword", v) for v in c.x]
    a.append("case_%d:" % len(cases))
    if isa.xlen == 32:
        a += ["    li a0, 0x18", "    li a1, 0x20026"]
    else:
        a += ["    li a1, %d" % EXIT_BLOCK, "    li t0, 0x20026", "    sd t0, 0(a1)", "    sd zero, 8(a1)", "    li a0, 0x18"]
    a += ["    .balign 16", "    slli zero, zero, 0x1f", "    ebreak", "    srai zero, zero, 7", "1:  j 1b"]
    return "\n".join(a + data) + "\n"


def build(isa, tools, cases, lay, size, tmp, name):
    src = os.path.join(tmp, name + ".S")
    with open(src, "w") as f:
        f.write(program(isa, cases, lay, size))
    elf = os.path.join(tmp, name + ".elf")
    r = run([tools.gcc, "-march=" + isa.march, "-mabi=" + isa.mabi, "-nostdlib", "-nostartfiles", "-Wl,-Ttext=0x80000000",
             "-Wl,--no-relax", src, "-o", elf])
    if r.returncode:
        sys.exit("building the sweep program failed: " + r.stderr[-3000:])
    return elf


def section(elf, wanted):
    """(address, file offset, size) of an ELF section."""
    with open(elf, "rb") as f:
        data = f.read()
    is64 = data[4] == 2
    if is64:
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    else:
        shoff, = struct.unpack_from("<I", data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)

    def header(i):
        at = shoff + i * shentsize
        if is64:
            name, _, _, addr, off, size = struct.unpack_from("<IIQQQQ", data, at)
        else:
            name, _, _, addr, off, size = struct.unpack_from("<IIIIII", data, at)
        return name, addr, off, size

    strtab = header(shstrndx)[2]
    for i in range(shnum):
        name, addr, off, size = header(i)
        if data[strtab + name:].split(b"\0", 1)[0] == wanted.encode():
            return addr, off, size
    sys.exit("no %s in %s" % (wanted, elf))


def symbols(tools, elf, prefix):
    """The addresses of the symbols `prefix`N by N."""
    r = run([tools.nm, elf])
    out = {}
    for line in r.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2].startswith(prefix) and parts[2][len(prefix):].isdigit():
            out[int(parts[2][len(prefix):])] = int(parts[0], 16)
    return out


def patch(isa, tools, elf, insns, starts, first, cases):
    """Starts the program at its `first`-th case and writes a no-op over the instruction of
    each of `cases`: the rest runs at the same addresses as before."""
    addr, off, _ = section(elf, ".text")
    with open(elf, "r+b") as f:
        for c in cases:
            f.seek(off + insns[c.index] - addr)
            f.write(struct.pack("<I", 0x13) if c.length == 4 else struct.pack("<H", 0x0001))
        raddr, roff, _ = section(elf, ".rodata")
        f.seek(roff + start_case_at(tools, elf) - raddr)
        f.write(struct.pack("<I" if isa.xlen == 32 else "<Q", starts[first]))


def start_case_at(tools, elf):
    for line in run([tools.nm, elf]).stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == "start_case":
            return int(parts[0], 16)
    sys.exit("no start_case in " + elf)


def records(text):
    out = {}
    for line in text.splitlines():
        line = line.strip()
        if re.match(r"^[0-9a-f]{16,}$", line):
            out[int(line[:8], 16)] = line
    return out


def run_qemu(isa, tools, elf, tmp):
    outfile = os.path.join(tmp, "qemu.out")
    r = run(["timeout", "-k", "5", "240", tools.qemu[isa.xlen], "-M", "virt", "-bios", "none", "-semihosting-config",
             "enable=on,target=native,chardev=out", "-chardev", "file,id=out,path=" + outfile, "-nographic", "-monitor",
             "none", "-serial", "none", "-kernel", elf])
    if r.returncode:
        sys.exit("QEMU failed (%d): %s" % (r.returncode, r.stderr[-2000:]))
    with open(outfile, errors="replace") as f:
        return records(f.read())


def run_sim(isa, tools, elf):
    r = run(["timeout", "-k", "5", "240", tools.sim, "--standalone", "+RV%d" % isa.xlen, "+m", "+a", "+c", "+d",
             "--mem", "RW,%X,40000" % BUF, elf])
    halt = ""
    for line in (r.stdout + r.stderr).splitlines():
        if line.startswith("Exception:"):
            halt = line
    exited = "performed semihosting exit with return code 0" in r.stdout
    return records(r.stdout), halt, exited


def field_names(isa, lay):
    names = []
    for name, at in sorted(lay.items(), key=lambda kv: kv[1]):
        if name == "index":
            continue
        width = 8 if name.startswith("f") and name != "fcsr" else (16 if name == "mem" else isa.w)
        names.append((name, at, width))
    return names


def field(line, at, width):
    # The record is printed as little-endian 32-bit words, each most significant digit first.
    raw = b"".join(struct.pack("<I", int(line[i:i + 8], 16)) for i in range(0, len(line), 8))
    return int.from_bytes(raw[at:at + width], "little") if width <= 8 else raw[at:at + width].hex()


def compare(isa, lay, case, ours, theirs):
    diffs = []
    for name, at, width in field_names(isa, lay):
        a, b = field(ours, at, width), field(theirs, at, width)
        if name == "mepc":
            a, b = a & ~1, b & ~1  # QEMU 7.2 keeps a written mepc[0], which the architecture holds at zero
        if a != b:
            fmt = "%x" if width <= 8 else "%s"
            diffs.append("%s: kelvo-sim %s, QEMU %s" % (name, fmt % a, fmt % b))
    return diffs


def describe_inputs(case):
    ops = operands(case.text)
    parts = []
    for op in ops:
        m = re.match(r"^(?:-?\w*\()?([xf])(\d+)\)?$", op)
        if m:
            n = int(m.group(2))
            parts.append("%s%d=%x" % (m.group(1), n, case.x[n] if m.group(1) == "x" else case.f[n]))
    return " ".join(parts) + " fcsr=%x" % case.fcsr


def sweep(isa, tools, per_class, seed, tmp, report):
    rng = random.Random(seed * 1000 + isa.xlen)
    words = candidates(isa, rng)
    texts = disassemble(isa, tools, words, tmp)
    classes = defaultdict(list)
    for (w, n), t in zip(words, texts):
        if t is None:
            continue
        key = class_key(t)
        if key.split(" ")[0] in EXCLUDED:
            continue
        classes[key].append((w, n))
    cases = []
    for key in sorted(classes):
        pool = classes[key]
        for _ in range(min(per_class, len(pool)) if per_class else len(pool)):
            w, n = rng.choice(pool)
            cases.append(Case(len(cases), key, w, n, ""))
    # Each class of a directed set once more with the set's operands.
    for d, (_, form, _) in enumerate(DIRECTED):
        for key in sorted(classes):
            if form.match(key.split(" ")[0]):
                w, n = rng.choice(classes[key])
                cases.append(Case(len(cases), key, w, n, ""))
                cases[-1].directed = d
    # The operand fields the sweep fixes are set, then the words disassembled again: a case
    # whose word is no longer of its class is dropped.
    texts = disassemble(isa, tools, [(c.word, c.length) for c in cases], tmp)
    kept = []
    for c, t in zip(cases, texts):
        if t is None:
            continue
        c.text = t
        if prepare(isa, c, rng):
            kept.append(c)
    texts = disassemble(isa, tools, [(c.word, c.length) for c in kept], tmp)
    final = []
    for c, t in zip(kept, texts):
        if t is not None and t.split(" ")[0] == c.text.split(" ")[0]:
            c.text = t
            final.append(c)
    cases = final
    lay, size = record_layout(isa)
    elf = build(isa, tools, cases, lay, size, tmp, "sweep%d" % isa.xlen)
    theirs = run_qemu(isa, tools, elf, tmp)
    equal, named, differ = [], [], []
    named_forms = {}
    refused = defaultdict(int)
    todo = list(cases)
    insns, starts = symbols(tools, elf, "insn_"), symbols(tools, elf, "case_")
    position = {c.index: n for n, c in enumerate(cases)}
    runs = 0
    while todo:
        runs += 1
        # After a halt the program starts at the case behind it, the cases dropped written
        # over with no-ops: the rest runs at the same addresses as on QEMU.
        pending = {c.index for c in todo}
        patch(isa, tools, elf, insns, starts, position[todo[0].index],
              [c for c in cases if c.index not in pending and c.index > todo[0].index])
        ours, halt, exited = run_sim(isa, tools, elf)
        stop = len(todo)
        for n, c in enumerate(todo):
            if c.index not in ours:
                stop = n
                break
            if c.index not in theirs:
                differ.append((c, ["QEMU printed no record"]))
                continue
            d = compare(isa, lay, c, ours[c.index], theirs[c.index])
            (differ if d else equal).append((c, d))
        if stop == len(todo):
            if not exited:
                differ.append((todo[-1], ["kelvo-sim did not end with the program: " + halt]))
            break
        c = todo[stop]
        qemu_trapped = c.index in theirs and field(theirs[c.index], lay["path"], isa.w) == 2
        if "is not simulated" in halt:
            form = halt.split("Exception: ")[-1].split(" is not simulated")[0]
            named_forms.setdefault(form, []).append(c)
            named.append((c, [halt]))
            rest = [r for r in todo[stop + 1:] if r.key.split(" ")[0] == c.key.split(" ")[0]]
            named += [(r, [halt]) for r in rest]
            todo = [r for r in todo[stop + 1:] if r.key.split(" ")[0] != c.key.split(" ")[0]]
        elif qemu_trapped and field(theirs[c.index], lay["mcause"], isa.w) == 2 and "Illegal instruction" in halt:
            equal.append((c, []))  # both refuse it
            refused[c.key] += 1
            todo = todo[stop + 1:]
        else:
            differ.append((c, ["kelvo-sim halted: " + (halt or "(no halt text)")]))
            todo = todo[stop + 1:]
        if runs > 400:
            sys.exit("more than 400 halts: stopping")
    for d, (what, _, _) in enumerate(DIRECTED):
        print("RV%d %s: %d cases, %d differ" % (isa.xlen, what, sum(1 for c in cases if c.directed == d),
                                               sum(1 for c, _ in differ if c.directed == d)), file=report)
    forms = len({c.key for c in cases})
    print("RV%d IMAFDC: %d forms (%d mnemonics), %d cases: %d equal, %d named, %d differ (%d runs)"
          % (isa.xlen, forms, len({c.key.split(' ')[0] for c in cases}), len(cases), len(equal), len(named),
             len(differ), runs), file=report)
    if refused:
        print("  refused by both (illegal on QEMU, halted as illegal): " +
              ", ".join("%s %d" % kv for kv in sorted(refused.items())), file=report)
    for form, cs in sorted(named_forms.items()):
        print("  named: %s (%s)" % (form, cs[0].text), file=report)
    shown = defaultdict(int)
    for c, d in differ:
        mnem = c.key.split(" ")[0]
        shown[mnem] += 1
        if shown[mnem] <= 3:
            print("  DIFFER %s%s [%08x] %s\n      inputs %s\n      %s" % (c.text, " (%s)" % DIRECTED[c.directed][0] if c.directed is not None else "", c.word, c.key, describe_inputs(c),
                                                                       "\n      ".join(d)), file=report)
    return len(differ)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--sim", required=True)
    p.add_argument("--qemu32", required=True)
    p.add_argument("--qemu64", required=True)
    p.add_argument("--gcc", required=True)
    p.add_argument("--objdump", required=True)
    p.add_argument("--nm", required=True)
    p.add_argument("--xlen", type=int, action="append", choices=(32, 64))
    p.add_argument("--per-class", type=int, default=1, help="cases a class in the sample")
    p.add_argument("--full-per-class", type=int, default=12, help="cases a class with KELVO_FULL_SWEEP=1")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--keep", help="a folder to keep the programs in")
    args = p.parse_args()
    full = os.environ.get("KELVO_FULL_SWEEP") == "1"
    per_class = args.full_per_class if full else args.per_class
    args.qemu = {32: args.qemu32, 64: args.qemu64}
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        tmp = args.keep or tmp
        for xlen in args.xlen or [32, 64]:
            failures += sweep(Isa(xlen), args, per_class, args.seed, tmp, sys.stdout)
    sys.stdout.flush()
    if failures:
        print("%d cases differ" % failures)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
